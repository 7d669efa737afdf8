// Debian's crashmail as the downlink 2:240/3 of a tosser-test node: it tosses
// what the node forwarded to it into a *.MSG area of the node's JAM echo tag.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/toss/tossnode.h"

namespace tossnode {

class CrashmailDownlink {
 public:
  // DupeMode: crashmail's DUPEMODE, what it does with a message whose MSGID
  // it has seen (IGNORE: no check; BAD or KILL: the message is not stored).
  explicit CrashmailDownlink(const std::string& DupeMode = "IGNORE") {
    std::string p = dir_.path();
    for (const char* d : {"in", "out", "tmp", "bad", "netmail", "area"})
      std::filesystem::create_directories(p + "/" + d);
    testutil::WriteFile(
        p + "/crashmail.prefs",
        "SYSOP \"Down Three\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 3\n" + "DUPEFILE \"" +
            p + "/dupes\" 1000\nDUPEMODE " + DupeMode + "\nDEFAULTZONE 2\n" + "INBOUND \"" + p +
            "/in\"\nOUTBOUND \"" + p + "/out\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p +
            "/tmp\"\nPACKETDIR \"" + p + "/tmp\"\n" +
            "IMPORTSEENBY\nAKA 2:240/3.0\nDOMAIN \"fidonet\"\n" +
            "NODE 2:240/1.0 \"\" \"DOWN3\"\n" + "NETMAIL \"NETMAIL\" 2:240/3.0 MSG \"" + p +
            "/netmail\"\nAREA \"BAD\" 2:240/3.0 MSG \"" + p + "/bad\"\nAREA \"" + kJamArea +
            "\" 2:240/3.0 MSG \"" + p + "/area\"\nEXPORT 2:240/1.0\n");
  }
  std::string Inbound() const { return dir_.path() + "/in/"; }
  std::string Area() const { return dir_.path() + "/area/"; }

  // Copies the packets for 2:240/3 in the node's outbound into the inbound;
  // how many there were.
  int TakePackets(const Node& node) {
    int packets = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(node.Path("out"))) {
      TPktMsgBase pkt;
      pkt.SetPath(e.path().string());
      if (!e.is_regular_file() || pkt.OpenBase() != 0) continue;
      TNetAddr dest{};
      pkt.GetPktDest(dest);
      pkt.CloseBase();
      if (dest != kDown3) continue;
      std::filesystem::copy_file(e.path(), Inbound() + e.path().filename().string());
      ++packets;
    }
    return packets;
  }

  // Tosses the inbound; crashmail's output and log.
  std::string Toss() {
    auto r = testutil::Run({"crashmail", "SETTINGS", dir_.path() + "/crashmail.prefs", "TOSS"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output + testutil::ReadFile(dir_.path() + "/crashmail.log");
  }

 private:
  testutil::TempDir dir_;
};

}  // namespace tossnode
