// The packet toss: each inbound packet of a pass is checked, its messages go
// to the netmail store or through the echomail checks, forward and store, and
// the packet is erased only when every message of it is stored somewhere.
// Otherwise it is set aside under an extension that says why.
#include <memory>

#include "config/language.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"
#include "toss/tosser.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

// Attributes a packed message may not bring along: local, in transit,
// received, sent, kill-sent, hold, crash, direct, orphan and three unnamed.
constexpr TMsgAttr kInboundClear = 0x4C7BB;

// What became of one message of a packet.
enum class TMsgResult {
  kEchomail,  // checked, forwarded and stored
  kNetmail,   // into the netmail folder
  kBad,       // into the bad area
  kDupe,      // into the dupe area (or dropped)
  kRefused,   // the packet is refused from here on; the message stays in it
  kStopped,   // not done (a copy no link packet took, or stored nowhere
              // for now): the run stops and the next one takes it up
};

// Extensions a packet is set aside under.
constexpr char kExtPwd[] = "pwd";       // wrong packet password
constexpr char kExtDst[] = "dst";       // not addressed to this system
constexpr char kExtRefused[] = "xxx";   // unknown sender with echomail or too much netmail
constexpr char kExtDamaged[] = "bad";   // the read ended on a damaged message
constexpr char kExtUnstored[] = "nst";  // a message of it could not be stored anywhere

constexpr int kUnsecureNetmails = 25;

// The bytes of copies forwarded before all the links' held copies are
// written and their sizes recorded: what a run after a kill forwards again.
// A hub's copies of one packet are many: written in large pieces per link.
constexpr uint64_t kHeldCopyBytes = 32 << 20;

std::string PacketDateText(TPktMsgBase& Pkt) {
  TDateTime16 dt{};
  Pkt.GetPktDate(dt);
  return DateToString(DMYtoDate(dt.Day, dt.Month, dt.Year));
}

// The text of a status met while reading a packet; empty for the others.
std::string ReadStatusText(uint16_t Status) {
  switch (Status) {
    case mbCreateError:
      return LangText(1603);
    case mbReadError:
      return LangText(1604);
    case mbWriteError:
      return LangText(1605);
    case mbTextTooLong:
      return LangText(1606);
    case mbBadFormat:
      return LangText(1607);
    default:
      return {};
  }
}

// The sender of the packets of the local inbound: every right, no checks.
std::unique_ptr<TLinkRec> LocalSender(TCfgBase& Cfg) {
  auto link = std::make_unique<TLinkRec>();
  Cfg.GetAka(1, link->Addr);
  link->Flags = lfActive | lfAutocreate;
  link->Groups = "*";
  link->Level = 65535;
  link->Sysop = LangText(1608);
  return link;
}

// The packet's addresses; a zone 0 (a type 2 header of a writer that does
// not fill it) is the own main zone.
void PacketAddrs(TCfgBase& Cfg, TPktMsgBase& Pkt, TNetAddr& Orig, TNetAddr& Dest) {
  Pkt.GetPktOrig(Orig);
  Pkt.GetPktDest(Dest);
  TNetAddr main{};
  Cfg.GetAka(1, main);
  if (Orig.Zone == 0) Orig.Zone = main.Zone;
  if (Dest.Zone == 0) Dest.Zone = main.Zone;
}

}  // namespace

namespace {

// The input a group of inbound packets holds at most: after a cut every
// message of the group is looked for in its base, so the look stays small.
// A packet larger than this by itself is a group of its own.
constexpr uint64_t kGroupBytes = 16 << 20;

}  // namespace

// A packet of the list that passed its checks, tossed with its group.
struct TListedPacket {
  std::string Path;
  TLinkRec* Link;
  int32_t Level;
  TNetAddr Orig;
};

bool TTossBase::TimeIsUp() {
  if (MaxTime != 0 && SecondsSince(StartTime, SecOfDay()) > MaxTime * 60) {
    AbortFlag = 1;
    MsgOut(0, LangText(34), 1);
  }
  if (StopRequested) AbortFlag = 1;
  return AbortFlag != 0;
}

