// The configuration object: construction, destruction, the action and option
// words, own addresses, aliases, lookups and the open-file budget.
#include "config/configuration.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config/area_exports.h"
#include "config/areas.h"
#include "config/command_line.h"
#include "config/key_check.h"
#include "config/list_io.h"
#include "config/language.h"
#include "config/links.h"
#include "config/own_msgids.h"
#include "dupedb/exports.h"
#include "msgbase/msgid_serial.h"
#include "msgbase/open_base.h"
#include "support/journal.h"
#include "utils/exports.h"

std::string ProgName = "Pellix/32";
const std::string ProgVersion = "2.50";
TCfgBase* ActiveCfg = nullptr;
uint16_t OpenFileCount = 0;
uint16_t ErrorLevel = 0;

namespace {

TLibVersionProc PlLibVersion;
TLibVersionProc PlxLibVersion;

int32_t UtilityLibVersion() {
  return PlLibVersion ? PlLibVersion() : plgetdllversion();
}
int32_t DupeLibVersion() {
  return PlxLibVersion ? PlxLibVersion() : plxgetdllversion();
}

// A pair of directories that must differ, and the text reported when they do not.
struct TPathPair {
  std::string TCfgBase::*First;
  std::string TCfgBase::*Second;
  int32_t Text;
};

constexpr TPathPair MustDiffer[] = {
    {&TCfgBase::TmpOutbound, &TCfgBase::WorkPath, 25},
    {&TCfgBase::Inbound, &TCfgBase::Outbound, 14},
    {&TCfgBase::Inbound, &TCfgBase::TmpOutbound, 15},
    {&TCfgBase::Inbound, &TCfgBase::WorkPath, 13},
    {&TCfgBase::UnsecInbound, &TCfgBase::Outbound, 17},
    {&TCfgBase::UnsecInbound, &TCfgBase::TmpOutbound, 18},
    {&TCfgBase::UnsecInbound, &TCfgBase::WorkPath, 16},
    {&TCfgBase::LocalInbound, &TCfgBase::Outbound, 20},
    {&TCfgBase::LocalInbound, &TCfgBase::TmpOutbound, 21},
    {&TCfgBase::LocalInbound, &TCfgBase::WorkPath, 19},
    {&TCfgBase::TmpInbound, &TCfgBase::Outbound, 23},
    {&TCfgBase::TmpInbound, &TCfgBase::TmpOutbound, 24},
};

TNetAddr AddrAt(const TRecCollection& List, int32_t Index) {
  TNetAddr A;
  std::memcpy(&A, List.At(Index), sizeof A);
  return A;
}

}  // namespace

void SetLibVersionProcs(TLibVersionProc PlLib, TLibVersionProc PlxLib) {
  PlLibVersion = std::move(PlLib);
  PlxLibVersion = std::move(PlxLib);
}

