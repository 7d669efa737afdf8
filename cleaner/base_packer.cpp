#include "cleaner/base_packer.h"

#include <algorithm>
#include <memory>

#include "cleaner/reply_linker.h"
#include "config/language.h"
#include "msgbase/base_replace.h"
#include "msgbase/formats/msg_folder.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "utils/strings.h"

namespace {

constexpr char kTempName[] = "plx_tmp";

std::string DirOf(const std::string& Path) {
  size_t slash = Path.rfind('/');
  return slash == std::string::npos ? std::string("./") : Path.substr(0, slash + 1);
}

bool ReadWhole(const std::string& Name, std::string& Data) {
  return platform::ReadFileToString(DosEnv(), Name, &Data) == 0;
}

bool WriteWhole(const std::string& Name, const std::string& Data) {
  return platform::WriteFileAtomic(DosEnv(), Name, Data) == 0;
}

// The lock other writers of a base take, held by a descriptor of our own from
// the first read of a copy to the replacement of the files.
class TBaseGuard {
 public:
  ~TBaseGuard() { DosClose(file_); }

  bool Take(const std::string& Name, int32_t Offset) {
    DosAssign(file_, Name);
    platform::OpenOptions o;
    o.access = platform::Access::kReadWrite;
    if (file_.Open(o, 1) != 0) return false;
    if (LockBytesRetry(file_, Offset, 1) == 0) return true;
    DosClose(file_);
    return false;
  }
  // Cuts the old file to nothing: a writer that opened the old files before
  // the replacement reads no header once it gets the lock, and stops.
  void RetireOldFiles() {
    if (file_.Seek(0) == 0) file_.Truncate();
  }

 private:
  TDosFile file_;
};

// The day number of a message's date; InvalidDate when it is no date (a
// stored date of zeros reads as day 0 of month 0).
TDayNumber MsgDay(const TMemMsg& Msg) {
  const TDateTime16& d = Msg.DateWritten;
  if (d.Day < 1 || d.Day > 31 || d.Month < 1 || d.Month > 12) return InvalidDate;
  return DMYtoDate(d.Day, d.Month, d.Year);
}

}  // namespace

bool MessageExpired(const TMemMsg& Msg, TDayNumber Cutoff) {
  if (Cutoff <= 0) return false;
  TDayNumber day = MsgDay(Msg);
  return day != InvalidDate && day <= Cutoff;
}

namespace {

void EraseIfThere(const std::string& Name) {
  if (FileExists(Name)) EraseFile(Name);
}

const std::vector<std::string>& ExtensionsOf(char Letter) {
  static const std::vector<std::string> jam = {".jdt", ".jdx", ".jhr", ".jlr"};
  static const std::vector<std::string> squish = {".sqd", ".sqi", ".sql"};
  return Letter == 'J' ? jam : squish;
}

void RemoveTempBase(char Letter, const std::string& Temp) {
  for (const std::string& ext : ExtensionsOf(Letter)) EraseIfThere(Temp + ext);
}

// Rewrites a file of fixed records through Map: Fix maps one record in place.
bool RewriteRecords(const std::string& From, const std::string& To, size_t RecSize,
                    const std::function<void(char*)>& Fix) {
  std::string data;
  if (!ReadWhole(From, data)) return false;
  data.resize(data.size() / RecSize * RecSize);  // a torn last record is dropped
  for (size_t i = 0; i < data.size(); i += RecSize) Fix(data.data() + i);
  return WriteWhole(To, data);
}

int32_t MapStored(const TRenumberMap& Map, uint32_t Stored) {
  return Map.MapNumber(static_cast<int32_t>(std::min<uint32_t>(Stored, INT32_MAX)));
}

// One copy of a JAM or Squish base into its temporary base.
class TJamSquishCopy {
 public:
  TJamSquishCopy(char Letter, const std::string& Path, TReplyLinker* Linker, TRenumberMap& Map,
                 TPackCounts& Counts)
      : letter_(Letter),
        path_(Path),
        temp_(TempBaseOf(Path)),
        linker_(Linker),
        map_(Map),
        counts_(Counts) {}
  ~TJamSquishCopy() {
    CloseMsgBase(target_);
    CloseMsgBase(source_);
  }

  bool Open();
  bool Copy(int32_t First, TDayNumber Cutoff);
  bool Replace(bool Always);

