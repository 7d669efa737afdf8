// Mail for the kill and full-disk tests of TOSS: three packets of the uplink
// for the three echo areas and the netmail folder, each message with a token
// line by which it is found again, and the counts of where each ended up.
//
// The mail holds what a kill finds hardest: two messages in a row with the
// same sender, addressee, subject and minute and no MSGID (a robot posting
// twice a minute), told apart only by their texts.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/toss/tossnode.h"

namespace tokenmail {

using tossnode::A;
using tossnode::AreaDef;
using tossnode::Echo;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kMsgArea;
using tossnode::kOwn;
using tossnode::kSquishArea;
using tossnode::kUplink;
using tossnode::Node;

// Every message of the mail carries one token line; a message is found by it.
inline std::string TokenLine(int N) {
  return "Token: t" + std::to_string(N);
}

// The token of a text, or empty.
inline std::string TokenOf(std::string_view Text) {
  size_t at = Text.find("Token: t");
  if (at == std::string_view::npos) return {};
  size_t end = Text.find('\r', at);
  return std::string(Text.substr(at, end == std::string_view::npos ? end : end - at));
}

// A robot's post: no MSGID, the same header as its twin, another text.
inline std::unique_ptr<TMemMsg> RobotPost(const std::string& Tag, int Token) {
  auto m = std::make_unique<TMemMsg>(0);
  m->Clear(mkEcho);
  m->SetFrom("Robot");
  m->SetTo("All");
  m->SetSubject("Status");
  m->SetOrig(kUplink);
  m->SetDest(kOwn);
  m->DateWritten = TDateTime16{2026, 12, 15, 7, 30, 0};
  m->AppendLine("AREA:" + Tag);
  m->AppendLine(TokenLine(Token));
  m->AppendLine("--- robot");
  m->AppendLine(" * Origin: robot (" + A(kUplink) + ")");
  m->AppendLine("SEEN-BY: 240/2");
  m->AppendLine("\x01PATH: 240/2");
  return m;
}

struct Mail {
  std::map<std::string, std::string> area_of;  // token -> area tag
  std::map<std::string, std::string> parked;   // token -> area tag, forwarded before
  std::string netmail;                         // the netmail's token
};

// Two local toss files as a run whose bases were full leaves them.
inline void ParkMail(Node& N, Mail& M) {
  int token = 100;
  for (const char* ext : {"000", "001"}) {
    TPktMsgBase pkt;
    pkt.SetPath(N.Dir("work") + "localpkt." + ext);
    ASSERT_EQ(pkt.CreateArea(0, 0), 0);
    for (const char* tag : {kJamArea, kSquishArea, kJamArea}) {
      auto m = RobotPost(tag, ++token);
      ASSERT_EQ(pkt.WriteMsg(m.get()), 0);
      M.parked[TokenOf(TokenLine(token))] = tag;
    }
    ASSERT_EQ(pkt.CloseBase(), 0);
  }
}

// Three packets of the uplink into the node's inbound.
inline Mail WriteMail(Node& N) {
  Mail mail;
  const char* areas[] = {kJamArea, kSquishArea, kMsgArea};
  int token = 0;
  for (int p = 0; p < 3; ++p) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    for (int i = 0; i < 3; ++i) {
      const char* tag = areas[(p + i) % 3];
      msgs.push_back(Echo(tag, "p" + std::to_string(p) + "m" + std::to_string(i), kUplink,
                          TokenLine(++token)));
      mail.area_of[TokenOf(TokenLine(token))] = tag;
    }
    const char* robotArea = areas[p];
    for (int twin = 0; twin < 2; ++twin) {
      msgs.push_back(RobotPost(robotArea, ++token));
      mail.area_of[TokenOf(TokenLine(token))] = robotArea;
    }
    if (p == 1) {
      msgs.push_back(tossnode::Netmail("net", kUplink));
      msgs.back()->AppendLine(TokenLine(++token));
      mail.netmail = TokenOf(TokenLine(token));
    }
    std::vector<TMemMsg*> raw;
    for (auto& m : msgs) raw.push_back(m.get());
    tossnode::WritePacket(N.Dir("in"), kUplink, kOwn, "UPLINK", raw);
  }
  return mail;
}