std::string ProgramDir() {
  std::string exe;
  if (DosEnv()->GetProgramPath(&exe) != 0) return {};
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string ConfigFolder() {
  std::string env;
  GetEnvVar("PELLIX", env);
  return env.empty() ? ProgramDir() : AddBackslash(env);
}

void InitCfgUnit() {
  MsgOut = CfgMsgOut;
  LangTextProc = LangText;
  DropPendingLogErrors();
  ActiveCfg = nullptr;
  OpenFileCount = 0;
  DebugMode = false;
  FileMode = fmReadWriteShared;
}

// ---- construction and destruction ----

TCfgBase::TCfgBase(uint16_t Mode, int32_t BusyWaitMs) : LockWaitMs(BusyWaitMs) {
  ActiveCfg = nullptr;
  DebugMode = false;
  DosEnv()->GetCurrentDir(&CurDir);
  ProgDir = ProgramDir();
  BasePath = ConfigFolder();
  // The reports of a start that fails early are in the sysop's language too.
  SetLangConfigDir(BasePath);
  PrepareLangTexts();

  // The configuration program makes a missing pellix.ini, but only in a
  // folder that exists.
  if (!(Mode & cmConfigProgram) || !DirExists(BasePath)) CheckMainIniExists();
  const bool configured = Status == csOk;
  if (Status == csOk) ReadMainIni();
  // Journals name the node they belong to by its main address.
  TNetAddr main{};
  SetJournalNode(GetAka(0, main) ? AddrToAddrStr(main) : std::string());
  if (!(Mode & cmConfigProgram) && !BusyLock(true)) Status = csLockHeld;
  if (Status != csOk) {
    // The log tells why the run ended, where its folder is known: a start
    // that found no configuration leaves no log in the folder it looked in,
    // and a run stopped by the busy lock leaves the log to the run that holds it.
    if (!(Mode & cmConfigProgram)) {
      if (Status != csLockHeld && configured) {
        if (LogPath.empty()) LogPath = BasePath;
        OpenLog();
      }
      ActiveCfg = this;
    }
    return;
  }

  std::string value;
  if (ParamSwitch("Debug", value)) DebugMode = true;
  if (ParamSwitch("NoZip", value)) NoZip = 1;

  OpenLog();
  ActiveCfg = this;
  // The words of the command line that the program ignores, named on its
  // console already, are named in the log as well.
  for (const std::string& notice : TakeArgNotices()) WriteLog(lcError, nullptr, notice, nullptr);
  SetMsgIdSerialFile(AddBackslash(WorkPath) + MsgIdSerialFileName,
                     [this] { return HighestOwnMsgIdSerial(*this); });
  LinkPktNames.SetCountFile(PathJoin(BasePath, PktNameCountFileName));
  if (!CheckLibVersions()) {
    Status = csFatal;
    return;
  }

  if (CompileAll() != 0) {
    if (Status == csNoLangFile) {
      MsgOut(-1, LangText(1502), 255);
      return;
    }
    if (!(Mode & cmConfigProgram)) {
      MsgOut(-1, LangText(1502), 255);
      Status = csFatal;
      return;
    }
  }

  // Without its own address the node can sign nothing: the run stops before
  // it touches any mail (the configuration program goes on, so the sysop can
  // mend it there). Every other wrong value touches only its link or area.
  if (BadValueCount > 0 && !(Mode & cmConfigProgram)) {
    Status = csFatal;
    return;
  }
  if (MaxFilesOpen >= 16 && !SetMaxFiles(MaxFilesOpen + 5)) MsgOut(-1, LangText(1503), 4);
  if (!(Mode & cmConfigProgram)) CheckPathSetup();
}

void TCfgBase::CheckConfiguredFolders() {
  const std::pair<const char*, const std::string*> folders[] = {
      {"Inbound", &Inbound},           {"TmpInbound", &TmpInbound}, {"UnsecInbound", &UnsecInbound},
      {"LocalInbound", &LocalInbound}, {"Outbound", &Outbound},     {"TmpOutbound", &TmpOutbound},
  };
  for (const auto& [key, dir] : folders) {
    if (dir->empty() || DirExists(*dir)) continue;
    MsgOut(-1, LangFormat(1653, {*dir, key}), 4);
    Status = csPathError;
  }
  // An area whose folder is missing loses only its own messages to the bad
  // area: the others are tossed, so it is reported but does not stop the run.
  // Areas mostly share a few folders: each is looked at once.
  std::set<std::string> present;
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    std::string path = area->Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string parent = JustPathname(path);
    if (path.empty() || parent.empty() || present.contains(parent)) continue;
    if (DirExists(parent)) {
      present.insert(parent);
      continue;
    }
    MsgOut(-1, LangFormat(1654, {AddBackslash(parent), area->GetTag()}), 4);
  }
}

void TCfgBase::CheckMainIniExists() {
  std::string ini = PathJoin(BasePath, "pellix.ini");
  if (FileExists(ini) || FileExists(PathJoin(BasePath, "pellix.cfg"))) return;
  std::string samples = LangDataDir() + "samples/";
  if (!DirExists(samples)) samples = "doc/samples/";
  MsgOut(-1, LangFormat(1655, {ini, samples}), 255);
  Status = csFatal;
}

bool TCfgBase::CheckLibVersions() {
  int32_t v = UtilityLibVersion();
  if (DebugMode) MsgOut(0, "PLLIB.DLL  Version " + std::to_string(v), 1);
  if (v < 102) {
    MsgOut(-1, "Wrong library version PLLIB.DLL", 255);
    return false;
  }
  v = DupeLibVersion();
  if (DebugMode) MsgOut(0, "PLXLIB.DLL Version " + std::to_string(v), 1);
  if (v < 102) {
    MsgOut(-1, "Wrong library version PLXLIB.DLL", 255);
    return false;
  }
  return true;
}

