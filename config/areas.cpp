// Area records, plxarea.ini, the stored form in plxarea.plx and the area list.
#include "config/areas.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <vector>

#include "config/configuration.h"
#include "config/key_check.h"
#include "config/language.h"
#include "config/list_io.h"
#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "support/write_refusal.h"
#include "support/ini_file.h"

namespace {

// The flag keys of plxarea.ini in the order they are written.
constexpr TFlagKey kAreaFlagKeys[] = {
    {afKillSeenBy, "KillSeenBy"}, {afKillPath, "KillPath"},     {afCorrectAka, "CorrectAka"},
    {afCheckAka, "CheckAka"},     {afPassive, "Passive"},       {afImportSeenBy, "ImportSeenBy"},
    {afImportPath, "ImportPath"}, {afExcludeBBS, "ExcludeBBS"}, {afMandatory, "Mandatory"},
    {afReadOnly, "ReadOnly"},
};

constexpr int64_t kAddrSize = 8;

// The text the area list sorts by in Mode, at most 40 characters.
std::string SortKey(const TAreaRec& A, uint8_t Mode) {
  std::string key;
  switch (Mode) {
    case asTag:
      key = A.Tag;
      break;
    case asGroup:
      key = std::string(1, A.Group) + A.Tag;
      break;
    case asBaseType:
      key = std::string(1, A.BaseTyp) + A.Tag;
      break;
    case asLevel:
      key = LeftPad(Long2Str(65535 - A.WriteLevel), 5);
      break;
    case asBoard:
      key = A.Nr ? LeftPad(Long2Str(A.Nr), 5) : "XYZ";
      break;
  }
  return CutText(key, 40);
}

}  // namespace

// ---- TAreaRec ----

namespace {

// The line of File that holds the N-th value of Key in Section (from 1); 0
// when the file no longer has it.
int32_t LineOfValue(const std::string& File, std::string_view Section, std::string_view Key,
                    int32_t N) {
  const std::string section = StUpcase(Trim(Section)), key = StUpcase(Key);
  bool inside = false;
  int32_t line = 0, seen = 0;
  std::vector<std::string> lines;
  ReadTextLines(File, lines);
  for (const std::string& raw : lines) {
    const std::string l = Trim(raw);
    ++line;
    if (l.starts_with('[')) {
      const size_t close = l.find(']');
      inside = close != std::string::npos && StUpcase(Trim(l.substr(1, close - 1))) == section;
    } else if (inside && !l.starts_with(';')) {
      const size_t eq = l.find('=');
      if (eq != std::string::npos && StUpcase(Trim(l.substr(0, eq))) == key && ++seen == N)
        return line;
    }
  }
  return 0;
}

// Areas that write through one open base object, by the key of the base.
// A Squish base holds the lock of its data file from opening to closing, so
// a second object on the same files would be refused: a second area on it
// joins the object the first one opened.
std::map<std::string, std::vector<TAreaRec*>>& SharedBases() {
  static std::map<std::string, std::vector<TAreaRec*>> shared;
  return shared;
}

// The key under which areas share a base of type Type at Path; empty for
// bases each area opens for itself.
std::string SharedKeyOf(char Type, const std::string& Path) {
  if (Type != 'S') return {};
  return std::string(1, Type) + StUpcase(AbsoluteFolder(Path));
}

// The areas that write through the open base of Area (Area alone unless it
// shares it).
std::span<TAreaRec* const> Sharers(TAreaRec* const& Area) {
  if (!Area->SharedBaseKey.empty()) {
    auto it = SharedBases().find(Area->SharedBaseKey);
    if (it != SharedBases().end()) return it->second;
  }
  return {&Area, 1};
}

// Names the areas of a base, the file that failed and the system's reason
// (a full disk, a file of another user, with the way out); once per area and
// run, later failures count without a word. Every failure fails the run.
void ReportBaseError(std::span<TAreaRec* const> Areas, const char* What,
                     const std::string& BasePath) {
  ++FileErrorCount;
  std::string cause =
      LastFileFailure(ActiveCfg ? ActiveCfg->NodeFolders() : std::vector<std::string>{});
  if (cause.empty()) {
    // Nothing was opened: the folder the base lies in cannot be reached.
    cause = BasePath;
    std::string folder = JustPathname(BasePath);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && !DirExists(folder))
      cause += FileExists(folder) ? ": " + folder + " is a file, not a folder"
                                  : ": the folder " + folder + " does not exist";
  }
  for (TAreaRec* area : Areas) {
    if (!area->BaseError.empty()) continue;
    area->BaseError = "Error: " + std::string(What) + " area " + area->GetTag() + ": " + cause;
    MsgOut(-1, area->BaseError, 4);
  }
}

}  // namespace