void TTossBase::TossPacketList(TStringCollection* List, int32_t Level) {
  if (!List || List->Count() == 0) return;
  TPktMsgBase pkt;
  std::unique_ptr<TLinkRec> local;
  if (Level == tlLocal) local = LocalSender(*this);
  int32_t count = List->Count();
  Progress(4, count);

  for (int32_t i = 0; i < List->Count() && !AbortFlag;) {
    // The group: checked first, so that only packets to toss are announced.
    std::vector<TListedPacket> group;
    std::vector<TPacketId> ids;
    uint64_t bytes = 0;
    for (; i < List->Count() && bytes < kGroupBytes && !AbortFlag; ++i) {
      TListedPacket listed{*List->StrAt(i), nullptr, Level, {}};
      Progress(41, i);
      TPacketId next;
      if (!group.empty() && PacketIdOf(listed.Path, next) && bytes + next.Size > kGroupBytes)
        break;  // it begins the next group
      if (!CheckListed(pkt, local.get(), listed)) {
        TimeIsUp();
        continue;
      }
      TPacketId id;
      if (PacketIdOf(listed.Path, id)) {
        bytes += id.Size;
        ids.push_back(id);
      }
      group.push_back(std::move(listed));
    }
    if (AbortFlag) break;
    if (Journal && !group.empty() && !Journal->AnnouncePackets(ids, Level)) {
      // Without its journal a kill could store them twice: left for a later run.
      AbortFlag = 1;
      ErrorLevel |= elTossFault;
      break;
    }
    // The bases the group makes are made durable together, not one by one.
    TNewBasesTogether newBases;
    for (const TListedPacket& listed : group) {
      pkt.SetPath(listed.Path);
      if (pkt.OpenBase() != 0) {
        MsgOut(-1, LangFormat(1609, {listed.Path}), 255);
        continue;
      }
      TOpenFiles pktFiles;  // given back when the packet is done with
      pktFiles.Hold(1);
      if (local) local->Addr = listed.Orig;
      if (DebugMode)
        MsgOut(0,
               listed.Link ? "toss PKT from " + AddrToAddrStr(listed.Link->Addr)
                           : "toss PKT from ? unknown ?",
               2);
      TossPacket(pkt, listed.Link, listed.Level);
      if (TimeIsUp()) break;
    }
    // The group's packets go once what they gave is durable.
    CommitTossed();
  }
  if (AbortFlag) {
    List->FreeAll();
    MsgOut(1, LangText(3320), 1);
  }
  StoreEchomail(nullptr, nullptr);
  CloseLinkFiles(0, nullptr);
  WriteLocalToss(nullptr);
}

bool TTossBase::CheckListed(TPktMsgBase& Pkt, TLinkRec* Local, TListedPacket& Listed) {
  const std::string& name = Listed.Path;
  uint16_t code = cpOk;
  Pkt.SetPath(name);
  uint16_t status = Pkt.OpenBase();
  if (status == 0) {
    if (DebugMode) MsgOut(0, "PKT open  " + name, 1);
    TNetAddr dest{};
    PacketAddrs(*this, Pkt, Listed.Orig, dest);
    int32_t v = 0;
    Progress(6, v);
    Progress(7, v);
    Progress(5, v);
    if (Listed.Level == tlLocal) {
      Listed.Link = Local;
    } else if (Listed.Level == tlSecure) {
      Listed.Link = FindLink(Listed.Orig);
      if (Listed.Link || HasOption(optStrictAkaCheck)) code = CheckPacket(Pkt, Listed.Link);
      if (!Listed.Link) {
        Listed.Level = tlUnsecure;
        code = cpOk;
      }
    }
  } else if (status != mbPktTooShort) {
    MsgOut(-1, LangFormat(1609, {name}), 255);
    return false;
  }

  if (status == 0 && TossedBefore(name)) {
    // Its toss is complete; only the erase failed before.
    if (Pkt.DeleteBase() == 0) {
      MsgOut(0, LangText(1302) + " " + name, 2);
    } else {
      MsgOut(-1, LangText(1301) + " " + name, 255);
      ErrorLevel |= elTossFault;
    }
  } else if (status == mbPktTooShort) {
    // 57 bytes or less hold no message at all.
    if (DebugMode) MsgOut(0, "0-Byte-PKT erase " + name, 1);
    Pkt.DeleteBase();
  } else if (code == cpOk) {
    Pkt.CloseBase();
    return true;
  } else {
    bool pwd = code == cpWrongPwd;
    // A rename that failed is reported by itself; the packet keeps its name.
    if (Pkt.CloseRename(pwd ? kExtPwd : kExtDst) == 0) {
      std::string text = LangFormat(pwd ? 105 : 104, {name, Pkt.RenamedTo});
      MsgOut(-1, text, 4);
      SysopInfo(text);
    }
  }
  return false;
}

