// Reads arbitrary bytes as an AREAS.BBS list and as a Squish configuration,
// each into an empty area list. Whatever the file holds, every area made must
// fit its record (a tag of 1 to 60 characters, a path of at most 79), hold
// nothing that breaks a list file (a control character or "]" in its tag, a
// path that is relative or climbs with ".."), link only configured links, and
// be written out again in every list form.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/area_exports.h"
#include "config/area_imports.h"
#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

// A configuration directory with three links in two zones, one of them a
// point; the configuration object is built once, as the programs build it.
struct Setup {
  Setup() {
    fuzzing::Store(dir / "pellix.ini", "[PLXAKA]\nMainAka=2:240/1\nAka=1:100/1\n");
    fuzzing::Store(dir / "plxlink.ini",
                   "[2:240/100]\nsysop=A\n[2:240/200.1]\nsysop=B\n[1:100/5]\nsysop=C\n");
    setenv("PELLIX", dir.path().c_str(), 1);
    InitCfgUnit();
    cfg = new TCfgBase(cmConfigProgram);
    if (!cfg->AreaList) cfg->AreaList = new TAreaList(1024, 100);
  }
  fuzzing::ScratchDir dir{"fuzz_area_imports"};
  fuzzing::ConfinedEnv env{dir / ""};
  TCfgBase* cfg = nullptr;  // left to the end of the process, as a program's
};

bool BreaksAList(const TAreaRec& Area) {
  for (unsigned char c : Area.Tag)
    if (c < 0x20 || c == 0x7f || c == ']') return true;
  const std::string& path = Area.Path;
  if (path.empty()) return false;
  return path[0] != '/' || ("/" + path + "/").find("/../") != std::string::npos;
}

void CheckAreas(TCfgBase& Cfg) {
  for (int32_t i = 0; i < Cfg.AreaList->Count(); ++i) {
    TAreaRec* area = Cfg.AreaList->AreaAt(i);
    if (area->Tag.empty() || area->Tag.size() > 60 || area->Path.size() > TAreaRec::kMaxPath)
      abort();
    if (BreaksAList(*area)) abort();
    for (int32_t n = 0; n < area->Links->Count(); ++n)
      if (Cfg.FindLink(area->Links->LinkAt(n)->Addr) != area->Links->LinkAt(n)) abort();
    TAreaRec again;
    if (!again.Decode(area->Encode()) || again.Tag != area->Tag || again.Path != area->Path)
      abort();
  }
  for (TAreaExport form : {TAreaExport::AreasBbs, TAreaExport::TimEd, TAreaExport::GoldEd,
                           TAreaExport::GoldEd25, TAreaExport::Squish})
    AreaExportText(form, Cfg, *Cfg.AreaList);
}

void ImportInto(TCfgBase& Cfg, const std::string& File, bool Squish) {
  Cfg.AreaList->FreeAll();
  Cfg.AreaList->Modified = 0;
  TImportResult r = Squish ? ImportSquishCfg(&Cfg, File) : ImportAreasBbs(&Cfg, File);
  if (!r.Read || (r.Areas > 0 && Cfg.AreaList->Count() == 0)) abort();
  CheckAreas(Cfg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  MsgOut = [](int16_t, std::string_view, uint16_t) {};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::Store(setup.dir / "import.txt", bytes);
  ImportInto(*setup.cfg, setup.dir / "import.txt", false);
  ImportInto(*setup.cfg, setup.dir / "import.txt", true);
  return 0;
}
