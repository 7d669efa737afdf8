// New areas: autocreation from the echomail of a link that may create areas,
// the message base a new area gets from its group, and areas requested from
// an uplink for a link, with the uplinks' echo lists.
//
// The base of a new area is named from the letters and digits of its tag
// alone, so that whatever a tag holds, the base stays in its group's folder.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/groups.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "support/file_helpers.h"
#include "toss/area_manager.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

const TCharSet kBlank = TCharSet::Of(" ");

std::string A(const TNetAddr& Addr) {
  return AddrToAddrStr(Addr);
}

std::unique_ptr<TAreaRec> NewArea() {
  try {
    return std::make_unique<TAreaRec>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What an area made from the uplink record Up takes from it: its group, its
// levels, the cleaner's limits and its uplink.
void TakeUplinkSettings(TAreaRec& Area, const TUplinkRec& Up) {
  Area.Group = Up.Group;
  Area.ReadLevel = Up.ReadLevel;
  Area.WriteLevel = Up.WriteLevel;
  Area.MaxMsgs = Up.AreaMaxMsgs;
  Area.MinMsgs = Up.AreaMinMsgs;
  Area.DaysOld = Up.AreaDaysOld;
  Area.Uplink = Up.Addr;
}

// The first 8 letters and digits of Tag, in lower case; "area" for a tag
// without any.
std::string BaseNameOf(std::string_view Tag) {
  std::string name;
  for (char c : StUpcase(Tag))
    if (((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && name.size() < 8) name += c;
  return StLocase(name.empty() ? "AREA" : name);
}

// Whether a base of type Letter exists at Path, or another area has it.
bool BaseTaken(TTossBase& Toss, char Letter, const std::string& Path) {
  if (Toss.FindAreaByPath(Path)) return true;
  TAbsMsgBase* base = OpenMsgBase(Letter, Path, 0);
  if (!base) return false;
  CloseMsgBase(base);
  return true;
}

// The Hudson or Ezycom board Nr opened (created when missing) and closed again.
bool MakeBoard(char Letter, const std::string& Dir, uint16_t Nr) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(Letter, Dir, Nr);
  if (!base) return false;
  CloseMsgBase(base);
  return true;
}

// Whether the netmail folder holds Request already, not yet sent: a run that
// ended before the area manager request that asked for it was answered wrote
// it, and the request carried out again must not send a second one.
bool UplinkRequestWaiting(TAbsMsgBase& Folder, TMemMsg& Request) {
  const std::string tag = FirstBodyLine(Request);
  TMemMsg stored(0);
  for (Folder.SeekMsg(1); Folder.SeekFound(); Folder.SeekNext()) {
    if (Folder.ReadMsg(&stored) != 0 || stored.TestFlag(maSent)) continue;
    if (stored.DestAddr == Request.DestAddr && stored.To == Request.To &&
        stored.From == Request.From && FirstBodyLine(stored) == tag)
      return true;
  }
  return false;
}

}  // namespace

std::string FirstBodyLine(TMemMsg& Msg) {
  const std::string_view text = Msg.Text();
  const size_t at = std::min(text.size(), static_cast<size_t>(Msg.BodyStart() - Msg.TextStart));
  return std::string(text.substr(at, text.find('\r', at) - at));
}

const TGroupRec* FindGroup(TTossBase& Toss, char Group) {
  if (!Toss.GroupList) Toss.ReadGroupIni();
  int32_t at = 0;
  if (!Toss.GroupList || !Toss.GroupList->Search(&Group, at)) return nullptr;
  return static_cast<const TGroupRec*>(Toss.GroupList->At(at));
}

// ---- autocreation from echomail ----

TAreaRec* TTossBase::AutoCreateArea(std::string_view Tag, TLinkRec* Link) {
  if (!Link || Tag.empty()) return nullptr;
  if (DebugMode) MsgOut(0, LangText(2800), 4);
  if (TAreaRec* area = FindAreaByTag(Tag)) {
    if (DebugMode) MsgOut(0, LangText(2801), 1);
    if (Link->Level >= area->WriteLevel) area->ConnectLink(Link, LinkList);
    return nullptr;
  }
  const std::string addr = A(Link->Addr);
  if (!Link->HasFlag(lfAutocreate)) {
    SysopInfo(LangFormat(1660, {addr}));
    LinkNotice(Link->Addr, lnAreaCreate, Tag);
    return nullptr;
  }
  // A tag that is no plain echo tag would not survive the area list's files.
  if (!IsPlainEchoTag(Tag)) {
    std::string shown(Tag.substr(0, 60));
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    SysopInfo(LangText(kTxtBadAutoTag) + shown + " (" + addr + ")");
    return nullptr;
  }
  std::unique_ptr<TAreaRec> made = NewArea();
  if (!made || !AreaList) {
    SysopInfo("Autocreate Area: " + LangText(31));
    return nullptr;
  }
  TAreaRec* area = made.get();
  area->Modified = 1;
  area->Tag = StUpcase(Tag);
  area->BaseTyp = 'P';
  area->Typ = 'E';
  area->Flags |= afExcludeBBS;
  PickOwnAka(Link->Addr, area->MainAka);
  const std::string tag = area->Tag;
  SysopInfo("Autocreate Area: " + tag);
  AreaList->Insert(made.release());
  if (area->ConnectLink(Link, LinkList)) MsgOut(0, "Autocreate Area: " + tag + " by " + addr, 4);
  if (!UplinkList) return area;
  TUplinkRec* up = nullptr;
  for (int32_t i = 0; !up && i < UplinkList->Count(); ++i) {
    auto* u = static_cast<TUplinkRec*>(UplinkList->At(i));
    if (u->Addr == Link->Addr) up = u;
  }
  if (!up) {
    if (DebugMode) MsgOut(0, LangText(2808), 1);
    return area;
  }
  TakeUplinkSettings(*area, *up);
  std::string desc;
  if (!up->EchoListFile.empty() && FindInEchoList(up->EchoListFile, tag, 255, desc))
    area->Desc = CutText(desc, 60);
  CreateAreaBase(area);
  for (int32_t i = 0; LinkList && i < LinkList->Count(); ++i) {
    TLinkRec* l = LinkList->LinkAt(i);
    if (!l->InGroup(std::string(1, area->Group)) || l->Level < area->ReadLevel ||
        !l->HasFlag(lfActive))
      continue;
    if (l->HasFlag(lfAutoconnect) && area->ConnectLink(l, LinkList) && DebugMode)
      MsgOut(0, "Autocreate: connect " + A(l->Addr) + " to Area " + tag, 1);
    if (!l->HasFlag(lfNewAreaInfo) || !NetmailBase) continue;
    if (DebugMode) MsgOut(0, "Autocreate: write Newarea Info to " + A(l->Addr), 1);
    std::unique_ptr<TMemMsg> msg = NewMgrMsg();
    if (!msg) continue;
    msg->Clear(mkNet);
    msg->Attr = maLocal | maPrivate;
    msg->SetOrig(l->OwnAddr());
    msg->SetDest(l->Addr);
    msg->SetTo(l->Sysop);
    msg->SetFrom(ProgName);
    msg->SetSubject(LangText(2810));
    msg->AddMsgId();
    msg->AddIntl();
    msg->SetKludge("\x01PID:", MgrProgId());
    std::string groupDesc;
    GroupDesc(area->Group, groupDesc);
    msg->AppendLine(LangText(2811) + groupDesc);
    msg->AppendLine(tag + "  " + area->Desc);
    msg->AppendLine(" ");
    msg->AppendLine("---");
    if (NetmailBase->WriteMsg(msg.get()) != 0) NetmailNotWritten();
  }
  return area;
}

// ---- the base of a new area ----

void TTossBase::CreateAreaBase(TAreaRec* Area) {
  if (!Area || Area->Group <= ' ' || Area->Nr != 0) return;
  if (!GroupList) ReadGroupIni();
  if (!GroupList) {
    MsgOut(0, LangText(2802), 1);
    return;
  }
  const TGroupRec* group = FindGroup(*this, Area->Group);
  if (!group) return;
  if (group->StartArea == 0 && DebugMode) MsgOut(0, LangText(2803), 1);
  if (group->AreaBaseTyp < '!') {
    if (DebugMode) MsgOut(0, LangText(2804), 1);
    return;
  }
  const char letter = StUpcase(std::string(1, group->AreaBaseTyp))[0];
  const std::string dir = group->AreaPath.Get();
  if (dir.size() < 2 && (letter == 'J' || letter == 'S')) {
    if (DebugMode) MsgOut(0, LangText(2805), 1);
    return;
  }
  if (group->StartArea != 0) {
    uint32_t nr = group->StartArea;
    while (nr <= 65533 && FindAreaByNum(static_cast<uint16_t>(nr))) ++nr;
    if (nr <= 65533) Area->Nr = static_cast<uint16_t>(nr);
  }
  Area->Modified = 1;
  Area->BaseTyp = group->AreaBaseTyp;
  // The uplink record's uplink stays when the group names none.
  if (group->Uplink.Zone != 0) Area->Uplink = group->Uplink;
  switch (letter) {
    case 'E':
      if (Area->Nr < 1 || Area->Nr > 1536 || !MakeBoard('E', EzyMsgBase, Area->Nr)) {
        Area->BaseTyp = 'P';
        MsgOut(-1, LangText(2807), 255);
      }
      break;
    case 'H':
      if (Area->Nr < 1 || Area->Nr > 200 || !MakeBoard('H', HmbPath, Area->Nr)) {
        Area->BaseTyp = 'P';
        MsgOut(-1, LangText(2806), 4);
      }
      break;
    case 'J':
    case 'S': {
      if (dir.empty()) break;
      const std::string name = BaseNameOf(Area->Tag);
      const std::string folder = AddBackslash(SlashPath(dir));
      std::string path = CutText(folder + name, TAreaRec::kMaxPath);
      for (int k = 1; k <= 18 && BaseTaken(*this, letter, path); ++k) {
        std::string next = k <= 15 ? name.substr(0, 4) + HexW(static_cast<uint16_t>(k))
                                   : HexW(static_cast<uint16_t>(SecOfDay() + k)) + HexW(Area->Nr);
        path = CutText(folder + StLocase(next), TAreaRec::kMaxPath);
      }
      if (BaseTaken(*this, letter, path)) {
        MsgOut(-1, LangFormat(1661, {Area->Tag}), 4);
        MsgOut(-1, LangFormat(1662, {path}), 4);
        Area->Path.clear();
        Area->BaseTyp = 'P';
        break;
      }
      Area->Path = path;
      SysopInfo("Autocreate: " + path + "  " + Area->Tag + "  " + std::string(1, letter));
      break;
    }
    default:
      break;
  }
}

// ---- the uplinks' echo lists ----

bool TTossBase::FindInEchoList(std::string_view ListFile, std::string_view Tag, int32_t MaxLen,
                               std::string& Description) {
  Description.clear();
  if (ListFile.empty()) return true;
  std::string file = DiskFileName(PathJoin(BasePath, ListFile));
  if (!FileExists(file)) file = std::string(ListFile);
  // A list that is missing or cannot be read blocks nothing: the sysop
  // learns of it and the uplink answers for itself.
  if (!FileExists(file)) {
    std::string text = CutText("Arealistfile " + LangText(1001) + ": " + std::string(ListFile), 80);
    SysopInfo(text);
    MsgOut(-1, text, 255);
    return true;
  }
  std::vector<std::string> lines;
  if (!ReadTextLines(file, lines)) {
    if (DebugMode) MsgOut(-1, "ScanAreaListe: File-Openerror " + std::string(ListFile), 255);
    return true;
  }
  MsgOut(0, LangFormat(1663, {ListFile, Tag}), 1);
  const std::string tag = StUpcase(Tag);
  for (const std::string& raw : lines) {
    std::string line = Trim(raw.substr(0, raw.find(';')));
    std::string word = CutText(ExtractWord(1, line, kBlank), 80);
    if (StUpcase(word) != tag) continue;
    size_t at = line.find(word);
    std::string rest = Trim(std::string_view(line).substr(at + word.size()));
    Description = CutText(rest, std::min<size_t>(80, static_cast<size_t>(MaxLen < 0 ? 0 : MaxLen)));
    return true;
  }
  return false;
}

// ---- areas requested from an uplink ----

bool WriteUplinkRequest(TTossBase& Toss, TMemMsg& Request) {
  if (UplinkRequestWaiting(*Toss.NetmailBase, Request)) return true;
  if (Toss.NetmailBase->WriteMsg(&Request) == 0) return true;
  Toss.NetmailNotWritten();
  return false;
}

TAreaRec* TTossBase::RequestFromUplink(std::string_view Tag, TLinkRec* Link,
                                       std::vector<std::unique_ptr<TMemMsg>>* Held) {
  if (!NetmailBase || !Link || !Link->HasFlag(lfForwardMgr) || !AreaList) return nullptr;
  const std::string tag = StUpcase(Trim(Tag));
  if (!IsPlainEchoTag(tag) || FindAreaByTag(tag)) return nullptr;
  if (!UplinkList || UplinkList->Count() == 0) {
    if (DebugMode) MsgOut(0, LangText(1664), 1);
    return nullptr;
  }
  for (int32_t i = 0; i < UplinkList->Count(); ++i) {
    auto* up = static_cast<TUplinkRec*>(UplinkList->At(i));
    if (up->Zone == 0 || up->Zone != Link->Addr.Zone || !Link->InGroup(std::string(1, up->Group)) ||
        Link->Level < up->ReadLevel)
      continue;
    TLinkRec* uplink = FindLink(up->Addr);
    std::string desc;
    if (!uplink || !FindInEchoList(up->EchoListFile, tag, 255, desc)) continue;

    std::unique_ptr<TAreaRec> made = NewArea();
    std::unique_ptr<TMemMsg> msg = NewMgrMsg();
    if (!made || !msg) return nullptr;
    TAreaRec* area = made.get();
    area->Modified = 1;
    area->Tag = tag;
    area->Desc =
        CutText(!desc.empty() ? desc : LangText(kTxtRequestedOn) + DateToString(Today()), 60);
    TakeUplinkSettings(*area, *up);
    area->Typ = '*';
    area->BaseTyp = 'P';
    area->Flags |= afPassive | afExcludeBBS;
    const TGroupRec* group = FindGroup(*this, up->Group);
    if (group && group->StartArea != 0) area->Flags &= ~afExcludeBBS;
    PickOwnAka(uplink->Addr, area->MainAka);

    // The request to the uplink's area manager; it stays in the netmail
    // folder once sent, for the sysop to see what was asked for.
    msg->Clear(mkNet);
    msg->Attr = maLocal | maPrivate;
    msg->SetOrig(uplink->OwnAddr());
    msg->SetDest(uplink->Addr);
    msg->SetFrom(MgrProgId());
    msg->SetTo(up->Mgr);
    msg->SetSubject(uplink->MgrPwd);
    msg->AddMsgId();
    msg->AddIntl();
    // The tag alone: the robots of other tossers read every line of the
    // text as a command, a tear line too.
    msg->AppendLine(tag);
    if (Held && !UplinkRequestWaiting(*NetmailBase, *msg))
      Held->push_back(std::move(msg));
    else if (!Held && !WriteUplinkRequest(*this, *msg))
      return nullptr;
    AreaList->Insert(made.release());
    area->ConnectLink(uplink, LinkList);
    area->ConnectLink(Link, LinkList);
    for (int32_t l = 0; LinkList && l < LinkList->Count(); ++l) {
      TLinkRec* other = LinkList->LinkAt(l);
      if (other->HasFlag(lfAutoconnect) && other->InGroup(std::string(1, area->Group)) &&
          other->Level >= area->ReadLevel)
        area->ConnectLink(other, LinkList);
    }
    return area;
  }
  return nullptr;
}
