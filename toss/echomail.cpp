// Echomail while tossing: the bad and dupe checks, the bad and dupe areas,
// forwarding to the linked nodes and the store into the area's base.
#include "toss/echomail.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/language.h"
#include "dupedb/dupe_database.h"
#include "support/durable_writes.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"
#include "toss/tosser.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr char kPathKludge[] = "\x01PATH:";
constexpr char kOrigAreaKludge[] = "\x01ORIGAREA:";
const TCharSet kBlank = TCharSet::Of(" ");

// Local, received, sent and scanned: a message put aside is one to be read.
constexpr TMsgAttr kAsideClear = 0x80019;
// Text the area bases of a toss gather at most before all their batches
// are stored.
constexpr uint64_t kGatheredBytesMax = 16 << 20;

char BaseLetter(const TAreaRec* Area) {
  return StUpcase(std::string(1, Area->BaseTyp))[0];
}

// Days of a date as the age check counts them: months of 30, years of 365.
int32_t RoughDays(int32_t Day, int32_t Month, int32_t Year) {
  return Day + 30 * Month + 365 * Year;
}

}  // namespace

bool CheckMsgDupe(std::string_view AreaTag, TMemMsg* Msg, TDupeKey* Stored) {
  if (!Msg) return false;
  std::string key;
  Msg->GetKludge("\x01MSGID:", key);
  if (!key.empty()) {
    key += Msg->Subject;
  } else {
    key = Msg->Subject;
    Msg->Cursor = Msg->TextStart;
    std::string line;
    for (int i = 0; i < 3; ++i) {
      Msg->ReadLine(80, line);
      key += line;
    }
  }
  TDupeKey k{crcareakey(AreaTag), crcmsgkey(Msg->From, key)};
  if (crccheckkey(k.Area, k.Key)) return true;
  if (Stored) *Stored = k;
  return false;
}

// ---- checks ----

bool TTossBase::CheckBadMsg(TMemMsg* Msg, TAreaRec*& Area, TLinkRec* Link) {
  const TDateTime16& dt = Msg->DateWritten;
  if (DupeDays != 0 && dt.Day != 0 && dt.Month != 0 && dt.Year > 1900) {
    uint16_t d = 0, m = 0, y = 0;
    DateToDMY(Today(), d, m, y);
    if (RoughDays(d, m, y) - RoughDays(dt.Day, dt.Month, dt.Year) > DupeDays) {
      if (DebugMode && Area) MsgOut(0, LangFormat(1575, {Area->GetTag()}), 2);
      WriteLog(lcComment, Link, LangText(1576), Area);
      NoteBadReason(brAge, Link);
      return true;
    }
  }
  if (!Link) {
    if (DebugMode) MsgOut(-1, LangText(140), 2);
    WriteLog(lcComment, nullptr, LangText(1577), Area);
    NoteBadReason(brSender, Link);
    return true;
  }
  if (!Area) {
    std::string tag;
    Msg->GetArea(tag);
    Area = AutoCreateArea(tag, Link);
    if (!Area) {
      SysopInfo(LangText(110) + " (" + tag + ")");
      WriteLog(lcComment, Link, LangFormat(1578, {tag}), nullptr);
      NoteBadReason(brArea, Link);
      return true;
    }
  }
  const std::string tag = Area->GetTag();
  if (Area->Typ == '*') {
    // An area that autocreation made waits for its first good message.
    Area->SetFlag(afPassive, false);
    Area->Typ = 'E';
    if (DebugMode) SysopInfo(LangFormat(1579, {tag}));
    CreateAreaBase(Area);
    for (int32_t i = 0; LinkList && i < LinkList->Count(); ++i) {
      TLinkRec* l = LinkList->LinkAt(i);
      if (l->HasFlag(lfAutoconnect) && l->InGroup(std::string(1, Area->Group)) &&
          l->Level >= Area->ReadLevel)
        Area->ConnectLink(l, LinkList);
    }
  }
  if (Area->HasFlag(afPassive)) {
    if (DebugMode) {
      SysopInfo(LangFormat(1580, {tag}));
      MsgOut(0, LangFormat(1580, {tag}), 2);
    }
    WriteLog(lcComment, Link, LangFormat(1581, {tag}), Area);
    NoteBadReason(brRights, Link);
    return true;
  }
  if (CheckLinkWrite(Link, Area)) return false;
  NoteBadReason(brRights, Link);
  // A link may connect itself by writing, but never into a read-only area
  // and never when it may not post at all.
  if (Link->Level < Area->WriteLevel || !Link->InGroup(std::string(1, Area->Group)) ||
      Area->HasFlag(afReadOnly) || Link->HasFlag(lfReadOnly)) {
    if (DebugMode) SysopInfo(LangFormat(1582, {tag}));
    return true;
  }
  Area->ConnectLink(Link, LinkList);
  MsgOut(0, "Area " + tag + " Autoconnect Link " + AddrToAddrStr(Link->Addr), 4);
  if (DebugMode) SysopInfo("BadMsg: " + AddrToAddrStr(Link->Addr) + " autoconnected " + tag);
  BadReason.clear();
  return false;
}

