// Reads arbitrary bytes as the duplicate database file, checks and stores keys,
// trims and saves it, and loads the saved file again. A damaged file must give
// its status and never be replaced; a file that loads must keep its keys.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dupedb/dupe_database.h"
#include "platform/env.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

struct Setup {
  fuzzing::ScratchDir dir{"fuzz_dupedb"};
  std::string file = dir / "plxdupe.dat";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  fuzzing::Store(setup.file, std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string given(reinterpret_cast<const char*>(data), size);
  setcrcagelimit(1000);
  setcrcmaxareamsgs(0);
  crcinit(setup.file);
  const int32_t ReadStatus = getcrcstatus();
  const bool clean = ReadStatus == crcStatusOk;
  // Whatever the file held, twice or damaged, the look-up index matches it.
  if (!crcindexagrees()) abort();
  getcrcstatustext();
  crcmemcalc(0);
  crcmemcalc(2);
  crcmemcalc(3);
  crcdelarea("FUZZ.ECHO");  // a fresh area: its key is young enough to be kept
  dllcrcdupecheck("FUZZ.ECHO", "subject", "<msgid 1>");
  dllcrcdupecheck("fuzz.echo", "subject", "<msgid 1>");
  crcdelarea("OTHER.ECHO");
  crcwritedata();
  if (!crcindexagrees()) abort();
  crcdone();

  if (ReadStatus == crcFormatError && size > 14) {
    // A file that is no duplicate database at all is never replaced.
    std::string now;
    if (platform::ReadFileToString(platform::Env::Default(), setup.file, &now) !=
            platform::kDosOk ||
        now != given)
      abort();
    return 0;
  }
  if (!clean || getcrcstatus() != crcStatusOk) return 0;
  // What was saved loads again, with the key stored above.
  crcinit(setup.file);
  if (getcrcstatus() != crcStatusOk || !dllcrcdupecheck("FUZZ.ECHO", "subject", "<msgid 1>"))
    abort();
  crcdone();
  return 0;
}
