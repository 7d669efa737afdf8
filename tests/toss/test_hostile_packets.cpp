// What a remote system (or a damaged transfer) may put into the inbound, each
// case with its smallest packet: the toss keeps every message it can, sets
// aside what it cannot read, takes packets of the real uplink, and sends out
// nothing a remote may not ask for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "platform/coding.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;
using tossnode::Echo;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kStranger;
using tossnode::kUplink;
using tossnode::Netmail;
using tossnode::Node;
using tossnode::WritePacket;

// The actions object lives in an inner block, so its destructor has run before the open-file count
// is checked; that count must be back to zero.
void Toss(Node&) {
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    // Return receipts are switched on, so the receipt cases below are exercised.
    toss.Options |= optReturnReceipt;
    toss.DoToss();
  }
  EXPECT_EQ(OpenFileCount, 0);
}

// A packet of the uplink holding Msgs, with its bytes changed by Patch.
std::string UplinkPacket(Node& node, const std::vector<TMemMsg*>& Msgs,
                         const std::function<void(std::string&)>& Patch = nullptr) {
  // Patch edits the written packet's bytes in place, and the file is then rewritten.
  std::string path = WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", Msgs);
  if (Patch) {
    std::string bytes = ReadFile(path);
    Patch(bytes);
    EXPECT_TRUE(WriteFile(path, bytes));
  }
  return path;
}

void Zero16(std::string& Bytes, size_t Offset) {
  coding::EncodeFixed16(Bytes.data() + Offset, 0);
}

// A netmail from the uplink that attaches the file named Subject.
std::unique_ptr<TMemMsg> Attach(const std::string& Subject, const TNetAddr& Orig = kUplink) {
  auto m = Netmail(Subject, Orig);
  m->SetFlag(maFileAttach, true);
  return m;
}

// The netmails the remote wrote (not the sysop information about them).
size_t Written(const Node& node) {
  size_t n = 0;
  // Adds one for each netmail whose From is "Net Writer".
  for (const auto& m : node.ReadNetmail()) n += m->From == "Net Writer";
  return n;
}

bool AnyAttach(const Node& node) {
  for (const auto& m : node.ReadNetmail())
    if (m->TestFlag(maFileAttach)) return true;
  return false;
}

// name feeds SCOPED_TRACE; arrange runs on a new node before the toss, and check runs after it.
struct Case {
  const char* name;
  std::function<void(Node&)> arrange;
  std::function<void(Node&)> check;
};