TCfgBase::~TCfgBase() {
  CloseMsgBase(NetmailBase);
  WriteChangedLists();
  FreeCollection(AreaList);
  FreeCollection(LinkList);
  for (int i = 0; i < AliasNum; ++i) {
    AliasNames[i].clear();
    AliasTargets[i].clear();
  }
  AliasNum = 0;
  FreeCollection(UplinkList);
  FreeCollection(GroupList);
  FreeCollection(AkaList);
  BusyLock(false);
  if (!CurDir.empty()) DosEnv()->SetCurrentDir(CurDir);
  ClearLangTexts();
  SetMsgIdSerialFile("");
  ActiveCfg = nullptr;
  CloseLog();
}

// ---- directory setup ----

void TCfgBase::CheckPathSetup() {
  if (DebugMode) MsgOut(0, "Check Path Setup", 1);
  Status = csOk;
  if (!DirExists(WorkPath)) {
    // The same hint as for the other folders: a new node meets it first.
    MsgOut(-1, LangText(12) + " -> " + PathJoin(WorkPath, " (mkdir -p ") + PathJoin(WorkPath, ")"),
           4);
    Status = csPathError;
  }
  CheckConfiguredFolders();
  TAbsMsgBase* base = NewMsgBase(NetmailBaseTyp, NetmailPath);
  if (base && base->OpenBase() == 0) {
    CloseMsgBase(NetmailBase);
    NetmailBase = base;
    NetmailBase->SetDefaultZone(DefaultZone);
  } else {
    MsgOut(-1, NetmailFolderFailure(base), 4);
    DisposeMsgBase(base);
    Status = csNoNetmail;
  }
  for (const TPathPair& p : MustDiffer) {
    if (!(this->*p.First).empty() && this->*p.First == this->*p.Second) {
      MsgOut(-1, LangText(p.Text), 4);
      Status = csPathError;
    }
  }
  if (!LocalInbound.empty() && LocalInbound == Inbound) MsgOut(-1, LangText(1504), 2);
  if (!LocalInbound.empty() && LocalInbound == UnsecInbound) MsgOut(-1, LangText(1505), 2);
  if (DebugMode && Status == csOk) MsgOut(0, "Check Path Setup = OK", 1);
}

std::string TCfgBase::NetmailFolderFailure(TAbsMsgBase* Base) {
  const char letter = UpLetter(NetmailBaseTyp);
  if (!NetmailPath.empty() && BaseKindName(letter).empty())
    return LangFormat(3956, {LetterValue(NetmailBaseTyp), NetmailPath});
  // Every new node meets this first: say so when the folder is simply missing,
  // and name the base type when what is there is a base of another kind.
  if (NetmailPath.empty()) return LangText(22) + " -> " + NetmailPath;
  if (!Base || Base->AreaExists()) return LangText(11) + " -> " + NetmailPath;
  for (char other : std::string_view("NJSHERL")) {
    if (other == letter) continue;
    TAbsMsgBase* probe = NewMsgBase(other, NetmailPath);
    const bool found = probe && probe->AreaExists();
    DisposeMsgBase(probe);
    if (found)
      return LangFormat(3955, {NetmailPath, BaseKindName(letter), std::string(1, letter),
                               BaseKindName(other), std::string(1, other)});
  }
  return LangText(22) + " -> " + NetmailPath;
}

// ---- action word ----

void TCfgBase::SetActions(uint32_t Bits) {
  if (Bits & actDebug) {
    DebugMode = true;
    Bits &= ~actDebug;
  }
  Actions |= Bits;
}

uint32_t TCfgBase::TakeNextAction() {
  for (int bit = 0; bit <= 30; ++bit) {
    uint32_t mask = uint32_t{1} << bit;
    if (Actions & mask) {
      ClearActions(mask);
      return mask;
    }
  }
  return 0;
}

