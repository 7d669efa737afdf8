// plx32 TOSS killed before its K-th system call, for a dense sample of K (every
// K with PELLIX_TOSS_KILL_POINTS=0), then run again to its end: every message
// is once in its area, once in the packets of each downlink, the netmail once
// in the netmail folder, no link packet is cut and the inbound is empty.
//
// The mail holds what a kill finds hardest: two messages in a row with the
// same sender, addressee, subject and minute and no MSGID (a robot posting
// twice a minute), told apart only by their texts. A second round begins with
// mail an earlier run put aside in local toss files (its bases were full):
// it is stored once, in order, and sent nowhere again.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/kill_points.h"
#include "tests/toss/tossnode.h"

namespace {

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
std::string TokenLine(int N) {
  return "Token: t" + std::to_string(N);
}

// The token of a text, or empty.
std::string TokenOf(std::string_view Text) {
  size_t at = Text.find("Token: t");
  if (at == std::string_view::npos) return {};
  size_t end = Text.find('\r', at);
  return std::string(Text.substr(at, end == std::string_view::npos ? end : end - at));
}

// A robot's post: no MSGID, the same header as its twin, another text.
std::unique_ptr<TMemMsg> RobotPost(const std::string& Tag, int Token) {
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
void ParkMail(Node& N, Mail& M) {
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
Mail WriteMail(Node& N) {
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
};

void Tally(Count& C, const std::string& What, int N, int& Missing, int& Twice) {
  if (N == 0) ++Missing;
  if (N > 1) Twice += N - 1;
  if (N != 1 && C.which.size() < 400) C.which += " " + What + "=" + std::to_string(N);
}

Count CountMail(const Node& N, const Mail& M) {
  Count c;
  std::map<std::string, int> stored;
  for (const AreaDef& a : N.Areas)
    for (const auto& m : N.ReadArea(a.Tag))
      if (a.Typ == 'E') ++stored[a.Tag + "/" + TokenOf(m->Text())];
  for (const auto& m : N.ReadNetmail()) ++stored["net/" + TokenOf(m->Text())];
  std::map<std::string, int> sent;
  for (const auto& e : std::filesystem::recursive_directory_iterator(N.Path("out"))) {
    if (!e.is_regular_file()) continue;
    TPktMsgBase pkt;
    pkt.SetPath(e.path().string());
    if (pkt.OpenBase() != 0 || pkt.GetPktKind() == 0) continue;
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

void Configure(Node& N) {
  N.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
  N.Save();
}

// Kills TOSS on a fresh node made by Make at a sample of points and counts
// what the run after each kill left.
void KillTossAtPoints(const char* Round, const std::function<Mail(Node&)>& Make) {
  const std::string plx32 = tossnode::Plx32Path();
  long calls = 0;
  {
    Node whole;
    Configure(whole);
    Mail mail = Make(whole);
    killpoints::Outcome o = killpoints::RunKilledAt({plx32, "TOSS"}, whole.dir.path(), 0);
    ASSERT_FALSE(o.killed);
    ASSERT_EQ(o.exit_code & ~0x3, 0);
    calls = o.calls;
    Count c = CountMail(whole, mail);
    ASSERT_EQ(c.missing + c.twice + c.unsent + c.sent_twice + c.cut, 0) << c.which;
    ASSERT_TRUE(whole.Files("work").empty());
  }
  ASSERT_GT(calls, 100);
  const long wanted = testutil::Setting("PELLIX_TOSS_KILL_POINTS", 40, 15);
  const char* all = std::getenv("PELLIX_TOSS_KILL_POINTS");
  std::vector<long> points =
      killpoints::Sample(calls, all && std::string(all) == "0" ? calls : wanted);

  Count total;
  int faulty = 0, landed = 0;
  std::string where;
  for (long k : points) {
    Node node;
    Configure(node);
    Mail mail = Make(node);
    landed += killpoints::RunKilledAt({plx32, "TOSS"}, node.dir.path(), k).killed;
    testutil::RunResult r = node.Run({"TOSS"});
    Count c = CountMail(node, mail);
    // Packets and local toss files never finished.
    c.cut += static_cast<int>(node.Files("in").size());
    for (const std::string& f : node.Files("work")) c.cut += f.starts_with("localpkt");
    int bad = c.missing + c.twice + c.unsent + c.sent_twice + c.cut;
    if (bad > 0 || (r.exit_code & ~0x3) != 0) {
      ++faulty;
      if (where.size() < 2000)
        where += "\nK=" + std::to_string(k) + " exit " + std::to_string(r.exit_code) + c.which;
    }
    total.missing += c.missing;
    total.twice += c.twice;
    total.unsent += c.unsent;
    total.sent_twice += c.sent_twice;
    total.cut += c.cut;
  }
  std::printf(
      "TOSS (%s): %ld system calls, %zu kill points (%d landed), %d with a fault; "
      "missing %d, stored twice %d, forwards missing %d, forwarded twice %d, "
      "cut or unfinished packets %d\n",
      Round, calls, points.size(), landed, faulty, total.missing, total.twice, total.unsent,
      total.sent_twice, total.cut);
  // The count of a run varies by a few calls, so the last points may miss.
  EXPECT_GT(landed, static_cast<int>(points.size()) / 2);
  EXPECT_EQ(faulty, 0) << where;
}

TEST(TossKillPoints, EveryMessageExactlyOnceWhereverTheTossIsKilled) {
  KillTossAtPoints("inbound", [](Node& N) { return WriteMail(N); });
}

TEST(TossKillPoints, MailPutAsideIsStoredOnceWhereverItsTakingUpIsKilled) {
  KillTossAtPoints("put aside, then inbound", [](Node& N) {
    Mail mail;
    ParkMail(N, mail);
    Mail in = WriteMail(N);
    in.parked = mail.parked;
    return in;
  });
}

}  // namespace