TAreaRec::TAreaRec() : StatDate(Today()), Links(new TLinkList(50, 50)) {}

void TAreaRec::CloseBase() {
  // A base kept without its files between batches is not opened to close.
  if (Released && GatheredMsgs == 0) {
    CloseMsgBase(Released);
    MadeWithoutFiles = false;
    return;
  }
  TakeUpReleased();
  EndBatch();
  TAreaRec* self = this;
  const std::vector<TAreaRec*> sharers(Sharers(self).begin(), Sharers(self).end());
  if (!SharedBaseKey.empty()) SharedBases().erase(SharedBaseKey);
  if (Base) CloseMsgBase(Base);
  for (TAreaRec* area : sharers) {
    area->Base = nullptr;
    area->SharedBaseKey.clear();
    area->BaseFiles.Release();
  }
}

void TAreaRec::EndStored() {
  TAreaRec* self = this;
  if (EndBatch() && Base && Sharers(self).size() == 1 && Base->ReleaseFiles()) {
    Released = Base;
    Base = nullptr;
    BaseFiles.Release();
    return;
  }
  CloseBase();
}

bool TAreaRec::ReleaseForRoom() {
  // A base other areas write through is closed for all of them. One this
  // area alone writes through stays known by its key: an area that opens
  // it takes it up (WriteMsg).
  TAreaRec* self = this;
  if (!Base || Sharers(self).size() > 1 || GatheredMsgs == 0 || !Base->ReleaseFiles())
    return false;
  Released = Base;
  Base = nullptr;
  BaseFiles.Release();
  return true;
}

void CloseBasesTogether(const std::vector<TAreaRec*>& Areas) {
  durable::TAppendGroup group;
  // Two areas on one base store one after the other: the second one's batch
  // is placed after what the first one wrote.
  std::set<std::string> bases;
  for (TAreaRec* area : Areas)
    if (area->Base && bases.insert(StUpcase(area->GetBasePath())).second) area->StoreBatch();
  group.End();
  for (TAreaRec* area : Areas) area->CloseBase();
}

bool TAreaRec::TakeUpReleased() {
  if (!Released) return true;
  Base = Released;
  Released = nullptr;
  MadeWithoutFiles = false;
  BaseFiles.Hold(5);
  if (Base->OpenBase() == 0) return true;
  // What the batch held is in no base: the run takes it up again.
  MsgOut(-1, CutText("Error: open area " + Tag, 77), 4);
  EndGathered(false);
  Base->ClearStatus();
  CloseMsgBase(Base);
  BaseFiles.Release();
  if (!SharedBaseKey.empty()) SharedBases().erase(SharedBaseKey);
  SharedBaseKey.clear();
  return false;
}

bool TAreaRec::StoreBatch() {
  if (!Base || Base->EndBatch() == 0) return true;
  TAreaRec* self = this;
  ReportBaseError(Sharers(self), "write to", GetBasePath());
  Base->ClearStatus();
  for (TAreaRec* area : Sharers(self)) area->EndGathered(false);
  return false;
}

bool TAreaRec::EndBatch() {
  const bool stored = StoreBatch();
  TAreaRec* self = this;
  if (stored)
    for (TAreaRec* area : Sharers(self)) area->EndGathered(true);
  return stored;
}

void TAreaRec::EndGathered(bool Stored) {
  // Echomail counts as stored for the exit level once its batch is.
  if (Stored && GatheredFlow > 0) ErrorLevel |= elEchomail;
  if (!Stored) {
    BatchLost = true;
    Flow -= GatheredFlow;
    TodayFlow -= GatheredFlow;
    // Nor are they counted in by the run: the next one stores and counts them.
    if (ActiveCfg) ActiveCfg->Imported -= std::min<uint32_t>(ActiveCfg->Imported, GatheredFlow);
  }
  GatheredMsgs = GatheredFlow = 0;
  GatheredBytes = 0;
}