void TTossBase::NoteBadReason(const char* Why, const TLinkRec* Link) {
  BadReason = std::string(Why) + " " + (Link ? AddrToAddrStr(Link->Addr) : std::string("-"));
}

bool TTossBase::CheckLinkWrite(TLinkRec* Link, TAreaRec* Area) {
  if (!Link || !Area) return false;
  int32_t r = Area->MayPost(Link);
  if (r == 0) return true;
  if (r > 0) LinkNotice(Link->Addr, static_cast<uint16_t>(r), Area->GetTag());
  return false;
}

int32_t TTossBase::CheckDupeMsg(TAreaRec* Area, TMemMsg* Msg, TLinkRec* Link) {
  int32_t r = dmNew;
  bool ownPoint = false;
  if (Link) {
    TNetAddr boss = Link->Addr;
    boss.Point = 0;
    ownPoint = Link->Addr.Point != 0 && IsOwnAka(boss);
  }
  if (HasOption(optPathDupeCheck) && Msg->FindText(kPathKludge)) {
    std::string line;
    for (Msg->ReadWrapLine(255, line); r == dmNew && line.starts_with(kPathKludge);
         Msg->ReadWrapLine(255, line)) {
      // A word without a net ("240/1 5") is a node of the net before it.
      TNetAddr last{Msg->DestAddr.Zone, 0, 0, 0};
      int matches = 0;
      for (uint8_t i = 2, n = WordCount(line, kBlank); i <= n && r == dmNew; ++i) {
        TNetAddr a{};
        if (!ParseAddr(CutText(ExtractWord(i, line, kBlank), 20),
                       TNetAddr{last.Zone, last.Net, 0, 0}, a))
          continue;
        last = a;
        TNetAddr own{};
        for (int32_t k = 1; GetAka(k, own); ++k) {
          if (!SameAddr(a, own)) continue;
          if (!ownPoint || ++matches > 1) r = dmLoop;
          break;
        }
      }
    }
    if (r == dmLoop) MsgOut(0, LangText(132), 2);
  }
  if (r == dmNew && Area && HasOption(optCRCDupeCheck)) {
    TDupeKey stored;
    if (CheckMsgDupe(Area->GetTag(), Msg, &stored)) {
      r = dmDupe;
      MsgOut(0, LangText(131), 2);
    } else if (Journal && stored.Key != 0) {
      Journal->NoteKey(stored);
    }
  }
  if (r != dmNew && Link) ++Link->DupeCount;
  return r;
}

// ---- bad and dupe areas ----

