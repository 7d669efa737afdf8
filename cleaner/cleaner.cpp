/*
 * Drives one cleaner run. CleanMain builds a TCleaner, whose constructor takes the toss lock and
 * merges the caller's flags with the command-line words and switches into Flags. It then runs the
 * INDEX, PACKALL, PACK and PACKONE passes in that fixed order, and each pass that runs clears the
 * link flag, so LINK runs only when no other pass did. Each pack pass filters areas by base kind
 * and by the enabled kinds, and skips areas whose base does not exist yet. It plans the first kept
 * number with PlanArea and hands the area to the JAM/Squish packer or the folder packer, while
 * PACK and PACKALL first pack the Hudson base as a whole through a drop-decision callback.
 * Failures and Purged add up across the passes and decide the exit code, and the cleaner is
 * destroyed before the written data is synced.
 */
#include "cleaner/cleaner.h"

#include <algorithm>
#include <new>
#include <vector>

#include "config/areas.h"
#include "config/exit_codes.h"
#include "config/language.h"
#include "msgbase/open_base.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "support/write_refusal.h"
#include "toss/toss_journal.h"
#include "toss/toss_lock.h"
#include "utils/strings.h"

namespace {

// Upper-cases ASCII letters only, so base-type letters compare without regard to case; every other
// byte passes through unchanged, e.g. 'j' gives 'J'.
char UpLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only JAM ('J'), *.MSG folder ('N') and Squish ('S') bases go through the per-area packers; a
// Hudson area ('H') is handled by PackHudson instead.
bool IsPackedType(char BaseTyp) {
  char t = UpLetter(BaseTyp);
  return t == 'J' || t == 'N' || t == 'S';
}

// How many messages the Hudson count rule keeps: MinMsgs when it lies between
// 0 and MaxMsgs, else MaxMsgs; -1 (no count rule) without MaxMsgs.
int32_t KeepCount(const TAreaRec& Area) {
  if (Area.MaxMsgs == 0) return -1;
  // Example: MinMsgs 50 with MaxMsgs 100 keeps 50; MinMsgs 0 or 150 with MaxMsgs 100 keeps 100.
  return Area.MinMsgs > 0 && Area.MinMsgs < Area.MaxMsgs ? Area.MinMsgs : Area.MaxMsgs;
}

// Pairs a command-line switch name with the base-kind bit that ReadWords sets for it.
struct TKindSwitch {
  const char* Name;
  int32_t Bit;
};
constexpr TKindSwitch KindSwitches[] = {
    {"JAM", cfJam}, {"SQUISH", cfSquish}, {"HMB", cfHudson}, {"MSG", cfMsg}};

// A configured area gets its base with its first message: until then there
// is nothing to pack, and nothing to report.
bool HasBase(TAreaRec& Area) {
  TAbsMsgBase* base = NewMsgBase(Area.BaseTyp, Area.GetBasePath());
  const bool exists = base != nullptr && base->AreaExists();
  // DisposeMsgBase runs on every path, with whatever NewMsgBase returned.
  DisposeMsgBase(base);
  return exists;
}

}  // namespace

int32_t FirstKeptNumber(int32_t Count, int32_t Low, const TAreaRec& Area) {
  // Unlike KeepCount, a MinMsgs above 0 is used here whatever MaxMsgs is.
  const int32_t limit = Area.MinMsgs > 0 ? Area.MinMsgs : Area.MaxMsgs;
  if (limit <= 0) return 1;
  // The sum is widened to 64 bits so Count + Low cannot overflow before the clamp. Example: Count
  // 120, Low 31, limit 100 gives 51, so the numbers 31 to 50 fall before the first kept one; Count
  // 50, Low 1, limit 100 gives -49, which is clamped to 1.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{Count} + Low - limit, 1, INT32_MAX));
}

