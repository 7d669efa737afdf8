// The action layer: the dispatcher and the actions that move inbound mail
// into the message bases (TOSS, TOSSII, BAD, IMPORT) and RELINK.
#include "toss/actions.h"

#include <map>
#include <memory>
#include <string>

#include "config/language.h"
#include "config/link_packets.h"
#include "dupedb/dupe_database.h"
#include "msgbase/open_base.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "toss/scan_journal.h"
#include "toss/semaphores.h"
#include "toss/toss_journal.h"
#include "toss/toss_lock.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

// n / seconds with one decimal in a field of 4.
std::string Rate(uint32_t N, int32_t Seconds) {
  return Real2Str(static_cast<long double>(N) / Seconds, 4, 1);
}

}  // namespace

// ---- the dispatcher ----

void TTossActions::RunActions() {
  // One run at a time works on the bases and the link packets: a run that
  // packs or scans while another tosses would take packets from under it.
  TTossLock lock;
  if (!lock.Take(PathJoin(BasePath, TossLockName), TossLockWaitMs)) {
    MsgOut(-1, LangText(1303) + " " + PathJoin(BasePath, TossLockName), 255);
    ErrorLevel |= elTossBusy;
    return;
  }
  // Copies a killed toss held in memory may have reached some link packets
  // and not others: the packets go back to the sizes its journal recorded,
  // and the next toss forwards those messages again.
  if (!CutHeldCopies(WorkPath, tossJournalSetAside_)) {
    ErrorLevel |= elTossFault;
    return;
  }
  // Link packets a killed run left cut short are whole again before anything
  // is added to them or they are packed.
  MendLinkPackets(*this);
  // So are the copies of an export a killed scan left under way.
  FinishScanExport(*this);
  FinishEarlierPack();
  ReleaseLeftBusyFiles(*this);
  if (ZipFirst) DoZip();
  while (uint32_t action = TakeNextAction() & 0xFFFF) {
    switch (action) {
      case actUnzip:
        WriteLog(lcBefehl, nullptr, "UNZIP", nullptr);
        DoUnzip();
        break;
      case actToss:
        BeforeToss();
        DoToss();
        if (Imported > 0 || Exported > 0) {
          WriteAreaData();
          if (LinkList) LinkList->WritePlx(PathJoin(BasePath, "plxlink.plx"));
        }
        break;
      case actSayErr:
        RunSayErr(*this);
        break;
      case actScan:
        DoScan();
        break;
      case actMgr:
        DoMgr();
        break;
      case actNotify:
        DoNotify();
        break;
      case actRelink:
        RelinkAreas(false);
        break;
      case actPack:
        DoPack();
        break;
      case actBad:
        DoBad();
        break;
      case actZip:
        WriteLog(lcBefehl, nullptr, "ZIP", nullptr);
        if (!NoZip) DoZip();
        break;
      case actImport:
        DoImport();
        break;
      case actTossII:
        BeforeToss();
        DoTossII();
        break;
      case actClean:
        DoClean();
        break;
      case actNewDay:
        DoAreaStatistics();
        break;
      default:
        break;
    }
    if (StopRequested) AbortFlag = 1;
    if (AbortFlag) {
      SayLeftUndone(Actions & 0xFFFF);
      ClearAllActions();
    }
  }
}

// The actions a stopped run drops are named with why, so that a run that
// did less than it was asked is never taken for a good one.
void TTossActions::SayLeftUndone(uint32_t Pending) {
  static constexpr struct {
    uint32_t bit;
    const char* word;
  } kWords[] = {{actUnzip, "UNZIP"},   {actToss, "TOSS"},     {actSayErr, "SAYERR"},
                {actScan, "SCAN"},     {actMgr, "MGR"},       {actNotify, "NOTIFY"},
                {actRelink, "RELINK"}, {actPack, "PACK"},     {actBad, "BAD"},
                {actZip, "ZIP"},       {actImport, "IMPORT"}, {actTossII, "TOSSII"},
                {actClean, "CLEAN"}};
  std::string words;
  for (const auto& w : kWords)
    if (Pending & w.bit) (words += words.empty() ? "" : " ") += w.word;
  if (words.empty()) return;
  const std::string why = StatusCause.empty() ? LangText(3751) : StatusCause;
  MsgOut(-1, LangFormat(3750, {words, why}), 255);
}

