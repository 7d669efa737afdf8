// PELLIX.LOG, the CfgMsgOut sink and the multi-line lock pellix.bsy.
#include <unistd.h>

#include <cstdlib>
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

// The whole date: a log last written a month ago to the day is not today's.
bool SameDay(const platform::LocalTime& A, const platform::LocalTime& B) {
  return A.day == B.day && A.month == B.month && A.year == B.year;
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
  platform::DirEntry entry;
  bool exists = DosEnv()->Stat(name, &entry) == 0 && !entry.is_dir();
  if (!ReopenLog()) return;
  if (exists && !SameDay(DosEnv()->ToLocalTime(entry.mtime), DosEnv()->LocalNow()))
    SetActions(actNewDay);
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
        line(p + stamp + " Fehlerstatus " + Num(Status) + " " + StatusText(Status));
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