namespace {

// Msg into the bad or dupe Area, with the tag of the area it was meant for.
// A base that cannot be written stops the run: the message waits in its
// packet for the next one.
bool PutAside(TTossBase& Toss, TAreaRec* Area, TMemMsg& Msg, bool NoteArea) {
  Msg.SetFlag(kAsideClear, false);
  std::string tag;
  Msg.GetArea(tag);
  if (NoteArea && !tag.empty()) Msg.SetKludge(kOrigAreaKludge, tag);
  // Gathered as the areas' mail is (see EndAreaBatches).
  Area->Gather = true;
  if (Area->WriteMsg(&Msg)) return true;
  MsgOut(-1, LangFormat(3103, {Area->GetTag()}), 255);
  Toss.AbortFlag = 1;
  return false;
}

// Whether the message a killed run was storing is in Area already.
bool StoredBefore(TTossJournal* Journal, TAreaRec* Area, const TMemMsg& Msg) {
  return Journal && Journal->InFlight() && Journal->StoredIn(*Area, Msg);
}

}  // namespace

bool TTossBase::HandleDupeMsg(TMemMsg* Msg) {
  ++DupeCount;
  int32_t v = 0;
  Progress(13, v);
  if (HasOption(optKillDupes)) {
    if (DebugMode) MsgOut(0, LangText(133), 1);
    return true;
  }
  TAreaRec* area = GetDupeArea();
  if (!area) {
    // The first copy is stored; only a duplicate goes.
    SysopInfo(LangText(30));
    return true;
  }
  if (StoredBefore(Journal, area, *Msg)) return true;
  return PutAside(*this, area, *Msg, true);
}

bool TTossBase::HandleBadMsg(TMemMsg* Msg) {
  ++BadCount;
  int32_t v = 0;
  Progress(131, v);
  if (HasOption(optKillBadMails)) {
    if (DebugMode) MsgOut(0, LangText(1583), 1);
    return true;
  }
  TAreaRec* area = GetBadArea();
  if (!area) {
    SysopInfo(LangText(1584));
    return false;
  }
  std::unique_ptr<TMemMsg> copy = CopyTossMsg(Msg);
  if (!copy) return false;
  // Why, and from whom: BAD sends on only what a mended configuration takes.
  if (!BadReason.empty()) copy->SetKludge(BadReasonKludge, BadReason);
  BadReason.clear();
  if (StoredBefore(Journal, area, *copy)) return true;
  return PutAside(*this, area, *copy, Msg->Kind == mkEcho);
}

// ---- forward and store ----

namespace {

// The own address a forwarded message adds to PATH. An area without its own
// address signs with the one of the sending link's zone (and net), so that a
// node in several zones shows each network its own address there.
TNetAddr PathAka(TTossBase& Toss, const TAreaRec& Area, TLinkRec* FromLink) {
  TNetAddr aka;
  if (Area.MainAka.Zone == 0 && FromLink && Toss.PickOwnAka(FromLink->Addr, aka) && aka.Zone != 0)
    return aka;
  return Toss.AreaAka(Area);
}

}  // namespace

void TTossBase::ForwardEchomail(TAreaRec* Area, TMemMsg* Msg, TLinkRec* FromLink) {
  if (!Area || !Msg) return;
  Area->MarkSeenBy(Msg, FromLink);
  if (Area->HasFlag(afKillPath)) {
    Msg->DeleteLines(kPathKludge);
  } else {
    Msg->AddPath(PathAka(*this, *Area, FromLink));
  }
  // Each link's packet gets its own addresses; the stored message keeps the
  // ones it came with.
  const TNetAddr orig = Msg->OrigAddr;
  const TNetAddr dest = Msg->DestAddr;
  const bool seenByCheck = HasOption(optSeenByDupeCheck);
  const bool own = IsOwnStatistics(*Area, *Msg);
  for (int32_t i = 0; i < Area->Links->Count(); ++i) {
    // A passive link gets no echomail; nothing is journaled for it either.
    TLinkRec* link = Area->Links->LinkAt(i);
    if (!link->HasFlag(lfActive)) continue;
    if (FromLink && SameAddr(link->Addr, FromLink->Addr)) continue;
    if (seenByCheck && !link->SendMark) {
      if (DebugMode) MsgOut(0, LangFormat(1585, {AddrToAddrStr(link->Addr), Area->GetTag()}), 2);
      continue;
    }
    if (Journal && !ForwardToJournaled(*link, *Msg)) {
      if (AbortFlag) break;
      continue;
    }
    if (DebugMode)
      MsgOut(0, "output for " + Area->GetTag() + " to " + AddrToAddrStr(link->Addr), 1);
    link->OpenPacket(Msg, TNetAddr{});
    if (AbortFlag) break;
    ++Exported;
    if (own) ++OwnStatisticsForwarded;
  }
  Msg->OrigAddr = orig;
  Msg->DestAddr = dest;
}