// ---- counters ----

void TTossActions::Restart(uint32_t& Counter, uint32_t& Earlier) {
  Earlier += Counter;
  Counter = 0;
}

TTossActions::TMsgCounts TTossActions::RunCounts() const {
  return {earlier_.Imported + Imported,    earlier_.Exported + Exported,
          earlier_.Netmail + NetmailCount, earlier_.Dupes + DupeCount,
          earlier_.Bad + BadCount,         netmailSent_};
}

// ---- TOSS ----

void TTossActions::LookUpInstead(TTossJournal& Journal) {
  std::vector<std::string> linkPackets, localToss, inbound;
  TStringCollection* in = nullptr;
  for (const std::string* dir : {&LocalInbound, &TmpInbound, &Inbound, &UnsecInbound})
    if (!dir->empty()) in = ListPktFiles(*dir, in);
  for (auto [list, into] : {std::pair{ListPktFiles(TmpOutbound.empty() ? Outbound : TmpOutbound,
                                                   nullptr),
                                      &linkPackets},
                            std::pair{ListLocalPackets(WorkPath), &localToss},
                            std::pair{in, &inbound}}) {
    for (int32_t i = 0; list && i < list->Count(); ++i) into->push_back(*list->StrAt(i));
    FreeCollection(list);
  }
  if (!Journal.LookUpInstead(linkPackets, localToss, inbound)) ErrorLevel |= elTossFault;
}

