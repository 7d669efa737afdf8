// A scratch FidoNet node run by Debian's crashmail: node 2:240/1 with one link,
// 2:240/5, a JAM echo area, a *.MSG echo area and a *.MSG netmail area. Tests
// hand it packets to toss and let it scan the areas for mail to export.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/packet.h"
#include "tests/common/testutil.h"

namespace crashnode {

inline constexpr TNetAddr kOwn{2, 240, 1, 0};
inline constexpr TNetAddr kLink{2, 240, 5, 0};
inline constexpr char kJamArea[] = "PELLIX.JAM";
inline constexpr char kMsgArea[] = "PELLIX.MSG";

class Node {
 public:
  Node() {
    for (const char* d : {"in", "out", "tmp", "pkt", "bad", "netmail", "msg", "jam"}) {
      std::filesystem::create_directories(dir_ / d);
    }
    std::string p = dir_.path();
    std::string prefs =
        "SYSOP \"Test Sysop\"\n"
        "LOGFILE \"" +
        p +
        "/crashmail.log\"\nLOGLEVEL 3\n"
        "DUPEFILE \"" +
        p +
        "/dupes\" 1000\nDUPEMODE IGNORE\n"
        "DEFAULTZONE 2\n"
        "INBOUND \"" +
        p + "/in\"\nOUTBOUND \"" + p +
        "/out\"\n"
        "TEMPDIR \"" +
        p + "/tmp\"\nCREATEPKTDIR \"" + p + "/tmp\"\nPACKETDIR \"" + p +
        "/pkt\"\n"
        "STATSFILE \"" +
        p +
        "/stats\"\n"
        "IMPORTSEENBY\nIMPORTEMPTYNETMAIL\n"
        "AKA 2:240/1.0\nDOMAIN \"fidonet\"\n"
        "NODE 2:240/5.0 \"\" \"\" PACKNETMAIL\n"
        "ROUTE \"*:*/*.*\" \"2:240/5.0\" 2:240/1.0\n"
        "NETMAIL \"NETMAIL\" 2:240/1.0 MSG \"" +
        p +
        "/netmail\"\n"
        "AREA \"BAD\" 2:240/1.0 MSG \"" +
        p +
        "/bad\"\n"
        "AREA \"" +
        kJamArea + "\" 2:240/1.0 JAM \"" + p +
        "/jam/area\"\nEXPORT 2:240/5.0\n"
        "AREA \"" +
        kMsgArea + "\" 2:240/1.0 MSG \"" + p + "/msg\"\nEXPORT 2:240/5.0\n";
    testutil::WriteFile(dir_ / "crashmail.prefs", prefs);
  }

  std::string JamBase() const { return dir_ / "jam/area"; }
  std::string MsgDir() const { return dir_ / "msg"; }
  std::string Dir() const { return dir_.path(); }

  // Writes the messages into a packet from the link in the inbound and tosses it.
  void Toss(const std::vector<TMemMsg*>& msgs) {
    TPktMsgBase pkt;
    std::string name;
    pkt.CreateUniquePkt(pkType2Plus, dir_ / "in/", kLink, kOwn, "", name);
    ASSERT_FALSE(name.empty());
    for (TMemMsg* m : msgs) ASSERT_EQ(pkt.WriteMsg(m), 0);
    ASSERT_EQ(pkt.CloseBase(), 0);
    Run("TOSS");
    ASSERT_FALSE(std::filesystem::exists(name)) << "crashmail left the packet:\n" << last_output_;
  }

  // Runs crashmail with one command word; its output stays for failure texts.
  void Run(const std::string& command) {
    auto r = testutil::Run({"crashmail", "SETTINGS", dir_ / "crashmail.prefs", command});
    last_output_ = r.output + testutil::ReadFile(dir_ / "crashmail.log");
    ASSERT_EQ(r.exit_code, 0) << last_output_;
  }

  // The packets crashmail wrote for the link (after SCAN), oldest first.
  std::vector<std::string> OutboundPackets() const {
    std::vector<std::string> found;
    for (const char* d : {"out", "pkt", "tmp"}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / d)) {
        if (e.is_regular_file()) found.push_back(e.path().string());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  const std::string& LastOutput() const { return last_output_; }

 private:
  testutil::TempDir dir_;
  std::string last_output_;
};

}  // namespace crashnode
