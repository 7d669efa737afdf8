// SCAN over the areas' message bases: the per-message export steps, the walk
// over one area, the walk over the Hudson boards, and netmail written in a
// local netmail area copied into the netmail folder.
#include "toss/scan.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "msgbase/open_base.h"
#include "platform/env.h"
#include "toss/actions.h"
#include "toss/scan_journal.h"
#include "toss/scan_marks.h"
#include "utils/strings.h"

namespace {

constexpr char kMsgIdKludge[] = "\x01MSGID:";
constexpr char kTidKludge[] = "\x01TID:";

// Kinds of base that SCAN walks, by switch.
constexpr uint16_t kScanHudson = 0x1;
constexpr uint16_t kScanJam = 0x2;
constexpr uint16_t kScanSquish = 0x4;
constexpr uint16_t kScanEzycom = 0x8;
constexpr uint16_t kScanMsg = 0x10;
constexpr uint16_t kScanAll = 0xFFFF;

char BaseLetter(const TAreaRec& Area) {
  return StUpcase(std::string(1, Area.BaseTyp))[0];
}

// Messages whose copies are written before their marks are: at most this
// many wait in memory for the group's sync point.
constexpr size_t kBatchMessages = 64;

// The exports of a scan, in groups (see scan_journal.h): the copies of a
// group's messages are written one after another, and the marks wait until
// the journal's records and then the copies are on disk.
class TScanBatch {
 public:
  explicit TScanBatch(TTossBase& Toss)
      : toss_(Toss), journal_(AddBackslash(Toss.WorkPath) + ScanJournalName) {}
  TScanBatch(const TScanBatch&) = delete;
  TScanBatch& operator=(const TScanBatch&) = delete;

  TScanJournal& Journal() { return journal_; }
  // A group that could not be finished stays for the next run: nothing else
  // is exported before it is settled.
  bool Stuck() const { return stuck_; }

  // Message N of Base, read into Msg, has its copies written: its mark waits
  // for the sync point. False when no copy of it can be kept (no memory).
  bool Add(TAreaRec& Area, TAbsMsgBase& Base, int32_t N, const TMemMsg& Msg,
           const TScanExport& Record);
  // The sync point: records, copies, the count of copied messages, the
  // marks, the group closed. Failed: the export of a message of Area that
  // did not reach every copy, the last one begun (its copies are cut). False
  // when the group could not be finished, or a mark could not be written.
  bool Finish(const TScanExport* Failed = nullptr, const TAreaRec* Area = nullptr);
  bool Full() const { return waiting_.size() >= kBatchMessages; }
  void Close() { journal_.Close(); }

 private:
  struct TWaiting {
    TAreaRec* Area;
    TAbsMsgBase* Base;
    int32_t Number;
    std::unique_ptr<TMemMsg> Msg;
    TScanExport Record;
  };
  bool CopiesOnDisk();
  // Marks the waiting messages in order; the index of the first that could
  // not be marked, or their count.
  size_t MarkWaiting();
  bool Cut(const TScanExport& Record, const TAreaRec& Area);
  // Cuts the copies of the waiting messages from the one at From on.
  bool CutWaiting(size_t From);