void TCfgBase::ClearActions(uint32_t Bits) {
  Actions &= ~Bits;
}
void TCfgBase::ClearAllActions() {
  Actions = 0;
}

// ---- option words ----

bool TCfgBase::HasOption(uint32_t Bits) {
  return (Options & Bits) != 0;
}
void TCfgBase::SetOption(uint32_t Bits, bool On) {
  Options = On ? Options | Bits : Options & ~Bits;
}
bool TCfgBase::HasMgrOption(uint32_t Bits) {
  return (MgrOptions & Bits) != 0;
}
void TCfgBase::SetMgrOption(uint32_t Bits, bool On) {
  MgrOptions = On ? MgrOptions | Bits : MgrOptions & ~Bits;
}

// ---- own addresses ----

bool TCfgBase::PickOwnAka(const TNetAddr& Dest, TNetAddr& Aka) {
  Aka = TNetAddr{};
  bool taken = false;
  TNetAddr a;
  for (int32_t i = 1; GetAka(i, a); ++i) {
    if (a.Zone != Dest.Zone) continue;
    if (!taken || (a.Net == Dest.Net && Aka.Net != Dest.Net)) {
      Aka = a;
      taken = true;
    }
  }
  return taken;
}

bool TCfgBase::GetAka(int32_t Index, TNetAddr& Addr) {
  if (!AkaList || AkaList->Count() == 0 || Index > AkaList->Count()) return false;
  Addr = AddrAt(*AkaList, Index < 1 ? 0 : Index - 1);
  return Addr.Zone != 0;
}

bool TCfgBase::AddAka(const TNetAddr& Addr) {
  if (Addr.Zone == 0 || IsOwnAka(Addr)) return false;
  if (!AkaList) AkaList = new TRecCollection(255, 10, sizeof(TNetAddr));
  AkaList->AddCopy(&Addr);
  return true;
}

int32_t TCfgBase::AkaCount() {
  return AkaList ? AkaList->Count() : 0;
}

bool TCfgBase::IsOwnAka(const TNetAddr& Addr) {
  for (int32_t i = 0; i < AkaCount(); ++i)
    if (AddrAt(*AkaList, i) == Addr) return true;
  return false;
}

TNetAddr TCfgBase::AreaAka(const TAreaRec& Area) {
  if (Area.MainAka.Zone != 0) return Area.MainAka;
  TNetAddr main{};
  GetAka(1, main);
  return main;
}

// ---- aliases ----

int32_t TCfgBase::AliasCount() {
  return AliasNum;
}

void TCfgBase::AliasName(int32_t Index, std::string& Name) {
  Name = Index >= 1 && Index <= AliasNum ? AliasNames[Index - 1] : std::string();
}

void TCfgBase::AliasTarget(int32_t Index, std::string& Tag) {
  Tag = Index >= 1 && Index <= AliasNum ? AliasTargets[Index - 1] : std::string();
}

void TCfgBase::FindAlias(std::string_view Name, std::string& Tag) {
  Tag.clear();
  std::string upper = StUpcase(Name);
  for (int32_t i = 1; i <= AliasNum; ++i)
    if (AliasNames[i - 1] == upper) AliasTarget(i, Tag);
}

bool TCfgBase::AddAlias(std::string_view Name, std::string_view Tag) {
  if (Name.empty() || AliasNum >= MaxAliases) return false;
  ++AliasNum;
  AliasNames[AliasNum - 1] = StUpcase(Name);
  AliasTargets[AliasNum - 1].clear();
  if (!Tag.empty()) {
    if (FindAreaByTag(Tag))
      AliasTargets[AliasNum - 1] = Tag;
    else
      MsgOut(-1, LangFormat(1506, {Tag}), 4);
  }
  return true;
}

// ---- lookups ----

TLinkRec* TCfgBase::FindLink(const TNetAddr& Addr) {
  return LinkList ? LinkList->FindByAddr(Addr) : nullptr;
}

TAreaRec* TCfgBase::FindAreaByTag(std::string_view Tag) {
  if (Tag.empty() || !AreaList) return nullptr;
  std::string upper = StUpcase(Tag);
  auto known = AreaTagPlaces.find(upper);
  if (known != AreaTagPlaces.end() && known->second < AreaList->Count() &&
      AreaList->AreaAt(known->second)->Tag == upper)
    return AreaList->AreaAt(known->second);
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    if (area->Tag == upper) {
      AreaTagPlaces[upper] = i;
      return area;
    }
  }
  return nullptr;
}