void TTossActions::DoToss() {
  WriteLog(lcBefehl, nullptr, "TOSS", nullptr);
  // Forwarded again into packets not cut back, copies would go out twice.
  if (!CutHeldCopies(WorkPath, tossJournalSetAside_)) {
    ErrorLevel |= elTossFault;
    return;
  }
  Restart(Exported, earlier_.Exported);
  Restart(Imported, earlier_.Imported);
  Restart(DupeCount, earlier_.Dupes);
  Restart(NetmailCount, earlier_.Netmail);
  Restart(BadCount, earlier_.Bad);
  // The dupe notices to links count what this TOSS received.
  if (LinkList)
    for (int32_t i = 0; i < LinkList->Count(); ++i) LinkList->LinkAt(i)->DupeCount = 0;
  TossStart = SecOfDay();

  const bool crc = HasOption(optCRCDupeCheck);
  if (crc) {
    if (DebugMode) MsgOut(0, "Load Dupecheck-CRC data", 4);
    // The database keeps what the sysop set (0 there means its own most, 1000
    // days and 1000000 keys an area); it trims to them when it saves.
    setcrcagelimit(DupeMaxSaveDays);
    setcrcmaxareamsgs(DupeMaxSaveMsgs);
    crcinit(PathJoin(BasePath, "plxdupe.plx"));
    if (getcrcstatus() != 0) MsgOut(-1, getcrcstatustext(), 1);
  }
  TTossJournal journal(AddBackslash(WorkPath) + TossJournalName);
  if (!journal.Replay(crc)) MsgOut(-1, LangText(1304) + " " + journal.Path(), 255);
  if (tossJournalSetAside_ || journal.SaysNothing()) LookUpInstead(journal);
  tossJournalSetAside_ = false;
  Journal = &journal;
  LinkCopies = TLinkCopyHold{};
  LinkCopies.On = true;
  LinkCopies.Announce = [this, &journal] { return journal.AnnounceLinks(&LinkPktNames); };
  // What a killed run left half done goes first, before anything else is
  // stored: its message in flight is looked for at the end of the bases.
  const bool twoPass = HasOption(optTwoPassToss);
  const std::vector<std::pair<std::string, int32_t>> open = journal.OpenPackets();
  for (size_t i = 0; i < open.size() && !AbortFlag;) {
    const int32_t level = open[i].second;
    if (level == tlLocalToss) {
      // A second pass of its own takes it up when the toss has two passes.
      if (!twoPass && FileExists(open[i].first)) TossLocalFile(open[i].first);
      ++i;
      continue;
    }
    // The packets a killed run began together go on together: one commit
    // for them, as for any group, not one each.
    TStringCollection list(1, 1);
    for (; i < open.size() && open[i].second == level; ++i)
      if (FileExists(open[i].first)) list.InsertStr(open[i].first);
    TossPacketList(&list, level);
    list.FreeAll();
  }
  // Mail put aside by an earlier run (a base that could not be written) is
  // stored before anything newer, in the order it came.
  if (!twoPass && !AbortFlag) TossLocalFiles();

  struct Pass {
    std::vector<int> Headings;
    std::vector<const std::string*> Dirs;
    int32_t Level;
  };
  const Pass passes[] = {{{100}, {&LocalInbound}, tlLocal},
                         {{101, 102}, {&TmpInbound, &Inbound}, tlSecure},
                         {{103}, {&UnsecInbound}, tlUnsecure}};
  for (const Pass& pass : passes) {
    if (AbortFlag) break;
    for (int h : pass.Headings) MsgOut(1, LangText(h), 2);
    TStringCollection* list = nullptr;
    for (const std::string* dir : pass.Dirs) list = ListPktFiles(*dir, list);
    if (!list) {
      MsgOut(0, "  No pkt to toss", 4);
    } else if (list->Count() == 0) {
      if (DebugMode) MsgOut(0, "  No Input Pkt Found", 4);
    } else {
      TossPacketList(list, pass.Level);
    }
    FreeCollection(list);
    if (AbortFlag) break;
  }

  // No key is saved before the message it belongs to is on disk.
  journal.MakeDurable();
  bool saved = true;
  if (crc) {
    if (DebugMode) MsgOut(0, "Save Dupecheck-CRC data", 4);
    crcdone();
    saved = getcrcstatus() == 0;
    if (!saved) {
      // Without its keys the next toss would store and forward this mail again.
      std::string text = LangText(1206) + getcrcstatustext();
      MsgOut(-1, text, 255);
      SysopInfo(text);
      ErrorLevel |= elTossFault;
    }
  }
  // Each packet wrote the copies it held; what the later actions write into
  // the link packets is theirs.
  const bool settled = WriteHeldCopies(0) && !LinkCopies.CutDue;
  LinkCopies.On = false;
  LinkCopies.Announce = nullptr;
  // The journal goes once the keys are saved and no packet is half done;
  // otherwise the next run takes it up. A local toss file half taken up is
  // left to the second pass of a two-pass toss, which goes on where it
  // stopped.
  // The journal goes once the packets it tells of are gone for good.
  const bool durable = journal.MakeDurable();
  // A look-up of everything ends only with the inbound it looked up tossed.
  if (saved && durable && !journal.PacketOpen() && !journal.LocalTossOpen() &&
      journal.WriteFailures() == 0 && !(journal.SaysNothing() && AbortFlag))
    journal.Finish();
  else if (settled)
    journal.Settle();
  if (journal.WriteFailures() > 0) ErrorLevel |= elTossFault;
  Journal = nullptr;
  if (DupeCount > 0) SysopInfo(LangFormat(1598, {std::to_string(DupeCount)}));
  TossEnd = SecOfDay();
  int32_t seconds = SecondsSince(TossStart, TossEnd) + 1;
  WriteLog(
      lcStatistik, nullptr,
      "in " + Rate(Imported, seconds) + " Msgs/s" + "   out " + Rate(Exported, seconds) + " Msgs/s",
      nullptr);
  if (!HasOption(optTwoPassToss) && !ImportLog.empty()) WriteImportLog();
  if (DupeCount > 0 && LinkList) {
    for (int32_t i = 0; i < LinkList->Count(); ++i) {
      TLinkRec* link = LinkList->LinkAt(i);
      if (link->DupeCount == 0) continue;
      WriteLog(lcDuper, link, "", nullptr);
      SysopInfo(LangFormat(1599, {std::to_string(link->DupeCount), AddrToAddrStr(link->Addr)}));
      LinkNotice(link->Addr, lnSendDupes, std::to_string(link->DupeCount));
    }
  }
  // The next toss may append to these packets: they are closed before the
  // toss lock is given up, so it never finds one still open here.
  CloseLinkFiles(0, nullptr);
}