TDayNumber AreaCutoff(const TAreaRec& Area) {
  // Example: DaysOld 30 gives Today() - 30. A DaysOld of 0 or below gives 0, which the callers
  // read as "no age rule" through their cutoff > 0 tests.
  return Area.DaysOld > 0 ? Today() - Area.DaysOld : 0;
}

// With Multiline, another run's busy lock is waited for as the poster waits.
TCleaner::TCleaner(int32_t AFlags, std::string_view Tag) : TTossActions(0, BusyLockWaitMs) {
  // When the tosser object could not be set up, construction stops here: no toss lock is taken,
  // Flags stays 0, and CleanMain reports the Status.
  if (Status != csOk) return;
  // The toss lock keeps a cleaner away from a running toss and from another
  // cleaner, and a toss away from the bases while they are rewritten.
  // A cleaner started by cron beside a toss waits for it as a second toss would.
  if (!TossLock.Take(PathJoin(BasePath, TossLockName), TossLockWaitMs)) {
    // CleanMain turns this status into exLockHeld and names the lock file.
    Status = csTossBusy;
    return;
  }
  Flags = AFlags;
  // A PACKONE from the caller needs a tag; without one its bit is dropped here, though a PACKONE:
  // word on the command line can set it again in ReadWords.
  if (HasFlag(cfPackOne) && !Tag.empty())
    PackOneArea = StUpcase(Tag);
  else
    Flags &= ~cfPackOne;
  // Flags is set before ReadWords, so the command-line words add to the caller's flags rather than
  // replace them.
  ReadWords();
}

TCleaner::~TCleaner() = default;

// Words match in any case and switches are read with ParamSwitch. A PACKONE: word without a tag
// still lets every other word apply, and only then is Status set.
void TCleaner::ReadWords() {
  bool ok = true;
  for (const std::string& param : DosEnv()->CommandLineArgs()) {
    const std::string word = StUpcase(param);
    if (word == "PACK") Flags |= cfPack;
    if (word == "PACKALL") Flags |= cfPackAll;
    if (word == "INDEX") Flags |= cfIndex;
    if (word == "LINK") Flags |= cfLink;
    if (word.starts_with("PACKONE:")) {
      // The word is already upper-cased, so "packone:general" gives the tag GENERAL. A later
      // PACKONE: word replaces the tag of an earlier one.
      PackOneArea = ExtractWord(2, word, TCharSet::Of(":"));
      if (PackOneArea.empty())
        ok = false;
      else
        Flags |= cfPackOne;
    }
  }
  std::string value;
  if (ParamSwitch("LINK", value)) Flags |= cfLink;
  if (ParamSwitch("NEW", value)) Flags |= cfNew;
  for (const TKindSwitch& s : KindSwitches)
    if (ParamSwitch(s.Name, value)) Flags |= s.Bit;
  // Choosing no kind means every kind, and this holds for the caller's flags too: -JAM alone
  // limits the run to JAM areas, and a window run with all four kind boxes cleared works on every
  // kind.
  if (!HasFlag(cfJam | cfSquish | cfHudson | cfMsg)) Flags |= cfJam | cfSquish | cfHudson | cfMsg;
  EnableJam = HasFlag(cfJam);
  EnableHudson = HasFlag(cfHudson);
  EnableSquish = HasFlag(cfSquish);
  EnableMsg = HasFlag(cfMsg);
  if (HasFlag(cfLink)) {
    // The allocation is nothrow, so a failure only drops LINK, with a message, instead of ending
    // the run.
    Linker.reset(new (std::nothrow) TReplyLinker);
    if (!Linker) {
      MsgOut(-1, LangText(1903), 4);
      Flags &= ~cfLink;
    }
  }
  // CleanMain sees this non-OK status, reports it and runs no pass.
  if (!ok) Status = csNoPackOneArea;
}

// Gives the base's lowest message number, used for the purge count in the report; it is 1 when the
// base cannot be opened.
int32_t TCleaner::LowNumber(TAreaRec* Area) {
  TAbsMsgBase* base = OpenMsgBase(Area->BaseTyp, Area->GetBasePath(), Area->Nr);
  if (base == nullptr) return 1;
  const int32_t low = base->GetLowMsgNum();
  CloseMsgBase(base);
  return low;
}

