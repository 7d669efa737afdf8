// The tosser object: construction, the open-file budget of the area bases,
// the local toss file, the bad and dupe area lookups, progress to the window
// and the alias and robot name tests.
#include "toss/tosser.h"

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

TTossBase::TTossBase(uint16_t Mode) : TCfgBase(Mode) {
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
  if (FileExists(BasePath + "pellix.err")) SysopInfo("@" + DiskFileName(BasePath + "pellix.err"));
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
  if (MaxFilesOpen < OpenFileCount + BaseFileCost) CloseOpenAreas(5, Area);
  TAbsMsgBase* base = OpenMsgBase(Area->BaseTyp, path, Area->Nr);
  if (!base) return nullptr;
  if (Area->MainAka.Zone != 0)
    base->SetDefaultZone(Area->MainAka.Zone);
  else if (Area->Uplink.Zone != 0)
    base->SetDefaultZone(Area->Uplink.Zone);
  return base;
}

// ---- the local toss file ----

void TTossBase::NextLocalTossName(std::string& FileName) {
  FileName.clear();
  TPktMsgBase pkt;
  TNetAddr aka{};
  GetAka(1, aka);
  pkt.SetPktHeader(pkType2Plus, aka, aka, "", false);
  // Names taken by another run in the meantime are skipped; a failure other
  // than a taken name ends the search.
  for (int n = 0; n < LocalTossNames; ++n) {
    std::string name =
        WorkPath + LocalTossPrefix + StLocase(HexW(static_cast<uint16_t>(n)).substr(1));
    if (FileExists(name)) continue;
    pkt.SetPath(name);
    if (pkt.CreateArea(0, 0) == 0) {
      pkt.CloseBase();
      FileName = name;
      return;
    }
    if (!FileExists(name)) return;
  }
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
  if (!LocalToss) {
    if (MaxFilesOpen < OpenFileCount + 2) CloseLinkFiles(2, nullptr);
    if (MaxFilesOpen < OpenFileCount + 2) CloseOpenAreas(2, nullptr);
    std::string name;
    NextLocalTossName(name);
    auto* pkt = new TPktMsgBase;
    pkt->SetPath(name);
    if (name.empty() || pkt->OpenBase() != 0) {
      delete pkt;
      MsgOut(-1, LangFormat(1588, {name}), 255);
      if (name.empty()) {
        // Every name is taken: stop the run rather than lose more mail.
        MsgOut(-1, LangFormat(1589, {WorkPath + LocalTossPrefix + "*"}), 255);
        AbortFlag = 1;
      }
      return false;
    }
    LocalToss = pkt;
    LocalTossFiles.Hold(1);
  }
  if (LocalToss->WriteMsg(Msg) != 0) {
    MsgOut(-1, LangFormat(1590, {LocalToss->Path}), 255);
    return false;
  }
  return true;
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