 private:
  bool Fail(const std::string& Why) {
    MsgOut(-1, LangText(1924) + path_ + " (" + Why + ")", 4);
    CloseMsgBase(target_);
    RemoveTempBase(letter_, temp_);
    return false;
  }
  bool RewriteLastRead();

  char letter_;
  std::string path_, temp_;
  TReplyLinker* linker_;
  TRenumberMap& map_;
  TPackCounts& counts_;
  TBaseGuard guard_;
  TAbsMsgBase* source_ = nullptr;
  TAbsMsgBase* target_ = nullptr;
  int32_t dropped_ = 0;
};

bool TJamSquishCopy::Open() {
  std::string dir = DirOf(path_);
  // Another base of the folder may have left a rewrite to finish, whose
  // files must not be taken for leftovers: one that cannot be finished
  // keeps them, and this pack does not run.
  if (!FinishFileSetsIn(dir)) {
    MsgOut(-1, LangText(1904) + path_, 4);
    return false;
  }
  RemoveTempBase(letter_, temp_);
  // A JAM base is locked per write: our own lock keeps writers out of the
  // whole copy. An open Squish base holds its lock itself.
  const std::string jhr = DiskFileName(path_ + ".jhr");
  if (letter_ == 'J' && !FileExists(jhr)) {
    MsgOut(-1, LangText(1904) + path_, 4);
    return false;
  }
  if (letter_ == 'J' && !guard_.Take(jhr, 0)) {
    MsgOut(-1, LangText(1925) + path_, 4);
    return false;
  }
  source_ = OpenMsgBase(letter_, path_, 0);
  if (source_ == nullptr) {
    MsgOut(-1, LangText(1904) + path_, 4);
    return false;
  }
  target_ = NewMsgBase(letter_, temp_);
  if (target_ == nullptr || target_->CreateArea(0, 0) != 0 || target_->Status != 0)
    return Fail("cannot create " + temp_);
  target_->SetBaseName(path_);
  // Gathered and written in batches: one sync for each step of a batch, not
  // for each message.
  target_->BeginBatch();
  return true;
}

bool TJamSquishCopy::Copy(int32_t First, TDayNumber Cutoff) {
  map_.Clear();
  counts_ = {};
  const int32_t live = source_->GetMsgCount();
  TMemMsg msg;
  if (msg.Status != 0) return Fail("no memory");
  int32_t seen = 0;
  for (source_->SeekMsg(source_->GetLowMsgNum()); source_->SeekFound(); source_->SeekNext()) {
    ++seen;
    const int32_t num = source_->GetMsgNum();
    if (num < First) {
      ++dropped_;
      continue;
    }
    if (source_->ReadMsg(&msg) != 0) return Fail("read error in message " + std::to_string(num));
    if (msg.TestFlag(maDeleted) || MessageExpired(msg, Cutoff)) {
      ++dropped_;
      continue;
    }
    msg.ReplyTo = 0;
    msg.NextReply = 0;
    if (target_->WriteMsg(&msg) != 0) return Fail("write error");
    map_.AddRenumber(num, ++counts_.Kept);
    if (linker_) linker_->AddByKludges(counts_.Kept, &msg);
  }
  counts_.Before = seen;
  // A walk that ends before the last message met damage: what it did not
  // reach would be lost.
  if (seen != live || source_->Status != 0)
    return Fail("walk ended at " + std::to_string(seen) + " of " + std::to_string(live) +
                " messages in");
  if (target_->EndBatch() != 0) return Fail("write error");
  if (linker_) {
    linker_->LinkByReply();
    if (!linker_->WriteLinks(*target_)) return Fail("cannot write the reply links");
  }
  if (!CloseMsgBase(target_)) return Fail("cannot close " + temp_);
  return true;
}

bool TJamSquishCopy::RewriteLastRead() {
  const std::string ext = letter_ == 'J' ? ".jlr" : ".sql";
  const std::string from = DiskFileName(path_ + ext);
  if (!FileExists(from)) return true;
  return letter_ == 'J' ? RewriteJamLastRead(from, temp_ + ext, map_)
                        : RewriteSquishLastRead(from, temp_ + ext, map_);
}

bool TJamSquishCopy::Replace(bool Always) {
  if (!Always && dropped_ == 0 && map_.Unchanged() && !linker_) {
    RemoveTempBase(letter_, temp_);
    return true;
  }
  if (!RewriteLastRead()) return Fail("cannot rewrite the last-read file");
  std::vector<TFileMove> moves;
  for (const std::string& ext : ExtensionsOf(letter_)) {
    std::string target = DiskFileName(path_ + ext);
    if (!FileExists(target) && (ext == ".jlr" || ext == ".sql")) {
      EraseIfThere(temp_ + ext);  // a base without readers stays without
      continue;
    }
    moves.push_back({temp_ + ext, target});
  }
  MsgOut(3, letter_ == 'J' ? "  replace JAM-Areafiles" : "  replace Squish-Areafiles", 2);
  if (!ReplaceFileSet(ReplaceJournalOf(letter_, path_), moves)) {
    // Moves that had begun are finished by the next opener, so the old files
    // are done with; a journal that was never written leaves the old base and
    // only the temporary files.
    if (FileExists(ReplaceJournalOf(letter_, path_)))
      guard_.RetireOldFiles();
    else
      RemoveTempBase(letter_, temp_);
    MsgOut(-1, "cannot replace the files of " + path_, 4);
    return false;
  }
  guard_.RetireOldFiles();
  counts_.Replaced = true;
  return true;
}

}  // namespace

