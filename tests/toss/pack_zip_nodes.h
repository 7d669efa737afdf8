// The nodes the tests of PACK and ZIP under faults share: a netmail folder
// with every way a netmail leaves, packets for three links in the outbound,
// and what each run must leave once it ends: every netmail and every packet
// handed over exactly once, nothing cut short or left behind.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/link_packets.h"
#include "tests/toss/tossnode.h"

namespace packzip {

using tossnode::A;
using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kFar{2, 250, 7, 0};     // routed through the uplink
constexpr TNetAddr kDirect{2, 260, 1, 0};  // no route: straight into the outbound

// How the kills of one action came out: the points at which anything was
// sent twice, was missing, handed over cut short, or left behind.
struct Tally {
  int Points = 0, Twice = 0, Missing = 0, Cut = 0, Leftovers = 0;
  std::string First;  // what went wrong first, for the failure text
  // Starts the next point: each kind of fault counts once per point.
  void Next() {
    ++Points;
    seen_.clear();
  }
  // K: the call the kill came before, or the byte the disk filled at.
  void Note(int& Counter, long K, const std::string& What) {
    if (seen_.insert(&Counter).second) ++Counter;
    if (First.empty()) First = "at point " + std::to_string(K) + ": " + What;
  }

 private:
  std::set<int*> seen_;
};

// Subject -> how often it is in the packet file Path; false when the packet
// does not read whole to its end marker.
inline bool CountPacket(const std::string& Path, std::map<std::string, int>& Seen) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions options;
  if (platform::Env::Default()->OpenFile(Path, options, &f) != 0) return false;
  TPktTail tail;
  if (!FindPktTail(*f, tail) || !tail.Marker || tail.WholeEnd + 2 != tail.Size) return false;
  bool whole = false;
  for (const std::string& s : tossnode::PacketSubjects(Path, whole)) ++Seen[s];
  return whole;
}

inline bool IsPacketName(const std::string& Name) {
  std::string ext = StLocase(fs::path(Name).extension().string());
  return ext == ".pkt" || ext == ".out" || ext == ".cut" || ext == ".hut" || ext == ".dut";
}

// An ArcMail name: a weekday code and a digit or letter as its extension.
inline bool IsArcMailName(const std::string& Ext) {
  static const std::string kDays = "su mo tu we th fr sa";
  return Ext.size() == 4 && kDays.find(Ext.substr(1, 2)) != std::string::npos &&
         std::isalnum(static_cast<unsigned char>(Ext[3]));
}

// Files that a finished run must not leave in the node's folders: among them
// an empty archive no mailer was told of (none is, here: the mailer never
// ran) and a new archive left under the name it is made under.
inline std::vector<std::string> Leftovers(const Node& N) {
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(N.dir.path())) {
    std::string name = e.path().filename().string();
    std::string ext = StLocase(e.path().extension().string());
    if ((e.is_regular_file() && e.file_size() == 0 && IsArcMailName(ext)) || ext == ".plxtmp" ||
        ext == ".bsy" || ext == ".csy" || name == "plxpack.jnl" || name.rfind("zi", 0) == 0 ||
        name.find(".bsy.") != std::string::npos ||
        (name.rfind("plxlng.", 0) == 0 && name.find('$') != std::string::npos))
      left.push_back(e.path().string());
  }
  return left;
}

// ---- PACK ----