// What one kill left after the run that followed it.
struct Count {
  int missing = 0;  // not in its area (or the netmail folder)
  int twice = 0;    // copies beyond the first there
  int unsent = 0;   // copies a downlink lacks
  int sent_twice = 0;
  int cut = 0;  // link packets that do not read to their end
  std::string which;
  int Faults() const { return missing + twice + unsent + sent_twice + cut; }
  void Add(const Count& C) {
    missing += C.missing;
    twice += C.twice;
    unsent += C.unsent;
    sent_twice += C.sent_twice;
    cut += C.cut;
  }
  std::string Summary() const {
    return "missing " + std::to_string(missing) + ", stored twice " + std::to_string(twice) +
           ", forwards missing " + std::to_string(unsent) + ", forwarded twice " +
           std::to_string(sent_twice) + ", cut or unfinished packets " + std::to_string(cut);
  }
};

inline void Tally(Count& C, const std::string& What, int N, int& Missing, int& Twice) {
  if (N == 0) ++Missing;
  if (N > 1) Twice += N - 1;
  if (N != 1 && C.which.size() < 400) C.which += " " + What + "=" + std::to_string(N);
}

// The packets the mailer was handed: the paths in the flow files of Dir.
inline std::set<std::string> HandedPackets(const std::string& Dir) {
  std::set<std::string> handed;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Dir)) {
    std::string ext = StLocase(e.path().extension().string());
    if (!e.is_regular_file() || ext.size() != 4 || ext.substr(2) != "lo") continue;
    std::string flow = testutil::ReadFile(e.path().string());
    for (size_t at = 0; at < flow.size();) {
      size_t end = flow.find('\n', at);
      if (end == std::string::npos) end = flow.size();
      std::string line = flow.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && std::string("^#~-").find(line[0]) != std::string::npos) line.erase(0, 1);
      if (!line.empty()) handed.insert(std::filesystem::weakly_canonical(line).string());
    }
  }
  return handed;
}

// Where the mail of M ended up on N: in the areas and the netmail folder,
// and at the mailer (the packets its flow files list). A link packet the
// mailer was not handed, or one that does not read to its end, is cut.
inline Count CountMail(const Node& N, const Mail& M) {
  Count c;
  std::map<std::string, int> stored;
  for (const AreaDef& a : N.Areas)
    for (const auto& m : N.ReadArea(a.Tag))
      if (a.Typ == 'E') ++stored[a.Tag + "/" + TokenOf(m->Text())];
  for (const auto& m : N.ReadNetmail()) ++stored["net/" + TokenOf(m->Text())];
  const std::set<std::string> handed = HandedPackets(N.Path("out"));
  std::map<std::string, int> sent;
  for (const auto& e : std::filesystem::recursive_directory_iterator(N.Path("out"))) {
    if (!e.is_regular_file()) continue;
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    if (pkt.OpenBase() != 0 || pkt.GetPktKind() == 0) continue;
    if (!handed.count(std::filesystem::weakly_canonical(e.path()).string())) {
      ++c.cut;
      if (c.which.size() < 400) c.which += " not handed: " + e.path().filename().string();
      continue;
    }
    TNetAddr dest{};
    pkt.GetPktDest(dest);
    TMemMsg msg(0);
    while (pkt.ReadNextMsg(msg) && pkt.Status == 0) ++sent[A(dest) + "/" + TokenOf(msg.Text())];
    if (pkt.Status != 0) ++c.cut;
  }
  for (const auto& [token, tag] : M.area_of) {
    Tally(c, tag + "/" + token, stored[tag + "/" + token], c.missing, c.twice);
    for (const TNetAddr& link : {kDown3, kDown4})
      Tally(c, A(link) + "/" + token, sent[A(link) + "/" + token], c.unsent, c.sent_twice);
  }
  Tally(c, "net/" + M.netmail, stored["net/" + M.netmail], c.missing, c.twice);
  for (const auto& [token, tag] : M.parked) {
    Tally(c, tag + "/" + token, stored[tag + "/" + token], c.missing, c.twice);
    for (const TNetAddr& link : {kDown3, kDown4}) c.sent_twice += sent[A(link) + "/" + token];
  }
  return c;
}

// CountMail after a run that should have finished everything: inbound
// packets and local toss files left count as unfinished.
inline Count CountFinished(const Node& N, const Mail& M) {
  Count c = CountMail(N, M);
  c.cut += static_cast<int>(N.Files("in").size());
  for (const std::string& f : N.Files("work")) c.cut += f.starts_with("localpkt");
  return c;
}

// The node of the tests: duplicates checked by CRC, link packets handed to
// the mailer bare in its flow files; Limits adds lines to [PLXLIMITS].
inline void Configure(Node& N, const std::string& Limits = "") {
  N.IniExtra = Limits + "[PLXFLAGS]\nCRCDupeCheck=1\n[MAILER]\nMailer=BINKLEY\n";
  N.Save();
}

}  // namespace tokenmail
