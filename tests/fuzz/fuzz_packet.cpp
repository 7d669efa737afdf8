// Reads arbitrary bytes as a packet: every message, edited as the tosser
// edits echomail it forwards, then appends one and reads the result again. A
// damaged packet must end with a status, never a crash, a read past the data
// or a leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

// The kludge editors on a text that came from outside: they search, insert
// and delete by pointer, so this is where an overrun would hide.
void EditKludges(TMemMsg& msg) {
  const TNetAddr own{2, 240, 1, 0};
  std::string text;
  msg.AddSeenBy(own);
  msg.AddSeenBy(TNetAddr{2, 65535, 65535, 0});
  std::vector<bool> fresh;
  msg.AddSeenByAll({TNetAddr{2, 240, 3, 0}, TNetAddr{1, 100, 1, 0}, own}, fresh, 79);
  msg.AddPath(own);
  msg.AddTearOrigin("Fuzz", own);
  msg.SetKludge("\x01PID:", "fuzz");
  msg.AddVia(own, "fuzz");
  msg.PrevLine(255, text);
  msg.Cursor = msg.TextStart;
  while (!msg.AtEnd()) msg.ReadWrapLineRaw(79, text);
  msg.StripKludges();
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/fuzz_packet-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void ReadAll(TPktMsgBase& pkt, TMemMsg& msg) {
  std::string text;
  TNetAddr addr;
  TDateTime16 date;
  pkt.GetPktKind();
  pkt.GetPktPassword(text);
  pkt.GetPktOrig(addr);
  pkt.GetPktDest(addr);
  pkt.GetPktDate(date);
  pkt.GetProductCode();
  pkt.GetRevision();
  while (pkt.GetNextMsg(&msg) == 0) {
    msg.GetArea(text);
    msg.GetKludge("\x01MSGID:", text);
    msg.ReadBodyLine(79, text);
    EditKludges(msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Quiet();
  const std::string& path = ScratchFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // A small buffer, so that overlong texts are met as well.
  TMemMsg msg(1024);
  {
    TPktMsgBase pkt;
    pkt.SetPath(path);
    if (pkt.OpenBase() == 0) ReadAll(pkt, msg);
  }
  {
    TPktMsgBase pkt;
    pkt.SetPath(path);
    TMemMsg add(0);
    add.Clear(mkNet);
    add.SetOrig(TNetAddr{2, 240, 5, 1});
    add.SetDest(TNetAddr{2, 240, 1, 0});
    add.SetFrom("Fuzz");
    add.AppendLine("appended");
    if (pkt.OpenBase() == 0) pkt.WriteMsg(&add);
  }
  {
    TPktMsgBase pkt;
    pkt.SetPath(path);
    if (pkt.OpenBase() == 0) ReadAll(pkt, msg);
  }
  std::remove(path.c_str());
  return 0;
}