TAreaRec::~TAreaRec() {
  CloseBase();
  delete Links;
}

std::string TAreaRec::Encode() const {
  std::string out;
  out.reserve(kRecSize);
  coding::PutShortString(&out, Tag, 60);
  coding::PutFixed16(&out, Nr);
  coding::PutShortString(&out, Path, kMaxPath);
  coding::PutFixed8(&out, static_cast<uint8_t>(BaseTyp));
  coding::PutFixed8(&out, static_cast<uint8_t>(Group));
  coding::PutFixed8(&out, static_cast<uint8_t>(Typ));
  PutNetAddr(&out, MainAka);
  PutNetAddr(&out, Uplink);
  coding::PutFixed32(&out, Flags);
  coding::PutFixed16(&out, WriteLevel);
  coding::PutFixed16(&out, ReadLevel);
  coding::PutFixed16(&out, MaxMsgs);
  coding::PutFixed16(&out, MinMsgs);
  coding::PutFixed16(&out, DaysOld);
  coding::PutFixed16(&out, 0);  // reserved
  coding::PutFixed32(&out, static_cast<uint32_t>(Flow));
  coding::PutFixed32(&out, static_cast<uint32_t>(TodayFlow));
  coding::PutShortString(&out, Desc, 60);
  coding::PutShortString(&out, Origin, 60);
  coding::PutFixed32(&out, static_cast<uint32_t>(StatDate));
  coding::PutFixed32(&out, static_cast<uint32_t>(LastMsgRcvd));
  coding::PutShortString(&out, RuleFile, 79);
  coding::PutFixed16(&out, LinkCount);
  return out;
}

bool TAreaRec::Decode(std::string_view Bytes) {
  coding::Reader r(Bytes.substr(0, kRecSize));
  std::string tag, path, desc, origin, ruleFile;
  uint16_t nr = 0, writeLevel = 0, readLevel = 0, maxMsgs = 0, minMsgs = 0, daysOld = 0;
  uint16_t linkCount = 0;
  uint8_t baseTyp = 0, group = 0, typ = 0;
  TNetAddr mainAka{}, uplink{};
  uint32_t flags = 0;
  int32_t flow = 0, todayFlow = 0, statDate = 0, lastMsg = 0;
  bool ok = r.ExactShortString(60, &tag) && r.U16(&nr) && r.ExactShortString(kMaxPath, &path) &&
            r.U8(&baseTyp) && r.U8(&group) && r.U8(&typ) && GetNetAddr(r, mainAka) &&
            GetNetAddr(r, uplink) && r.U32(&flags) && r.U16(&writeLevel) && r.U16(&readLevel) &&
            r.U16(&maxMsgs) && r.U16(&minMsgs) && r.U16(&daysOld) && r.Skip(2) && r.I32(&flow) &&
            r.I32(&todayFlow) && r.ExactShortString(60, &desc) && r.ExactShortString(60, &origin) &&
            r.I32(&statDate) && r.I32(&lastMsg) && r.ExactShortString(79, &ruleFile) &&
            r.U16(&linkCount);
  if (!ok) return false;
  Tag = tag;
  Nr = nr;
  Path = path;
  BaseTyp = static_cast<char>(baseTyp);
  Group = static_cast<char>(group);
  Typ = static_cast<char>(typ);
  MainAka = mainAka;
  Uplink = uplink;
  Flags = flags;
  WriteLevel = writeLevel;
  ReadLevel = readLevel;
  MaxMsgs = maxMsgs;
  MinMsgs = minMsgs;
  DaysOld = daysOld;
  Flow = flow;
  TodayFlow = todayFlow;
  Desc = desc;
  Origin = origin;
  StatDate = statDate;
  LastMsgRcvd = lastMsg;
  RuleFile = ruleFile;
  LinkCount = linkCount;
  return true;
}

std::string TAreaRec::StoredForm() {
  LinkCount = static_cast<uint16_t>(Links->Count());
  std::string out = Encode();
  for (int32_t i = 0; i < LinkCount; ++i) PutNetAddr(&out, Links->LinkAt(i)->Addr);
  return out;
}