bool TTossBase::WriteHeldCopies(uint64_t Offset) {
  bool written = !LinkCopies.CutDue;
  for (int32_t i = 0; LinkList && i < LinkList->Count(); ++i)
    if (!LinkList->LinkAt(i)->FlushPacket()) written = false;
  LinkCopies.Bytes = 0;
  if (!written) return false;
  if (Journal && !LinkCopies.Written.empty()) Journal->CopiesWritten(Offset, LinkCopies.Written);
  LinkCopies.Written.clear();
  return true;
}

bool TTossBase::TossedBefore(std::string_view Path) {
  TPacketId id;
  return Journal && PacketIdOf(Path, id) && Journal->WasTossed(id);
}

uint16_t TTossBase::CheckPacket(TPktMsgBase& Pkt, TLinkRec* Link) {
  TNetAddr orig{}, dest{};
  PacketAddrs(*this, Pkt, orig, dest);
  std::string route = LangFormat(1610, {AddrToAddrStr(orig), AddrToAddrStr(dest)});
  if (!IsOwnAka(dest)) {
    std::string text = route + LangFormat(1611, {PacketDateText(Pkt)});
    WriteLog(lcPktDestErr, nullptr, text, nullptr);
    SysopInfo(LangFormat(1612, {text}));
    if (Link) LinkNotice(Link->Addr, lnPktDestAka, text);
    return cpNotForUs;
  }
  if (!Link) {
    // Nobody is told but the sysop: the origin is only what the packet
    // claims, and notices go to configured links alone.
    std::string text =
        route + "  Filename: " + JustFilename(Pkt.Path) + LangFormat(1611, {PacketDateText(Pkt)});
    WriteLog(lcPktOrigErr, nullptr, text, nullptr);
    SysopInfo(LangFormat(1614, {text}));
    return cpUnknownOrig;
  }
  if (Link->HasFlag(lfCheckPktPwd)) {
    // The packet's password is read in capitals, as PktPwd is kept: a link may
    // send it in either case, as other tossers and their sysops do.
    std::string pwd;
    Pkt.GetPktPassword(pwd);
    if (!Link->PktPwdMatches(pwd)) {
      WriteLog(lcPktPwdError, Link, "", nullptr);
      LinkNotice(Link->Addr, lnPktPwdErr, "");
      SysopInfo(LangFormat(1615, {AddrToAddrStr(Link->Addr)}));
      return cpWrongPwd;
    }
  }
  return cpOk;
}