  TTossBase& toss_;
  TScanJournal journal_;
  std::vector<TWaiting> waiting_;
  bool stuck_ = false;
};

// The scan under way; exports made outside a scan keep no journal and mark
// each message at once.
TScanBatch* ActiveBatch = nullptr;

class TBatchScope {
 public:
  // Every walk finishes its group while its base is open; a group left open
  // keeps the journal for the next run.
  explicit TBatchScope(TTossBase& Toss) : batch_(Toss) { ActiveBatch = &batch_; }
  ~TBatchScope() {
    ActiveBatch = nullptr;
    batch_.Close();
  }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  TScanBatch batch_;
};

// Records where the copies of message N of Area go before any is written:
// the packet of each linked node (made now when needed) with its size, or
// the netmail folder's highest number.
bool BeginExport(TTossBase& Toss, TAreaRec& Area, int32_t N, TScanExport& Export) {
  if (ActiveBatch->Stuck()) return false;
  Export = TScanExport{Area.GetTag(), N, 0, {}};
  if (Area.Typ == 'N') {
    Export.NetHigh = Toss.NetmailBase ? Toss.NetmailBase->GetHighMsgNum() : 0;
  } else {
    for (int32_t i = 0; i < Area.Links->Count(); ++i) {
      TLinkRec* link = Area.Links->LinkAt(i);
      if (!link->Packet && !link->StartPacket(Toss)) return false;
      platform::DirEntry e;
      if (DosEnv()->Stat(link->PktName, &e) != 0) return false;
      Export.Packets.push_back({link->PktName, e.size});
    }
  }
  return ActiveBatch->Journal().Begin(Export);
}

// Marks message N of Base exported; false (reported to the sysop) when the
// mark could not be written.
bool MarkSent(TTossBase& Toss, TAreaRec& Area, TAbsMsgBase& Base, TMemMsg& Msg, int32_t N) {
  Msg.SetFlag(maScanned, true);
  Msg.SetFlag(maSent, true);
  Base.ClearStatus();
  Base.WriteHeader(N, Msg);
  if (Base.Status == 0) return true;
  std::string text = LangText(1200) + Area.GetTag() + " #" + std::to_string(N);
  MsgOut(-1, text, 255);
  Toss.SysopInfo(text);
  return false;
}

bool TScanBatch::Add(TAreaRec& Area, TAbsMsgBase& Base, int32_t N, const TMemMsg& Msg,
                     const TScanExport& Record) {
  std::unique_ptr<TMemMsg> copy = CopyTossMsg(&Msg);
  if (!copy) return false;
  waiting_.push_back({&Area, &Base, N, std::move(copy), Record});
  return true;
}

bool TScanBatch::CopiesOnDisk() {
  // The records first: a copy on disk that no record told of could not be
  // taken back.
  return journal_.Sync() && SyncScanWrites() && journal_.Copied(waiting_.size());
}

size_t TScanBatch::MarkWaiting() {
  for (size_t i = 0; i < waiting_.size(); ++i) {
    TWaiting& w = waiting_[i];
    if (!MarkSent(toss_, *w.Area, *w.Base, *w.Msg, w.Number)) return i;
  }
  return waiting_.size();
}

// Cuts the copies of Record (and what follows them) out of the link packets
// again; a netmail copy stays, and its message goes again with the next scan.
bool TScanBatch::Cut(const TScanExport& Record, const TAreaRec& Area) {
  if (Area.Typ == 'N') return true;
  toss_.CloseLinkFiles(0, nullptr);
  return CutScanCopies(Record);
}

bool TScanBatch::CutWaiting(size_t From) {
  bool ok = true;
  // A packet that reached its size limit left the later copies in another.
  for (size_t i = From; i < waiting_.size(); ++i)
    ok = Cut(waiting_[i].Record, *waiting_[i].Area) && ok;
  return ok;
}

bool TScanBatch::Finish(const TScanExport* Failed, const TAreaRec* Area) {
  if (waiting_.empty() && !Failed) return true;
  toss_.CloseLinkFiles(0, nullptr);
  size_t marked = 0;
  bool whole = true;
  if (!waiting_.empty()) {
    // Should this fail, the journal is left as it is: the next run settles
    // the group from what reached the disk.
    whole = CopiesOnDisk();
    marked = whole ? MarkWaiting() : 0;
    // A message that could not be marked would go out again: its copies and
    // those after it are taken back, once the journal counts only the
    // messages before it as copied.
    if (whole && marked < waiting_.size()) whole = journal_.Copied(marked) && CutWaiting(marked);
  }
  if (whole && Failed) whole = Cut(*Failed, *Area);
  whole = whole && SyncScanWrites() && journal_.Done();
  stuck_ = !whole;
  const bool all = whole && marked == waiting_.size();
  waiting_.clear();
  return all;
}

// An area base opened for a walk, counted in the open-file budget while open.
class TScanBase {
 public:
  TScanBase(TTossBase& Toss, TAreaRec* Area) : base_(Toss.OpenAreaBase(Area)) {
    if (base_) OpenFileCount = static_cast<uint16_t>(OpenFileCount + BaseFileCost);
  }
  ~TScanBase() {
    if (!base_) return;
    CloseMsgBase(base_);
    OpenFileCount = static_cast<uint16_t>(OpenFileCount - BaseFileCost);
  }
  TScanBase(const TScanBase&) = delete;
  TScanBase& operator=(const TScanBase&) = delete;
  TAbsMsgBase* get() const { return base_; }