std::string TempBaseOf(const std::string& Path) {
  return DirOf(Path) + kTempName;
}

bool PackJamSquishBase(char Letter, const std::string& Path, int32_t First, TDayNumber Cutoff,
                       bool Always, TReplyLinker* Linker, TRenumberMap& Map, TPackCounts& Counts) {
  const char letter = Letter == 'j' ? 'J' : Letter == 's' ? 'S' : Letter;
  if (letter != 'J' && letter != 'S') return false;
  if (Linker) Linker->FreeAll();
  TJamSquishCopy copy(letter, Path, Linker, Map, Counts);
  return copy.Open() && copy.Copy(First, Cutoff) && copy.Replace(Always);
}

bool RewriteJamLastRead(const std::string& From, const std::string& To, const TRenumberMap& Map) {
  MsgOut(3, " update Lastread", 4);
  return RewriteRecords(From, To, 16, [&Map](char* rec) {
    for (int at : {8, 12})
      coding::EncodeFixed32(rec + at,
                            static_cast<uint32_t>(MapStored(Map, coding::DecodeFixed32(rec + at))));
  });
}

bool RewriteSquishLastRead(const std::string& From, const std::string& To,
                           const TRenumberMap& Map) {
  MsgOut(3, " update Lastread", 4);
  return RewriteRecords(From, To, 4, [&Map](char* rec) {
    coding::EncodeFixed32(rec, static_cast<uint32_t>(MapStored(Map, coding::DecodeFixed32(rec))));
  });
}

bool RewriteWordLastRead(const std::string& From, const std::string& To, const TRenumberMap& Map) {
  MsgOut(3, " update Lastread", 4);
  return RewriteRecords(From, To, 2, [&Map](char* rec) {
    coding::EncodeFixed16(rec, static_cast<uint16_t>(Map.MapNumber(coding::DecodeFixed16(rec))));
  });
}

// ---- *.MSG folders ----