namespace {

// Whether the directory the toss writes its packets into (the temporary
// outbound when one is set) has room; reported when not.
bool OutboundHasRoom(TCfgBase& Cfg) {
  if (Cfg.MinDiskSpace <= 0) return true;
  const std::string& dir = Cfg.TmpOutbound.empty() ? Cfg.Outbound : Cfg.TmpOutbound;
  int32_t free = dir.empty() ? -1 : DiskFreeOf(dir);
  if (free >= 0 && free < Cfg.MinDiskSpace) {
    MsgOut(-1, LangText(9) + dir, 255);
    return false;
  }
  return true;
}

// One inbound packet while its messages are tossed.
struct TPacketRun {
  TPktMsgBase& Pkt;
  TLinkRec* Link;
  int32_t Level;
  std::string Path;
  uint32_t NmStart;
  uint16_t ReadFault = 0;  // the status a damaged message left
  int32_t Unstored = 0;    // messages stored nowhere
  bool Refused = false;
  bool Stopped = false;  // the run stopped inside a message: the packet stays as it is
};

// A read status met on Msg: reported, and the message goes to the bad area.
// A text cut at the bound is always logged, with its sender and its length.
void ReportReadFault(TTossBase& T, TPacketRun& R, TMemMsg& Msg) {
  R.ReadFault = R.Pkt.Status;
  const bool cut = R.Pkt.Status == mbTextTooLong;
  std::string text =
      cut ? LangFormat(3500, {Msg.From, AddrToAddrStr(Msg.OrigAddr),
                              std::to_string(R.Pkt.TextMeasured), std::to_string(MsgSizeLimit)})
          : ReadStatusText(R.Pkt.Status);
  if (!text.empty()) {
    T.SysopInfo(LangFormat(1618, {text, R.Path}));
    if (DebugMode || cut) MsgOut(-1, LangFormat(1618, {text, R.Path}), 1);
  }
  if (R.Pkt.Status == mbTextTooLong && R.Link) {
    std::string first;
    Msg.Cursor = Msg.TextStart;
    Msg.ReadLine(40, first);
    T.LinkNotice(R.Link->Addr, lnTxtNachEom, first);
  }
  R.Pkt.ClearStatus();
  Msg.ClearStatus();
}

// The area of the echomail Msg, made where the link may make it; null for
// a bad message (reported), which goes to the bad area.
TAreaRec* EchomailArea(TTossBase& T, TPacketRun& R, TMemMsg& Msg) {
  std::string tag;
  Msg.GetArea(tag);
  TAreaRec* area = T.FindAreaByTag(tag);
  if (R.Level != tlLocal) return T.CheckBadMsg(&Msg, area, R.Link) ? nullptr : area;
  if (!area) area = T.AutoCreateArea(tag, R.Link);
  if (!area) {
    T.SysopInfo(LangText(110) + " (" + tag + ")");
    T.NoteBadReason(brArea, R.Link);
  }
  return area;
}

// The copies of Msg for the links of Area, when it has any besides the
// sender; false when there are none.
bool Forward(TTossBase& T, TPacketRun& R, TAreaRec& Area, TMemMsg& Msg) {
  if (R.Level != tlLocal && Area.Links->Count() <= 1) return false;
  TNetAddr orig = Msg.OrigAddr;
  T.ForwardEchomail(&Area, &Msg, R.Link);
  Msg.OrigAddr = orig;
  return true;
}

// A message a killed run stored while its copies were held in memory: it
// is forwarded again, and nothing else is done with it.
void Reforward(TTossBase& T, TPacketRun& R, TMemMsg& Msg) {
  Msg.Attr &= ~kInboundClear;
  if (R.Pkt.Status != 0 || Msg.Kind == mkNet) return;
  if (TAreaRec* area = EchomailArea(T, R, Msg)) Forward(T, R, *area, Msg);
}

// Tosses one message; Stored tells whether it is now stored somewhere.
TMsgResult TossMessage(TTossBase& T, TPacketRun& R, TMemMsg& Msg, bool& Stored) {
  int32_t v = 0;
  Stored = true;
  Msg.Attr &= ~kInboundClear;
  ++T.Imported;
  if (R.Pkt.Status != 0) {
    ReportReadFault(T, R, Msg);
    T.NoteBadReason(brDamaged, R.Link);
    Stored = T.HandleBadMsg(&Msg);
    return TMsgResult::kBad;
  }
  const bool unknown = !R.Link && R.Level == tlUnsecure;
  if (Msg.Kind == mkNet) {
    Stored = T.TossNetmail(&Msg, R.Link, R.Level);
    ++T.NetmailCount;
    T.Progress(12, v);
    if (unknown && T.NetmailCount > R.NmStart + kUnsecureNetmails) {
      T.SysopInfo(LangText(107) + " " + R.Path + " " + LangText(109));
      return TMsgResult::kRefused;
    }
    return TMsgResult::kNetmail;
  }
  if (unknown) {
    // It stays in the packet, which is set aside.
    --T.Imported;
    T.SysopInfo(LangText(108) + " " + R.Path + " " + LangText(109));
    return TMsgResult::kRefused;
  }

  TAreaRec* area = EchomailArea(T, R, Msg);
  if (!area) {
    Stored = T.HandleBadMsg(&Msg);
    return TMsgResult::kBad;
  }
  if (R.Level != tlLocal) {
    if (T.CheckDupeMsg(area, &Msg, R.Link) != dmNew) {
      Stored = T.HandleDupeMsg(&Msg);
      T.Progress(13, v);
      return TMsgResult::kDupe;
    }
    TLinkRec* link = R.Link;
    if (area->HasFlag(afCheckAka) && link && link->HasFlag(lfSendErrMsg) &&
        Msg.OrigAddr.Zone != 0 && area->MainAka.Zone != 0 &&
        Msg.OrigAddr.Zone != area->MainAka.Zone && T.FindLink(Msg.OrigAddr) == link) {
      // Only the link the packet came from is told, and only about its own
      // message: an origin address in the text is anybody's to write.
      T.LinkNotice(link->Addr, lnEchoAkaErr,
                   LangFormat(3321, {area->GetTag(), AddrToAddrStr(Msg.OrigAddr)}));
    }
  }
  // The message is not done, and the run stops before it is stored, so
  // that the next run sends exactly the copies that are missing.
  if (Forward(T, R, *area, Msg) && T.AbortFlag) return TMsgResult::kStopped;
  ++area->Flow;
  ++area->TodayFlow;
  Stored = T.StoreEchomail(area, &Msg);
  if (T.HasOption(optPickAliasMsg) && T.IsAliasName(Msg.To)) {
    T.CloseLinkFiles(0, nullptr);
    T.CopyAliasMsg(&Msg, area);
  }
  return TMsgResult::kEchomail;
}

// What the toss of a packet left to do with it once its group is durable.
struct TOutcome {
  std::string Path;
  int32_t Unstored;
  uint16_t ReadFault;
  bool Refused;
};

// The packet after its messages: erased, or set aside under the extension
// that says why. False when it is still there under its name.
bool FinishPacket(TTossBase& T, const TOutcome& R) {
  TPktMsgBase pkt;
  pkt.SetPath(R.Path);
  if (R.Refused) {
    const std::string from = pkt.Path;
    bool moved = pkt.CloseRename(kExtRefused) == 0;
    if (moved) MsgOut(-1, LangFormat(3300, {from, pkt.RenamedTo}), 2);
    MsgOut(1, LangText(111), 2);
    return moved;
  }
  std::string text;
  const char* ext = nullptr;
  if (R.Unstored > 0) {
    ext = kExtUnstored;
    text = LangFormat(1616, {std::to_string(R.Unstored), ForceExtension(R.Path, ext)});
  } else if (R.ReadFault != 0) {
    // The messages before the damage are stored; the packet stays for the
    // sysop, since what followed it could not be read.
    ext = kExtDamaged;
    text = LangFormat(1617, {ForceExtension(R.Path, ext)});
  }
  if (!ext) return pkt.DeleteBase() == 0;
  bool moved = pkt.CloseRename(ext) == 0;
  MsgOut(-1, text, 255);
  T.SysopInfo(text);
  return moved;
}

}  // namespace