 private:
  TAbsMsgBase* base_;
};

// A netmail area whose base is the netmail folder itself: its copies would
// land where they came from and be exported again on every scan.
bool IsNetmailFolder(TTossBase& Toss, TAreaRec& Area) {
  return Area.Typ == 'N' && AddBackslash(Area.GetBasePath()) == AddBackslash(Toss.NetmailPath);
}

bool HasMsgId(TMemMsg& Msg) {
  std::string id;
  Msg.GetKludge(kMsgIdKludge, id);
  return !Trim(id).empty();
}

// Origin and MSGID of a message written here.
void SetIdentity(TTossBase& Toss, TAreaRec& Area, TMemMsg& Msg, TScanWalk Walk) {
  const TNetAddr own = Toss.AreaAka(Area);
  if (Area.HasFlag(afCorrectAka)) {
    if (!SameAddr(Msg.OrigAddr, own)) {
      Msg.SetOrig(own);
      Msg.AddMsgId();
      if (DebugMode) MsgOut(0, LangText(1674), 1);
    } else if (!Msg.FindText(kMsgIdKludge)) {
      Msg.AddMsgId();
      if (DebugMode) MsgOut(0, LangText(Walk == TScanWalk::HudsonBoards ? 1665 : 1666), 1);
    }
    return;
  }
  if (Msg.OrigAddr.Zone == 0) Msg.SetOrig(own);
  if (!Msg.FindText(kMsgIdKludge)) Msg.AddMsgId();
}

// Echomail to the area's linked nodes; false when a link's packet could not
// take it (the run is then aborted).
bool SendEchomail(TTossBase& Toss, TAreaRec& Area, TMemMsg& Msg, TScanWalk Walk) {
  Msg.SetArea(Area.GetTag());
  if (Walk == TScanWalk::Base && Area.Typ == 'E')
    Msg.AddTearOrigin(Area.GetOrigin(), Toss.AreaAka(Area));
  if (Walk == TScanWalk::HudsonList) {
    ++Toss.Imported;
    MsgOut(0, LangFormat(1667, {Area.GetTag(), Msg.From}), 2);
  }
  Toss.ForwardEchomail(&Area, &Msg, nullptr);
  if (Walk != TScanWalk::HudsonList) MsgOut(0, LangFormat(1668, {Msg.From}), 2);
  return !Toss.AbortFlag;
}

}  // namespace

std::string ScanTid() {
  return CutText(CutText(ProgName + " ", 21) + ProgVersion, 30);
}

bool IsExported(const TMemMsg& Msg) {
  return Msg.IsDeletedOrScanned() || Msg.TestFlag(maSent);
}

bool IsScanArea(TAreaRec& Area) {
  return (Area.Links->Count() > 0 || Area.Typ == 'N') && BaseLetter(Area) != 'P';
}

TScanResult ExportScannedMsg(TTossBase& Toss, TAreaRec& Area, TAbsMsgBase& Base, TMemMsg& Msg,
                             int32_t N, TScanWalk Walk) {
  MsgOut(Walk == TScanWalk::HudsonList ? 0 : 20, LangText(272) + Pad(Area.GetTag(), 40), 4);
  SetIdentity(Toss, Area, Msg, Walk);
  Msg.SetKludge(kTidKludge, ScanTid());

  if (Area.Typ == 'B' || Area.Typ == 'D' || Area.Typ == 'L') return TScanResult::Skipped;
  TScanExport record;
  if (ActiveBatch && !BeginExport(Toss, Area, N, record)) return TScanResult::Failed;
  bool sent;
  if (Area.Typ == 'N') {
    sent = Toss.ExportNetmail(&Area, &Msg);
    if (Walk == TScanWalk::HudsonList) ++Toss.NetmailCount;
  } else {
    sent = SendEchomail(Toss, Area, Msg, Walk);
  }
  if (!ActiveBatch)
    return sent && MarkSent(Toss, Area, Base, Msg, N) ? TScanResult::Exported : TScanResult::Failed;
  // The group ends with an export that failed: its copies are taken back.
  if (!sent) {
    ActiveBatch->Finish(&record, &Area);
    return TScanResult::Failed;
  }
  if (!ActiveBatch->Add(Area, Base, N, Msg, record)) {
    ActiveBatch->Finish(&record, &Area);
    return TScanResult::Failed;
  }
  if (ActiveBatch->Full() && !ActiveBatch->Finish()) return TScanResult::Failed;
  return TScanResult::Exported;
}

bool FinishScanGroup() {
  return !ActiveBatch || ActiveBatch->Finish();
}

