// Reads arbitrary bytes as the compiled link file plxlink.plx and as the
// compiled area file plxarea.plx, whose areas name links of a small link list.
// A damaged file must end with a status; a file that loads must be written
// back and load again into the same records.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/fuzz/fuzzed_base.h"

namespace {

// A configuration directory with three links, one of them a point; the
// configuration object is built once, as the programs build it.
struct Setup {
  Setup() {
    fuzzing::Store(dir / "pellix.ini", "[PLXAKA]\nMainAka=2:240/1\n");
    fuzzing::Store(dir / "plxlink.ini",
                   "[2:240/100]\nsysop=A\n[2:240/200.1]\nsysop=B\n[1:100/5]\nsysop=C\n");
    setenv("PELLIX", dir.path().c_str(), 1);
    InitCfgUnit();
    cfg = new TCfgBase(cmConfigProgram);
  }
  fuzzing::ScratchDir dir{"fuzz_compiled_lists"};
  fuzzing::ConfinedEnv env{dir / ""};
  TCfgBase* cfg = nullptr;  // left to the end of the process, as a program's
};

std::vector<std::string> LinkRecords(const TLinkList& links) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < links.Count(); ++i) out.push_back(links.LinkAt(i)->Encode());
  return out;
}

std::vector<std::string> AreaRecords(const TAreaList& areas) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < areas.Count(); ++i) out.push_back(areas.AreaAt(i)->StoredForm());
  return out;
}

void LinkFile(const std::string& name) {
  TLinkList links(256, 50);
  if (links.LoadPlx(name)) {
    links.WritePlx(name);
    TLinkList again(256, 50);
    if (!again.LoadPlx(name) || LinkRecords(again) != LinkRecords(links)) abort();
    again.FreeAll();
  }
  links.FreeAll();
}

void AreaFile(TCfgBase& cfg) {
  cfg.Status = csOk;
  if (!cfg.LoadAreaData(cfg.LinkList) || cfg.Status != csOk) return;
  const std::vector<std::string> loaded = AreaRecords(*cfg.AreaList);
  cfg.WriteAreaData();
  if (!cfg.LoadAreaData(cfg.LinkList) || AreaRecords(*cfg.AreaList) != loaded) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  MsgOut = [](int16_t, std::string_view, uint16_t) {};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::Store(setup.dir / "test.plx", bytes);
  LinkFile(setup.dir / "test.plx");
  fuzzing::Store(setup.dir / "plxarea.plx", bytes);
  AreaFile(*setup.cfg);
  return 0;
}
