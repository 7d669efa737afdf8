// PELLIX.LOG, the CfgMsgOut sink and the multi-line lock pellix.bsy.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"

namespace {

// Errors (and the removal of a left lock) reported before a log was open,
// with their log codes; bounded, since nothing may ever open one.
std::vector<std::pair<uint16_t, std::string>> g_pending_errors;
constexpr size_t kMaxPendingErrors = 100;

// A byte far past any log text, locked while one entry is appended so that
// the entries of several programs never overwrite each other.
constexpr int32_t LogAppendLockOffset = 0x7FFF0000;

// The tag padded to 10, "> ", all cut to 12 characters.
std::string Prefix(std::string_view Tag) {
  std::string p = Pad(Tag, 10) + "> ";
  p.resize(12);
  return p;
}

const char* TagOf(uint16_t Code) {
  switch (Code) {
    case lcBegin:
      return "BEGIN";
    case lcEnde:
      return "ENDE";
    case lcStatistik:
      return "STATISTIK";
    case lcBefehl:
      return "BEFEHL";
    case lcPktPwdError:
      return "PKTPWDERROR";
    case lcEntpacke:
      return "ENTPACKE";
    case lcPktDestErr:
      return "PKTDESTERR";
    case lcPktOrigErr:
      return "PKTORIGERR";
    case lcDosError:
      return "DOSERROR";
    case lcDuper:
      return "DUPER";
    case lcOldArcM:
      return "OLDARCM";
    case lcSendRule:
      return "SENDRULE";
    case lcAreaMgr:
      return "AREAMGR";
    case lcError:
      return "ERROR";
    default:
      return "COMMENT";
  }
}

const char* StatusText(int32_t Status) {
  switch (Status) {
    case csArcError:
      return "UnZip Error";
    case csPathError:
      return "Path Error";
    case csNoNetmail:
      return "No Netmail Folder";
    case csNoLangFile:
      return "No Langueage File";
    default:
      return "";
  }
}

std::string AddrOf(const TLinkRec* Link) {
  return Link ? AddrToAddrStr(Link->Addr) : std::string();
}

std::string Num(int64_t N) {
  return std::to_string(N);
}

// Whether CfgMsgOut writes a report of Detail at this LogLevel.
bool DetailPasses(uint16_t LogLevel, uint16_t Detail) {
  if (LogLevel == 1) return true;
  if (LogLevel == 2 || LogLevel == 3) return Detail >= 2;
  if (LogLevel == 0 || LogLevel == 4) return Detail >= 3;
  return Detail >= 4;
}

// How much of the log's end is read for the date of its last run.
constexpr uint64_t kLogTail = 64 * 1024;

// Whether Line is a dated line of a run's start or end ("hh:ii:ss dd.mm.yy"
// after its prefix "BEGIN     > "); its date into Day, Month and Year (two digits).
bool DatedLine(std::string_view Line, int& Day, int& Month, int& Year) {
  const size_t at = Line.find("> ");
  if (at == std::string_view::npos || Line.size() < at + 2 + 17) return false;
  const std::string_view d = Line.substr(at + 2, 17);
  static constexpr char kForm[] = "99:99:99 99.99.99";
  for (size_t i = 0; i < d.size(); ++i)
    if (kForm[i] == '9' ? d[i] < '0' || d[i] > '9' : d[i] != kForm[i]) return false;
  auto two = [&](size_t i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
  Day = two(9);
  Month = two(12);
  Year = two(15);
  return true;
}

// Whether the log Name was last written by a run of another day than today.
// The day is read from the date the last run wrote into the log, by the
// clock the programs go by, not from the file's time: under faketime(1) the
// file's time follows the real clock or the fake one depending on
// NO_FAKE_STAT, while each day tried is to count as its own.
bool LoggedOnAnotherDay(const std::string& Name) {
  std::unique_ptr<platform::File> file;
  uint64_t size = 0;
  if (DosEnv()->OpenFile(Name, platform::OpenOptions{}, &file) != platform::kDosOk ||
      file->Size(&size) != platform::kDosOk)
    return false;
  std::string text(std::min(size, kLogTail), '\0');
  size_t got = 0;
  if (file->Seek(size - text.size()) != platform::kDosOk ||
      file->Read(text.data(), text.size(), &got) != platform::kDosOk)
    return false;
  text.resize(got);
  const platform::LocalTime now = DosEnv()->LocalNow();
  for (size_t end = text.size(); end > 0;) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    int day = 0, month = 0, year = 0;
    if (DatedLine(std::string_view(text).substr(from, end - from), day, month, year))
      return day != now.day || month != now.month || year != now.year % 100;
    if (start == std::string::npos) break;
    end = start;
  }
  return false;
}

// ---- busy lock ----

std::string PidText() {
  return std::to_string(getpid()) + "\n";
}

// The text of an open lock file (its process id), at most 31 bytes.
std::string ReadLockText(TDosFile& F) {
  char buf[32];
  int32_t done = 0;
  if (F.Seek(0) != 0 || DosBlockRead(F, buf, sizeof buf - 1, done) != 0) return {};
  return std::string(buf, static_cast<size_t>(done));
}

std::string ReadLockText(const std::string& Name) {
  TDosFile f;
  DosAssign(f, Name);
  platform::OpenOptions o;
  o.access = platform::Access::kRead;
  if (f.Open(o, 1) != 0) return {};
  return ReadLockText(f);
}

// A notice for the log whatever its level: at once when the log is open,
// otherwise by the run that opens it (the one that took the lock).
void SayInLog(std::string Text) {
  if (ActiveCfg && ActiveCfg->LogOpen)
    MsgOut(1, Text, 4);
  else if (g_pending_errors.size() < kMaxPendingErrors)
    g_pending_errors.emplace_back(lcComment, std::move(Text));
}

// Whether the process that wrote Text (its id) has ended. Asked only of a
// file whose byte lock was free: one with this process's own id was left by
// an earlier process that had the same id (in a container every run may be
// process 1).
bool ProcessGone(const std::string& Text) {
  char* end = nullptr;
  long pid = std::strtol(Text.c_str(), &end, 10);
  if (pid <= 0 || end == Text.c_str()) return false;
  return pid == getpid() || !DosEnv()->IsProcessAlive(pid);
}

// The age rule: the hour of the last write + 2 is below the hours since the
// start of that day, counted by the difference of the days of the month.
bool TooOld(int64_t MTime) {
  platform::LocalTime file = DosEnv()->ToLocalTime(MTime);
  platform::LocalTime now = DosEnv()->LocalNow();
  return file.hour + 2 < std::abs(now.day - file.day) * 24 + now.hour;
}

enum class TLockState { kGone, kHeld, kStale };

// Looks at the existing lock file Name. A run holds it while it keeps byte 0
// locked; one that no longer does is stale when its process has ended or the
// file is too old. A stale file is erased here; kGone tells the caller to try
// the exclusive create again.
TLockState RemoveStaleLock(const std::string& Name) {
  TDosFile f;
  DosAssign(f, Name);
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  uint16_t rc = f.Open(o, 1);
  if (rc == platform::kDosFileNotFound) return TLockState::kGone;
  if (rc != 0 || LockBytes(f, 0, 1) != 0) return TLockState::kHeld;
  std::string text = ReadLockText(f);
  int64_t mtime = 0;
  const int why = ProcessGone(text)                                   ? 3150
                  : f.Handle()->ModTime(&mtime) == 0 && TooOld(mtime) ? 3560
                                                                      : 0;
  if (why == 0) return TLockState::kHeld;
  // Still the file that was judged (another run may have replaced a file it
  // found stale a moment before)? Erased while this one holds its lock.
  if (ReadLockText(Name) != text) return TLockState::kGone;
  if (DosEnv()->RemoveFile(Name) != 0) return TLockState::kHeld;
  if (DebugMode) MsgOut(0, "Lock: old pellix.bsy detected -> deleted", 1);
  SayInLog(LangFormat(3152, {Name, LangText(why)}));
  return TLockState::kStale;
}

}  // namespace