void TTossBase::TossPacket(TPktMsgBase& Pkt, TLinkRec* Link, int32_t Level) {
  std::unique_ptr<TMemMsg> msg;
  if (OutboundHasRoom(*this)) msg = NewTossMsg(0);
  if (!msg) {
    // Left as it is for a later run: this one did not do its work.
    Pkt.CloseBase();
    ErrorLevel |= elTossFault;
    return;
  }
  TPacketRun run{Pkt, Link, Level, Pkt.Path, NetmailCount};
  if (Link && LinkList) {
    LinkList->RaiseCapability(Link->Addr, Pkt.GetPktKind());
    LinkList->UpdateLastIn(Link->Addr, Today());
  }
  // Files attached to its netmail came in beside it; those of a packet from
  // an archive, beside the archive.
  const std::string dir = AddBackslash(JustPathname(run.Path));
  AttachDir = !TmpInbound.empty() && dir == AddBackslash(TmpInbound) ? Inbound : dir;
  bool known = false;
  TPacketId id;
  if (!BeginJournaled(Pkt, Level, known, id)) return;

  // Where the message being tossed begins.
  uint64_t at = Pkt.ReadOffset();
  while (!run.Refused && Pkt.GetNextMsg(msg.get()) == 0) {
    const auto state = known ? Journal->StateAt(at) : TTossJournal::TMsgState::kNew;
    if (state != TTossJournal::TMsgState::kNew) {
      if (state == TTossJournal::TMsgState::kReforward) Reforward(*this, run, *msg);
      Journal->MessagePassed();
      if (AbortFlag) {
        run.Stopped = true;
        break;
      }
      at = Pkt.ReadOffset();
      continue;
    }
    const uint64_t copies = LinkCopies.Copies;
    bool stored = true;
    TMsgResult r = TossMessage(*this, run, *msg, stored);
    // Stored nowhere because nothing can be written now: it is not done.
    if (!stored && AbortFlag) r = TMsgResult::kStopped;
    if (r == TMsgResult::kStopped) {
      // Taken up again by the next run, and counted by it.
      --Imported;
      if (Journal) Journal->MessageDropped();
      run.Stopped = true;
      break;
    }
    if (r == TMsgResult::kRefused) run.Refused = true;
    // Counted in only where it is stored: the rest stays in the packet.
    if (!stored) --Imported;
    if (!stored && r != TMsgResult::kRefused) ++run.Unstored;
    if (known) Journal->MessageDone(Pkt.ReadOffset(), LinkCopies.Copies != copies);
    at = Pkt.ReadOffset();
    if (LinkCopies.Bytes >= kHeldCopyBytes && !WriteHeldCopies(at)) {
      run.Stopped = true;
      break;
    }
    if (OpenFileCount >= MaxFilesOpen) CloseLinkFiles(0, nullptr);
  }
  if (Pkt.Status != 0 && !run.Stopped) {
    // How the reading ended: damage, or data after the end marker.
    run.ReadFault = Pkt.Status;
    std::string text = ReadStatusText(Pkt.Status);
    if (!text.empty()) SysopInfo(LangFormat(1618, {text, run.Path}));
  }

  AttachDir.clear();
  // The copies are written before the packet is ended: an ended packet is
  // never read again. The link packets and the area bases stay open for the
  // next packet; what the bases gathered is stored at the group's commit.
  if (!WriteHeldCopies(at)) run.Stopped = true;
  msg.reset();
  Pkt.CloseBase();
  if (known) Journal->LeavePacket();
  if (run.Stopped) {
    // The rest waits for the next run; this one did not do all its work.
    ErrorLevel |= elTossFault;
    return;
  }
  // It goes once everything it gave is durable: at its group's commit.
  Tossed.push_back([this, outcome = TOutcome{run.Path, run.Unstored, run.ReadFault, run.Refused},
                    known, id] {
    const bool gone = FinishPacket(*this, outcome);
    if (!gone) {
      // Tossed whole, but still there: it is never tossed again.
      MsgOut(-1, LangText(1301) + " " + outcome.Path, 255);
      ErrorLevel |= elTossFault;
    }
    if (known) Journal->EndPacket(id, !gone);
  });
}