// ---- TOSSII ----

void TTossActions::DoTossII() {
  // The board holds its message base: the local toss files wait.
  if (MailboxBusy(this)) return;
  Restart(Exported, earlier_.Exported);
  Restart(Imported, earlier_.Imported);
  Restart(DupeCount, earlier_.Dupes);
  Restart(BadCount, earlier_.Bad);
  const bool twoPass = HasOption(optTwoPassToss);
  SetOption(optTwoPassToss, false);
  TStringCollection* list = ListLocalPackets(WorkPath);
  const bool any = list && list->Count() > 0;
  FreeCollection(list);
  if (!any) {
    SetOption(optTwoPassToss, twoPass);
    return;
  }
  WriteLog(lcBefehl, nullptr, "TOSSII", nullptr);
  TossStart = SecOfDay();
  int32_t v = 0;
  TTossJournal journal(AddBackslash(WorkPath) + TossJournalName);
  if (!journal.Replay(false)) MsgOut(-1, LangText(1304) + " " + journal.Path(), 255);
  if (journal.InboundOpen()) {
    // What a killed TOSS left half done goes first, and only TOSS takes it
    // up: its message in flight may be in one of these files.
    MsgOut(-1, LangFormat(3100, {journal.Path()}), 255);
  } else {
    Journal = &journal;
    TossLocalFiles();
    Journal = nullptr;
    // Keys of a killed TOSS stay until TOSS has saved them.
    const bool durable = journal.MakeDurable();
    // Nor does it end a look-up of everything a set-aside journal asked TOSS for.
    if (!journal.HoldsKeys() && !journal.PacketOpen() && durable && journal.WriteFailures() == 0 &&
        !journal.SaysNothing())
      journal.Finish();
    if (journal.WriteFailures() > 0) ErrorLevel |= elTossFault;
  }

  TossEnd = SecOfDay();
  StoreEchomail(nullptr, nullptr);
  if (!ImportLog.empty()) WriteImportLog();
  Progress(5, v);
  SetOption(optTwoPassToss, twoPass);
}

// ---- BAD ----

namespace {

// Whether a message of the bad area may go round again: it was bad only for
// an area that did not exist and now does (Tag), and came from a link or was
// written here (From). Bad for the sender's rights, for its age, from an
// unknown sender or a damaged packet, it stays.
bool Mended(TTossBase& Toss, TMemMsg& Msg, const std::string& Tag, TNetAddr& From) {
  static const TCharSet kBlank = TCharSet::Of(" ");
  std::string why;
  Msg.GetKludge(BadReasonKludge, why);
  if (ExtractWord(1, why, kBlank) != brArea || !Toss.FindAreaByTag(Tag)) return false;
  if (!ParseAddr(ExtractWord(2, why, kBlank), TNetAddr{}, From)) return false;
  return Toss.FindLink(From) != nullptr || Toss.IsOwnAka(From);
}

}  // namespace