bool TAreaRec::WriteMsg(TMemMsg* Msg) {
  if (!Msg) {
    CloseBase();
    return false;
  }
  std::string path = GetBasePath();
  char type = UpLetter(BaseTyp);
  if (path.empty() || type == 'P' || ((type == 'H' || type == 'E') && Nr == 0)) return false;
  // A base released for room gathers on without its files while its batch
  // has room; it is opened again to store a full one.
  if (!Base && Released && !GathersReleased(Msg->Text().size()) && !TakeUpReleased())
    return false;
  // A letter that names no kind of base is reported by the opener below.
  TAreaRec* self = this;
  if (!Base && !Released) {
    const std::string key = SharedKeyOf(type, path);
    const auto open = key.empty() ? SharedBases().end() : SharedBases().find(key);
    TAreaRec* owner = open != SharedBases().end() ? open->second.front() : nullptr;
    // A base released by the area that opened it is opened again for both.
    if (owner && !owner->Base && !owner->TakeUpReleased()) {
      ReportBaseError({&self, 1}, "open", path);
      return false;
    }
    if (owner && owner->Base) {
      // The base is open for another area: written through its object.
      Base = owner->Base;
      open->second.push_back(this);
      SharedBaseKey = key;
    } else {
      if (DebugMode) MsgOut(0, "Open area " + Tag + " " + path, 4);
      platform::TakeWriteFailure();
      // A new base that gathers the message is made without opening its
      // files where its format allows: they are opened to store the batch.
      const bool batch = Gather && !BatchFull(Msg->Text().size());
      Base = OpenOrCreateMsgBase(BaseTyp, path, Nr, batch);
      if (!Base) {
        ReportBaseError({&self, 1}, "open", path);
        return false;
      }
      if (batch && Base->ReleaseFiles()) {
        Released = Base;
        Base = nullptr;
        MadeWithoutFiles = true;
      } else {
        BaseFiles.Hold(5);
      }
      if (!key.empty()) {
        SharedBases()[key] = {this};
        SharedBaseKey = key;
      }
    }
  }
  if (Gather && Base) {
    // The batch is stored here before the base would store it on its own,
    // so that what it holds is known: what every area on the base gathered.
    if (BatchFull(Msg->Text().size()) && !EndBatch()) return false;
    Base->BeginBatch();
  }
  TAbsMsgBase* writer = Base ? Base : Released;
  if (writer->WriteMsg(Msg) == 0) {
    Written = 1;
    if (Gather) {
      ++GatheredMsgs;
      GatheredBytes += Msg->Text().size();
    } else if (!SharedBaseKey.empty() && !EndBatch()) {
      // The base may be gathering for another area: a write outside the
      // batches is stored before it counts, as in a base of its own.
      return false;
    }
    return true;
  }
  ReportBaseError({&self, 1}, "write to", path);
  if (writer->Status == mbBatchLost)
    for (TAreaRec* area : Sharers(self)) area->EndGathered(false);
  if (writer->Status != 0) {
    // A base in error is closed, so the next write opens it afresh.
    writer->ClearStatus();
    CloseBase();
  }
  return false;
}

bool TAreaRec::BatchFull(size_t TextSize) {
  TAreaRec* self = this;
  size_t msgs = 0, gathered = TextSize;
  for (const TAreaRec* area : Sharers(self)) {
    msgs += static_cast<size_t>(area->GatheredMsgs);
    gathered += area->GatheredBytes;
  }
  return msgs + 1 >= kBatchMaxMsgs || gathered >= kBatchMaxBytes;
}

bool TAreaRec::GathersReleased(size_t TextSize) {
  return Released && Gather && !BatchFull(TextSize);
}

bool TAreaRec::NeedsFilesFor(const TMemMsg& Msg) {
  return !Base && !GathersReleased(Msg.Text().size());
}

bool TAreaRec::NamesNoBase() {
  const char type = UpLetter(BaseTyp);
  return GetBasePath().empty() || type == 'P' || ((type == 'H' || type == 'E') && Nr == 0) ||
         BaseKindName(type).empty();
}

void TAreaRec::StoreRec(TDosStream& S) {
  std::string stored = StoredForm();
  S.Write(stored.data(), static_cast<uint32_t>(stored.size()));
}