bool ScanArea(TTossBase& Toss, TAreaRec* Area, int32_t From, int32_t To, bool* Clean) {
  if (Clean) *Clean = false;
  if (!Area) return false;
  if (!IsScanArea(*Area)) {
    Toss.CloseLinkFiles(0, nullptr);
    return true;
  }
  if (IsNetmailFolder(Toss, *Area)) {
    MsgOut(-1, LangText(1201) + Area->GetTag(), 4);
    return true;
  }
  bool done = true;
  {
    TScanBase base(Toss, Area);
    std::unique_ptr<TMemMsg> msg = base.get() ? NewTossMsg(0) : nullptr;
    if (!msg) {
      ++Toss.ScanFailures;
      return false;
    }
    MsgOut(20, "scanning..." + Pad(Area->GetTag(), 40), 2);
    TAbsMsgBase& b = *base.get();
    int32_t counter = From;
    bool offered = false;  // a message not exported before, or one not read
    for (b.SeekMsg(From); b.SeekFound() && counter <= To && !Toss.AbortFlag;
         b.SeekNext(), ++counter) {
      // The header tells a message sent before: its text is not read.
      b.ReadMsgHeader(*msg);
      if (b.Status == 0 && IsExported(*msg)) continue;
      offered = true;
      if (b.Status != 0) continue;
      if (b.ReadMsg(msg.get()) != 0) continue;
      int32_t n = b.GetMsgNum();
      if (IsExported(*msg)) continue;
      if (ExportScannedMsg(Toss, *Area, b, *msg, n, TScanWalk::Base) == TScanResult::Failed)
        done = false;
    }
    // The marks are written while the base is open.
    done = FinishScanGroup() && done && !Toss.AbortFlag;
    if (Clean) *Clean = done && !offered && b.Status == 0 && counter <= To;
  }
  Toss.CloseLinkFiles(0, nullptr);
  if (!done) ++Toss.ScanFailures;
  return done;
}

// ---- netmail of a local netmail area ----

bool TTossBase::ExportNetmail(TAreaRec* Area, TMemMsg* Msg) {
  if (!NetmailBase || !Area || !Msg) return false;
  std::unique_ptr<TMemMsg> copy = CopyTossMsg(Msg);
  if (!copy) return false;
  copy->Kind = mkNet;

  const TNetAddr main = AreaAka(*Area);
  TNetAddr orig = copy->OrigAddr;
  bool changed = false;
  if (orig.Zone == 0) {
    orig = main;
    changed = true;
  } else if (orig.Zone == main.Zone && !SameAddr(orig, main)) {
    orig = main;
    changed = true;
  } else if (!PickOwnAka(copy->DestAddr, orig)) {
    orig = main;
    changed = true;
  }

  MsgOut(0, LangFormat(1669, {copy->From}), 2);
  copy->SetOrig(orig);
  if (changed || !HasMsgId(*copy)) copy->AddMsgId();
  copy->AddIntl();
  copy->SetKludge(kTidKludge, ScanTid());
  copy->SetFlag(maLocal | maPrivate, true);
  copy->SetFlag(maReceived | maSent, false);
  copy->SetFlag(maKillSent, HasOption(optKillSentNM));
  if (NetmailBase->WriteMsg(copy.get()) != 0) {
    NetmailNotWritten();
    return false;
  }
  MsgOut(0, LangFormat(1669, {copy->From}), 2);
  return true;
}

// ---- the action ----

namespace {

// The kinds of base the switches choose; all without one.
uint16_t ScanKinds() {
  std::string value;
  uint16_t kinds = 0;
  if (ParamSwitch("SQUISCH", value) || ParamSwitch("SQUISH", value)) kinds = kScanSquish;
  if (ParamSwitch("HMB", value)) kinds |= kScanHudson;
  if (ParamSwitch("JAM", value)) kinds |= kScanJam;
  if (ParamSwitch("EZY", value)) kinds |= kScanEzycom;
  if (ParamSwitch("MSG", value)) kinds |= kScanMsg;
  return kinds == 0 ? kScanAll : kinds;
}

uint16_t KindOf(char Letter) {
  switch (Letter) {
    case 'J':
      return kScanJam;
    case 'S':
      return kScanSquish;
    case 'N':
      return kScanMsg;
    case 'E':
      return kScanEzycom;
    default:
      return 0;
  }
}

// JAM and Squish bases that were never written have nothing to export. Once
// one is found missing, the names of its folder are read, so that the other
// bases there need not be looked for file by file; a node whose bases all
// exist never reads a folder here.
class TMissingBases {
 public:
  // True when Area's base has no file in a folder read during this scan.
  bool Known(TAreaRec& Area) const {
    auto folder = folders_.find(FolderOf(Area));
    if (!IsFileSet(Area) || folder == folders_.end()) return false;
    const std::string stem = StemOf(Area);
    auto next = folder->second.lower_bound(stem);
    return next == folder->second.end() || next->compare(0, stem.size(), stem) != 0;
  }
  // After a scan of Area that failed: reads its folder, once.
  void Learn(TAreaRec& Area) {
    if (!IsFileSet(Area) || folders_.contains(FolderOf(Area))) return;
    std::vector<platform::DirEntry> found;
    DosEnv()->FindFiles(PathJoin(FolderOf(Area), "*"), &found);
    std::set<std::string>& names = folders_[FolderOf(Area)];
    for (const platform::DirEntry& e : found) names.insert(StLocase(e.name));
  }