void TTossActions::DoBad() {
  Restart(BadCount, earlier_.Bad);
  WriteLog(lcBefehl, nullptr, "BAD", nullptr);
  TAreaRec* bad = GetBadArea();
  if (!bad) {
    WriteLog(lcError, nullptr, LangText(1601), nullptr);
    return;
  }
  if (LocalInbound.empty()) {
    MsgOut(-1, LangText(142), 4);
    return;
  }
  TAbsMsgBase* base = OpenAreaBase(bad);
  if (!base) {
    MsgOut(-1, LangText(29), 4);
    return;
  }
  TOpenFiles baseFiles;
  baseFiles.Hold(BaseFileCost);
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (msg) {
    MsgOut(0, LangText(141), 4);
    // One packet per sender, from the sender's address: the second toss
    // forwards each message like new mail, but never back to its sender.
    std::map<std::string, std::unique_ptr<TPktMsgBase>> packets;
    auto packetFor = [&](const TNetAddr& From) -> TPktMsgBase* {
      std::unique_ptr<TPktMsgBase>& pkt = packets[AddrToAddrStr(From)];
      if (pkt) return pkt.get();
      if (packets.size() == 1) MsgOut(0, "Export from Badmail Area", 4);
      TNetAddr aka{};
      GetAka(1, aka);
      pkt = std::make_unique<TPktMsgBase>();
      std::string name;
      pkt->CreateUniquePkt(pkType2Plus, LocalInbound, From, aka, BadRetossPwd, name);
      if (name.empty()) pkt.reset();
      return pkt.get();
    };
    std::vector<int32_t> sent;
    // By number: deleting a message must not skip the one after it.
    int32_t n = 0;
    for (base->SeekMsg(1); base->SeekFound(); base->SeekMsg(n + 1)) {
      n = base->GetMsgNum();
      if (base->ReadMsg(msg.get()) != 0 || msg->TestFlag(maScanned)) continue;
      std::string tag;
      msg->GetArea(tag);
      if (tag.empty()) msg->GetKludge("\x01ORIGAREA:", tag);
      tag = Trim(tag);
      TNetAddr from{};
      if (tag.empty() || !Mended(*this, *msg, tag, from)) continue;
      msg->SetKind(mkEcho);
      msg->SetArea(tag);
      msg->DeleteLines("\x01INTL");
      msg->DeleteLines("\x01ORIGAREA:");
      msg->DeleteLines(BadReasonKludge);
      TPktMsgBase* pkt = packetFor(from);
      if (!pkt) {
        MsgOut(-1, LangText(1207) + LocalInbound, 255);
        break;
      }
      if (pkt->WriteMsg(msg.get()) != 0) {
        MsgOut(-1, "Error: write to Pkt " + pkt->Path, 255);
        break;
      }
      msg->SetFlag(maSent | maScanned, true);
      base->WriteHeader(n, *msg);
      sent.push_back(n);
      ++BadCount;
    }
    // Out of the bad area only once the packets holding them are whole.
    bool whole = true;
    for (auto& [from, pkt] : packets) {
      const bool closed = pkt && pkt->CloseBase() == 0;
      if (pkt && !closed) MsgOut(-1, LangText(1210) + pkt->Path, 255);
      whole = closed && whole;
    }
    if (!packets.empty() && whole) {
      for (int32_t done : sent) base->DeleteMsg(done);
      SetActions(actToss);
    }
  }
  msg.reset();
  CloseMsgBase(base);
  baseFiles.Release();
  MsgOut(0, LangFormat(3318, {std::to_string(BadCount)}), 2);
}

// ---- IMPORT ----

namespace {

// How well an own address fits Addr: 0 zone differs ... 4 all equal.
int AddrScore(const TNetAddr& Aka, const TNetAddr& Addr) {
  if (Aka.Zone != Addr.Zone) return 0;
  if (Aka.Net != Addr.Net) return 1;
  if (Aka.Node != Addr.Node) return 2;
  if (Aka.Point != Addr.Point) return 3;
  return 4;
}

// The netmail area (not passthrough) whose main address fits Addr best; the
// first of equal ones. Null when there is no netmail area.
TAreaRec* BestNetmailArea(TAreaList* Areas, const TNetAddr& Addr) {
  TAreaRec* best = nullptr;
  int bestScore = -1;
  for (int32_t i = 0; Areas && i < Areas->Count(); ++i) {
    TAreaRec* area = Areas->AreaAt(i);
    if (area->Typ != 'N' || StUpcase(std::string(1, area->BaseTyp)) == "P") continue;
    int score = AddrScore(area->MainAka, Addr);
    if (score > bestScore) {
      best = area;
      bestScore = score;
      if (score == 4) break;
    }
  }
  return best;
}

}  // namespace