bool TTossBase::ForwardToJournaled(TLinkRec& Link, const TMemMsg& Msg) {
  // The message a killed run was forwarding may be in the link's packet.
  // The packets are looked at as they are on disk, with what this run held
  // for them, and none is open for the look.
  if (Journal->CopiesInFlight()) {
    // A journal set aside looks among copies read at the start instead.
    if (!Journal->SaysNothing()) CloseLinkFiles(0, nullptr);
    if (Journal->ForwardedTo(Link, Msg)) return false;
  }
  // The packet is made before the copy goes into it, so that the journal
  // knows every packet a copy may be in: a packet the journal does not name
  // is never cut back nor looked into after a kill, so the journal names it
  // before a copy is written into it (LinkCopies.Announce).
  if (!Link.Packet && !Link.StartPacket(*this)) return false;
  Journal->LinkPacket(Link);
  return true;
}

bool TTossBase::StoreEchomail(TAreaRec* Area, TMemMsg* Msg) {
  if (!Area || !Msg) {
    CloseOpenAreas(0, nullptr);
    return true;
  }
  int32_t v = 0;
  Progress(9, v);
  Area->LastMsgRcvd = Today();
  if (BaseLetter(Area) == 'P') return true;
  if (HasOption(optTwoPassToss)) return WriteLocalToss(Msg);

  std::string tag;
  if (Msg->Text().starts_with("AREA:")) {
    Msg->GetArea(tag);
    Msg->Cursor = Msg->TextStart;
    Msg->DeleteLine();
  }
  if (!Area->HasFlag(afImportSeenBy)) Msg->DeleteLines("SEEN-BY:");
  if (!Area->HasFlag(afImportPath)) Msg->DeleteLines(kPathKludge);
  Msg->SetFlag(maScanned, true);
  Msg->SetFlag(maReceived, false);
  Msg->SetReplyTo(0);
  Msg->SetNextReply(0);

  // A killed run may have put the message aside already.
  if (Journal && Journal->InFlight() && Journal->Parked(*Msg)) return true;
  // JAM and Squish bases gather the messages of a group of packets and store
  // them in batches (see EndAreaBatches).
  Area->Gather = true;
  // Bases stay open across messages; one more is opened only within the budget.
  if (Area->NeedsFilesFor(*Msg) && OpenFileCount + BaseFileCost > MaxFilesOpen)
    CloseAreasForRoom(0, Area);
  const bool before = StoredBefore(Journal, Area, *Msg);
  if (before || Area->WriteMsg(Msg)) {
    // Counted as stored; taken back should its batch be lost.
    if (!before) ++Area->GatheredFlow;
    if (IsOwnStatistics(*Area, *Msg)) ++OwnStatisticsStored;
    // Stored by the run that was killed; the others count once their batch
    // is stored (TAreaRec::EndGathered).
    if (before) ErrorLevel |= elEchomail;
    if (BaseLetter(Area) == 'E') Area->WriteMsg(nullptr);
    // Each base bounds its batch; a large packet for many areas is bounded
    // here, so that memory stays small.
    GatheredBytes += Msg->Text().size();
    // A lost batch is reported by its area; the run stops.
    return GatheredBytes < kGatheredBytesMax || EndAreaBatches();
  }
  // Not stored here: the run that stores it counts it.
  --Area->Flow;
  --Area->TodayFlow;
  Area->WriteMsg(nullptr);
  CloseOpenAreas(0, nullptr);
  // An area whose settings name no base takes no message until they are
  // corrected: its mail is put aside again, and the run goes on with the
  // other areas.
  if ((TakingUpParked && !Area->NamesNoBase()) || Area->BatchLost) {
    // A lost batch held messages reported stored before this one: the run
    // stops, and they are taken up again by the next one.
    // It is in a local toss file already, which keeps it until the base
    // can be written.
    MsgOut(-1, LangFormat(3103, {Area->GetTag()}), 255);
    NoteBaseFailure(*Area);
    AbortFlag = 1;
    return false;
  }
  // Said once per area: its base's report says why.
  if (Area->PutAside++ == 0) MsgOut(-1, LangFormat(1586, {Area->GetTag()}), 255);
  NoteBaseFailure(*Area);
  // The second pass finds the area by the AREA line again.
  if (!tag.empty()) Msg->SetArea(tag);
  return WriteLocalToss(Msg);
}