bool TCleaner::TypeEnabled(char BaseTyp) const {
  switch (UpLetter(BaseTyp)) {
    case 'J':
      return EnableJam;
    case 'S':
      return EnableSquish;
    case 'N':
      return EnableMsg;
    case 'H':
      return EnableHudson;
    default:
      // A letter outside the four known kinds is never enabled.
      return false;
  }
}

// ---- passes ----

void TCleaner::ReIndexAreas() {
  // This pass only prints its start line, yet CleanMain still clears LINK after it.
  MsgOut(0, "Start re-index areas", 4);
}

// Returns false with First 1 when a folder pack cannot be finished or the base cannot be opened.
// With ForAll it returns true for every base that opened, and an unopenable base is neither
// reported nor counted as a failure.
bool TCleaner::PlanArea(TAreaRec* Area, int32_t& First, bool ForAll) {
  const std::string path = Area->GetBasePath();
  // A folder pack a killed run left is finished before the folder is counted;
  // one whose plan cannot be read leaves the folder alone.
  if (UpLetter(Area->BaseTyp) == 'N' && !FinishFolderPack(path)) {
    ++Failures;
    First = 1;
    return false;
  }
  platform::TakeWriteFailure();
  TAbsMsgBase* base = OpenMsgBase(Area->BaseTyp, path, Area->Nr);
  if (base == nullptr) {
    if (!ForAll) {
      MsgOut(-1, CannotOpenText(path, NodeFolders()), 4);
      ++Failures;
    }
    First = 1;
    return false;
  }
  First = FirstKeptNumber(base->GetMsgCount(), base->GetLowMsgNum(), *Area);
  // Example: First 2 with no DaysOld is no work, while First 3 is. An age limit always counts as
  // work, because only the dates can tell what goes.
  bool work = First > 2 || Area->DaysOld > 0;
  // Only PACK checks a base that has nothing to purge; a nonzero CheckBase result forces a rewrite
  // that keeps from number 1.
  if (!work && !ForAll && base->CheckBase() != 0) {
    MsgOut(-1, LangText(1905) + Area->GetTag() + LangText(1906), 4);
    work = true;
    First = 1;
  }
  if (First < 1) First = 1;
  CloseMsgBase(base);
  return work || ForAll;
}

void TCleaner::PackPlannedArea(TAreaRec* Area, int32_t First) {
  // Folders go to the folder packer, and every other kind goes to PackJamSquish, which itself
  // returns unless the kind is J or S and that kind is enabled.
  if (UpLetter(Area->BaseTyp) == 'N')
    PackMsgFolder(Area, First);
  else
    PackJamSquish(Area, First);
}

void TCleaner::PackByLimits() {
  // CleanMain runs PACKALL before PACK, and PACKALL already rewrites every area, so PACK does
  // nothing in the same run.
  if (HasFlag(cfPackAll)) return;
  MsgOut(0, "Start pack message base", 4);
  // The Hudson base is packed once, before the loop, whatever the per-area filters below decide.
  PackHudson();
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    if (!IsPackedType(area->BaseTyp) || !TypeEnabled(area->BaseTyp)) continue;
    // PACK leaves an area without MaxMsgs alone, whatever its DaysOld.
    if (area->MaxMsgs <= 0) continue;
    if (!HasBase(*area)) continue;
    int32_t first = 1;
    if (!PlanArea(area, first, false)) continue;
    MsgOut(1, area->GetTag() + " (" + area->GetBasePath() + ")", 4);
    PackPlannedArea(area, first);
  }
}

