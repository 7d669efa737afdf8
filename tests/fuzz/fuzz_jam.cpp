// Opens and walks a JAM base made from damaged files, reads its last-read
// records, then writes, rewrites and deletes messages in it.
//
// Input: three 16-bit lengths (the .jhr, .jdx and .jdt parts), the three parts
// and the rest as the .jlr; a length past the end of the input takes what is left.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "msgbase/vkJamMsg.h"
#include "platform/coding.h"

namespace {

// The base's path in a scratch folder that lives as long as the run.
const std::string& BasePath() {
  static const std::string* path = [] {
    char tmpl[] = "/tmp/fuzz-jam-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    atexit([] {
      for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) unlink((BasePath() + ext).c_str());
      rmdir(BasePath().substr(0, BasePath().rfind('/')).c_str());
    });
    return new std::string(std::string(tmpl) + "/area");
  }();
  return *path;
}

void Store(const char* ext, std::string_view bytes) {
  FILE* f = fopen((BasePath() + ext).c_str(), "wb");
  if (f == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

void WalkBothWays(TJamMsgBase& base, TMemMsg& msg) {
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    base.ReadMsg(&msg);
    base.GetSiblingReply();
  }
  for (base.SeekLast(); base.SeekFound(); base.SeekPrior()) base.ReadMsg(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 6) return 0;
  size_t lengths[3];
  for (int i = 0; i < 3; ++i) lengths[i] = coding::DecodeFixed16(input.data() + 2 * i);
  input.remove_prefix(6);
  const char* parts[3] = {".jhr", ".jdx", ".jdt"};
  for (int i = 0; i < 3; ++i) {
    size_t n = std::min(lengths[i], input.size());
    Store(parts[i], input.substr(0, n));
    input.remove_prefix(n);
  }
  Store(".jlr", input);

  TJamMsgBase base;
  base.SetPath(BasePath());
  base.CheckBase();
  if (base.OpenBase() != 0) return 0;
  TMemMsg msg(4096);
  WalkBothWays(base, msg);
  base.GetLastRead(1);
  base.SetLastRead(2, base.GetHighMsgNum());

  msg.Clear(mkEcho);
  msg.To = "Sysop";
  msg.WriteStr("\x01MSGID: 2:240/5 00000001\rfuzz\rSEEN-BY: 240/5\r");
  base.WriteMsg(&msg);
  base.SeekMsg(1);
  if (base.SeekFound()) {
    int32_t first = base.GetMsgNum();
    base.ReadMsg(&msg);
    base.WriteHeader(first, msg);
    base.DeleteMsg(first);
  }
  WalkBothWays(base, msg);
  base.CloseBase();
  return 0;
}
