// The tosser object: construction, the open-file budget of the area bases,
// the local toss file, the bad and dupe area lookups, progress to the window
// and the alias and robot name tests.
#include "toss/tosser.h"

#include <algorithm>
#include <vector>

#include "config/language.h"
#include "dupedb/dupe_database.h"
#include "msgbase/open_base.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"
#include "utils/dates.h"
#include "utils/strings.h"

TProgressProc ProgressSink;
std::atomic<bool> StopRequested{false};

const char BadRetossPwd[] = "PLXBAD";

int32_t SecondsSince(int32_t From, int32_t To) {
  int32_t d = To - From;
  return d < 0 ? d + 86400 : d;
}

TTossBase::TTossBase(uint16_t Mode, int32_t BusyWaitMs) : TCfgBase(Mode, BusyWaitMs) {
  StartTime = SecOfDay();
  // Without a budget every message would close the bases and packets the
  // one before it opened.
  if (MaxFilesOpen <= 12) MaxFilesOpen = DefaultFileBudget;
  if (Status != csOk) return;
  TNetAddr main{};
  if (!(Mode & cmConfigProgram) && !GetAka(1, main)) {
    // Without it every packet would look addressed to somebody else.
    Status = csNoOwnAddr;
    MsgOut(-1, LangText(1305), 255);
    ErrorLevel |= elTossFault;
    return;
  }
  if (NetmailPath.empty()) {
    Status = csNoNetmail;
    MsgOut(-1, LangText(11), 255);
    return;
  }
  if (!NetmailBase) {
    NetmailBase = OpenMsgBase(NetmailBaseTyp, NetmailPath, 0);
    if (!NetmailBase) {
      Status = csNoNetmail;
      MsgOut(-1, LangText(11), 255);
      return;
    }
    NetmailBase->SetDefaultZone(DefaultZone);
  }
  // The error file of another program waits for the sysop; its name is
  // found in any case.
  if (FileExists(PathJoin(BasePath, "pellix.err")))
    SysopInfo("@" + DiskFileName(PathJoin(BasePath, "pellix.err")));
}

TTossBase::~TTossBase() {
  SysopInfo("");
  if (LocalToss) WriteLocalToss(nullptr);
  FreeCollection(RouteList);
  crcdone();
}

// ---- area bases within the open-file budget ----

TAbsMsgBase* TTossBase::OpenAreaBase(TAreaRec* Area) {
  if (!Area) return nullptr;
  char type = StUpcase(std::string(1, Area->BaseTyp))[0];
  std::string path = Area->GetBasePath();
  if (type < 'A' || path.empty() || (Area->Nr == 0 && (type == 'H' || type == 'E'))) return nullptr;
  if (MaxFilesOpen < OpenFileCount + BaseFileCost) CloseLinkFiles(5, nullptr);
  if (MaxFilesOpen < OpenFileCount + BaseFileCost) CloseAreasForRoom(5, Area);
  TAbsMsgBase* base = OpenMsgBase(Area->BaseTyp, path, Area->Nr);
  if (!base) return nullptr;
  if (Area->MainAka.Zone != 0)
    base->SetDefaultZone(Area->MainAka.Zone);
  else if (Area->Uplink.Zone != 0)
    base->SetDefaultZone(Area->Uplink.Zone);
  return base;
}

// ---- the local toss file ----

namespace {

std::string LocalTossName(const std::string& WorkPath, int N) {
  return PathJoin(WorkPath, LocalTossPrefix) + StLocase(HexW(static_cast<uint16_t>(N)).substr(1));
}

// The number of the newest local toss file of WorkPath, or -1.
int NewestLocalToss(const std::string& WorkPath) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(PathJoin(WorkPath, LocalTossPrefix) + "*", &found);
  int newest = -1;
  for (const platform::DirEntry& e : found) {
    std::string ext = JustExtension(e.name);
    int32_t n = 0;
    if (e.is_dir() || ext.size() != 3 || !HexStr2Long(ext, n)) continue;
    newest = std::max(newest, static_cast<int>(n));
  }
  return newest;
}

}  // namespace

void TTossBase::NextLocalTossName(std::string& FileName) {
  FileName.clear();
  TPktMsgBase pkt;
  TNetAddr aka{};
  GetAka(1, aka);
  pkt.SetPktHeader(pkType2Plus, aka, aka, "", false);
  // After the newest one, so that the names keep the order in which the
  // messages were put aside (an older file may be gone meanwhile); from the
  // start again only when the last name is taken. Names taken by another run
  // in the meantime are skipped; a failure other than a taken name ends the
  // search.
  const int first = NewestLocalToss(WorkPath) + 1;
  for (int i = 0; i < LocalTossNames; ++i) {
    std::string name = LocalTossName(WorkPath, (first + i) % LocalTossNames);
    if (FileExists(name)) continue;
    pkt.SetPath(name);
    if (pkt.CreateArea(0, 0) == 0) {
      pkt.CloseBase();
      FileName = name;
      return;
    }
    if (!FileExists(name)) {
      MsgOut(-1, LangFormat(3101, {name}), 255);
      return;
    }
  }
  MsgOut(-1, LangFormat(1589, {PathJoin(WorkPath, LocalTossPrefix) + "*"}), 255);
}