namespace {

// A folder pack is planned whole before its first step: the plan (the files
// to erase, the renames, in this order) and the new lastread file are written
// beside the messages, then carried out. Every step can be done again, so a
// run that finds a plan finishes it. The plan is a checked journal naming
// messages by their numbers in its folder, so it holds wherever the folder
// lies, and closed by a record of its length; one that does not check, or
// that may have lost records at its end, is not obeyed.
constexpr char kFolderPlan[] = "plxpack.pln";
constexpr char kNewLastRead[] = "lastread.$$$";
constexpr char kPlanKind[] = "folderpack";
// 2: closed plans. A plan of version 1 has no closing record: cut after one
// of its erasures it reads whole, and would erase messages the renames
// already moved onto those numbers, so it is refused.
constexpr uint8_t kPlanVersion = 2;
constexpr char kErase = 'E', kRename = 'R';

struct TFolderPlan {
  std::vector<int32_t> Erase;
  std::vector<std::pair<int32_t, int32_t>> Renames;  // old number, new number
};

std::vector<TJournalRecord> EncodePlan(const TFolderPlan& Plan) {
  std::vector<TJournalRecord> records;
  for (int32_t n : Plan.Erase) records.push_back({kErase, std::to_string(n)});
  for (const auto& [n, k] : Plan.Renames)
    records.push_back({kRename, std::to_string(n) + " " + std::to_string(k)});
  return records;
}

// One step of a plan: "E n" or "R n k" (the unchecked form of earlier
// versions holds one per line), or a record of the journal.
bool DecodeStep(char Type, const std::string& Args, TFolderPlan& Plan) {
  const TCharSet blank = TCharSet::Of(" ");
  int32_t n = 0, k = 0;
  if (!Str2Long(ExtractWord(1, Args, blank), n)) return false;
  if (Type == kErase && ExtractWord(2, Args, blank).empty()) {
    Plan.Erase.push_back(n);
  } else if (Type == kRename && Str2Long(ExtractWord(2, Args, blank), k) &&
             ExtractWord(3, Args, blank).empty()) {
    Plan.Renames.emplace_back(n, k);
  } else {
    return false;
  }
  return true;
}

bool DecodePlan(const std::vector<TJournalRecord>& Records, TFolderPlan& Plan) {
  for (const TJournalRecord& r : Records)
    if (!DecodeStep(r.Type, r.Payload, Plan)) return false;
  return true;
}

bool DecodeUncheckedPlan(const std::string& Text, TFolderPlan& Plan) {
  if (Text.empty() || !Text.ends_with('\n')) return false;
  for (size_t at = 0, end; (end = Text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = Text.substr(at, end - at);
    if (line.size() < 3 || line[1] != ' ' || !DecodeStep(line[0], line.substr(2), Plan))
      return false;
  }
  return true;
}

std::string MsgFile(const std::string& Dir, int32_t N) {
  return DiskFileName(Dir + std::to_string(N) + ".msg");
}

// Whether the renames have begun: then every erasure was made, and the
// numbers they freed may hold kept messages. Before the first rename every
// file that moves is there; after it, the last one moved is gone from its
// old number, which only a later rename fills again (its new number counts
// up to it). A file a reader erased meanwhile also reads as begun: nothing
// more is erased then.
bool RenamesBegun(const std::string& Dir, const TFolderPlan& Plan) {
  for (const auto& [n, k] : Plan.Renames)
    if (n != k && !FileExists(MsgFile(Dir, n))) return true;
  return false;
}

// The plan goes only once its steps are on disk, and its going is on disk
// before the pack counts as done: a power cut brings back the plan with the
// steps still to do, or the packed folder.
bool DropPlan(const std::string& Dir) {
  const std::string plan = Dir + kFolderPlan;
  if (!SyncFoldersOf({plan})) return false;
  EraseIfThere(plan);
  return SyncFoldersOf({plan});
}

// Carries the plan of Dir out and removes it; false when a step failed
// (reported: a message whose rename failed keeps its number).
bool CarryOutPlan(const std::string& Dir, const TFolderPlan& Plan) {
  bool ok = true;
  if (!RenamesBegun(Dir, Plan))
    for (int32_t n : Plan.Erase) EraseIfThere(MsgFile(Dir, n));
  for (const auto& [n, k] : Plan.Renames) {
    const std::string from = MsgFile(Dir, n), to = Dir + std::to_string(k) + ".msg";
    if (n == k || !FileExists(from) || FileExists(to)) continue;  // done before
    if (DosEnv()->RenameFile(from, to, false) != 0) {
      MsgOut(-1, "cannot rename " + from + " to " + to, 4);
      ok = false;
    }
  }
  const std::string lastread = DiskFileName(Dir + kNewLastRead);
  if (FileExists(lastread) && DosEnv()->RenameFile(lastread, Dir + "lastread", true) != 0) {
    MsgOut(-1, "cannot rewrite " + Dir + "lastread", 4);
    ok = false;
  }
  return DropPlan(Dir) && ok;
}

// The unchecked plan of an earlier version: a changed digit could name kept
// messages, so it erases nothing. Once its renames have begun its erasures
// were all made and its renames, which never replace a file, are finished;
// before, it is dropped and the next pack plans again.
bool FinishUncheckedPlan(const std::string& Dir, TFolderPlan& Plan) {
  MsgOut(1, "finishing the unchecked pack plan " + Dir + kFolderPlan + " of an earlier version", 4);
  if (RenamesBegun(Dir, Plan)) {
    Plan.Erase.clear();
    return CarryOutPlan(Dir, Plan);
  }
  EraseIfThere(DiskFileName(Dir + kNewLastRead));
  return DropPlan(Dir);
}

}  // namespace

bool FinishFolderPack(const std::string& Path) {
  const std::string dir = AddBackslash(Path);
  const std::string plan = DiskFileName(dir + kFolderPlan);
  TJournal journal(plan, kPlanKind, kPlanVersion);
  std::vector<TJournalRecord> records;
  TJournal::TOrigin origin;
  TFolderPlan p;
  switch (journal.ReadPlan(records, origin)) {
    case TJournal::TRead::kNone:
      EraseIfThere(DiskFileName(dir + kNewLastRead));  // of a pack that never began
      return true;
    case TJournal::TRead::kRead:
      if (origin.Version == kPlanVersion && origin.Closed && DecodePlan(records, p))
        return CarryOutPlan(dir, p);
      break;
    default:
      if (std::string text; ReadWhole(plan, text) && DecodeUncheckedPlan(text, p))
        return FinishUncheckedPlan(dir, p);
  }
  MsgOut(-1,
         "The pack plan " + plan +
             " cannot be read: nothing of the folder is erased or renamed until the sysop has "
             "looked at its messages and removed the plan",
         4);
  return false;
}

bool PackMsgFolderBase(const std::string& Path, int32_t First, TRenumberMap& Map,
                       TPackCounts& Counts) {
  Map.Clear();
  Counts = {};
  const std::string dir = AddBackslash(Path);
  std::vector<platform::DirEntry> found;
  if (!DirExists(dir) || !FinishFolderPack(dir) ||
      DosEnv()->FindFiles(dir + "*.MSG", &found) != 0) {
    MsgOut(-1, LangText(1904) + dir, 4);
    return false;
  }
  // Only files named by a number are messages; others are left as they are.
  std::vector<int32_t> numbers;
  for (const platform::DirEntry& e : found) {
    int32_t n = 0;
    if (!e.is_dir() && Str2Long(e.name.substr(0, e.name.size() - 4), n) && n > 0)
      numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  TFolderPlan plan;
  for (int32_t n : numbers) {
    if (n < First) {
      plan.Erase.push_back(n);
      continue;
    }
    plan.Renames.emplace_back(n, static_cast<int32_t>(plan.Renames.size()) + 1);
    Map.AddRenumber(n, plan.Renames.back().second);
  }
  Counts.Before = static_cast<int32_t>(numbers.size());
  Counts.Kept = static_cast<int32_t>(plan.Renames.size());
  const std::string lastread = DiskFileName(dir + "lastread");
  if (FileExists(lastread) && !RewriteWordLastRead(lastread, dir + kNewLastRead, Map)) {
    MsgOut(-1, "cannot rewrite " + lastread, 4);
    return false;
  }
  TJournal journal(dir + kFolderPlan, kPlanKind, kPlanVersion);
  if (journal.WritePlan(EncodePlan(plan)) != 0) {
    EraseIfThere(dir + kNewLastRead);
    MsgOut(-1, LangText(1924) + dir, 4);
    return false;
  }
  Counts.Replaced = true;
  return CarryOutPlan(dir, plan);
}

// ---- the Hudson base ----

namespace {

constexpr const char* kHudsonFiles[] = {"msgtxt.bbs", "msghdr.bbs", "msgidx.bbs", "msginfo.bbs",
                                        "msgtoidx.bbs"};

// The backup name of a Hudson file as it is spelled on disk: "bak" in the
// case of its "bbs".
std::string BackupName(const std::string& DiskName) {
  std::string ext = DiskName.substr(DiskName.size() - 3);
  return DiskName.substr(0, DiskName.size() - 3) + (ext == "BBS" ? "BAK" : "bak");
}

class THudsonCopy {
 public:
  THudsonCopy(const std::string& Dir, TRenumberMap& Map, TPackCounts& Counts)
      : dir_(AddBackslash(Dir)), temp_(dir_ + kTempName + "/"), map_(Map), counts_(Counts) {}
  ~THudsonCopy() {
    CloseMsgBase(target_);
    CloseMsgBase(source_);
  }

  // 1 packed, 0 nothing to do, -1 failed.
  int Run(const THudsonDropProc& Decide);

 private:
  bool Fail(const std::string& Why) {
    MsgOut(-1, LangText(1924) + dir_ + " (" + Why + ")", 4);
    CloseMsgBase(target_);
    RemoveTemp();
    return false;
  }
  void RemoveTemp() {
    for (const char* name : kHudsonFiles) EraseIfThere(temp_ + name);
    EraseIfThere(temp_ + "lastread.bbs");
    if (DirExists(temp_)) DosEnv()->RemoveDir(temp_);
  }
  bool Copy(const std::vector<bool>& Drop);
  bool Replace();

  std::string dir_, temp_;
  TRenumberMap& map_;
  TPackCounts& counts_;
  TBaseGuard guard_;
  TAbsMsgBase* source_ = nullptr;
  TAbsMsgBase* target_ = nullptr;
};

int THudsonCopy::Run(const THudsonDropProc& Decide) {
  map_.Clear();
  counts_ = {};
  if (!guard_.Take(DiskFileName(dir_ + "msginfo.bbs"), 406)) {
    MsgOut(-1, LangText(1919), 255);
    return -1;
  }
  source_ = OpenMsgBase('H', dir_, 0);
  if (source_ == nullptr) {
    MsgOut(-1, LangText(1919), 255);
    return -1;
  }
  std::vector<bool> drop(65536, false);
  if (!Decide(*source_, drop)) return -1;
  if (std::find(drop.begin(), drop.end(), true) == drop.end()) {
    MsgOut(3, LangText(1923), 4);
    return 0;
  }
  RemoveTemp();
  target_ = NewMsgBase('H', temp_);
  if (target_ == nullptr || target_->CreateArea(0, 0) != 0) {
    MsgOut(-1, LangText(1921), 4);
    RemoveTemp();
    return -1;
  }
  MsgOut(3, LangText(1922), 4);
  return Copy(drop) && Replace() ? 1 : -1;
}

bool THudsonCopy::Copy(const std::vector<bool>& Drop) {
  TMemMsg msg;
  if (msg.Status != 0) return Fail("no memory");
  source_->SetBoard(0);
  const int32_t live = source_->GetMsgCount();
  int32_t seen = 0;
  for (source_->SeekMsg(1); source_->SeekFound(); source_->SeekNext()) {
    ++seen;
    const int32_t num = source_->GetMsgNum();
    if (num > 0 && num < static_cast<int32_t>(Drop.size()) && Drop[static_cast<size_t>(num)])
      continue;
    if (source_->ReadMsg(&msg) != 0) return Fail("read error in message " + std::to_string(num));
    // Reading a message makes its board the one the walk follows.
    target_->SetBoard(source_->GetBoard());
    source_->SetBoard(0);
    if (msg.TestFlag(maDeleted)) continue;
    msg.ReplyTo = 0;
    msg.NextReply = 0;
    if (target_->WriteMsg(&msg) != 0) return Fail("write error");
    map_.AddRenumber(num, ++counts_.Kept);
  }
  counts_.Before = seen;
  if (seen != live || source_->Status != 0)
    return Fail("walk ended at " + std::to_string(seen) + " of " + std::to_string(live) +
                " messages in");
  if (!CloseMsgBase(target_)) return Fail("cannot close the new files");
  return true;
}

bool THudsonCopy::Replace() {
  std::vector<TFileMove> moves;
  for (const char* name : kHudsonFiles) {
    const std::string target = DiskFileName(dir_ + name);
    std::string data;
    // The previous generation stays beside the new one.
    if (!ReadWhole(target, data) || !WriteWhole(BackupName(target), data))
      return Fail("cannot keep a copy of " + target);
    moves.push_back({DiskFileName(temp_ + name), target});
  }
  const std::string lastread = DiskFileName(dir_ + "lastread.bbs");
  if (FileExists(lastread)) {
    if (!RewriteWordLastRead(lastread, temp_ + "lastread.bbs", map_))
      return Fail("cannot rewrite the last-read file");
    moves.push_back({temp_ + "lastread.bbs", lastread});
  }
  MsgOut(3, "  replace HMB-Files", 2);
  if (!ReplaceFileSet(ReplaceJournalOf('H', dir_), moves)) {
    if (FileExists(ReplaceJournalOf('H', dir_)))
      guard_.RetireOldFiles();
    else
      RemoveTemp();
    MsgOut(-1, "cannot replace the files of " + dir_, 4);
    return false;
  }
  guard_.RetireOldFiles();
  DosEnv()->RemoveDir(temp_);
  counts_.Replaced = true;
  return true;
}

}  // namespace

bool PackHudsonBase(const std::string& Dir, const THudsonDropProc& Decide, TRenumberMap& Map,
                    TPackCounts& Counts) {
  THudsonCopy copy(Dir, Map, Counts);
  return copy.Run(Decide) >= 0;
}
