// Reads arbitrary bytes as the language source plxlng.cfg and as the compiled
// language file plxlng.plx. The source must compile into a file that loads
// back into the same texts; a damaged compiled file must be refused or loaded
// within its bytes, never read past.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/language.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

// The texts as the compiled file keeps them: a missing text and an empty one
// are both stored as length 0.
std::vector<std::string> Stored(const TLangTable& Table) {
  std::vector<std::string> out;
  for (const auto& entry : Table) out.push_back(entry.value_or(""));
  return out;
}

struct Setup {
  fuzzing::ScratchDir dir{"fuzz_lang"};
  fuzzing::ConfinedEnv env{dir / ""};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  MsgOut = [](int16_t, std::string_view, uint16_t) {};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string source = setup.dir / "plxlng.cfg";
  fuzzing::Store(source, bytes);
  ClearLangTexts();
  CompileLangFile(source);
  if (LangLoaded) {
    const std::vector<std::string> compiled = Stored(LangTable);
    ClearLangTexts();
    if (!LoadLangFileFrom(setup.dir / "plxlng.plx") || Stored(LangTable) != compiled) abort();
  }

  const std::string plx = setup.dir / "given.plx";
  fuzzing::Store(plx, bytes);
  ClearLangTexts();
  if (LoadLangFileFrom(plx)) {
    for (int32_t n : {1, 11, 1002, 4000}) LangText(n);
  }
  ClearLangTexts();
  return 0;
}
