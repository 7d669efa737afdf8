// Reads a *.MSG folder made from damaged files: walks it both ways reading
// every message, reads and sets last-read words, then writes, rewrites and
// deletes messages in it and walks it again.
//
// Input: records of a name byte (an index into kNames), a 16-bit length and
// that many bytes of the file; a length past the end of the input takes what
// is left. A later record of the same name replaces the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "msgbase/formats/msg_folder.h"
#include "platform/coding.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

// Message numbers in both cases and at the edges of their range, names that
// are no numbers, and the last-read file.
constexpr const char* kNames[] = {
    "1.msg",     "2.msg",          "3.MSG",          "7.msg", "10.msg", "65535.msg",
    "65536.Msg", "2147483647.msg", "4294967297.msg", "0.msg", "x1.msg", "lastread",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

const fuzzing::ScratchDir& Scratch() {
  static const fuzzing::ScratchDir dir("fuzz-msg");
  return dir;
}

// The folder emptied of the previous input's files.
std::string EmptyFolder() {
  std::string folder = Scratch() / "area";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directory(folder, ignored);
  return folder + "/";
}

void WalkBothWays(TNetMsgBase& base, TMemMsg& msg) {
  std::string text;
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    base.ReadMsg(&msg);
    msg.GetArea(text);
    msg.GetKludge("\x01MSGID:", text);
    msg.ReadBodyLine(79, text);
  }
  for (base.SeekLast(); base.SeekFound(); base.SeekPrior()) base.ReadMsg(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Quiet();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string folder = EmptyFolder();
  while (input.size() >= 3) {
    const char* name = kNames[static_cast<uint8_t>(input[0]) % kNameCount];
    size_t n = std::min<size_t>(coding::DecodeFixed16(input.data() + 1), input.size() - 3);
    fuzzing::Store(folder + name, input.substr(3, n));
    input.remove_prefix(3 + n);
  }

  TNetMsgBase base;
  base.SetPath(folder);
  if (base.OpenBase() != 0) return 0;
  TMemMsg msg(4096);
  WalkBothWays(base, msg);
  base.GetLastRead(1);
  base.SetLastRead(3, base.GetHighMsgNum());
  fuzzing::WriteRewriteDelete(base, msg, mkNet, "\x01INTL 2:240/1 2:240/5\rfuzz\r");
  WalkBothWays(base, msg);
  base.CloseBase();
  return 0;
}
