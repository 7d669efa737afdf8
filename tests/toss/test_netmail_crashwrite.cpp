// Netmail written by an independent program, crashmail's crashwrite, tossed
// by plx32 into the *.MSG netmail folder: every stored netmail equals its
// packet message, CP437 names and text and point addresses included.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "tests/toss/tossnode.h"
#include "toss/main_routine.h"

namespace {

using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;

class CrashwriteNetmail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testutil::HaveProgram("crashwrite")) << "scripts/bootstrap installs crashmail";
    node.Save();
  }

  // crashwrite puts one packet from the uplink into the inbound; a copy of
  // it stays in "orig/" for the comparison.
  void Write(std::vector<std::string> Args, const std::string& Text) {
    std::string out = node.Path("cw" + std::to_string(++runs));
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(node.Path("orig"));
    ASSERT_TRUE(testutil::WriteFile(out + "/text.txt", Text));
    Args.insert(Args.begin(), {"crashwrite", "DIR", out});
    for (const char* a : {"TEXT", "text.txt", "PKTFROMADDR", "2:240/2", "PKTTOADDR", "2:240/1",
                          "PASSWORD", "UPLINK"})
      Args.push_back(a);
    testutil::RunResult r = testutil::Run(Args, out);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      if (e.path().extension() != ".pkt") continue;
      // crashwrite names packets by the second: two runs may give one name.
      std::string name = std::to_string(runs) + e.path().filename().string();
      std::filesystem::copy_file(e.path(), node.Path("orig/" + name));
      std::filesystem::rename(e.path(), node.Path("in/" + name));
    }
  }

  // Every message of the packets kept in "orig/".
  std::vector<std::unique_ptr<TMemMsg>> Originals() {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    for (const std::string& f : node.Files("orig")) {
      TPktMsgBase pkt;
      pkt.SetPath(node.Path("orig/" + f));
      EXPECT_EQ(pkt.OpenBase(), 0) << f;
      for (;;) {
        auto m = std::make_unique<TMemMsg>(0);
        if (pkt.GetNextMsg(m.get()) != 0) break;
        msgs.push_back(std::move(m));
      }
    }
    return msgs;
  }

  Node node;
  int runs = 0;
};

TEST_F(CrashwriteNetmail, StoredInTheFolderEqualToThePacket) {
  Write({"FROMNAME",
         "J\x94rg Sch\x84"
         "fer",
         "FROMADDR", "2:240/2.5", "TONAME", "Sysop", "TOADDR", "2:240/1", "SUBJECT",
         "Gr\x81\xe1"
         "e an den Sysop mit einem langen Betreff, der bis ans Ende geht"},
        "Hallo \x84\x94\x81\xe1 Welt\nzweite Zeile\n");
  Write({"FROMNAME", "Point Writer", "FROMADDR", "2:240/2.5", "TONAME", "K\x81hn", "TOADDR",
         "2:250/1.7", "SUBJECT", "in transit"},
        "passing through \x9a\n");
  auto originals = Originals();
  ASSERT_EQ(originals.size(), 2u);

  testutil::RunResult r = node.Run({"TOSS"});
  EXPECT_EQ(r.exit_code & elNetmail, elNetmail) << node.LastOutput;
  EXPECT_TRUE(node.Files("in").empty()) << node.LastOutput;

  auto stored = node.ReadNetmail();
  for (const auto& o : originals) {
    const TMemMsg* s = nullptr;
    for (const auto& m : stored)
      if (m->Subject == o->Subject) s = m.get();
    ASSERT_NE(s, nullptr) << o->Subject << "\n" << node.LastOutput;
    EXPECT_EQ(s->From, o->From);
    EXPECT_EQ(s->To, o->To);
    EXPECT_EQ(s->DateWritten, o->DateWritten);
    EXPECT_EQ(s->OrigAddr, o->OrigAddr);
    EXPECT_EQ(s->DestAddr, o->DestAddr);
    EXPECT_EQ(s->Text(), o->Text());
    bool transit = o->DestAddr.Net != kOwn.Net || o->DestAddr.Node != kOwn.Node;
    EXPECT_EQ(s->Attr & (maPrivate | maInTransit | maLocal | maHold),
              maPrivate | (transit ? maInTransit : 0))
        << o->Subject;
  }
  EXPECT_EQ(originals[0]->OrigAddr, (TNetAddr{2, 240, 2, 5}));
  EXPECT_EQ(originals[0]->OrigAddr.Net, kUplink.Net);
}

}  // namespace