void TCleaner::PackAllAreas() {
  MsgOut(0, "Start pack all areas", 4);
  PackHudson();
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    if (!IsPackedType(area->BaseTyp) || !TypeEnabled(area->BaseTyp) || !HasBase(*area)) continue;
    int32_t first = 1;
    // The result is ignored: with ForAll every base is rewritten, even one within its limits, and
    // First is still set.
    PlanArea(area, first, true);
    static const char* const kPrefix[] = {"pack JAM ", "pack Squish ", "pack Fido MSG "};
    char t = UpLetter(area->BaseTyp);
    // The prefix index is 0 for 'J', 1 for 'S' and otherwise 2, which after the IsPackedType
    // filter can only be 'N'.
    MsgOut(1, std::string(kPrefix[t == 'J' ? 0 : t == 'S' ? 1 : 2]) + area->GetBasePath(), 4);
    PackPlannedArea(area, first);
  }
}

void TCleaner::PackNamedArea() {
  MsgOut(0, "Start pack one area", 4);
  // PackOneArea was upper-cased when it was stored, in the constructor or in ReadWords.
  TAreaRec* area = FindAreaByTag(PackOneArea);
  if (area == nullptr) {
    MsgOut(-1, PackOneArea + LangText(1912), 4);
    ++Failures;
    return;
  }
  MsgOut(2, "reorg " + area->GetTag(), 4);
  // No TypeEnabled test is made here, but the packers still check EnableJam, EnableSquish and
  // EnableMsg. A Hudson area or an area with no base returns without a failure.
  if (!IsPackedType(area->BaseTyp) || !HasBase(*area)) return;
  int32_t first = 1;
  PlanArea(area, first, true);
  PackPlannedArea(area, first);
}

void TCleaner::LinkAreas() {
  MsgOut(2, LangText(1913), 4);
  // Without -NEW every configured area is linked; with it, only the areas whose tags the import
  // log lists, one per line.
  if (!HasFlag(cfNew)) {
    MsgOut(3, LangText(1917), 4);
    for (int32_t i = 0; i < AreaList->Count(); ++i) LinkArea(AreaList->AreaAt(i));
    return;
  }
  MsgOut(3, LangText(1914), 4);
  if (ImportLog.empty()) {
    MsgOut(-1, LangText(1915), 4);
    return;
  }
  std::vector<std::string> lines;
  if (!FileExists(ImportLog) || !ReadTextLines(ImportLog, lines)) {
    MsgOut(3, LangText(1916), 4);
    return;
  }
  for (const std::string& line : lines) {
    // Each line is cut to 255 characters, trimmed and upper-cased before the lookup. Lines naming
    // no configured area are skipped, and an area named twice is linked twice.
    TAreaRec* area = FindAreaByTag(StUpcase(Trim(CutText(line, 255))));
    if (area != nullptr) LinkArea(area);
  }
}

void TCleaner::LinkArea(TAreaRec* Area) {
  // Linker is null when its allocation failed in ReadWords.
  if (Area == nullptr || !Linker) return;
  MsgOut(1, Area->GetTag(), 4);
  char t = UpLetter(Area->BaseTyp);
  // 'E' bases are linked here even though the pack passes never pack them.
  if (t != 'E' && t != 'H' && t != 'J' && t != 'N' && t != 'S') return;
  TAbsMsgBase* base = OpenMsgBase(Area->BaseTyp, Area->GetBasePath(), Area->Nr);
  if (base == nullptr) return;
  // The items are freed before and after, so items from different areas never mix.
  Linker->FreeAll();
  TMemMsg msg;
  // Every found message from number 1 on is read, and a message whose ReadMsg fails stays out of
  // the chains.
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext())
    if (base->ReadMsg(&msg) == 0) Linker->AddByKludges(base->GetMsgNum(), &msg);
  Linker->LinkByReply();
  // Only a failed header write counts as a failure; a base that cannot be opened does not.
  if (!Linker->WriteLinks(*base)) ++Failures;
  CloseMsgBase(base);
  Linker->FreeAll();
}

// ---- packers ----