void TAreaRec::LoadRec(TDosStream& S, TLinkList* LinkList) {
  std::string rec(kRecSize, '\0');
  S.Read(rec.data(), kRecSize);
  if (S.Status != stOk) return;
  // The count of linked nodes must fit the bytes the file still holds.
  int64_t left = static_cast<int64_t>(S.GetSize()) - S.GetPos();
  if (!Decode(rec) || LinkCount * kAddrSize > left) {
    S.Status = stReadError;
    return;
  }
  std::string addrs(static_cast<size_t>(LinkCount * kAddrSize), '\0');
  S.Read(addrs.data(), static_cast<uint32_t>(addrs.size()));
  if (S.Status != stOk) return;
  coding::Reader r(addrs);
  TNetAddr addr{};
  while (GetNetAddr(r, addr)) {
    TLinkRec* link = LinkList ? LinkList->FindByAddr(addr) : nullptr;
    if (link) {
      Links->Insert(link);
    } else {
      MsgOut(-1, LangFormat(1525, {AddrToAddrStr(addr)}), 4);
    }
  }
  Modified = 0;
}

void TAreaRec::WriteIniSection(TIniData& Ini) {
  const std::string& sec = Tag;
  Ini.WriteInteger(sec, "Nr", Nr);
  if (!Path.empty()) Ini.WriteString(sec, "Path", Path);
  Ini.WriteString(sec, "Basetyp", LetterValue(BaseTyp));
  Ini.WriteString(sec, "Group", LetterValue(Group));
  Ini.WriteString(sec, "Typ", LetterValue(Typ));
  Ini.WriteString(sec, "Mainaka", AddrToAddrStr(MainAka));
  if (Uplink.Zone != 0) Ini.WriteString(sec, "Uplink", AddrToAddrStr(Uplink));
  Ini.WriteString(sec, "Flags", std::to_string(Flags));
  Ini.WriteInteger(sec, "Writelevel", WriteLevel);
  Ini.WriteInteger(sec, "ReadLevel", ReadLevel);
  Ini.WriteInteger(sec, "Maxmsgs", MaxMsgs);
  Ini.WriteInteger(sec, "Minmsgs", MinMsgs);
  Ini.WriteInteger(sec, "Daysold", DaysOld);
  if (Typ == 'I') Ini.WriteInteger(sec, "LastRecvd", LastRecvd);
  if (!Desc.empty()) Ini.WriteString(sec, "Desc", Desc);
  if (!Origin.empty()) Ini.WriteString(sec, "Origin", Origin);
  if (LastMsgRcvd != 0) Ini.WriteString(sec, "LastMsgRcvd", DateToString(LastMsgRcvd));
  Ini.WriteString(sec, "Statdate", DateToString(StatDate));
  Ini.WriteInteger(sec, "Flow", Flow);
  Ini.WriteInteger(sec, "Todayflow", TodayFlow);
  if (!RuleFile.empty()) Ini.WriteString(sec, "RuleFile", RuleFile);
  for (const TFlagKey& f : kAreaFlagKeys) {
    if (Flags & f.Bit) Ini.WriteString(sec, f.Key, "1");
  }
  Ini.WriteInteger(sec, "Linkcount", Links->Count());
  for (int32_t i = 0; i < Links->Count(); ++i) {
    Ini.AddValue(sec, "Link", AddrToAddrStr(Links->LinkAt(i)->Addr));
  }
  Modified = 0;
}