struct PackNode : Node {
  PackNode() {
    IniExtra = "[MAILER]\nMailer=BINKLEY\n[PLXFLAGS]\nBounceBadDestNM=1\nCopySentNetmail=1\n";
    Links = {{tossnode::kUplink, "", "PackNetmail=1\n"}};
    Areas = {{"BADMAIL", 'N', 'B', {}, ""}, {"SENT", 'J', 'L', {}, ""}};
    Save();
    // The sent area belongs in the netmail folder's own section.
    std::string ini = testutil::ReadFile(Path("pellix.ini"));
    ini.replace(ini.find("[NETMAILFOLDER]\n"), 16, "[NETMAILFOLDER]\nSentArea=SENT\n");
    Write("pellix.ini", ini);
    Write("plxroute.cfg", "2:240/2 2:250/*\n");
    TAbsMsgBase* folder = OpenMsgBase('N', Dir("netmail"), 0);
    EXPECT_NE(folder, nullptr);
    auto add = [&](const std::string& Subject, const TNetAddr& Dest, TMsgAttr Attr,
                   const TNetAddr& Orig = tossnode::kOwn, int Vias = 0) {
      auto m = tossnode::Netmail(Subject, Orig, Dest);
      m->Attr = Attr;
      for (int i = 0; i < Vias; ++i) m->AppendLine("\x01Via 2:240/1 @20260101.000000 x");
      EXPECT_EQ(folder->WriteMsg(m.get()), 0);
    };
    for (int i = 1; i <= 3; ++i) add("routed" + std::to_string(i), kFar, maLocal);
    add("routed-killsent", kFar, maLocal | maKillSent);
    for (int i = 1; i <= 2; ++i) add("direct" + std::to_string(i), kDirect, maLocal);
    add("crash", tossnode::kUplink, maLocal | maCrash);
    add("for us", tossnode::kOwn, 0);
    // Returned to their sender: no route, or passed here four times.
    add("unroutable", TNetAddr{3, 100, 1, 0}, maInTransit, tossnode::kStranger);
    add("looping", kFar, maInTransit, tossnode::kStranger, 4);
    CloseMsgBase(folder);
    // The sent area's base is there before the first copy goes in.
    TAbsMsgBase* sent = OpenOrCreateMsgBase('J', AreaBase("SENT"), 0);
    EXPECT_NE(sent, nullptr);
    CloseMsgBase(sent);
  }
};

// What leaves the node once: the netmails, and the returns of the last two.
const std::vector<std::string> kOutgoing = {"routed1", "routed2",    "routed3",
                                            "direct1", "direct2",    "routed-killsent",
                                            "crash",   "unroutable", "looping"};

// After the run to the end: each outgoing netmail once in the outbound and
// marked (or removed) in the folder.
inline void CheckPack(PackNode& N, long K, Tally& T) {
  std::map<std::string, int> seen;
  for (const auto& e : fs::recursive_directory_iterator(N.Path("out")))
    if (e.is_regular_file() && IsPacketName(e.path().filename().string()) &&
        !CountPacket(e.path().string(), seen))
      T.Note(T.Cut, K, "packet not whole: " + e.path().string());
  for (const std::string& s : kOutgoing) {
    if (seen[s] > 1) T.Note(T.Twice, K, s + " sent " + std::to_string(seen[s]) + " times");
    if (seen[s] == 0) T.Note(T.Missing, K, s + " not sent");
  }
  if (seen.count("for us")) T.Note(T.Twice, K, "netmail for us was sent");
  if (N.ReadArea("BADMAIL").size() > 1) T.Note(T.Twice, K, "looping netmail twice in BADMAIL");
  // The KillSent netmail is written locally: one copy of it in the sent area.
  const size_t sent = N.ReadArea("SENT").size();
  if (sent > 1) T.Note(T.Twice, K, "KillSent netmail " + std::to_string(sent) + " times in SENT");
  if (sent == 0) T.Note(T.Missing, K, "KillSent netmail not in SENT");
  for (auto& m : Node::ReadBase('N', N.Dir("netmail"))) {
    bool outgoing = std::find(kOutgoing.begin(), kOutgoing.end(), m->Subject) != kOutgoing.end();
    if (outgoing && !m->TestFlag(maSent)) T.Note(T.Missing, K, m->Subject + " left unmarked");
    if (m->Subject == "routed-killsent") T.Note(T.Leftovers, K, "KillSent netmail kept");
  }
  for (const std::string& f : Leftovers(N)) T.Note(T.Leftovers, K, "left behind: " + f);
}

// A mailer's session with every node whose busy file is not there, between
// two runs: it sends the node's netmail packets (*.?ut) and takes them out of
// the outbound, into out/sent where CheckPack still counts them.
inline void MailerSession(Node& N) {
  const fs::path sent = N.Path("out/sent");
  fs::create_directories(sent);
  int n = 0;
  for (const auto& e : fs::directory_iterator(N.Path("out"))) {
    const std::string ext = StLocase(e.path().extension().string());
    if (!e.is_regular_file() || ext.size() != 4 || !ext.ends_with("ut")) continue;
    fs::path stem = e.path();
    if (fs::exists(stem.replace_extension(".bsy")) || fs::exists(stem.replace_extension(".csy")))
      continue;
    while (fs::exists(sent / (std::to_string(++n) + ext))) {
    }
    fs::rename(e.path(), sent / (std::to_string(n) + ext));
  }
}