void TTossActions::DoImport() {
  if (!NetmailBase) return;
  WriteLog(lcBefehl, nullptr, "IMPORT", nullptr);
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return;
  TAbsMsgBase* folder = NetmailBase;
  int32_t n = 0;
  for (folder->SeekMsg(1); folder->SeekFound(); folder->SeekMsg(n + 1)) {
    n = folder->GetMsgNum();
    if (folder->ReadMsg(msg.get()) != 0) continue;
    TNetAddr dest{};
    msg->GetDest(dest);
    if (msg->TestFlag(maSent) || msg->TestFlag(maLocal) || !IsOwnAka(dest) ||
        IsRobotName(msg->To) || IsAliasName(msg->To))
      continue;
    TAreaRec* area = BestNetmailArea(AreaList, dest);
    if (!area) {
      // Only netmail waiting to be imported makes the missing area a fault: an
      // idle run says nothing.
      MsgOut(-1, LangText(300), 255);
      return;
    }
    if (AddBackslash(area->GetBasePath()) == AddBackslash(NetmailPath)) {
      MsgOut(-1, LangText(301), 255);
      return;
    }
    TNetAddr orig{};
    msg->GetOrig(orig);
    MsgOut(0, "import NM from " + msg->From + " (" + AddrToAddrStr(orig) + ")  to " + msg->To, 2);
    msg->SetKind(mkNet);
    msg->SetFlag(maLocal | maReceived, false);
    msg->SetFlag(maPrivate | maScanned, true);
    bool written = area->WriteMsg(msg.get());
    area->WriteMsg(nullptr);
    if (!written) continue;
    if (HasOption(optKillSentNM)) {
      folder->DeleteMsg(n);
    } else {
      msg->SetFlag(maSent, true);
      folder->WriteHeader(n, *msg);
    }
  }
}

void TTossActions::WriteImportLog() {
  if (ImportLog.empty()) return;
  MsgOut(0, LangText(302) + " (" + ImportLog + ")", 1);
  std::string text;
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i) {
    TAreaRec* area = AreaList->AreaAt(i);
    if (area->Written) text += area->GetTag() + "\n";
  }
  // A run that wrote into the same areas as the last leaves the file alone.
  std::string before;
  if (platform::ReadFileToString(DosEnv(), ImportLog, &before) == 0 && before == text) return;
  platform::WriteFileAtomic(DosEnv(), ImportLog, text);
}

// ---- RELINK ----

bool TTossBase::RelinkAreas(bool UplinksOnly) {
  if (!LinkList || !AreaList || !NetmailBase) return false;
  MsgOut(0, "Relink Areas", 4);
  std::unique_ptr<TMemMsg> msg = NewTossMsg(40000);
  if (!msg) return false;
  bool any = false;
  for (int32_t i = 0; i < LinkList->Count(); ++i) {
    TLinkRec* link = LinkList->LinkAt(i);
    msg->Clear(mkNet);
    msg->SetFlag(maLocal | maPrivate, true);
    msg->SetOrig(link->OwnAddr());
    msg->SetDest(link->Addr);
    msg->SetTo("AREAMGR");
    msg->SetFrom(ProgName);
    msg->SetSubject(link->MgrPwd);
    msg->AddMsgId();
    msg->AddIntl();
    msg->SetKludge("\x01PID:", ProgName + " v" + ProgVersion);
    int lines = 0;
    for (int32_t a = 0; a < AreaList->Count(); ++a) {
      TAreaRec* area = AreaList->AreaAt(a);
      if (area->Links->Count() == 0 || area->HasFlag(afPassive) || area->Typ != 'E') continue;
      bool wanted = UplinksOnly ? area->UplinkLink() == link : area->Links->IndexOf(link) >= 0;
      if (!wanted) continue;
      msg->AppendLine("+" + area->GetTag());
      ++lines;
    }
    // No tear line: other tossers' robots would read it as one more tag.
    if (lines == 0) continue;
    if (NetmailBase->WriteMsg(msg.get()) != 0) {
      MsgOut(-1, LangText(1208) + AddrToAddrStr(link->Addr), 255);
      continue;
    }
    MsgOut(0, LangFormat(3319, {AddrToAddrStr(link->Addr)}), 2);
    any = true;
  }
  MsgOut(0, LangText(1628), 4);
  return any;
}
