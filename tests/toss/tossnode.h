// A scratch node for the tosser tests: a configuration directory with
// pellix.ini, links and areas in a temporary folder, packets written into its
// inbounds (by our packet writer or by crashmail's crashwrite), plx32 run on
// it, and the areas read back.
//
// Node 2:240/1 has an uplink 2:240/2 (packet password UPLINK, checked) and
// two downlinks 2:240/3 (DOWN3) and 2:240/4 (DOWN4); the default areas are a
// bad area and a dupe area (*.MSG) and three echo areas, one per base kind,
// each linked to all three links. Tests change the lists before Save().
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace tossnode {

inline constexpr TNetAddr kOwn{2, 240, 1, 0};
inline constexpr TNetAddr kUplink{2, 240, 2, 0};
inline constexpr TNetAddr kDown3{2, 240, 3, 0};
inline constexpr TNetAddr kDown4{2, 240, 4, 0};
inline constexpr TNetAddr kStranger{2, 240, 99, 0};

inline constexpr char kJamArea[] = "PELLIX.JAM";
inline constexpr char kSquishArea[] = "PELLIX.SQUISH";
inline constexpr char kMsgArea[] = "PELLIX.MSG";

inline std::string A(const TNetAddr& a) {
  return AddrToAddrStr(a);
}

// One link of plxlink.ini; Extra holds more "key=value" lines.
struct LinkDef {
  TNetAddr Addr;
  std::string PktPwd;
  std::string Extra;
};

// One area of plxarea.ini: tag, base-type letter, type letter, linked nodes.
struct AreaDef {
  std::string Tag;
  char BaseTyp;
  char Typ;
  std::vector<TNetAddr> Links;
  std::string Extra;
  char Group = 'A';
  bool OwnAka = true;  // false: no Mainaka, the area speaks with the node's main address
};

// The program plx32 of this build, with the language source beside it.
inline std::string Plx32Path() {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/toss/";
  std::string text = testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg");
  if (testutil::ReadFile(dir + "plxlng.cfg") != text)
    platform::WriteFileAtomic(platform::Env::Default(), dir + "plxlng.cfg", text);
  return dir + "plx32";
}

class Node : public cfgtest::ConfigDir {
 public:
  Node() {
    for (const char* d : {"in", "tmpin", "unsec", "local", "out", "areas"})
      std::filesystem::create_directories(Path(d));
    Links = {{kUplink, "UPLINK", "CheckPktPWD=1\nSendErrMsg=1\n"},
             {kDown3, "DOWN3", "CheckPktPWD=1\n"},
             {kDown4, "DOWN4", "CheckPktPWD=1\n"}};
    std::vector<TNetAddr> all = {kUplink, kDown3, kDown4};
    Areas = {{"BADMAIL", 'N', 'B', {}, ""},
             {"DUPES", 'N', 'D', {}, ""},
             {kJamArea, 'J', 'E', all, ""},
             {kSquishArea, 'S', 'E', all, ""},
             {kMsgArea, 'N', 'E', all, ""}};
  }

  // Lines added to pellix.ini; a section header starts a new section.
  std::string IniExtra;
  std::vector<LinkDef> Links;
  std::vector<AreaDef> Areas;

  std::string Dir(const std::string& name) const { return Path(name) + "/"; }

  // The base path of an area: a folder for *.MSG, a base name otherwise.
  std::string AreaBase(const AreaDef& a) const {
    std::string name = Path("areas/" + StLocase(a.Tag));
    return a.BaseTyp == 'N' ? name + "/" : name;
  }
  std::string AreaBase(const std::string& tag) const {
    for (const AreaDef& a : Areas)
      if (a.Tag == tag) return AreaBase(a);
    return {};
  }

  void Save() {
    // A journal a test writes by hand names the node, as the configuration
    // of a run tells it at start.
    SetJournalNode(A(kOwn));
    WriteMainIni("Inbound=" + Dir("in") + "\nTmpInbound=" + Dir("tmpin") +
                 "\nUnsecInbound=" + Dir("unsec") + "\nLocalInbound=" + Dir("local") +
                 "\nOutbound=" + Dir("out") + "\n[PLXLIMITS]\nMinDiskSpace=0\n" + IniExtra);
    std::string links;
    for (const LinkDef& l : Links)
      links += "[" + A(l.Addr) + "]\nsysop=Sysop " + A(l.Addr) + "\nuseaka=" + A(kOwn) +
               "\npktpwd=" + l.PktPwd + "\nlevel=10\ngroup=*\n" + l.Extra + "\n";
    Write("plxlink.ini", links);
    std::string areas;
    for (const AreaDef& a : Areas) {
      if (a.BaseTyp == 'N') std::filesystem::create_directories(AreaBase(a));
      areas += "[" + a.Tag + "]\nPath=" + AreaBase(a) + "\nBasetyp=" + a.BaseTyp +
               "\nTyp=" + a.Typ + "\nGroup=" + a.Group +
               (a.OwnAka ? "\nMainaka=" + A(kOwn) : std::string()) +
               "\nLinkcount=" + std::to_string(a.Links.size()) + "\n";
      for (const TNetAddr& l : a.Links) areas += "Link=" + A(l) + "\n";
      areas += a.Extra + "\n";
    }
    Write("plxarea.ini", areas);
  }

  // Runs plx32 with Args on this node; its output stays for failure texts.
  testutil::RunResult Run(const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {Plx32Path()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    testutil::RunResult r = testutil::Run(argv, dir.path());
    LastOutput = r.output + "\n--- log:\n" + Log();
    return r;
  }
  // PELLIX.LOG as it is now.
  std::string Log() const { return testutil::ReadFile(DiskFileName(Path("PELLIX.LOG"))); }
  // The log lines that begin with Prefix, in order.
  std::vector<std::string> LogLines(const std::string& Prefix) const {
    std::vector<std::string> lines;
    std::string log = Log();
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (line.rfind(Prefix, 0) == 0) lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  std::string LastOutput;

  // Names of the files of a folder of the node, sorted.
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(folder)))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every message of a base (type letter and path), read in number order.
  static std::vector<std::unique_ptr<TMemMsg>> ReadBase(char Typ, const std::string& BasePath) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    TAbsMsgBase* base = OpenMsgBase(Typ, BasePath, 0);
    if (!base) return msgs;
    for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
      auto m = std::make_unique<TMemMsg>(0);
      if (base->ReadMsg(m.get()) != 0) break;
      msgs.push_back(std::move(m));
    }
    CloseMsgBase(base);
    return msgs;
  }
  std::vector<std::unique_ptr<TMemMsg>> ReadArea(const std::string& tag) const {
    for (const AreaDef& a : Areas)
      if (a.Tag == tag) return ReadBase(a.BaseTyp, AreaBase(a));
    return {};
  }
  std::vector<std::unique_ptr<TMemMsg>> ReadNetmail() const {
    return ReadBase('N', Dir("netmail"));
  }
};