// ---- ZIP ----

// Packets for three links in the outbound. With a BinkleyTerm-style mailer
// the second link has no packer and gets its packet bare; a folder-style
// mailer learns of archives only, so there every link has a packer.
struct ZipNode : Node {
  explicit ZipNode(const std::string& Mailer = "BINKLEY") {
    IniExtra = "[MAILER]\nMailer=" + Mailer + "\n";
    Links = {{tossnode::kUplink, "", "Packer=Z\n"},
             {tossnode::kDown3, "", Mailer == "BINKLEY" ? "" : "Packer=Z\n"},
             {tossnode::kDown4, "", "Packer=Z\n"}};
    Areas = {};
    Save();
    int n = 0;
    for (const TNetAddr& to : {tossnode::kUplink, tossnode::kUplink, tossnode::kDown3,
                               tossnode::kDown4, tossnode::kDown4}) {
      std::vector<std::unique_ptr<TMemMsg>> msgs;
      std::vector<TMemMsg*> raw;
      for (int i = 0; i < 2; ++i) {
        msgs.push_back(tossnode::Netmail("m" + std::to_string(++n), tossnode::kOwn, to));
        raw.push_back(msgs.back().get());
      }
      tossnode::WritePacket(Dir("out"), tossnode::kOwn, to, "", raw);
    }
  }
};

struct ZipFolderNode : ZipNode {
  ZipFolderNode() : ZipNode("FD") {}
};

// The files the mailer sends Link: those its flow files list, or with a
// folder-style mailer those the unsent ArcMail netmails attach.
inline std::vector<std::string> HandedOver(ZipNode& N, const TNetAddr& Link) {
  std::vector<std::string> files;
  for (auto& m : Node::ReadBase('N', N.Dir("netmail")))
    if (m->From == "ARCmail" && m->TestFlag(maFileAttach) && !m->TestFlag(maSent) &&
        SameAddr(m->DestAddr, Link))
      files.push_back(m->Subject);
  std::string flow;
  for (const auto& e : fs::recursive_directory_iterator(N.Path("out")))
    if (StLocase(e.path().extension().string()).ends_with("lo") &&
        e.path().filename().string().rfind(StLocase(HexW(Link.Net) + HexW(Link.Node)), 0) == 0)
      flow += testutil::ReadFile(e.path().string());
  for (size_t at = 0; at < flow.size();) {
    size_t eol = flow.find('\n', at);
    std::string line = flow.substr(at, eol - at);
    at = eol == std::string::npos ? flow.size() : eol + 1;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) files.push_back(line.substr(1));
  }
  return files;
}

// Subject -> how often the mailer gets it for Link, bare or in archives.
inline std::map<std::string, int> AtTheMailer(ZipNode& N, const TNetAddr& Link, long K, Tally& T) {
  std::map<std::string, int> seen;
  for (const std::string& file : HandedOver(N, Link)) {
    if (IsPacketName(file)) {
      if (!CountPacket(file, seen)) T.Note(T.Cut, K, "bare packet not whole: " + file);
      continue;
    }
    testutil::TempDir x;
    if (testutil::Run({"unzip", "-q", "-o", file, "-d", x.path()}).exit_code != 0) {
      T.Note(T.Cut, K, "archive does not unpack: " + file);
      continue;
    }
    for (const auto& e : fs::directory_iterator(x.path()))
      if (!CountPacket(e.path().string(), seen))
        T.Note(T.Cut, K, "packet in " + file + " not whole");
  }
  return seen;
}

inline void CheckZip(ZipNode& N, long K, Tally& T) {
  int n = 0;
  for (const TNetAddr& link : {tossnode::kUplink, tossnode::kDown3, tossnode::kDown4}) {
    std::map<std::string, int> seen = AtTheMailer(N, link, K, T);
    int packets = SameAddr(link, tossnode::kDown3) ? 1 : 2;
    for (int i = 0; i < 2 * packets; ++i) {
      std::string s = "m" + std::to_string(++n);
      if (seen[s] > 1) T.Note(T.Twice, K, A(link) + " gets " + s + " twice");
      if (seen[s] == 0) T.Note(T.Missing, K, A(link) + " never gets " + s);
    }
  }
  for (const std::string& f : Leftovers(N)) T.Note(T.Leftovers, K, "left behind: " + f);
}

}  // namespace packzip
