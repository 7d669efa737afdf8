// Opens and walks a Squish base made from damaged files, then writes into it,
// deletes from it and closes it. The input is a 2-byte length n, n bytes of
// .sqd and the rest as .sqi.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/formats/squish.h"
#include "platform/coding.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

void Walk(TSquishMsgBase& base, TMemMsg& msg) {
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    base.ReadMsg(&msg);
    base.GetReplyTo();
    base.GetNextReply();
  }
  base.SeekLast();
  base.SeekPrior();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t sqd = coding::DecodeFixed16(bytes);
  if (sqd > size - 2) sqd = size - 2;
  static const fuzzing::ScratchDir dir("fuzz-squish");
  static const std::string path = dir / "area";
  fuzzing::Store(path + ".sqd", std::string_view(bytes + 2, sqd));
  fuzzing::Store(path + ".sqi", std::string_view(bytes + 2 + sqd, size - 2 - sqd));
  unlink((path + ".sql").c_str());

  TSquishMsgBase base;
  base.SetPath(path);
  if (base.OpenBase() != 0) return 0;
  TMemMsg msg(4096);
  Walk(base, msg);
  fuzzing::WriteRewriteDelete(base, msg, mkLocal, "fuzz\r");
  base.WriteMsg(&msg);
  Walk(base, msg);
  base.CloseBase();
  return 0;
}