// The commit of a group of inbound packets, in an order that holds when the
// disk writes back what was not synced in part and in any order:
//   1. before the group is tossed, the journal announces its packets (one
//      write, one sync), and names the link packets begun before a copy is
//      written into any of them (those due, with one sync);
//   2. the toss writes the bases, link packets, netmail and local toss files;
//      the batches the area bases gathered are written here, each step of
//      all of them before one barrier (EndAreaBatches);
//   3. here, what it wrote is made durable, files and folders, with one sync;
//      then the records that say its messages are done are written and
//      synced (TTossJournal::MakeDurable);
//   4. only then do the packets go, erased or set aside; the records that
//      they went ride with the next commit, after the folders that lost
//      them are synced.
bool TTossBase::CommitTossed() {
  // A lost batch drops the records held: no packet of the group goes.
  if (!EndAreaBatches()) Tossed.clear();
  if (Journal && !Journal->MakeDurable()) {
    // Their messages are in flight for the next run, which cuts the link
    // packets back and forwards their copies again: nothing more goes in.
    Tossed.clear();
    LinkCopies.CutDue = true;
    AbortFlag = 1;
    ErrorLevel |= elTossFault;
    return false;
  }
  for (const auto& letGo : Tossed) letGo();
  Tossed.clear();
  return true;
}