// What the area bases gathered is stored before the run relies on it: at
// its group's commit, before the sync point. The batches of all areas are
// written together, one barrier per step for all of them. A lost batch
// stops the run; its messages are not done.
bool TTossBase::EndAreaBatches() {
  GatheredBytes = 0;
  std::vector<TAreaRec*> areas;
  bool released = false;
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    // One kept without its files since an earlier group holds nothing.
    if (area->Released && area->GatheredMsgs == 0) continue;
    areas.push_back(area);
    released = released || (area->Released && !area->MadeWithoutFiles);
  }
  // Bases released for room, or made without their files, are opened again
  // for their batches, as many at a time as the open-file budget holds. Where
  // bases were released for room, the open ones without a batch make room
  // first, and every base of a group gives its files back after it, so that
  // the next group has the budget whole; bases made without their files give
  // them back after their round only where a round follows.
  if (released)
    for (TAreaRec* area : areas)
      if (area->Base && area->GatheredMsgs == 0) area->EndStored();
  while (!areas.empty()) {
    // A base two areas share takes the second one's batch in a group of its
    // own: it is placed after what the first one wrote.
    durable::TAppendGroup group;
    std::set<std::string> bases;
    std::vector<TAreaRec*> later, stored;
    for (TAreaRec* area : areas) {
      if (area->Released && !stored.empty() && OpenFileCount + BaseFileCost > MaxFilesOpen) {
        later.push_back(area);
        continue;
      }
      if (!bases.insert(StUpcase(area->GetBasePath())).second) {
        later.push_back(area);
        continue;
      }
      area->TakeUpReleased();
      if (area->Base) stored.push_back(area);
      area->StoreBatch();
    }
    group.End();
    if (released || !later.empty())
      for (TAreaRec* area : stored) area->EndStored();
    areas = std::move(later);
  }
  bool whole = true;
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    if (!area->EndBatch() || area->BatchLost) whole = false;
  }
  if (whole) return true;
  // Nothing the lost batch held is recorded done, and no more copies go to
  // the links: the next run cuts their packets back and forwards again.
  if (Journal) Journal->DropHeld();
  LinkCopies.CutDue = true;
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i)
    if (AreaList->AreaAt(i)->BatchLost) NoteBaseFailure(*AreaList->AreaAt(i));
  AbortFlag = 1;
  return false;
}

// The run fails with the first base failure as its status: the log's last
// line names it.
void TTossBase::NoteBaseFailure(TAreaRec& Area) {
  if (Status != csOk) return;
  Status = csBaseError;
  StatusCause = Area.BaseError.empty() ? LangFormat(1586, {Area.GetTag()}) : Area.BaseError;
}

// ---- area lookups ----

TAreaRec* TTossBase::FindAreaByPath(std::string_view Path) {
  std::string path = StUpcase(Trim(Path));
  if (path.empty() || !AreaList) return nullptr;
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    char type = BaseLetter(area);
    if ((type == 'J' || type == 'N' || type == 'S') && StUpcase(area->GetBasePath()) == path)
      return area;
  }
  return nullptr;
}

TAreaRec* TTossBase::FindAreaByBoard(uint16_t Board) {
  if (Board == 0 || !AreaList) return nullptr;
  for (int32_t i = 0; i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    char type = BaseLetter(area);
    if ((type == 'E' || type == 'H') && area->Nr == Board) return area;
  }
  return nullptr;
}