bool TTossBase::WriteLocalToss(TMemMsg* Msg) {
  if (!Msg) {
    if (LocalToss) {
      delete LocalToss;
      LocalToss = nullptr;
      LocalTossFiles.Release();
    }
    return true;
  }
  // The message a killed run was storing may be in one already.
  if (Journal && Journal->InFlight() && Journal->Parked(*Msg)) return true;
  if (!LocalToss) {
    if (MaxFilesOpen < OpenFileCount + 2) CloseLinkFiles(2, nullptr);
    if (MaxFilesOpen < OpenFileCount + 2) CloseAreasForRoom(2, nullptr);
    std::string name;
    NextLocalTossName(name);
    auto* pkt = new TPktMsgBase;
    pkt->SetPath(name);
    if (name.empty() || pkt->OpenBase() != 0 || (Journal && !Journal->LocalTossFile(name))) {
      delete pkt;
      MsgOut(-1, LangFormat(1588, {name}), 255);
      // Nothing can be put aside: the run stops rather than lose mail.
      AbortFlag = 1;
      return false;
    }
    LocalToss = pkt;
    LocalTossFiles.Hold(1);
  }
  if (LocalToss->WriteMsg(Msg) != 0) {
    MsgOut(-1, LangFormat(1590, {LocalToss->Path}), 255);
    AbortFlag = 1;
    return false;
  }
  return true;
}

namespace {

// A local toss file that must not be taken up as it is again: renamed out
// of the names that are listed, so that nothing in it is stored twice.
// False when it could not be renamed.
bool SetAsideLocalToss(TPktMsgBase& Pkt, std::string_view Why) {
  std::string from = Pkt.Path;
  Pkt.CloseBase();
  std::string to = JustPathname(from) + "/localpkt-" + JustExtension(from) + "." + std::string(Why);
  std::string text = LangFormat(1600, {from});
  bool moved = RenameNew(from, to);
  if (moved) text += " -> " + to;
  MsgOut(-1, text, 255);
  return moved;
}

}  // namespace

bool TTossBase::BeginJournaled(TPktMsgBase& Pkt, int32_t Level, bool& Known, TPacketId& Id) {
  Known = Journal && PacketIdOf(Pkt.Path, Id);
  if (!Known) return true;
  uint64_t resume = Journal->ResumeOffset(Id);
  if (resume != 0 && Pkt.ResumeAt(resume))
    MsgOut(0, LangText(1300) + " " + Pkt.Path, 2);
  else
    resume = 0;
  if (Journal->BeginPacket(Id, Level, resume != 0)) return true;
  // Without its journal a kill could store it twice: left for a later run.
  AbortFlag = 1;
  Pkt.CloseBase();
  return false;
}

void TTossBase::TossLocalFiles() {
  TStringCollection* list = ListLocalPackets(WorkPath);
  for (int32_t i = 0; list && i < list->Count() && !AbortFlag; ++i) {
    Progress(41, i);
    TossLocalFile(*list->StrAt(i));
  }
  FreeCollection(list);
  WriteLocalToss(nullptr);
}

// One parked message into its base; false when it is stored nowhere.
bool TTossBase::StoreParked(TMemMsg& Msg) {
  if (Msg.Kind == mkNet && NetmailBase) {
    if (Journal && Journal->StoredIn(*NetmailBase, Msg)) return true;
    if (NetmailBase->WriteMsg(&Msg) == 0) return true;
    MsgOut(-1, LangText(118), 255);
    AbortFlag = 1;
    return false;
  }
  std::string tag;
  Msg.GetArea(tag);
  TAreaRec* area = FindAreaByTag(tag);
  if (!area) return HandleBadMsg(&Msg);
  ++Imported;
  return StoreEchomail(area, &Msg);
}