void TCleaner::PackJamSquish(TAreaRec* Area, int32_t First) {
  char t = UpLetter(Area->BaseTyp);
  if ((t != 'J' || !EnableJam) && (t != 'S' || !EnableSquish)) return;
  const TDayNumber cutoff = AreaCutoff(*Area);
  // With an age limit the report names only the area. Otherwise it gives First minus the low
  // number, never below 0: First 51 with low 31 reports 20.
  if (cutoff > 0)
    MsgOut(3, LangText(1907) + Area->GetTag(), 2);
  else
    MsgOut(3,
           LangText(1908) + std::to_string(std::max(0, First - LowNumber(Area))) + LangText(1909) +
               Area->GetTag(),
           2);
  MsgOut(2, "  pack/renumber.. " + Area->GetBasePath(), 4);
  // The linker is handed to the packer only while LINK is still set in Flags.
  TReplyLinker* linker = HasFlag(cfLink) ? Linker.get() : nullptr;
  // The packer is told whether PACKALL or PACKONE is set, and it fills RenumberMap and LastCounts
  // for the report below.
  if (!PackJamSquishBase(t, Area->GetBasePath(), First, cutoff, HasFlag(cfPackAll | cfPackOne),
                         linker, RenumberMap, LastCounts)) {
    ++Failures;
    return;
  }
  ReportCounts(Area->GetTag());
}

void TCleaner::PackMsgFolder(TAreaRec* Area, int32_t First) {
  // A folder is rewritten only when First is above 1, so an area with an age limit alone is left
  // unchanged here.
  if (!EnableMsg || Area == nullptr || First <= 1 || UpLetter(Area->BaseTyp) != 'N') return;
  MsgOut(3, LangText(1908) + std::to_string(First) + LangText(1909) + Area->GetTag(), 2);
  MsgOut(2, "pack/renumber.. " + Area->GetBasePath(), 2);
  if (!PackMsgFolderBase(Area->GetBasePath(), First, RenumberMap, LastCounts)) {
    ++Failures;
    return;
  }
  ReportCounts(Area->GetTag());
}

// Marks Drop[n] for each message n of the Hudson base that goes, area by area: first the oldest
// messages over the count rule, then messages older than the cutoff. It returns false as soon as a
// header cannot be read.
bool TCleaner::DecideHudsonDrops(TAbsMsgBase& Base, std::vector<bool>& Drop) {
  MsgOut(3, LangText(1920), 4);
  TMemMsg msg;
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    // An area with neither MaxMsgs nor DaysOld keeps every message.
    if (UpLetter(area->BaseTyp) != 'H' || (area->MaxMsgs == 0 && area->DaysOld == 0)) continue;
    const TDayNumber cutoff = AreaCutoff(*area);
    Base.SetBoard(area->Nr);
    const int32_t count = Base.GetMsgCount();
    const int32_t keep = KeepCount(*area);
    // Trimming starts only when the count exceeds MaxMsgs, and it trims down to KeepCount.
    // Example: MaxMsgs 100, MinMsgs 80, count 130 marks the first 50 messages in seek order.
    int32_t over = keep >= 0 && count > area->MaxMsgs ? count - keep : 0;
    if (over > 0)
      MsgOut(3, area->GetTag() + LangText(1910) + std::to_string(over) + LangText(1911), 4);
    for (Base.SeekMsg(1); Base.SeekFound(); Base.SeekNext()) {
      const int32_t num = Base.GetMsgNum();
      // Numbers outside Drop's range are left unmarked.
      if (num <= 0 || num >= static_cast<int32_t>(Drop.size())) continue;
      if (over > 0) {
        Drop[static_cast<size_t>(num)] = true;
        --over;
        continue;
      }
      // Without an age limit the rest of the area is kept, so the scan stops after the over-count
      // messages.
      if (cutoff <= 0) break;
      Base.ReadMsgHeader(msg);
      if (Base.Status != 0) return false;
      if (MessageExpired(msg, cutoff)) Drop[static_cast<size_t>(num)] = true;
    }
  }
  return true;
}

