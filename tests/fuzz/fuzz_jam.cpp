// Opens and walks a JAM base made from damaged files, reads its last-read
// records, then writes, rewrites and deletes messages in it.
//
// Input: three 16-bit lengths (the .jhr, .jdx and .jdt parts), the three parts
// and the rest as the .jlr; a length past the end of the input takes what is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/formats/jam.h"
#include "platform/coding.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

const std::string& BasePath() {
  static const fuzzing::ScratchDir dir("fuzz-jam");
  static const std::string path = dir / "area";
  return path;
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
    fuzzing::Store(BasePath() + parts[i], input.substr(0, n));
    input.remove_prefix(n);
  }
  fuzzing::Store(BasePath() + ".jlr", input);

  TJamMsgBase base;
  base.SetPath(BasePath());
  base.CheckBase();
  if (base.OpenBase() != 0) return 0;
  TMemMsg msg(4096);
  WalkBothWays(base, msg);
  base.GetLastRead(1);
  base.SetLastRead(2, base.GetHighMsgNum());

  fuzzing::WriteRewriteDelete(base, msg, mkEcho,
                              "\x01MSGID: 2:240/5 00000001\rfuzz\rSEEN-BY: 240/5\r");
  WalkBothWays(base, msg);
  base.CloseBase();
  return 0;
}