void TAreaRec::ReadIniSection(TIniData& Ini, std::string_view Section, TLinkList* LinkList) {
  if (!LinkList) return;
  auto str = [&](std::string_view Key) { return Ini.ReadString(Section, Key, ""); };
  auto num = [&](std::string_view Key) { return Ini.ReadInteger(Section, Key, 0); };
  Tag = CutText(StUpcase(Section), 60);

  // A LINK whose node is gone is reported, with its line and the way out,
  // and skipped; the later ones count.
  bool missing = false;
  std::string value;
  for (int32_t n = 1; Ini.ReadValueN(Section, "LINK", n, value); ++n) {
    TNetAddr addr = AddrOf(value);
    if (TLinkRec* link = LinkList->FindByAddr(addr)) {
      Links->Insert(link);
    } else {
      const int32_t line = LineOfValue(Ini.FileName, Section, "LINK", n);
      MsgOut(-1,
             LangFormat(1531, {Ini.FileName, line > 0 ? std::to_string(line) : "?",
                               AddrToAddrStr(addr), StUpcase(Section)}),
             4);
      missing = true;
    }
  }

  LinkCount = static_cast<uint16_t>(num("LINKCOUNT"));
  Nr = static_cast<uint16_t>(num("NR"));
  Path = CutText(SlashPath(str("PATH")), kMaxPath);
  BaseTyp = UpLetter(Ini.ReadChar(Section, "BASETYP", ' '));
  Group = Ini.ReadChar(Section, "GROUP", ' ');
  Typ = UpLetter(Ini.ReadChar(Section, "TYP", ' '));
  if (!str("MAINAKA").empty()) MainAka = AddrOf(str("MAINAKA"));
  Flags = static_cast<uint32_t>(num("FLAGS"));
  WriteLevel = static_cast<uint16_t>(num("WRITELEVEL"));
  ReadLevel = static_cast<uint16_t>(num("READLEVEL"));
  MaxMsgs = static_cast<uint16_t>(num("MAXMSGS"));
  MinMsgs = static_cast<uint16_t>(num("MINMSGS"));
  Desc = CutText(str("DESC"), 60);
  Origin = CutText(str("ORIGIN"), 60);
  DaysOld = static_cast<uint16_t>(num("DAYSOLD"));
  if (Typ == 'I') LastRecvd = num("LASTRECVD");
  if (!str("STATDATE").empty()) StatDate = DateStringToDate(str("STATDATE"));
  if (!str("LASTMSGRCVD").empty()) LastMsgRcvd = DateStringToDate(str("LASTMSGRCVD"));
  Flow = num("FLOW");
  TodayFlow = num("TODAYFLOW");
  RuleFile = CutText(SlashPath(str("RULEFILE")), 79);

  if (!str("UPLINK").empty()) {
    Uplink = AddrOf(str("UPLINK"));
    if (Uplink.Zone != 0 && !missing && !LinkList->FindByAddr(Uplink)) {
      MsgOut(-1, LangFormat(1526, {Tag}), 1);
    }
  }
  // "0" is off, as in every list; a value beginning with "1" is on.
  for (const TFlagKey& f : kAreaFlagKeys) {
    std::string v = str(f.Key);
    if (v.starts_with('1')) Flags |= f.Bit;
    if (v == "0") Flags &= ~f.Bit;
  }
  // A link left out was named above, with the count it makes wrong.
  if (!missing && Links->Count() != LinkCount) MsgOut(-1, LangFormat(1527, {Tag}), 1);
  Modified = 0;
}

void TAreaRec::MarkSeenBy(TMemMsg* Msg, TLinkRec* FromLink) {
  if (!Msg) return;
  if (HasFlag(afKillSeenBy)) Msg->DeleteLines("SEEN-BY:");
  // The nodes go into SEEN-BY together, the own address last.
  std::vector<TNetAddr> listed;
  std::vector<TLinkRec*> marked;
  for (int32_t i = 0; i < Links->Count(); ++i) {
    TLinkRec* link = Links->LinkAt(i);
    if (link == FromLink) {
      link->SendMark = 0;
    } else if (link->Addr.Point != 0) {
      // Points never show in SEEN-BY and always get the message.
      link->SendMark = 1;
    } else {
      listed.push_back(link->Addr);
      marked.push_back(link);
    }
  }
  // An area without its own address is seen by the node's main address.
  const TNetAddr own = ActiveCfg ? ActiveCfg->AreaAka(*this) : MainAka;
  if (own.Zone != 0 && own.Net > 0) listed.push_back(TNetAddr{own.Zone, own.Net, own.Node, 0});
  std::vector<bool> fresh;
  Msg->AddSeenByAll(listed, fresh, 75);
  // A node already listed has seen the message.
  for (size_t i = 0; i < marked.size(); ++i) marked[i]->SendMark = fresh[i] ? 1 : 0;
}

bool TAreaRec::HasFlag(uint32_t Mask) {
  return (Flags & Mask) != 0;
}

void TAreaRec::SetFlag(uint32_t Mask, bool On) {
  Flags = On ? Flags | Mask : Flags & ~Mask;
  Modified = 1;
}

bool TAreaRec::ConnectLink(TLinkRec* Link, TLinkList* LinkList) {
  if (!Link || !LinkList) return false;
  if (Typ == 'B' || Typ == 'D') {
    MsgOut(-1, LangText(2885), 4);
    return false;
  }
  if (Links->FindByAddr(Link->Addr) || LinkList->FindByAddr(Link->Addr) != Link) return false;
  Links->Insert(Link);
  Modified = 1;
  MsgOut(0, "Connect " + AddrToAddrStr(Link->Addr) + " to area " + Tag, 4);
  return true;
}