void TCleaner::PackHudson() {
  if (!EnableHudson || HmbPath.empty()) return;
  if (Linker) Linker->FreeAll();
  auto decide = [this](TAbsMsgBase& Base, std::vector<bool>& Drop) {
    return DecideHudsonDrops(Base, Drop);
  };
  // The lambda lets the base packer ask this cleaner which messages to drop while it holds the
  // Hudson base open.
  if (!PackHudsonBase(HmbPath, decide, RenumberMap, LastCounts))
    ++Failures;
  else if (LastCounts.Replaced)
    ReportCounts("Hudson");
}

void TCleaner::ReportCounts(const std::string& Name) {
  MsgOut(1,
         Name + ": " + std::to_string(LastCounts.Before) + " -> " + std::to_string(LastCounts.Kept),
         4);
  // Purged counts bases, not messages: it goes up by one for each report whose kept count differs
  // from the count before.
  if (LastCounts.Kept != LastCounts.Before) ++Purged;
}

// ---- the main routine ----

int32_t CleanMain(int32_t Flags, std::string_view Tag, int32_t* Purged) {
  // Flags 0 means a command-line run; with no parameters, or "?" first, it returns 0 before
  // anything is built.
  if (Flags == 0) {
    std::vector<std::string> params = DosEnv()->CommandLineArgs();
    if (params.empty() || params.front() == "?") return 0;
  }
  ProgName = "PLXCLEAN";
  std::unique_ptr<TCleaner> cleaner;
  try {
    cleaner = std::make_unique<TCleaner>(Flags, Tag);
  } catch (const std::bad_alloc&) {
    // Only a failed allocation while building the cleaner is caught here.
    return 1;
  }
  if (cleaner->Status == csTossBusy) {
    MsgOut(-1, LangText(1303) + " " + PathJoin(cleaner->BasePath, TossLockName), 255);
    cleaner.reset();
    return exLockHeld;
  }
  if (cleaner->Status != csOk) {
    // The status is copied because the cleaner is destroyed below, before the return.
    const int32_t status = cleaner->Status;
    // Another run's lock is no set-up error: the cleaner's next run, as
    // scheduled, does the work.
    if (status == csLockHeld)
      MsgOut(-1, LangFormat(3752, {PathJoin(cleaner->BasePath, "pellix.bsy")}), 4);
    else
      MsgOut(-1, LangText(1900) + std::to_string(status), 4);
    // The texts go with the configuration: taken before it closes.
    const std::string nothing = LangText(1901);
    cleaner.reset();
    MsgOut(0, nothing, 0);
    return status == csLockHeld ? exLockHeld : 1;
  }
  TCleaner& c = *cleaner;
  if (c.HasFlag(cfIndex)) {
    c.ReIndexAreas();
    c.Flags &= ~cfLink;
  }
  if (c.HasFlag(cfPackAll)) {
    c.PackAllAreas();
    c.Flags &= ~cfLink;
  }
  if (c.HasFlag(cfPack)) {
    c.PackByLimits();
    c.Flags &= ~cfLink;
  }
  if (c.HasFlag(cfPackOne)) {
    c.PackNamedArea();
    c.Flags &= ~cfLink;
  }
  if (c.HasFlag(cfLink)) c.LinkAreas();
  c.WriteLog(lcEnde, nullptr, "PLXClean", nullptr);
  // The counts are copied out first, because the cleaner is destroyed before the sync.
  const int32_t failures = c.Failures;
  if (Purged) *Purged = c.Purged;
  cleaner.reset();
  // What the run changed in place (the reply links of LINK, the log) is on
  // disk before the run says it is done.
  if (const platform::DosError rc = durable::SyncWritten()) {
    MsgOut(-1, LangFormat(3691, {FailureText(rc)}), 4);
    return 1;
  }
  MsgOut(0, "Done.", 4);
  // A failed sync returns 1 even when no base failed; otherwise the result is 1 only when some
  // base failed.
  return failures > 0 ? 1 : 0;
}
