// The tosser's main routine: one run of plx32, from building the tosser
// object to its exit level.
#include "toss/main_routine.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "toss/actions.h"
#include "utils/strings.h"

namespace {

struct TActionWord {
  const char* Word;
  uint32_t Bits;
};

// The action words in the order they are compared; ZIP and COMPILE act
// apart (below).
constexpr TActionWord ActionWords[] = {
    {"ZIP", actZip},       {"UNZIP", actUnzip},
    {"CLEAN", actClean},   {"TOSS", actUnzip | actToss | actZip},
    {"TOSSII", actTossII}, {"PACK", actPack | actZip},
    {"MGR", actMgr},       {"IMPORT", actImport},
    {"SCAN", actScan},     {"BAD", actBad},
    {"AUTO", 0xE9B},       {"SAYERR", actSayErr},
    {"NOTIFY", actNotify}, {"COMPILE", 0},
    {"RELINK", actRelink},
};

void ApplyWord(TTossActions& Toss, const std::string& Param) {
  std::string word = StUpcase(Param);
  for (const TActionWord& w : ActionWords) {
    if (word != w.Word) continue;
    if (word == "ZIP" && Toss.NoZip)
      Toss.DoZip();
    else if (word == "COMPILE")
      Toss.CompileEverything();
    else
      Toss.SetActions(w.Bits);
    return;
  }
}

}  // namespace

int32_t TosserMain(int32_t Flags) {
  if (ActiveCfg) return 0;
  MsgOut(0, "Start Pellix/32-Main", 0);
  std::unique_ptr<TTossActions> toss;
  try {
    toss = std::make_unique<TTossActions>(0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (toss->Status != csOk) {
    if (toss->Status == csLockHeld)
      MsgOut(0, "Pellix auf einer anderen Line aufgerufen", 4);
    else
      MsgOut(-1, "Fehler bei Initialisierung aufgetreten", 255);
    // 0, or the fault a failed set-up left in it.
    return ErrorLevel;
  }
  const std::vector<std::string> params = DosEnv()->CommandLineArgs();
  if (DebugMode) {
    std::string line = "Command Line Parameter: ";
    for (const std::string& p : params) line += p + " ";
    toss->WriteLog(lcComment, nullptr, CutText(line, 255), nullptr);
  }
  if (Flags > 0) toss->SetActions(static_cast<uint32_t>(Flags));
  for (const std::string& p : params) ApplyWord(*toss, p);
  toss->RunActions();
  toss->WriteLog(lcEnde, nullptr, "", nullptr);
  toss.reset();
  if (DebugMode) MsgOut(0, "Exit with errorlevel " + std::to_string(ErrorLevel), 1);
  MsgOut(0, "End Pellix", 0);
  return ErrorLevel;
}
