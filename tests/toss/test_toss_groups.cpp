// The groups of inbound packets a toss makes durable together hold at most
// 16 MiB of input; a packet larger than that is a group of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/config/cfgtest.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using namespace tossnode;
namespace fs = std::filesystem;

constexpr uint64_t kBound = 16 << 20;

// The toss, noting the size of each packet it tosses and where a group
// begins: the packet tossed before is gone (its group was committed).
class GroupNotingToss : public TTossActions {
 public:
  GroupNotingToss() : TTossActions(0) {}
  std::vector<std::vector<uint64_t>> Groups;

  void TossPacket(TPktMsgBase& Pkt, TLinkRec* Link, int32_t Level) override {
    if (Groups.empty() || !fs::exists(last_)) Groups.emplace_back();
    Groups.back().push_back(fs::file_size(Pkt.Path));
    last_ = Pkt.Path;
    TTossActions::TossPacket(Pkt, Link, Level);
  }

 private:
  std::string last_;
};

// A packet of one echomail padded with NULs to Size bytes, as transfers
// leave packets: its bytes count as input, its toss is quick.
void PaddedPacket(Node& node, int N, uint64_t Size) {
  auto m = Echo(kJamArea, "padded " + std::to_string(N));
  const std::string path = WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  fs::resize_file(path, Size);
}

TEST(TossGroups, AGroupKeepsToItsBound) {
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
    std::vector<size_t> groups;  // packets per group
  } cases[] = {
      // Eight fill 16,000,000 bytes, under the bound: the ninth is not taken.
      {"nine of 2,000,000 bytes", std::vector<uint64_t>(9, 2000000), {8, 1}},
      {"exactly the bound", {kBound / 2, kBound / 2, 1000}, {2, 1}},
      {"one larger than the bound", {1000, kBound + 1, 1000}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    node.Save();
    for (size_t i = 0; i < c.sizes.size(); ++i) PaddedPacket(node, static_cast<int>(i), c.sizes[i]);
    cfgtest::ReportSink sink;
    GroupNotingToss toss;
    toss.DoToss();
    ASSERT_FALSE(toss.AbortFlag) << node.Log();
    EXPECT_TRUE(node.Files("in").empty()) << node.Log();
    std::vector<size_t> counts;
    for (const auto& g : toss.Groups) {
      counts.push_back(g.size());
      uint64_t bytes = 0;
      for (uint64_t s : g) bytes += s;
      if (g.size() > 1) {
        EXPECT_LE(bytes, kBound);
      }
    }
    EXPECT_EQ(counts, c.groups);
  }
}

}  // namespace
