// Pellix nodes that exchange mail with each other through binkd on
// 127.0.0.1: each a scratch node of its own address with a BinkleyTerm-style
// outbound that its own binkd serves, and plx32 run on it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/open_base.h"
#include "tests/common/binkd.h"
#include "tests/toss/tossnode.h"

namespace twonodes {

using tossnode::A;
namespace fs = std::filesystem;

inline constexpr char kEchoArea[] = "PELLIX.JAM";

class PellixNode : public tossnode::Node {
 public:
  explicit PellixNode(const TNetAddr& OwnAddr) : Own(OwnAddr) {
    IniExtra = "[MAILER]\nMailer=BINKLEY\n";
    Links.clear();
    Areas = {{"BADMAIL", 'N', 'B', {}, ""}, {"DUPES", 'N', 'D', {}, ""}};
  }

  // A link that gets its mail as ArcMail (zip), netmail in its packets.
  void AddLink(const TNetAddr& Addr) { Links.push_back({Addr, "", "Packer=Z\nPackNetmail=1\n"}); }

  // The node's files; its own address where the scratch node has 2:240/1.
  void SaveNode() {
    Save();
    const std::string own = A(Own);
    Replace("pellix.ini", "MainAka=2:240/1", "MainAka=" + own);
    Replace("plxlink.ini", "useaka=2:240/1", "useaka=" + own);
    Replace("plxarea.ini", "Mainaka=2:240/1", "Mainaka=" + own);
  }

  // plx32 with Args on this node (PELLIX names its configuration).
  testutil::RunResult Plx(const std::vector<std::string>& Args) {
    setenv("PELLIX", dir.path().c_str(), 1);
    return Run(Args);
  }

  // The binkd configuration of this node: its outbound and inbound, the
  // port it listens on, the nodes it knows.
  std::string Binkd(int Port, const std::vector<binkdtest::Peer>& Peers) {
    return binkdtest::BinkdConfig(Path("binkd"), "binkd", Dir("out"), Path("in"), A(Own), Port,
                                  Peers);
  }
  std::string BinkdLog() const { return testutil::ReadFile(Path("binkd/binkd.log")); }

  // A netmail written here by the sysop into the netmail folder.
  void WriteNetmail(const std::string& Subject, const TNetAddr& Dest, const std::string& To,
                    const std::string& Body) {
    auto m = tossnode::Netmail(Subject, Own, Dest, To);
    m->SetFrom("Sysop " + A(Own));
    m->Attr = maLocal | maPrivate;
    m->AddMsgId();
    m->AppendLine(Body);
    TAbsMsgBase* base = OpenMsgBase('N', Dir("netmail"), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->WriteMsg(m.get()), 0);
    CloseMsgBase(base);
  }

  // An echomail written here by the sysop into the echo area's JAM base,
  // as a message editor writes it, for SCAN to export.
  void WriteEcho(const std::string& Subject, const std::string& Body) {
    auto m = std::make_unique<TMemMsg>(0);
    m->Clear(mkEcho);
    m->SetFrom("Sysop " + A(Own));
    m->SetTo("All");
    m->SetSubject(Subject);
    m->SetOrig(Own);
    m->Attr = maLocal;
    m->AddMsgId();
    m->AppendLine(Body);
    m->AppendLine("---");
    m->AppendLine(" * Origin: Pellix test (" + A(Own) + ")");
    TAbsMsgBase* base = OpenOrCreateMsgBase('J', AreaBase(kEchoArea), 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->WriteMsg(m.get()), 0);
    CloseMsgBase(base);
  }

  // Subjects of the netmail folder.
  std::vector<std::string> NetmailSubjects() const {
    std::vector<std::string> out;
    for (const auto& m : ReadNetmail()) out.push_back(m->Subject);
    return out;
  }

  // What waits in the outbound for a mailer: every file below it that is
  // not an archive binkd emptied after sending.
  std::vector<std::string> OutboundLeft() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(Path("out")))
      if (e.is_regular_file() && e.file_size() > 0) left.push_back(e.path().string());
    return left;
  }
  // The files binkd received.
  std::vector<std::string> Received() const { return Files("in"); }

  TNetAddr Own;

 private:
  void Replace(const std::string& File, const std::string& From, const std::string& To) {
    std::string text = Read(File);
    for (size_t at = 0; (at = text.find(From, at)) != std::string::npos; at += To.size())
      text.replace(at, From.size(), To);
    Write(File, text);
  }
};

}  // namespace twonodes