TEST(HostilePackets, EachIsTossedAsFarAsItMaySafelyBe) {
  const Case cases[] = {
      {"NUL and ^Z padding after the end marker",
       [](Node& n) {
         auto m = Echo(kJamArea, "padded");
         // Appends NUL, ^Z, ^Z, NUL after the end. The message must be stored and the packet
         // taken.
         UplinkPacket(n, {m.get()}, [](std::string& b) { b += std::string("\0\x1A\x1A\0", 4); });
       },
       [](Node& n) {
         EXPECT_EQ(n.ReadArea(kJamArea).size(), 1u);
         EXPECT_TRUE(n.Files("in").empty());
       }},
      {"data after the end marker",
       [](Node& n) {
         auto m = Echo(kJamArea, "before the junk");
         // The message before the junk is still stored, but the packet is renamed to .bad.
         UplinkPacket(n, {m.get()}, [](std::string& b) { b += "junk"; });
       },
       [](Node& n) {
         EXPECT_EQ(n.ReadArea(kJamArea).size(), 1u);
         ASSERT_EQ(n.Files("in").size(), 1u);
         EXPECT_TRUE(n.Files("in")[0].ends_with(".bad"));
       }},
      {"two packets joined into one file",
       [](Node& n) {
         auto a = Echo(kJamArea, "first");
         auto b = Echo(kJamArea, "second");
         // The second packet is written and read, then the inbound is wiped, so only the joined
         // file is left.
         std::string second = ReadFile(UplinkPacket(n, {b.get()}));
         std::filesystem::remove_all(n.Path("in"));
         std::filesystem::create_directories(n.Path("in"));
         UplinkPacket(n, {a.get()}, [&](std::string& bytes) { bytes += second; });
       },
       [](Node& n) {
         auto stored = n.ReadArea(kJamArea);
         ASSERT_EQ(stored.size(), 1u);
         EXPECT_EQ(stored[0]->Subject, "first");
         ASSERT_EQ(n.Files("in").size(), 1u);
         EXPECT_TRUE(n.Files("in")[0].ends_with(".bad"));
       }},
      {"type 2 header of the uplink without zones",
       [](Node& n) {
         auto m = Echo(kJamArea, "zone zero");
         UplinkPacket(n, {m.get()}, [](std::string& b) {
           // Clears six 16-bit header words at these offsets. The message must still be stored and
           // the packet taken.
           for (size_t off : {34, 36, 40, 44, 46, 48}) Zero16(b, off);
         });
       },
       [](Node& n) {
         EXPECT_EQ(n.ReadArea(kJamArea).size(), 1u);
         EXPECT_TRUE(n.Files("in").empty());
       }},
      {"2+ header of the uplink with its zones at 34/36 only",
       [](Node& n) {
         auto m = Echo(kJamArea, "old zones");
         UplinkPacket(n, {m.get()}, [](std::string& b) {
           // Only offsets 46 and 48 are cleared, leaving 34 and 36 as the case name says.
           Zero16(b, 46);
           Zero16(b, 48);
         });
       },
       [](Node& n) {
         EXPECT_EQ(n.ReadArea(kJamArea).size(), 1u);
         EXPECT_TRUE(n.Files("in").empty());
       }},
      {"attach of a link in the inbound to a file outside",
       [](Node& n) {
         n.Write("secret", "the node's own file");
         // The attached name is a link in the inbound to a file outside it.
         ASSERT_EQ(symlink(n.Path("secret").c_str(), n.Path("in/evil").c_str()), 0);
         auto m = Attach("evil");
         UplinkPacket(n, {m.get()});
       },
       [](Node& n) {
         // The netmail itself is kept, but no message keeps the attach flag.
         EXPECT_EQ(Written(n), 1u);
         EXPECT_FALSE(AnyAttach(n));
       }},
      {"attach of another link's TIC file and mail bundle",
       [](Node& n) {
         n.Write("in/abcd0001.tic", "Area FILES\n");
         n.Write("in/0000abcd.mo0", "PK");
         // One subject names two files that belong to other links.
         auto m = Attach("abcd0001.tic 0000abcd.mo0");
         UplinkPacket(n, {m.get()});
       },
       [](Node& n) {
         EXPECT_EQ(Written(n), 1u);
         EXPECT_FALSE(AnyAttach(n));
         // The TIC file must still be in the inbound after the toss.
         EXPECT_TRUE(n.Exists("in/abcd0001.tic"));
       }},
      {"attach whose name no subject holds after the path",
       [](Node& n) {
         // A 70-character name, too long for a subject once a path is added.
         std::string name(70, 'f');
         n.Write("in/" + name, "data");
         auto m = Attach(name);
         UplinkPacket(n, {m.get()});
       },
       [](Node& n) {
         EXPECT_EQ(Written(n), 1u);
         EXPECT_FALSE(AnyAttach(n));
       }},
      {"receipt request with a forged origin",
       [](Node& n) {
         auto m = Netmail("rrq", kStranger);
         m->SetFlag(maReceiptReq, true);
         // An empty password into the unsecure folder, claiming a stranger's origin.
         WritePacket(n.Dir("unsec"), kStranger, kOwn, "", {m.get()});
       },
       // The netmail itself, and no receipt to the origin it claims.
       [](Node& n) {
         // No netmail may be addressed to the claimed origin.
         for (const auto& m : n.ReadNetmail()) EXPECT_NE(m->DestAddr, kStranger) << m->Subject;
       }},
      {"control bytes in a subject quoted to the sysop",
       [](Node& n) {
         // The subject carries CRs followed by a kludge line and a SEEN-BY line.
         auto m = Attach("x\r\x01INTL 1:1/1 2:240/1\rSEEN-BY: 1/1", kStranger);
         WritePacket(n.Dir("unsec"), kStranger, kOwn, "", {m.get()});
       },
       [](Node& n) {
         for (const auto& m : n.ReadNetmail()) {
           std::string text(m->Text());
           // If these lines appear in quoted text, they could pass for real kludges.
           EXPECT_EQ(text.find("\r\x01INTL 1:1/1"), std::string::npos) << m->Subject;
           EXPECT_EQ(text.find("\rSEEN-BY: 1/1"), std::string::npos) << m->Subject;
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new Node saved before arrange, so no case sees another's files.
    Node node;
    node.Save();
    c.arrange(node);
    Toss(node);
    c.check(node);
  }
}

// The receipt a link asks for is still written: the case above fails for
// the forged origin only.
TEST(HostilePackets, ALinkStillGetsItsReceipt) {
  Node node;
  node.Save();
  auto m = Netmail("rrq", kUplink);
  m->SetFlag(maReceiptReq, true);
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  Toss(node);
  int receipts = 0;
  // Exactly one netmail addressed to the uplink is the receipt.
  for (const auto& s : node.ReadNetmail()) receipts += s->DestAddr == kUplink;
  EXPECT_EQ(receipts, 1);
}

TEST(HostilePackets, AByteOrderMarkDoesNotHideTheFirstSection) {
  Node node;
  node.Save();
  // A byte-order mark is prepended to the whole file.
  node.Write("pellix.ini", "\xEF\xBB\xBF" + node.Read("pellix.ini"));
  auto m = Echo(kJamArea, "after the mark");
  WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  Toss(node);
  EXPECT_EQ(node.ReadArea(kJamArea).size(), 1u);
  EXPECT_TRUE(node.Files("in").empty());
}

TEST(HostilePackets, NoOwnAddressStopsTheRunWithAFailingExitCode) {
  // An empty address and an all-zero address are both rejected.
  for (const char* line : {"MainAka=\n", "MainAka=0:0/0\n"}) {
    SCOPED_TRACE(line);
    Node node;
    node.Save();
    std::string ini = node.Read("pellix.ini");
    // 16 is the length of "MainAka=2:240/1\n".
    ini.replace(ini.find("MainAka=2:240/1\n"), 16, line);
    node.Write("pellix.ini", ini);
    auto m = Echo(kJamArea, "nobody's");
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
    testutil::RunResult r = node.Run({"TOSS"});
    EXPECT_NE(r.exit_code, 0) << node.LastOutput;
    EXPECT_EQ(r.exit_code, exFailed) << node.LastOutput;
    // The packet stays in the inbound, untouched.
    EXPECT_EQ(node.Files("in").size(), 1u) << "the packet waits untouched";
  }
}

}  // namespace