bool TAreaRec::DisconnectLink(TLinkRec* Link) {
  bool removed = false;
  for (int32_t i = Links->Count() - 1; i >= 0; --i) {
    if (Links->At(i) != Link) continue;
    Links->AtDelete(i);
    Modified = 1;
    removed = true;
    MsgOut(0, "Disconnect " + AddrToAddrStr(Link->Addr) + " from area " + Tag, 4);
  }
  return removed;
}

int32_t TAreaRec::MayPost(TLinkRec* Link) {
  if (!Link) return mpRefused;
  auto refuse = [&](std::string_view Ending) {
    MsgOut(-1,
           "Msg for area " + Tag + " from link " + AddrToAddrStr(Link->Addr) + std::string(Ending),
           4);
  };
  if (HasFlag(afPassive)) {
    refuse(" : Area passive");
    return mpRefused;
  }
  if (Link->Addr == Uplink) return 0;
  if (HasFlag(afReadOnly)) return 13;
  if (Links->FindByAddr(Link->Addr)) {
    if (WriteLevel <= Link->Level && !Link->HasFlag(lfReadOnly)) return 0;
    if (!Link->HasFlag(lfSendErrMsg)) return mpRefused;
    refuse(" : Writelevel violation");
    return 2;
  }
  if (!Link->HasFlag(lfSendErrMsg)) return mpRefused;
  refuse(" : Not connected to area");
  return 4;
}

std::string TAreaRec::GetTag() {
  return Tag;
}

std::string TAreaRec::GetOrigin() {
  return Origin;
}

std::string TAreaRec::GetBasePath() {
  if (!ActiveCfg) return {};
  switch (UpLetter(BaseTyp)) {
    case 'E':
      return ActiveCfg->EzyMsgBase;
    case 'H':
      return ActiveCfg->HmbPath;
    default:
      return Path;
  }
}

TLinkRec* TAreaRec::UplinkLink() {
  if (Uplink.Zone == 0) return nullptr;
  return Links->FindByAddr(Uplink);
}

bool IsSpecialArea(const TAreaRec& Area) {
  char typ = UpLetter(Area.Typ);
  return typ == 'N' || typ == 'B' || typ == 'D';
}

bool IsLinkArea(const TAreaRec& Area) {
  return !IsSpecialArea(Area) && UpLetter(Area.Typ) != 'L';
}

// ---- TAreaList ----

TAreaList::TAreaList(int32_t ALimit, int32_t ADelta) : TSortedCollection(ALimit, ADelta) {
  Duplicates = true;
}

TAreaList::TAreaList(std::string_view IniFileName, TLinkList* Links)
    : TSortedCollection(1024, 100) {
  std::string fileName(IniFileName);
  if (DebugMode) MsgOut(0, "read " + fileName, 1);
  // Taken before the file is read: a change made meanwhile makes it stale.
  TFileStamp stamp = StampOf(fileName);
  TIniData ini(fileName);
  std::string name;
  for (int32_t i = 1; ini.SectionName(i, name), !name.empty(); ++i) {
    // A path cut to the record's length would send the area's mail elsewhere.
    std::string path = SlashPath(ini.ReadString(name, "PATH", ""));
    if (path.size() > TAreaRec::kMaxPath) {
      MsgOut(-1, LangFormat(1529, {std::to_string(TAreaRec::kMaxPath), StUpcase(name), path}), 4);
      continue;
    }
    TAreaRec* area = nullptr;
    try {
      area = new TAreaRec();
    } catch (const std::bad_alloc&) {
      MsgOut(-1, LangText(1530), 4);
      continue;
    }
    area->ReadIniSection(ini, name, Links);
    InsertNew(*this, area);
  }
  Modified = 0;
  FileState.Remember(Image(), stamp);
}

void TAreaList::Insert(void* Item) {
  if (InsertOnce(*this, Item)) Modified = 1;
}

int TAreaList::Compare(const void* Key1, const void* Key2) const {
  if (SortMode == asInsertion) return 0;  // every new item goes to the end
  const auto* a = static_cast<const TAreaRec*>(Key1);
  const auto* b = static_cast<const TAreaRec*>(Key2);
  return CompareBytes(SortKey(*a, SortMode), SortKey(*b, SortMode));
}