TAreaRec* TCfgBase::FindAreaByNum(uint16_t Nr) {
  if (Nr == 0 || !AreaList) return nullptr;
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    auto* area = static_cast<TAreaRec*>(AreaList->At(i));
    if (area->Nr == Nr) return area;
  }
  return nullptr;
}

int32_t TCfgBase::NoOpQuery(int32_t, int32_t, int32_t) {
  return 0;
}

// ---- open-file budget ----

int32_t TCfgBase::CloseLinkFiles(int32_t Count, TLinkRec* Except) {
  if (!LinkList) return 0;
  if (Count <= 0) Count = LinkList->Count();
  int32_t closed = 0;
  for (int32_t i = LinkList->Count() - 1; i >= 0 && closed <= Count; --i) {
    auto* link = static_cast<TLinkRec*>(LinkList->At(i));
    if (link != Except && link->ClosePacket()) ++closed;
  }
  return closed;
}

namespace {

int32_t CloseAreas(TAreaList* Areas, int32_t Budget, TAreaRec* Except, bool ForRoom) {
  if (!Areas) return 0;
  if (Budget < 1) Budget = 5 * Areas->Count();
  int32_t freed = 0;
  std::vector<TAreaRec*> closing;
  for (int32_t i = Areas->Count() - 1; i >= 0 && freed <= Budget; --i) {
    auto* area = static_cast<TAreaRec*>(Areas->At(i));
    if (area == Except) continue;
    if (!area->Base) {
      // A batch kept over closed files is stored when the areas close.
      if (!ForRoom && area->Released) area->CloseBase();
      continue;
    }
    if (DebugMode) MsgOut(0, "Close Area " + area->GetTag() + " " + area->GetBasePath(), 1);
    if (!ForRoom)
      area->WriteMsg(nullptr);
    else if (!area->ReleaseForRoom())
      closing.push_back(area);
    freed += 5;
  }
  // Bases that cannot keep their batches without their files store them
  // together, so that making room for one base costs no sync of its own.
  CloseBasesTogether(closing);
  return freed;
}

}  // namespace

int32_t TCfgBase::CloseOpenAreas(int32_t Budget, TAreaRec* Except) {
  return CloseAreas(AreaList, Budget, Except, false);
}

int32_t TCfgBase::CloseAreasForRoom(int32_t Budget, TAreaRec* Except) {
  return CloseAreas(AreaList, Budget, Except, true);
}

// ---- packet list ----

TStringCollection* ListPktFiles(std::string_view Dir, TStringCollection* List) {
  if (Dir.empty()) return List;
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(PathJoin(Dir, "*.PKT"), &found);
  for (const platform::DirEntry& e : found) {
    if (e.is_dir() || e.name.size() <= 3) continue;
    if (!List) List = new TStringCollection(50, 10);
    List->InsertStr(PathJoin(Dir, e.name));
  }
  return List;
}

// ---- area lists for message editors and other tossers ----

void TCfgBase::ExportAreasBbs(std::string_view FileName, TAreaList* Areas) {
  ExportAreaFile(TAreaExport::AreasBbs, *this, FileName, Areas);
}
void TCfgBase::ExportTimEdCfg(std::string_view FileName, TAreaList* Areas) {
  ExportAreaFile(TAreaExport::TimEd, *this, FileName, Areas);
}
void TCfgBase::ExportGoldEdCfg(std::string_view FileName, TAreaList* Areas) {
  ExportAreaFile(TAreaExport::GoldEd, *this, FileName, Areas);
}
void TCfgBase::ExportGoldEd25Cfg(std::string_view FileName, TAreaList* Areas) {
  ExportAreaFile(TAreaExport::GoldEd25, *this, FileName, Areas);
}
void TCfgBase::ExportSquishCfg(std::string_view FileName, TAreaList* Areas) {
  ExportAreaFile(TAreaExport::Squish, *this, FileName, Areas);
}
void TCfgBase::AutoExport() {
  AutoExportAreaFiles(*this);
}
