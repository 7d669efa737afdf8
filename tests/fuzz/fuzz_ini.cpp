// Reads arbitrary bytes as an ini file and as a parameter list (with INCLUDE),
// looks keys up, edits and writes the file back and reads it again, and reads
// the same text as the link and area lists do. Every line must end as data or
// a report, never as a crash, a read past the text or a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/areas.h"
#include "config/links.h"
#include "support/ini_file.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

struct Setup {
  fuzzing::ScratchDir dir{"fuzz_ini"};
  fuzzing::ConfinedEnv env{dir / ""};
  std::string file = dir / "test.ini";
};

// Every lookup a reader makes, on every section the file names.
void LookUp(TIniData& ini) {
  std::string name, value;
  for (int32_t i = 1; ini.SectionName(i, name), !name.empty(); ++i) {
    ini.SectionExists(name);
    ini.ReadString(name, "PATH", "");
    ini.ReadInteger(name, "LEVEL", 0);
    ini.ReadChar(name, "TYP", ' ');
    for (int32_t n = 1; ini.ReadValueN(name, "LINK", n, value); ++n) {
    }
  }
}

void Edit(TIniData& ini) {
  std::string first;
  ini.SectionName(1, first);
  ini.WriteString(first, "Added", "value with = and ;");
  ini.AddValue(first, "Link", "2:240/1");
  ini.WriteInteger("NEW", "Number", -12);
  ini.WriteChar("NEW", "Letter", 'x');
  ini.DeleteKey(first, "PATH");
  std::string second;
  ini.SectionName(2, second);
  if (!second.empty()) ini.DeleteSection(second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  MsgOut = [](int16_t, std::string_view, uint16_t) {};
  fuzzing::Store(setup.file, std::string_view(reinterpret_cast<const char*>(data), size));

  {
    TParamList params(setup.file, {"-Debug", "TOSS"});
    std::string value;
    for (const char* key : {"INCLUDE", "MAILER", "workdir", "Debug", "x"})
      params.GetParam(key, value, 20);
  }
  {
    TLinkList links(setup.file);
    TAreaList areas(setup.file, &links);
    areas.FreeAll();
    links.FreeAll();
  }
  {
    TIniData ini(setup.file);
    LookUp(ini);
    Edit(ini);
  }  // written back here
  TIniData again(setup.file);
  LookUp(again);
  return 0;
}
