// A TOSS saves the duplicate database within the limits of pellix.ini:
// DupeMaxSaveDays for the age of its blocks, DupeMaxSaveMsgs for the keys of
// each area.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dupedb/dupe_database.h"
#include "platform/coding.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "utils/dates.h"

namespace {

using tossnode::Echo;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;
using AgesAndCounts = std::vector<std::pair<int32_t, int32_t>>;

// A database file with one area whose blocks have these ages and key counts.
std::string DupeFile(uint32_t AreaKey, const AgesAndCounts& Blocks) {
  const std::string header("PLXDUPEREC\x0e\x00\x0f\x00", 14);
  std::string out = header;
  coding::PutFixed32(&out, AreaKey);
  coding::PutFixed32(&out, 0);
  coding::PutFixed32(&out, static_cast<uint32_t>(Blocks.size()));
  uint32_t key = 1;
  for (const auto& [age, count] : Blocks) {
    coding::PutFixed32(&out, static_cast<uint32_t>(count));
    coding::PutFixed32(&out, static_cast<uint32_t>(Today() - age));
    for (int32_t i = 0; i < 15; ++i) coding::PutFixed32(&out, i < count ? key++ : 0);
  }
  out.append(12, '\0');
  return out + header;
}

// The ages and key counts of the blocks of the file's first area.
AgesAndCounts BlocksOf(const std::string& Data) {
  AgesAndCounts blocks;
  coding::Reader in(Data);
  uint32_t area = 0, hits = 0, count = 0;
  if (!in.Skip(14) || !in.U32(&area) || !in.U32(&hits) || !in.U32(&count)) return blocks;
  for (uint32_t b = 0; b < count && in.remaining() >= 68; ++b) {
    int32_t keys = 0, day = 0;
    in.I32(&keys);
    in.I32(&day);
    in.Skip(60);
    blocks.emplace_back(Today() - day, keys);
  }
  return blocks;
}

TEST(TossDupeLimits, TheDatabaseIsSavedWithinTheConfiguredLimits) {
  struct Case {
    std::string limits;  // lines of [PLXLIMITS]
    AgesAndCounts kept;
  };
  // Before the toss: a block of 31 days with one key and one of 29 days with
  // one; the toss adds 20 keys, 14 into the younger block and 6 into a new one.
  const Case cases[] = {
      {"", {{31, 1}, {29, 15}, {0, 6}}},
      {"DupeMaxSaveMsgs=0\nDupeMaxSaveDays=0\n", {{31, 1}, {29, 15}, {0, 6}}},
      {"DupeMaxSaveDays=30\n", {{29, 15}, {0, 6}}},
      {"DupeMaxSaveMsgs=15\n", {{0, 6}}},
      {"DupeMaxSaveMsgs=5\n", {{0, 6}}},  // at least one block's worth
      {"DupeMaxSaveMsgs=30\nDupeMaxSaveDays=32\n", {{29, 15}, {0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    Node node;
    node.IniExtra = c.limits + "[PLXFLAGS]\nCRCDupeCheck=1\n";
    node.Save();
    node.Write("plxdupe.plx", DupeFile(crcareakey(kJamArea), {{31, 1}, {29, 1}}));
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    std::vector<TMemMsg*> ptrs;
    for (int i = 0; i < 20; ++i) {
      msgs.push_back(Echo(kJamArea, "limits " + std::to_string(i)));
      ptrs.push_back(msgs.back().get());
    }
    WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", ptrs);
    {
      TTossActions toss(0);
      ASSERT_EQ(toss.Status, csOk);
      toss.DoToss();
    }
    EXPECT_EQ(node.ReadArea(kJamArea).size(), 20u);
    EXPECT_EQ(BlocksOf(testutil::ReadFile(node.Path("plxdupe.plx"))), c.kept);
  }
}

}  // namespace