// ---- log ----

void TCfgBase::OpenLog() {
  if (LogOpen) return;
  std::string name = LogPath + "PELLIX.LOG";
  const bool newDay = LoggedOnAnotherDay(name);
  if (!ReopenLog()) return;
  if (newDay) SetActions(actNewDay);
  WriteLog(lcBegin, nullptr, "", nullptr);
  for (const auto& [code, text] : g_pending_errors) WriteLog(code, nullptr, text, nullptr);
  g_pending_errors.clear();
}

bool TCfgBase::ReopenLog() {
  if (LogOpen) return true;
  DosAssign(LogFile, LogPath + "PELLIX.LOG");
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  o.share = platform::Share::kDenyNone;
  o.disposition = platform::Disposition::kOpenAlways;
  // A run that only logs has written nothing that needs a sync.
  o.durable = false;
  uint16_t rc = LogFile.Open(o, 1);
  if (rc != 0) {
    ReportLogError(3301, rc);
    return false;
  }
  LogOpen = 1;
  LogFiles.Hold(1);
  return true;
}

void TCfgBase::CloseLog() {
  if (!LogOpen) return;
  DosClose(LogFile);
  LogFiles.Release();
  LogOpen = 0;
}

void TCfgBase::WriteLogLines(const std::string& Lines) {
  if (Lines.empty()) return;
  bool locked = LockBytesRetry(LogFile, LogAppendLockOffset, 1) == 0;
  int64_t size = 0;
  uint16_t rc = LogFile.FileSize(size);
  if (rc == 0) rc = LogFile.Seek(size);
  if (rc == 0) rc = DosBlockWrite(LogFile, Lines.data(), static_cast<int32_t>(Lines.size()));
  FlushFile(LogFile);
  if (locked) UnlockBytes(LogFile, LogAppendLockOffset, 1);
  if (rc != 0) ReportLogError(3302, rc);
}