void TTossBase::TossLocalFile(const std::string& Name) {
  if (Name.empty() || !FileExists(Name)) return;
  if (DebugMode) MsgOut(0, "opening " + Name, 1);
  TPktMsgBase pkt;
  pkt.SetPath(Name);
  if (pkt.OpenBase() != 0) {
    MsgOut(-1, LangText(1209) + Name, 255);
    return;
  }
  if (TossedBefore(Name)) {
    if (pkt.DeleteBase() != 0) MsgOut(-1, LangText(1301) + " " + Name, 255);
    return;
  }
  TOpenFiles pktFiles;
  pktFiles.Hold(1);
  int32_t v = 0;
  Progress(5, v);
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) {
    pkt.CloseBase();
    AbortFlag = 1;
    return;
  }
  bool known = false;
  TPacketId id;
  if (!BeginJournaled(pkt, tlLocalToss, known, id)) return;
  TakingUpParked = true;
  int32_t unstored = 0;
  bool stopped = false;
  uint64_t wholeEnd = pkt.ReadOffset();
  // A message cut short is not stored: the run that was writing it was
  // killed, and the next one put it aside again whole.
  while (pkt.GetNextMsg(msg.get()) == 0 && pkt.Status == 0) {
    if (!StoreParked(*msg)) {
      if (AbortFlag) {
        // A base that cannot be written now: this message and the rest wait.
        if (Journal) Journal->MessageDropped();
        MsgOut(-1, LangFormat(3102, {Name}), 255);
        stopped = true;
        break;
      }
      ++unstored;
    }
    if (known) Journal->MessageDone(pkt.ReadOffset());
    wholeEnd = pkt.ReadOffset();
  }
  TakingUpParked = false;
  // A file whose writer was killed between two messages lacks only its end
  // marker: nothing of it is damaged.
  if (pkt.Status == mbReadError && wholeEnd == static_cast<uint64_t>(pkt.GetPktSize()))
    pkt.ClearStatus();
  msg.reset();
  if (!EndAreaBatches()) stopped = true;
  // Everything the file gave is on disk before it goes.
  if (!stopped && known && !Journal->MakeDurable()) stopped = true;
  if (stopped) {
    pkt.CloseBase();
    ErrorLevel |= elTossFault;
    return;
  }
  bool gone;
  if (pkt.Status != 0)
    gone = SetAsideLocalToss(pkt, "bad");
  else if (unstored > 0)
    gone = SetAsideLocalToss(pkt, "nst");
  else
    gone = pkt.DeleteBase() == 0;
  if (!gone) {
    MsgOut(-1, LangText(1301) + " " + Name, 255);
    ErrorLevel |= elTossFault;
  }
  if (!known) return;
  Journal->LeavePacket();
  Journal->EndPacket(id, !gone);
}

TStringCollection* TTossBase::ListLocalPackets(std::string_view Directory) {
  if (Directory.empty()) return nullptr;
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(std::string(Directory) + LocalTossPrefix + "*", &found);
  TStringCollection* list = nullptr;
  for (const platform::DirEntry& e : found) {
    if (e.is_dir() || e.name.size() <= 3) continue;
    if (!list) list = new TStringCollection(50, 10);
    list->InsertStr(std::string(Directory) + e.name);
  }
  return list;
}

// ---- bad and dupe areas ----

namespace {

TAreaRec* FirstAreaOfType(TAreaList* Areas, char Typ) {
  if (!Areas) return nullptr;
  for (int32_t i = 0; i < Areas->Count(); ++i) {
    TAreaRec* area = Areas->AreaAt(i);
    if (!area) break;
    if (area->Typ == Typ) return area;
  }
  return nullptr;
}

}  // namespace

TAreaRec* TTossBase::GetBadArea() {
  if (!BadArea) BadArea = FirstAreaOfType(AreaList, 'B');
  return BadArea;
}

TAreaRec* TTossBase::GetDupeArea() {
  if (!DupeArea) DupeArea = FirstAreaOfType(AreaList, 'D');
  return DupeArea;
}

void TTossBase::BeforeToss() {}

void TTossBase::Progress(uint8_t Code, int32_t& Value) {
  if (!ProgressSink) return;
  switch (Code) {
    case 4:
      ProgressSink(wmPktCount, Value, 0);
      break;
    case 9:
      ProgressSink(wmInOut, static_cast<int32_t>(Imported), static_cast<int32_t>(Exported));
      break;
    case 41:
      ProgressSink(wmPktPosition, Value + 1, 0);
      break;
    default:
      break;
  }
}

// ---- names ----

bool TTossBase::IsAliasName(std::string_view Name) {
  std::string name = StUpcase(Trim(Name));
  if (AliasNum == 0) ReadAliasCfg();
  for (int32_t i = 1; i <= AliasCount(); ++i) {
    std::string alias;
    AliasName(i, alias);
    if (alias.empty()) break;
    if (alias == name) return true;
  }
  return false;
}

bool TTossBase::IsRobotName(std::string_view Name) {
  static const TCharSet kBlank = TCharSet::Of(" ");
  static const TCharSet kRobotDelims = TCharSet::Of(" ,");
  std::string first = StUpcase(Trim(ExtractWord(1, Trim(Name), kBlank)));
  if (first.empty()) return false;
  std::string robots = "AREAMGR AREAFIX PELLIX " + StUpcase(LangText(1));
  for (uint8_t i = 1, n = WordCount(robots, kRobotDelims); i <= n; ++i)
    if (CutText(ExtractWord(i, robots, kRobotDelims), 15) == first) return true;
  return false;
}
