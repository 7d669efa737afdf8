// Link packets that roll over to new names as they reach their size limit:
// the toss journal reserves the names ahead with the packets it records, so
// that a roll-over costs no sync of its own, and a stopped toss cuts back to
// nothing what it wrote under a reserved name and leaves every other packet
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/link_packets.h"
#include "config/links.h"
#include "msgbase/packet.h"
#include "tests/common/sync_counting_env.h"
#include "tests/common/testutil.h"
#include "tests/config/cfgtest.h"
#include "tests/toss/rollover_mail.h"
#include "toss/actions.h"
#include "toss/toss_journal.h"

namespace {

using tossnode::Node;

// A toss of Messages large messages; the syncs of its journal and how many
// link packets it made.
struct TossFigures {
  int syncs = 0;
  size_t packets = 0;
};

TossFigures TossLargeMail(int Messages) {
  Node node;
  node.IniExtra = std::string(rollovermail::kLimits) + "[PLXFLAGS]\nCRCDupeCheck=1\n";
  node.Save();
  const std::vector<std::string> tokens = rollovermail::WriteMail(node, Messages);
  TossFigures figures;
  {
    tossnode::ArgsEnv args({"TOSS"});
    testutil::SyncCountingEnv env;
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    EXPECT_EQ(toss.Status, csOk);
    toss.DoToss();
    figures.syncs = static_cast<int>(
        std::count_if(env.Order().begin(), env.Order().end(),
                      [](const std::string& N) { return N.ends_with(TossJournalName); }));
  }
  EXPECT_EQ(rollovermail::Wrong(node, tokens), "");
  figures.packets = node.Files("out").size();
  return figures;
}

TEST(LinkRollOvers, TheJournalSyncsOfATossDoNotGrowWithItsRollOvers) {
  const TossFigures small = TossLargeMail(100), large = TossLargeMail(200);
  // About 5 and 10 packets for each of the two downlinks.
  EXPECT_GE(small.packets, 8u);
  EXPECT_GE(large.packets, 2 * small.packets - 2);
  std::printf("journal syncs: %d with %zu link packets, %d with %zu\n", small.syncs,
              small.packets, large.syncs, large.packets);
  EXPECT_EQ(large.syncs, small.syncs);
}

// The packets of a toss in a folder of their own, made as the toss makes
// them, with the journal noting each.
class ReservedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(out_);
    names_.Load(out_);
  }
  void TearDown() override {
    delete link_.Packet;
    link_.Packet = nullptr;
  }
  // Rolls the link over to a new packet, as TLinkRec::StartPacket does; its path.
  std::string RollOver(TTossJournal& J) {
    delete link_.Packet;
    link_.Packet = new TPktMsgBase();
    link_.Packet->KnowNames([this](std::string_view Name) { return names_.Taken(Name); });
    link_.Packet->CreateUniquePkt(pkType2Plus, names_.Folder(), tossnode::kOwn, tossnode::kDown3,
                                  "", link_.PktName);
    EXPECT_FALSE(link_.PktName.empty());
    names_.Add(JustFilename(link_.PktName));
    J.LinkPacket(link_);
    return link_.PktName;
  }
  uint64_t JournalSize() const { return std::filesystem::file_size(dir_ / TossJournalName); }

  testutil::TempDir dir_;
  std::string out_ = dir_ / "out/";
  std::string other_;
  TLinkPktNames names_;
  TLinkRec link_;
};

// Before the copies: the first packet and the next free names are recorded
// with one write; the roll-overs to those names write nothing, the one past
// them records its packet and names again. After a kill, each packet is cut
// back to its last recorded size: a packet under a reserved name with none
// is erased, with one it is cut to it; the other run's packet between the
// names keeps all it holds, and names never made stay free.
TEST_F(ReservedNames, AStoppedTossCutsBackWhatItWroteUnderThemAndNothingElse) {
  std::vector<std::string> made;
  uint32_t first = 0;
  const auto named = [&](uint32_t Past) { return out_ + TPktMsgBase::NameOfValue(first + Past); };
  {
    // The inbound packet the copies come from stays as it was: the journal's
    // end is proved, and the link packets are cut.
    TPacketId inbound;
    ASSERT_TRUE(testutil::WriteFile(dir_ / "in.pkt", std::string(100, 'p')));
    ASSERT_TRUE(PacketIdOf(dir_ / "in.pkt", inbound));
    TTossJournal j(dir_ / TossJournalName);
    ASSERT_TRUE(j.BeginPacket(inbound, 0, false));
    made.push_back(RollOver(j));
    first = static_cast<uint32_t>(std::stoul(JustFilename(made[0]).substr(0, 8), nullptr, 16));
    // A packet of another run, under the name the third roll-over would take.
    other_ = named(3);
    ASSERT_TRUE(testutil::WriteFile(other_, std::string(700, 'o')));
    names_.Add(JustFilename(other_));
    ASSERT_TRUE(j.AnnounceLinks(&names_));
    const uint64_t announced = JournalSize();
    made.push_back(RollOver(j));
    ASSERT_TRUE(j.AnnounceLinks(&names_));
    made.push_back(RollOver(j));
    ASSERT_TRUE(j.AnnounceLinks(&names_));
    EXPECT_EQ(JournalSize(), announced) << "a roll-over to a reserved name is recorded";
    made.push_back(RollOver(j));
    ASSERT_TRUE(j.AnnounceLinks(&names_));
    EXPECT_GT(JournalSize(), announced) << "the packet past the reserved names is not recorded";
    j.CopiesWritten(kPktHeaderSize, {{made[1], 300}});
    ASSERT_TRUE(j.MakeDurable());
  }
  ASSERT_EQ(made, (std::vector<std::string>{named(0), named(1), named(2), named(4)}));
  delete link_.Packet;
  link_.Packet = nullptr;
  for (const std::string& path : made) ASSERT_TRUE(testutil::WriteFile(path, std::string(500, 'c')));

  bool setAside = false;
  ASSERT_TRUE(CutHeldCopies(dir_.path(), setAside));
  EXPECT_FALSE(setAside);
  EXPECT_EQ(std::filesystem::file_size(made[0]), kPktHeaderSize) << "recorded when it was made";
  EXPECT_EQ(std::filesystem::file_size(made[1]), 300u) << "its size recorded";
  EXPECT_FALSE(std::filesystem::exists(made[2])) << "reserved, no size recorded";
  EXPECT_EQ(std::filesystem::file_size(other_), 700u) << "another run's packet";
  EXPECT_EQ(std::filesystem::file_size(made[3]), kPktHeaderSize) << "recorded when it was made";

  // Settled: what later actions make under the names reserved is theirs.
  ASSERT_TRUE(testutil::WriteFile(named(5), std::string(200, 'l')));
  ASSERT_TRUE(testutil::WriteFile(made[2], std::string(200, 'l')));
  ASSERT_TRUE(CutHeldCopies(dir_.path(), setAside));
  EXPECT_EQ(std::filesystem::file_size(named(5)), 200u);
  EXPECT_EQ(std::filesystem::file_size(made[2]), 200u);
}

}  // namespace
