// crashmail as the other end of a link that exchanges ArcMail (zip): each
// side unpacks and tosses what the other packed, and the messages read back
// as they were written. The flow files stand in for the mailer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"

namespace {

using tossnode::A;
using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kCrash{2, 240, 3, 0};
constexpr TNetAddr kCrashPoint{2, 240, 3, 5};  // where crashmail's echomail is written
constexpr char kArea[] = "PELLIX.JAM";

// crashmail's node 2:240/3, linked with us (2:240/1) by zip ArcMail.
class CrashNode {
 public:
  CrashNode() {
    std::string p = dir_.path();
    for (const char* d : {"in", "out", "tmp", "bad", "netmail", "area", "pkt"})
      fs::create_directories(p + "/" + d);
    testutil::WriteFile(
        p + "/crashmail.prefs",
        "SYSOP \"Crash Three\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 3\n" + "DUPEFILE \"" +
            p + "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\n" + "INBOUND \"" + p +
            "/in\"\nOUTBOUND \"" + p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p +
            "/pkt\"\nPACKETDIR \"" + p + "/pkt\"\n" + "IMPORTSEENBY\n" +
            "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n" +
            "AKA 2:240/3.0\nDOMAIN \"fidonet\"\n" + "NODE 2:240/1.0 \"ZIP\" \"DOWN3\"\n" +
            "NODE 2:240/3.5 \"\" \"\"\n" + "NETMAIL \"NETMAIL\" 2:240/3.0 MSG \"" + p +
            "/netmail\"\nAREA \"BAD\" 2:240/3.0 MSG \"" + p + "/bad\"\nAREA \"" + kArea +
            "\" 2:240/3.0 MSG \"" + p + "/area\"\nEXPORT 2:240/1.0 2:240/3.5\n");
  }
  std::string Path(const std::string& Name) const { return dir_.path() + "/" + Name; }
  void Toss() {
    auto r = testutil::Run({"crashmail", "SETTINGS", Path("crashmail.prefs"), "TOSS"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    log += r.output;
  }
  std::string log;

 private:
  testutil::TempDir dir_;
};

// The files a flow file lists, without their prefixes.
std::vector<std::string> Listed(const std::string& Flow) {
  std::vector<std::string> files;
  std::string text = testutil::ReadFile(Flow);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.erase(0, 1);
    if (!line.empty() && line[0] != '~') files.push_back(line);
  }
  return files;
}

// Sends what Flow lists into Inbound, as a mailer would.
void Deliver(const std::string& Flow, const std::string& Inbound) {
  std::vector<std::string> files = Listed(Flow);
  ASSERT_FALSE(files.empty()) << Flow;
  for (const std::string& f : files) fs::copy_file(f, Inbound + fs::path(f).filename().string());
  fs::remove(Flow);
}

std::string Body(std::string_view Text, const std::string& Line) {
  return Text.find(Line) != std::string_view::npos ? Line : std::string(Text);
}

TEST(CrashmailArcMail, EachSideTossesWhatTheOtherPacked) {
  ASSERT_TRUE(testutil::HaveProgram("crashmail"));
  Node node;
  node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
  node.Links = {{kCrash, "DOWN3", "CheckPktPWD=1\nPacker=Z\n"}};
  node.Areas = {{"BADMAIL", 'N', 'B', {}, ""}, {kArea, 'J', 'E', {kCrash}, ""}};
  node.Save();
  CrashNode crash;

  // crashmail's side: written at its point, tossed, packed for us.
  std::string text = "Echomail from crashmail's node\r";
  tossnode::Crashwrite(crash.Path("in/"), "Echomail from crashmail's node\n",
                       {"FROMNAME", "Crash Writer", "TONAME", "All", "SUBJECT", "From crashmail",
                        "FROMADDR", A(kCrashPoint), "TOADDR", A(kCrash), "AREA", kArea});
  crash.Toss();
  Deliver(crash.Path("out/00f00001.flo"), node.Dir("in"));
  auto r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & elEchomail, elEchomail) << node.LastOutput << crash.log;
  auto stored = node.ReadArea(kArea);
  ASSERT_EQ(stored.size(), 1u) << node.LastOutput;
  EXPECT_EQ(stored[0]->Subject, "From crashmail");
  EXPECT_EQ(stored[0]->From, "Crash Writer");
  EXPECT_EQ(Body(stored[0]->Text(), text), text);
  EXPECT_TRUE(node.Files("in").empty()) << node.LastOutput;

  // Our side: echomail from our uplink forwarded to crashmail's node as zip
  // ArcMail, which crashmail unpacks and tosses.
  auto echo = tossnode::Echo(kArea, "From Pellix", tossnode::kOwn, "Echomail from Pellix");
  echo->DeleteLines("SEEN-BY:");
  echo->DeleteLines("\x01PATH:");
  tossnode::WritePacket(node.Dir("local"), tossnode::kOwn, tossnode::kOwn, "", {echo.get()});
  r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & elArcMail, elArcMail) << node.LastOutput;
  Deliver(node.Path("out/00f00003.flo"), crash.Path("in/"));
  crash.Toss();
  auto got = Node::ReadBase('N', crash.Path("area/"));
  bool found = false;
  for (const auto& m : got) {
    if (m->Subject != "From Pellix") continue;
    found = true;
    EXPECT_EQ(m->From, echo->From);
    EXPECT_EQ(m->To, echo->To);
    EXPECT_EQ(Body(m->Text(), "Echomail from Pellix\r"), "Echomail from Pellix\r");
  }
  EXPECT_TRUE(found) << crash.log;
  EXPECT_TRUE(fs::is_empty(crash.Path("in"))) << crash.log;
}

}  // namespace