// One message of an outbound packet: the link it goes to and the message.
struct OutMsg {
  TNetAddr To;
  std::string Subject;
  std::string Text;
};

// Every message of the packets in the node's outbound, in file order.
inline std::vector<OutMsg> Outbound(const Node& node) {
  std::vector<OutMsg> out;
  for (const std::string& f : node.Files("out")) {
    TPktMsgBase pkt;
    pkt.SetPath(node.Path("out/" + f));
    if (pkt.OpenBase() != 0) continue;
    TNetAddr dest{};
    pkt.GetPktDest(dest);
    TMemMsg m(0);
    while (pkt.GetNextMsg(&m) == 0) out.push_back({dest, m.Subject, std::string(m.Text())});
  }
  return out;
}

// The command line that the programs' code reads while the object lives.
class ArgsEnv : public platform::EnvWrapper {
 public:
  explicit ArgsEnv(std::vector<std::string> Args)
      : EnvWrapper(platform::Env::Default()), args_(std::move(Args)) {
    previous_ = SetDosEnv(this);
  }
  ~ArgsEnv() override { SetDosEnv(previous_); }
  std::vector<std::string> CommandLineArgs() override { return args_; }

 private:
  std::vector<std::string> args_;
  platform::Env* previous_;
};

// ArgsEnv whose waits take no time: a wait for a lock that another holds runs
// its whole length at once.
class NoWaitArgsEnv : public ArgsEnv {
 public:
  using ArgsEnv::ArgsEnv;
  void SleepForMicroseconds(int64_t) override {}
};

