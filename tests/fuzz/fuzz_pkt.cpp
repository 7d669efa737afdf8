// Reads arbitrary bytes as a packet: every message, then appends one and
// reads the result again. A damaged packet must end with a status, never a
// crash, a read past the data or a leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgbase/plmemmsg.h"
#include "msgbase/vkpktmsg.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/fuzz_pkt-XXXXXX";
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
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
