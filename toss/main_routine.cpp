// The tosser's main routine: one run of plx32, from building the tosser
// object to its exit level.
#include "toss/main_routine.h"

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "config/key_check.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "toss/actions.h"
#include "toss/toss_journal.h"
#include "utils/strings.h"

int LastRunFailure = 0;
std::string LastRunSummary;

namespace {

struct TActionWord {
  const char* Word;
  uint32_t Bits;
};

// The action words in the order they are compared; ZIP with -NoZip and
// COMPILE act apart (below).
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
      Toss.ZipFirst = true;
    else if (word == "COMPILE")
      Toss.CompileEverything();
    else
      Toss.SetActions(w.Bits);
    return;
  }
}

// What a run did, counted while it runs.
class TRunCounter {
 public:
  explicit TRunCounter(TTossActions& Toss) : toss_(Toss), before_(ProgressSink) {
    ProgressSink = [this](uint16_t Msg, int32_t WParam, int32_t LParam) {
      if (Msg == wmPktCount && WParam > 0) packets_ += WParam;
      if (before_) before_(Msg, WParam, LParam);
    };
    for (int32_t i = 0; Toss.AreaList && i < Toss.AreaList->Count(); ++i) {
      TAreaRec* area = Toss.AreaList->AreaAt(i);
      flow_[area] = area->Flow;
    }
    start_ = SecOfDay();
  }
  ~TRunCounter() { ProgressSink = before_; }

  // Empty when nothing was tossed, stored or sent.
  std::string Summary() const {
    const TTossActions::TMsgCounts n = toss_.RunCounts();
    if (packets_ == 0 && n.Imported == 0 && n.Exported == 0 && n.Netmail == 0 && n.NetmailSent == 0)
      return {};
    // The node's own statistics, tossed the day they were written, are no
    // news: an idle node stays silent.
    if (n.Imported == toss_.OwnStatisticsStored && n.Exported == toss_.OwnStatisticsForwarded &&
        n.Netmail == 0 && n.NetmailSent == 0 && n.Dupes == 0 && n.Bad == 0)
      return {};
    std::string text = LangFormat(1650, {std::to_string(packets_), std::to_string(n.Imported),
                                         std::to_string(n.Exported), std::to_string(n.Netmail),
                                         std::to_string(n.Dupes), std::to_string(n.Bad),
                                         std::to_string(SecondsSince(start_, SecOfDay()))}) +
                       "\n";
    for (int32_t i = 0; toss_.AreaList && i < toss_.AreaList->Count(); ++i) {
      TAreaRec* area = toss_.AreaList->AreaAt(i);
      auto it = flow_.find(area);
      int32_t in = area->Flow - (it == flow_.end() ? 0 : it->second);
      if (in > 0) text += LangFormat(1651, {area->GetTag(), std::to_string(in)}) + "\n";
    }
    if (n.NetmailSent > 0) text += LangFormat(3600, {std::to_string(n.NetmailSent)}) + "\n";
    return text;
  }

 private:
  TTossActions& toss_;
  TProgressProc before_;
  std::map<const TAreaRec*, int32_t> flow_;
  int32_t packets_ = 0;
  int32_t start_ = 0;
};

// Why a run that got past its set-up failed, as an exit code; 0 when it did
// its work. The first cause that applies names it.
int RunFailure(int32_t Status, bool FileErrors, bool KeyErrors, uint16_t Level) {
  if (Status == csArcError) return exArchiver;
  if (FileErrors) return exIoError;
  if (KeyErrors) return exConfigError;
  if (Level & elTossBusy) return exLockHeld;
  if (Level & elTossFault) return exUnfinished;
  return 0;
}

// The reports of a set-up that failed, with what the sysop can do about it.
void ReportSetupFailure(TTossActions& Toss) {
  if (Toss.Status == csLockHeld) {
    MsgOut(-1, LangText(1500), 4);
    MsgOut(-1, LangFormat(1652, {PathJoin(Toss.BasePath, "pellix.bsy")}), 4);
  } else {
    MsgOut(-1, LangText(1501), 255);
  }
}

}  // namespace

const std::vector<std::string_view> ActionWordList = [] {
  std::vector<std::string_view> words;
  for (const TActionWord& w : ActionWords) words.emplace_back(w.Word);
  return words;
}();

const std::vector<std::string_view> TosserSwitches = {"DEBUG",   "NOZIP", "HMB", "JAM", "SQUISH",
                                                      "SQUISCH", "EZY",   "MSG", "ALL"};

TCommandLineSpec TosserCommandLine(std::string_view Usage) {
  return {"plx32", Usage, ActionWordList, TosserSwitches, "NOTIFY", 0, true};
}

int RunExitCode(int32_t Level) {
  return TosserExitCode(static_cast<uint16_t>(Level), LastRunFailure);
}

int32_t TosserMain(int32_t Flags) {
  if (ActiveCfg) return 0;
  LastRunFailure = 0;
  LastRunSummary.clear();
  MsgOut(0, "Start Pellix/32-Main", 0);
  // From here: a log that cannot be opened or a key with a typo fails the run
  // as well.
  const uint32_t fileErrors = FileErrorCount;
  const uint32_t keyErrors = UnknownKeyCount;
  std::unique_ptr<TTossActions> toss;
  try {
    toss = std::make_unique<TTossActions>(0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (toss->Status != csOk) {
    LastRunFailure = ExitCodeForStatus(toss->Status);
    ReportSetupFailure(*toss);
    // The log, when the failure let it open, shows how the run ended.
    toss->WriteLog(lcEnde, nullptr, "", nullptr);
    // 0, or the fault a failed set-up left in it.
    return ErrorLevel;
  }
  const std::vector<std::string> params = DosEnv()->CommandLineArgs();
  if (DebugMode) {
    std::string line = "Command Line Parameter: ";
    for (const std::string& p : params) line += p + " ";
    toss->WriteLog(lcComment, nullptr, CutText(line, 255), nullptr);
  }
  // A typo costs only its own word: the others run, and the sysop reads
  // which one was left out.
  const TCommandLineSpec spec = TosserCommandLine();
  for (const std::string& arg : UnknownArgs(spec, params))
    MsgOut(-1, UnknownArgNotice(spec, arg), 0);
  {
    TRunCounter counter(*toss);
    if (Flags > 0) toss->SetActions(static_cast<uint32_t>(Flags));
    for (const std::string& p : params) ApplyWord(*toss, p);
    toss->RunActions();
    LastRunSummary = counter.Summary();
  }
  LastRunFailure = RunFailure(toss->Status, FileErrorCount != fileErrors,
                              UnknownKeyCount != keyErrors, ErrorLevel);
  toss->WriteLog(lcEnde, nullptr, "", nullptr);
  toss.reset();
  // The code the program ends with, failures included.
  if (DebugMode) MsgOut(0, "Exit with errorlevel " + std::to_string(RunExitCode(ErrorLevel)), 1);
  MsgOut(0, "End Pellix", 0);
  return ErrorLevel;
}
