// Writing and reading 100,000 echomail messages of about 2 KB in one JAM base.
// Run: build/tests/msgbase_bench_jam (the base lives under $TMPDIR).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msgbase/formats/jam.h"
#include "tests/common/testutil.h"

namespace {

constexpr int kMessages = 100000;

// An echomail of about 2 KB: kludges, 26 body lines, tear and origin, SEEN-BY, PATH.
void FillMessage(TMemMsg& m, int i) {
  // Each message differs by i: From cycles over 97 writers, every tenth goes to Sysop, the origin
  // node runs 1..50, and the MSGID is 10000000+i. For i=123 that gives "Writer 26" to All from
  // 2:240/24 with MSGID 10000123.
  m.Clear(mkEcho);
  m.From = "Writer " + std::to_string(i % 97);
  m.To = i % 10 == 0 ? "Sysop" : "All";
  m.Subject = "Benchmark message " + std::to_string(i);
  m.OrigAddr = {2, 240, static_cast<uint16_t>(1 + i % 50), 0};
  std::string text = "\x01MSGID: 2:240/5 " + std::to_string(10000000 + i) + "\r\x01PID: Pellix\r";
  for (int line = 0; line < 26; ++line) {
    text += "Line " + std::to_string(line) + " of a message that is about two kilobytes long..\r";
  }
  text +=
      "--- Pellix\r * Origin: Benchmark (2:240/5)\rSEEN-BY: 240/1 5 7 9 11 250/3 4\r"
      "\x01PATH: 240/5 1\r";
  m.WriteStr(text);
}

// Returns the total text size of the messages it writes. It stops at the first failed write, and
// the caller counts those bytes toward throughput.
size_t WriteBase(const std::string& path, benchmark::State& state) {
  TJamMsgBase base;
  base.SetPath(path);
  if (base.CreateArea(0, 0) != 0) state.SkipWithError("cannot create the base");
  // One message is reused for every write, since FillMessage clears it first.
  TMemMsg m;
  size_t bytes = 0;
  for (int i = 0; i < kMessages; ++i) {
    FillMessage(m, i);
    bytes += m.Text().size();
    if (base.WriteMsg(&m) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  return bytes;
}

void BM_JamWrite100k(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    // The folder is made and removed with timing paused. Each pass then measures only the writes
    // into a fresh, empty base.
    state.PauseTiming();
    auto dir = std::make_unique<testutil::TempDir>();
    state.ResumeTiming();
    bytes += WriteBase(*dir / "area", state);
    state.PauseTiming();  // removing the folder is not measured
    dir.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // One item is counted per message per pass, so three iterations report 300,000.
  state.SetItemsProcessed(int64_t{kMessages} * state.iterations());
}

void BM_JamRead100k(benchmark::State& state) {
  testutil::TempDir dir;
  std::string path = dir / "area";
  // The base is written once, before the timed loop. Each pass opens it anew and reads every
  // message.
  WriteBase(path, state);
  size_t bytes = 0;
  for (auto _ : state) {
    TJamMsgBase base;
    base.SetPath(path);
    if (base.OpenBase() != 0) state.SkipWithError("cannot open the base");
    TMemMsg m;
    int count = 0;
    // The count advances with SeekNext, so a walk that ends early shows as fewer than kMessages.
    for (base.SeekMsg(1); base.SeekFound(); base.SeekNext(), ++count) {
      if (base.ReadMsg(&m) != 0) state.SkipWithError("read failed");
      bytes += m.Text().size();
    }
    if (count != kMessages) state.SkipWithError("messages missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(int64_t{kMessages} * state.iterations());
}

BENCHMARK(BM_JamWrite100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JamRead100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
