// The names of link packets across runs: while archives wait for a link (no
// mailer session between the runs), no two packets in them share a name, even
// when each run makes packets faster than the clock counts seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/testutil.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kUplink;

// The archives the flow file of a link names, in order.
std::vector<std::string> FlowArchives(const std::string& Flow) {
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = Flow.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = Flow.substr(at, end - at);
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.erase(0, 1);
    if (!line.ends_with(".pkt")) out.push_back(line);
  }
  return out;
}

std::vector<std::string> ZipMembers(const std::string& Archive) {
  testutil::RunResult r = testutil::Run({"unzip", "-Z1", Archive});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1)
    if (end > at) names.push_back(r.output.substr(at, end - at));
  return names;
}

// Text that packs badly, so that an archive of a few packets is full.
std::string Noise(uint32_t& Seed, size_t Lines) {
  std::string text;
  for (size_t l = 0; l < Lines; ++l) {
    for (int c = 0; c < 70; ++c) {
      Seed = Seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>('a' + (Seed >> 16) % 26));
    }
    if (l + 1 < Lines) text.push_back('\r');
  }
  return text;
}

TEST(LinkPacketNames, NoNameRepeatsAcrossTheArchivesWaitingForALink) {
  ASSERT_TRUE(testutil::HaveProgram("unzip"));
  tossnode::Node node;
  node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
  // Packets and archives at their smallest sizes: each run makes several
  // packets per link within a second, and a new archive for each link, as
  // the last one is full.
  const std::string small = "Packer=Z\nMaxPktSize=100000\nMaxZipSize=64000\n";
  node.Links = {{kUplink, "UPLINK", ""}, {kDown3, "", small}, {kDown4, "", small}};
  node.Save();
  constexpr int kRuns = 3, kEchos = 24;
  uint32_t seed = 1;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::unique_ptr<TMemMsg>> echos;
    std::vector<TMemMsg*> msgs;
    for (int i = 0; i < kEchos; ++i) {
      echos.push_back(tossnode::Echo(tossnode::kJamArea,
                                     "run " + std::to_string(run) + " mail " + std::to_string(i),
                                     kUplink, Noise(seed, 350)));
      msgs.push_back(echos.back().get());
    }
    tossnode::WritePacket(node.Dir("in"), kUplink, tossnode::kOwn, "UPLINK", msgs);
    ASSERT_EQ(node.Run({"TOSS", "ZIP"}).exit_code & 0x4, 0x4) << node.LastOutput;
  }
  for (const char* flow : {"out/00f00003.flo", "out/00f00004.flo"}) {
    SCOPED_TRACE(flow);
    const std::vector<std::string> archives = FlowArchives(node.Read(flow));
    EXPECT_EQ(archives.size(), size_t{kRuns});
    std::map<std::string, int> names;
    for (const std::string& a : archives)
      for (const std::string& n : ZipMembers(a)) ++names[n];
    EXPECT_GE(names.size(), size_t{kRuns * 3});
    for (const auto& [name, times] : names)
      EXPECT_EQ(times, 1) << name << " is in " << times << " waiting archives";
  }
}

}  // namespace
