// Writing and reading 100,000 messages of about 2 KB through a Squish base.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msgbase/formats/squish.h"
#include "tests/common/testutil.h"

namespace {

constexpr int kMessages = 100000;

std::string Text() {
  std::string text = "AREA:PELLIX.BENCH\r\x01MSGID: 2:240/5 12345678\r\x01PID: Pellix\r";
  // The line repeats until the text reaches 2000 bytes. The tail with tear, origin, SEEN-BY and
  // PATH then comes on top.
  while (text.size() < 2000)
    text += "The quick brown fox jumps over the lazy dog; \x84\x94\x81 and so on, line by line.\r";
  return text + "--- Pellix\r * Origin: Bench (2:240/5)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r";
}

// All messages share one filled text, and only the subject changes per write. Any failed create,
// write or close aborts the whole run instead of skipping the benchmark.
void WriteAll(const std::string& path) {
  TSquishMsgBase base;
  base.SetPath(path);
  if (base.CreateArea(0, 0) != 0) std::abort();
  TMemMsg msg(0);
  msg.Clear(mkEcho);
  msg.From = "Benchmark Writer";
  msg.To = "All";
  msg.OrigAddr = {2, 240, 5, 0};
  msg.WriteStr(Text());
  for (int i = 0; i < kMessages; ++i) {
    msg.Subject = "Message " + std::to_string(i);
    if (base.WriteMsg(&msg) != 0) std::abort();
  }
  if (base.CloseBase() != 0) std::abort();
}

void BM_SquishWrite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testutil::TempDir>();
    state.ResumeTiming();
    WriteAll(*dir / "bench");
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  // The bytes are computed from Text().size() times the message count, not summed from what was
  // written.
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(Text().size()));
}

void BM_SquishRead(benchmark::State& state) {
  testutil::TempDir dir;
  std::string path = dir / "bench";
  // The base is built once, outside the timed loop. Each pass reopens it and reads all kMessages.
  WriteAll(path);
  int64_t bytes = 0;
  for (auto _ : state) {
    TSquishMsgBase base;
    base.SetPath(path);
    if (base.OpenBase() != 0) std::abort();
    TMemMsg msg(0);
    int count = 0;
    for (base.SeekMsg(1); base.SeekFound(); base.SeekNext(), ++count) {
      if (base.ReadMsg(&msg) != 0) std::abort();
      bytes += msg.Text().size();
    }
    // A walk that visits fewer or more messages than were written aborts.
    if (count != kMessages) std::abort();
    base.CloseBase();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  // The bytes are the text sizes actually read, summed over all passes.
  state.SetBytesProcessed(bytes);
}

}  // namespace

// The write runs one pass into a fresh folder and the read runs three over the same base.
BENCHMARK(BM_SquishWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishRead)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