void TAreaList::ReSort(uint8_t NewMode) {
  ReSortList(*this, SortMode, Modified, NewMode);
}

bool TAreaList::IsModified() {
  return Modified || AnyItemModified<TAreaRec>(*this);
}

namespace {

// An area's links may be changed by two programs at once: each one's
// connects and disconnects are kept.
const TListKeys kAreaKeys{{"LINK"}, "LINKCOUNT", "LINK"};

}  // namespace

TListImage TAreaList::Image() {
  return ImageOfRecords<TAreaRec>(*this);
}

void TAreaList::RememberFile(std::string_view FileName) {
  FileState.Remember(FileExists(FileName) ? Image() : TListImage{}, StampOf(FileName));
}

bool TAreaList::WriteIni(std::string_view FileName) {
  MsgOut(0, TrimTrail(LangText(1002)) + " PLXAREA.INI " + std::string(FileName), 1);
  return WriteRecordsMerged<TAreaRec>(*this, Modified, FileName, FileState, kAreaKeys);
}

void TAreaList::ResetStatistics() {
  MsgOut(0, "Reset Area Statistic", 4);
  for (void* item : Items) {
    auto* area = static_cast<TAreaRec*>(item);
    if (area->Flow > 0 || area->StatDate == 0 || area->StatDate == InvalidDate) {
      area->Flow = 0;
      area->TodayFlow = 0;
      area->StatDate = Today();
      area->Modified = 1;
    }
  }
}

namespace {

std::string CharText(char C) {
  return C == 0 ? std::string(" ") : std::string(1, C);
}

// The text of a template keyword for Area; empty for an unknown keyword.
std::string PlaceholderValue(TAreaRec& Area, const std::string& Keyword) {
  if (Keyword == "NAME") return Area.Tag;
  if (Keyword == "DESC") return Area.Desc;
  if (Keyword == "RULE") return Area.RuleFile;
  if (Keyword == "PATH") return Area.GetBasePath();
  if (Keyword == "TYP") return CharText(Area.Typ);
  if (Keyword == "BASE") return CharText(Area.BaseTyp);
  if (Keyword == "NR") return std::to_string(Area.Nr);
  if (Keyword == "AKA") return AddrToAddrStr(Area.MainAka);
  if (Keyword == "UPLINK") return AddrToAddrStr(Area.Uplink);
  if (Keyword == "GROUP") return CharText(Area.Group);
  if (Keyword == "ORIGIN") return Area.Origin;
  if (Keyword == "LASTMSG") return DateToString(Area.LastMsgRcvd);
  return {};
}

// Template with every bracketed placeholder overwritten, over its whole
// width, by its value cut or padded with blanks to that width.
std::string FillTemplate(TAreaRec& Area, std::string_view Template) {
  std::string line(Template);
  size_t open = Template.find('[');
  while (open != std::string_view::npos) {
    size_t close = Template.find(']', open + 1);
    size_t end = close == std::string_view::npos ? Template.size() : close + 1;
    size_t inner = (close == std::string_view::npos ? Template.size() : close) - open - 1;
    std::string keyword = StUpcase(TrimView(Template.substr(open + 1, inner)));
    if (!keyword.empty()) {
      std::string value = PlaceholderValue(Area, keyword);
      value.resize(end - open, ' ');
      line.replace(open, end - open, value);
    }
    open = Template.find('[', end);
  }
  return line;
}

}  // namespace

void TAreaList::ExportAreaList(std::string_view Name, std::string_view Template,
                               std::string_view FileName) {
  MsgOut(0, "Export Arealist to " + std::string(FileName), 4);
  if (FileName.empty()) {
    MsgOut(-1, "   no Filename", 4);
    return;
  }
  if (Template.empty()) {
    MsgOut(-1, "   no Template", 4);
    return;
  }
  std::string text;
  if (!Name.empty()) text += "; " + std::string(Name) + "\n";
  for (void* item : Items) text += FillTemplate(*static_cast<TAreaRec*>(item), Template) + "\n";
  // A new file renamed into place: a failed write leaves the old list whole.
  if (platform::WriteFileAtomic(DosEnv(), FileName, text) != platform::kDosOk)
    MsgOut(-1, "   File I/O error " + std::string(FileName), 4);
}