 private:
  // Bases made of files named by the base's path and an extension.
  static bool IsFileSet(TAreaRec& Area) {
    const char letter = BaseLetter(Area);
    return letter == 'J' || letter == 'S';
  }
  static std::string FolderOf(TAreaRec& Area) { return JustPathname(Area.GetBasePath()); }
  static std::string StemOf(TAreaRec& Area) {
    return StLocase(JustFilename(Area.GetBasePath())) + ".";
  }

  std::map<std::string, std::set<std::string>> folders_;
};

// Every board of the Hudson base whose area is scanned, through one open base.
void ScanHudsonBoards(TTossBase& Toss, TMemMsg& Msg) {
  TAbsMsgBase* base = OpenMsgBase('H', Toss.HmbPath, 0);
  if (!base) return;
  OpenFileCount = static_cast<uint16_t>(OpenFileCount + 4);
  for (int32_t i = 0; i < Toss.AreaList->Count() && !Toss.AbortFlag; ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    // Board 0 would select every board of the base.
    if (!IsScanArea(*area) || BaseLetter(*area) != 'H' || area->Nr == 0) continue;
    base->SetBoard(area->Nr);
    MsgOut(0, "scanning..." + area->GetTag(), 2);
    for (base->SeekMsg(1); base->SeekFound() && !Toss.AbortFlag; base->SeekNext()) {
      if (base->ReadMsg(&Msg) != 0 || IsExported(Msg)) continue;
      ExportScannedMsg(Toss, *area, *base, Msg, base->GetMsgNum(), TScanWalk::HudsonBoards);
    }
    FinishScanGroup();
    Toss.CloseLinkFiles(0, nullptr);
  }
  CloseMsgBase(base);
  OpenFileCount = static_cast<uint16_t>(OpenFileCount - 4);
}

}  // namespace

void TTossActions::DoScan() {
  WriteLog(lcBefehl, nullptr, "SCAN", nullptr);
  MsgOut(1, LangText(271), 4);
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg || !AreaList) return;
  // An export a killed run left under way is settled before anything else.
  if (!FinishScanExport(*this)) {
    ++ScanFailures;
    return;
  }
  TBatchScope batch(*this);
  const uint16_t kinds = ScanKinds();
  std::string value;
  if (HasOption(optUseEchoMailBBS) && !ParamSwitch("ALL", value)) {
    ScanByLists();
    CloseLinkFiles(0, nullptr);
    return;
  }
  if (kinds & kScanHudson) ScanHudsonBoards(*this, *msg);
  if (kinds <= kScanHudson) return;
  TMissingBases missing;
  TScanMarks marks(AddBackslash(WorkPath) + ScanMarksName);
  for (int32_t i = 0; i < AreaList->Count() && !AbortFlag; ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    char letter = BaseLetter(*area);
    if (!IsScanArea(*area) || letter == 'H' || (area->Typ != 'E' && area->Typ != 'N') ||
        (KindOf(letter) & kinds) == 0 || missing.Known(*area))
      continue;
    // Looked at before the walk: what changes during it is seen next time.
    TScanMarks::TLook look;
    const bool looked = !IsNetmailFolder(*this, *area) && marks.Look(*area, look);
    if (looked && marks.Unchanged(*area, look)) {
      MsgOut(20, "scanning..." + Pad(area->GetTag(), 40), 2);
      continue;
    }
    bool clean = false;
    if (!ScanArea(*this, area, 1, 65535, &clean)) missing.Learn(*area);
    if (looked && clean)
      marks.Remember(*area, look);
    else
      marks.Forget(*area);
  }
  marks.Save();
}