void TCfgBase::ReportLogError(int32_t N, uint16_t DosCode) {
  // Once per run, and never through the log itself: the run goes on without
  // it, but fails, so that a cron job does not lose its reports unseen.
  if (LogError != 0) return;
  LogError = DosCode;
  ReportFileError(N, LogPath + "PELLIX.LOG", DosCode);
}

void TCfgBase::WriteLog(uint16_t Code, TLinkRec* Link, std::string_view Text, TAreaRec* Area) {
  if (!LogOpen) return;
  TDateTime16 now = DosNow();
  std::string stamp = FormattedDate(now, "hh:ii:ss dd.mm.yy");
  std::string p = Prefix(TagOf(Code));
  std::string text(Text);
  std::string out;
  auto line = [&out](std::string_view L) { (out += L) += '\n'; };

  switch (Code) {
    case lcBegin:
      if (text.empty()) {
        line("> " + std::string(68, '-'));
        line(p + stamp + ", " + ProgName + " " + ProgVersion + " Win32");
      } else {
        line(p + "Subprogram: " + text);
      }
      break;
    case lcEnde:
      if (text.empty()) text = ProgName;
      if (Status == csOk)
        line(p + stamp + ", " + text + " " + ProgVersion);
      else
        line(p + stamp + " Fehlerstatus " + Num(Status) + " " +
             (StatusCause.empty() ? StatusText(Status) : StatusCause));
      break;
    case lcStatistik:
      line(p + "imported " + Num(Imported) + "  exported " + Num(Exported) + "  Netmail " +
           Num(NetmailCount) + "  Dupes " + Num(DupeCount) + "  Bad " + Num(BadCount));
      if (!text.empty()) line(p + " \xC0> " + text);
      if (LogLevel < 5 && LinkList) {
        for (int32_t i = 0; i < LinkList->Count(); ++i) {
          auto* link = static_cast<TLinkRec*>(LinkList->At(i));
          if (link->MsgsSent > 0)
            line(p + LeftPad(Num(link->MsgsSent), 11) + " Msgs to Node " + AddrOf(link));
        }
      }
      break;
    case lcPktPwdError:
      line(p + LangFormat(1556, {AddrOf(Link), text}));
      break;
    case lcEntpacke:
      if (LogLevel < 5) line(p + " " + text);
      break;
    case lcPktDestErr:
      line(p + LangFormat(1557, {text}));
      break;
    case lcPktOrigErr:
      line(p + LangFormat(1558, {AddrOf(Link)}));
      break;
    case lcDosError:
      line(p + LangFormat(1559, {Num(OpenFileCount)}));
      break;
    case lcDuper:
      if (Link && Link->DupeCount > 0)
        line(p + AddrOf(Link) + LeftPad(Num(Link->DupeCount), 7) + " Msgs");
      break;
    case lcOldArcM:
      if (Link) line(p + LangFormat(1560, {AddrOf(Link)}));
      break;
    case lcSendRule:
      line(p + "Msg " + text + (Area ? " " + Area->GetTag() : "") +
           (Link ? " to " + AddrOf(Link) : ""));
      break;
    case lcAreaMgr:
      line(p + AddrOf(Link) + " " + text + " " + (Area ? Area->GetTag() : ""));
      break;
    case lcTime:
      line(Pad(stamp.substr(0, 8), 10) + "> " + text);
      break;
    default:  // BEFEHL, ERROR and COMMENT
      line(p + text);
      break;
  }
  WriteLogLines(out);
}