// An echomail message for Tag from Orig, with one text line and an origin line.
inline std::unique_ptr<TMemMsg> Echo(const std::string& Tag, const std::string& Subject,
                                     const TNetAddr& Orig = kUplink,
                                     const std::string& Body = "Hello there") {
  auto m = std::make_unique<TMemMsg>(0);
  m->Clear(mkEcho);
  m->SetFrom("Echo Writer");
  m->SetTo("All");
  m->SetSubject(Subject);
  m->SetOrig(Orig);
  m->SetDest(kOwn);
  m->AppendLine("AREA:" + Tag);
  m->AppendLine("\x01MSGID: " + A(Orig) + " " + StLocase(HexL(StrCRC(Subject))));
  m->AppendLine(Body);
  m->AppendLine("--- test");
  m->AppendLine(" * Origin: somewhere (" + A(Orig) + ")");
  m->AppendLine("SEEN-BY: " + std::to_string(Orig.Net) + "/" + std::to_string(Orig.Node));
  m->AppendLine("\x01PATH: " + std::to_string(Orig.Net) + "/" + std::to_string(Orig.Node));
  return m;
}

// A netmail from Orig to Dest.
inline std::unique_ptr<TMemMsg> Netmail(const std::string& Subject, const TNetAddr& Orig,
                                        const TNetAddr& Dest = kOwn,
                                        const std::string& To = "Sysop") {
  auto m = std::make_unique<TMemMsg>(0);
  m->Clear(mkNet);
  m->SetFrom("Net Writer");
  m->SetTo(To);
  m->SetSubject(Subject);
  m->SetOrig(Orig);
  m->SetDest(Dest);
  m->AddIntl();
  m->AppendLine("netmail text");
  return m;
}

// Writes a packet from Orig to Dest with password Pwd into Dir (ending in
// "/") holding Msgs; its path.
inline std::string WritePacket(const std::string& Dir, const TNetAddr& Orig, const TNetAddr& Dest,
                               const std::string& Pwd, const std::vector<TMemMsg*>& Msgs) {
  TPktMsgBase pkt;
  std::string name;
  pkt.CreateUniquePkt(pkType2Plus, Dir, Orig, Dest, Pwd, name);
  EXPECT_FALSE(name.empty());
  for (TMemMsg* m : Msgs) EXPECT_EQ(pkt.WriteMsg(m), 0);
  EXPECT_EQ(pkt.CloseBase(), 0);
  return name;
}

// The subjects of the packet at Path, in order; Whole tells whether it reads
// to its end without a cut or damaged message (false when it does not open).
inline std::vector<std::string> PacketSubjects(const std::string& Path, bool& Whole) {
  Whole = false;
  std::vector<std::string> subjects;
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  if (pkt.OpenBase() != 0) return subjects;
  TMemMsg m(0);
  while (pkt.GetNextMsg(&m) == 0) subjects.push_back(m.Subject);
  Whole = pkt.Status == 0;
  return subjects;
}

// Runs crashmail's crashwrite to write one packet into Dir (ending in "/")
// with Body as its text; Args are crashwrite's keyword pairs (FROMADDR,
// TOADDR, AREA, PASSWORD ...). The packet's path, empty on failure.
inline std::string Crashwrite(const std::string& Dir, const std::string& Body,
                              std::vector<std::string> Args) {
  testutil::TempDir work;
  if (!testutil::WriteFile(work / "text.txt", Body)) return {};
  Args.insert(Args.begin(), {"crashwrite", "DIR", work.path(), "TEXT", work / "text.txt"});
  testutil::RunResult r = testutil::Run(Args, work.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const auto& e : std::filesystem::directory_iterator(work.path())) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && StLocase(name.substr(name.size() - 4)) == ".pkt") {
      std::string to = Dir + name;
      std::filesystem::rename(e.path(), to);
      return to;
    }
  }
  ADD_FAILURE() << "crashwrite wrote no packet: " << r.output;
  return {};
}

}  // namespace tossnode
