// A message whose text buffer cannot be allocated is refused where it is
// made, and the toss leaves its packet alone instead of working on a
// message without room.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "config/language.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

// While set, every text-sized allocation of the nothrow form fails.
bool FailTextBuffers = false;
constexpr size_t kTextSized = 4096;

class NoTextBuffers {
 public:
  NoTextBuffers() { FailTextBuffers = true; }
  ~NoTextBuffers() { FailTextBuffers = false; }
};

}  // namespace

void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  if (FailTextBuffers && Size >= kTextSized) return nullptr;
  try {
    return ::operator new[](Size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using tossnode::Echo;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;
using tossnode::WritePacket;

TEST(MessageAlloc, AMessageWithoutTextIsRefusedAndReported) {
  Node node;
  node.Save();
  cfgtest::ReportSink sink;
  auto source = Echo(kJamArea, "source");
  NoTextBuffers none;
  EXPECT_EQ(NewTossMsg(0), nullptr);
  EXPECT_EQ(CopyTossMsg(source.get()), nullptr);
  EXPECT_TRUE(sink.Has(LangText(31)));
}

TEST(MessageAlloc, TheTossKeepsItsPacketWhenNoMessageCanBeMade) {
  Node node;
  node.Save();
  auto m = Echo(kJamArea, "waits");
  std::string pkt = WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  cfgtest::ReportSink sink;
  {
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    NoTextBuffers none;
    toss.DoToss();
  }
  EXPECT_TRUE(std::filesystem::exists(pkt));
  EXPECT_TRUE(node.ReadArea(kJamArea).empty());
  EXPECT_TRUE(sink.Has(LangText(31)));
}

}  // namespace