void DropPendingLogErrors() {
  g_pending_errors.clear();
}

void CfgMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  LogReport(Level, Text, Detail, DetailPasses);
}

bool WindowDetailPasses(uint16_t LogLevel, uint16_t Detail) {
  if (LogLevel == 1) return true;
  if (LogLevel == 2) return Detail >= 2;
  if (LogLevel <= 4) return Detail >= 3;
  return Detail >= 4;
}

void LogReport(int16_t Level, std::string_view Text, uint16_t Detail,
               bool (*Passes)(uint16_t LogLevel, uint16_t Detail)) {
  TCfgBase* cfg = ActiveCfg;
  if (!cfg && Level < 0 && g_pending_errors.size() < kMaxPendingErrors)
    g_pending_errors.emplace_back(lcError, Text);
  if (!cfg || !cfg->LogOpen) return;
  if (Level < 0)
    cfg->WriteLog(lcError, nullptr, Text, nullptr);
  else if (DebugMode)
    cfg->WriteLog(lcTime, nullptr, Text, nullptr);
  else if (Passes(cfg->LogLevel, Detail))
    cfg->WriteLog(lcComment, nullptr, Text, nullptr);
}

// ---- busy lock ----

bool TCfgBase::BusyLock(bool Acquire) {
  std::string name = BasePath + "pellix.bsy";
  if (!Acquire) return ReleaseLock(name);
  if (!HasOption(optMultiline)) return true;
  return TakeLock(name);
}

bool TCfgBase::TakeLock(const std::string& Name) {
  constexpr int32_t kPollMs = 100;
  int32_t waited = 0;
  for (int quick = 0;;) {
    DosAssign(LockFile, Name);
    platform::OpenOptions o;
    o.access = platform::Access::kReadWrite;
    o.disposition = platform::Disposition::kCreateNew;
    uint16_t rc = LockFile.Open(o, 1);
    if (rc == 0) {
      LockBytesRetry(LockFile, 0, 1);
      std::string pid = PidText();
      DosBlockWrite(LockFile, pid.data(), static_cast<int32_t>(pid.size()));
      FlushFile(LockFile);
      GetFileDate(LockFile, LockTime);
      return true;
    }
    if (rc != platform::kDosFileExists) {
      MsgOut(-1, "Lock: cannot create " + Name + " - " + FailureText(rc), 255);
      return false;
    }
    // A file that went, or was left over and is removed now, is tried again
    // at once; one that a run holds, after a pause while the wait lasts.
    if (RemoveStaleLock(Name) != TLockState::kHeld && ++quick < 3) continue;
    if (waited >= LockWaitMs) return false;
    DosEnv()->SleepForMicroseconds(int64_t{kPollMs} * 1000);
    waited += kPollMs;
  }
}

bool TCfgBase::ReleaseLock(const std::string& Name) {
  if (!LockFile.IsOpen()) return !HasOption(optMultiline);
  // Erased only when it is still the file this run made.
  bool ours = ReadLockText(Name) == PidText() && DosEnv()->RemoveFile(Name) == 0;
  DosClose(LockFile);
  LockTime = 0;
  return ours;
}
