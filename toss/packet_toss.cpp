// The packet toss: each inbound packet of a pass is checked, its messages go
// to the netmail store or through the echomail checks, forward and store, and
// the packet is erased only when every message of it is stored somewhere.
// Otherwise it is set aside under an extension that says why.
#include <memory>
#include <new>

#include "config/language.h"
#include "support/file_helpers.h"
#include "toss/tosser.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

// Attributes a packed message may not bring along: local, in transit,
// received, sent, kill-sent, hold, crash, direct, orphan and three unnamed.
constexpr TMsgAttr kInboundClear = 0x4C7BB;

// Collected results of the messages of one packet.
constexpr int kNetmail = 1;
constexpr int kBad = 2;
constexpr int kDupe = 5;
constexpr int kRefused = 8;

// Extensions a packet is set aside under.
constexpr char kExtPwd[] = "pwd";       // wrong packet password
constexpr char kExtDst[] = "dst";       // not addressed to this system
constexpr char kExtRefused[] = "xxx";   // unknown sender with echomail or too much netmail
constexpr char kExtDamaged[] = "bad";   // the read ended on a damaged message
constexpr char kExtUnstored[] = "nst";  // a message of it could not be stored anywhere

constexpr int kUnsecureNetmails = 25;

std::string PacketDateText(TPktMsgBase& Pkt) {
  TDateTime16 dt{};
  Pkt.GetPktDate(dt);
  return DateToString(DMYtoDate(dt.Day, dt.Month, dt.Year));
}

// The text of a status met while reading a packet; empty for the others.
std::string ReadStatusText(uint16_t Status) {
  switch (Status) {
    case mbCreateError:
      return "Dos Datei-Erstellen-Fehler";
    case mbReadError:
      return "Dos Datei-Lesefehler";
    case mbWriteError:
      return "Dos Datei-Schreibfehler";
    case mbTextTooLong:
      return "Daten nach logischem Ende des Packets";
    case mbBadFormat:
      return "Kein FTS Typ 2 Packet";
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
  link->Sysop = "lokaler Absender";
  return link;
}

}  // namespace

void TTossBase::TossPacketList(TStringCollection* List, int32_t Level) {
  if (!List || List->Count() == 0) return;
  TPktMsgBase pkt;
  std::unique_ptr<TLinkRec> local;
  if (Level == tlLocal) local = LocalSender(*this);
  int32_t count = List->Count();
  Progress(4, count);

  for (int32_t i = 0; i < List->Count(); ++i) {
    std::string name = *List->StrAt(i);
    int32_t level = Level;
    TLinkRec* link = nullptr;
    uint16_t code = cpOk;
    Progress(41, i);
    pkt.SetPath(name);
    uint16_t status = pkt.OpenBase();
    if (status == 0) {
      ++OpenFileCount;
      if (DebugMode) MsgOut(0, "PKT open  " + name, 1);
      TNetAddr orig{}, dest{};
      pkt.GetPktOrig(orig);
      pkt.GetPktDest(dest);
      if (local) local->Addr = orig;
      int32_t v = 0;
      Progress(6, v);
      Progress(7, v);
      Progress(5, v);
      if (level == tlLocal) {
        link = local.get();
      } else if (level == tlSecure) {
        link = FindLink(orig);
        if (link || HasOption(optStrictAkaCheck)) code = CheckPacket(pkt, link);
        if (!link) {
          level = tlUnsecure;
          code = cpOk;
        }
      }
    } else if (status != mbPktTooShort) {
      MsgOut(-1, "PKT " + name + " nicht zu oeffnen", 255);
      status = mbOpenError;
    }

    if (status == mbPktTooShort) {
      // 57 bytes or less hold no message at all.
      if (DebugMode) MsgOut(0, "0-Byte-PKT erase " + name, 1);
      pkt.DeleteBase();
    } else if (status == mbOpenError) {
      if (DebugMode) MsgOut(-1, "Openerror " + name, 1);
    } else if (code == cpOk) {
      if (DebugMode)
        MsgOut(0, link ? "toss PKT from " + AddrToAddrStr(link->Addr) : "toss PKT from ? unknown ?",
               2);
      TossPacket(pkt, link, level);
    } else {
      bool pwd = code == cpWrongPwd;
      pkt.CloseRename(pwd ? kExtPwd : kExtDst);
      if (OpenFileCount > 0) --OpenFileCount;
      std::string text = LangText(pwd ? 105 : 104);
      MsgOut(-1, text, 4);
      SysopInfo(text);
    }

    if (MaxTime != 0 && SecondsSince(StartTime, SecOfDay()) > MaxTime * 60) {
      AbortFlag = 1;
      MsgOut(0, LangText(34), 1);
    }
    if (AbortFlag) {
      List->FreeAll();
      MsgOut(1, "Abbruchbedingung erfuellt", 1);
      break;
    }
  }
  StoreEchomail(nullptr, nullptr);
  CloseLinkFiles(0, nullptr);
  WriteLocalToss(nullptr);
}

uint16_t TTossBase::CheckPacket(TPktMsgBase& Pkt, TLinkRec* Link) {
  TNetAddr orig{}, dest{};
  Pkt.GetPktOrig(orig);
  Pkt.GetPktDest(dest);
  std::string route = "von: " + AddrToAddrStr(orig) + "-> an: " + AddrToAddrStr(dest);
  if (!IsOwnAka(dest)) {
    std::string text = route + " erstellt: " + PacketDateText(Pkt);
    WriteLog(lcPktDestErr, nullptr, text, nullptr);
    SysopInfo("BadPkt: nicht an uns " + text);
    if (Link) LinkNotice(Link->Addr, lnPktDestAka, text);
    return cpNotForUs;
  }
  if (!Link) {
    // Nobody is told but the sysop: the origin is only what the packet
    // claims, and notices go to configured links alone.
    std::string text =
        route + "  Filename: " + JustFilename(Pkt.Path) + " erstellt: " + PacketDateText(Pkt);
    WriteLog(lcPktOrigErr, nullptr, text, nullptr);
    SysopInfo("BadPkt: unbekannter Link " + text);
    return cpUnknownOrig;
  }
  if (Link->HasFlag(lfCheckPktPwd)) {
    std::string pwd;
    Pkt.GetPktPassword(pwd);
    if (!Link->PktPwdMatches(pwd)) {
      WriteLog(lcPktPwdError, Link, "", nullptr);
      LinkNotice(Link->Addr, lnPktPwdErr, "");
      SysopInfo("falsches PKT-Passwort von " + AddrToAddrStr(Link->Addr));
      return cpWrongPwd;
    }
  }
  return cpOk;
}

namespace {

// Whether the outbound (and the temporary outbound) have room for the
// packets a toss writes; reported when not.
bool OutboundHasRoom(TCfgBase& Cfg) {
  if (Cfg.MinDiskSpace <= 0) return true;
  for (const std::string* dir : {&Cfg.Outbound, &Cfg.TmpOutbound}) {
    if (dir->empty()) continue;
    int32_t free = DiskFreeOf(*dir);
    if (free >= 0 && free < Cfg.MinDiskSpace) {
      MsgOut(-1, LangText(9) + *dir, 255);
      return false;
    }
  }
  return true;
}

}  // namespace

void TTossBase::TossPacket(TPktMsgBase& Pkt, TLinkRec* Link, int32_t Level) {
  std::unique_ptr<TMemMsg> msg;
  if (OutboundHasRoom(*this)) {
    try {
      msg = std::make_unique<TMemMsg>(0);
    } catch (const std::bad_alloc&) {
      MsgOut(-1, LangText(31), 255);
    }
  }
  if (!msg) {
    // Left as it is for a later run.
    Pkt.CloseBase();
    if (OpenFileCount > 0) --OpenFileCount;
    return;
  }
  const uint32_t nmStart = NetmailCount;
  const std::string path = Pkt.Path;
  // Mail that BAD sends round again was refused once: whatever the reason
  // (an unknown sender, a passive area ...), it is stored here and sent on
  // to nobody.
  std::string pwd;
  Pkt.GetPktPassword(pwd);
  const bool badRetoss = Level == tlLocal && pwd == BadRetossPwd;
  if (Link && LinkList) {
    LinkList->RaiseCapability(Link->Addr, Pkt.GetPktKind());
    LinkList->UpdateLastIn(Link->Addr, Today());
  }

  int collected = 0;
  uint16_t readFault = 0;
  int32_t unstored = 0;
  int32_t v = 0;
  while (!(collected & kRefused) && Pkt.GetNextMsg(msg.get()) == 0) {
    int c = 0;
    bool stored = true;
    msg->Attr &= ~kInboundClear;
    ++Imported;

    if (Pkt.Status != 0) {
      c = kBad;
      readFault = Pkt.Status;
      std::string text = ReadStatusText(Pkt.Status);
      if (!text.empty()) {
        SysopInfo(text + " in PKT " + path);
        if (DebugMode) MsgOut(-1, text, 1);
      }
      if (Pkt.Status == mbTextTooLong && Link) {
        std::string first;
        msg->Cursor = msg->TextStart;
        msg->ReadLine(40, first);
        LinkNotice(Link->Addr, lnTxtNachEom, first);
      }
      Pkt.ClearStatus();
      msg->ClearStatus();
    }

    if (c == 0 && msg->Kind == mkNet) {
      stored = TossNetmail(msg.get(), Link, Level);
      ++NetmailCount;
      Progress(12, v);
      c = kNetmail;
      if (!Link && Level == tlUnsecure && NetmailCount > nmStart + kUnsecureNetmails) {
        c = kRefused;
        SysopInfo(LangText(107) + " " + path + " " + LangText(109));
      }
    }
    if (c == 0 && !Link && Level == tlUnsecure) {
      c = kRefused;
      SysopInfo(LangText(108) + " " + path + " " + LangText(109));
    }

    TAreaRec* area = nullptr;
    std::string tag;
    if (c == 0) {
      msg->GetArea(tag);
      area = FindAreaByTag(tag);
      if (Level != tlLocal) {
        if (CheckBadMsg(msg.get(), area, Link) || !area) c = kBad;
      } else {
        if (!area) area = AutoCreateArea(tag, Link);
        if (!area) {
          c = kBad;
          SysopInfo(LangText(110) + " (" + tag + ")");
        }
      }
    }
    if (c == 0 && Level != tlLocal && CheckDupeMsg(area, msg.get(), Link) != dmNew) {
      stored = HandleDupeMsg(msg.get());
      c = kDupe;
      Progress(13, v);
    }
    if (c == 0 && Level != tlLocal && area->HasFlag(afCheckAka) && Link &&
        Link->HasFlag(lfSendErrMsg) && msg->OrigAddr.Zone != 0 && area->MainAka.Zone != 0 &&
        msg->OrigAddr.Zone != area->MainAka.Zone && FindLink(msg->OrigAddr) == Link) {
      // Only the link the packet came from is told, and only about its own
      // message: an origin address in the text is anybody's to write.
      LinkNotice(Link->Addr, lnEchoAkaErr,
                 area->GetTag() + " benutze Aka " + AddrToAddrStr(msg->OrigAddr));
    }
    if (c == 0) {
      if (!badRetoss && (Level == tlLocal || area->Links->Count() > 1)) {
        TNetAddr orig = msg->OrigAddr;
        ForwardEchomail(area, msg.get(), Link);
        msg->OrigAddr = orig;
      }
      ++area->Flow;
      ++area->TodayFlow;
      // A copy that no link packet took leaves the message unstored.
      stored = StoreEchomail(area, msg.get()) && !AbortFlag;
      if (HasOption(optPickAliasMsg) && IsAliasName(msg->To)) {
        CloseLinkFiles(0, nullptr);
        CopyAliasMsg(msg.get(), area);
      }
    }
    if (c == kBad) stored = HandleBadMsg(msg.get());
    if (!stored && c != kRefused) ++unstored;

    if (OpenFileCount >= MaxFilesOpen) CloseLinkFiles(0, nullptr);
    collected |= c;
  }
  if (Pkt.Status != 0) readFault = Pkt.Status;

  // The area bases stay open for the next packet. The copies for the links
  // are on disk before the packet may go.
  if (!FlushLinkPackets()) ++unstored;
  msg.reset();

  if (collected & kRefused) {
    Pkt.CloseRename(kExtRefused);
    MsgOut(-1, LangText(108) + " " + LangText(109), 2);
    MsgOut(1, LangText(111), 2);
  } else if (unstored > 0) {
    Pkt.CloseRename(kExtUnstored);
    std::string text = std::to_string(unstored) + " Msgs nicht gespeichert, PKT behalten: " +
                       ForceExtension(path, kExtUnstored);
    MsgOut(-1, text, 255);
    SysopInfo(text);
  } else if (readFault != 0) {
    // The messages before the damage are stored; the packet stays for the
    // sysop, since what followed it could not be read.
    Pkt.CloseRename(kExtDamaged);
    std::string text = "PKT beschaedigt, behalten: " + ForceExtension(path, kExtDamaged);
    MsgOut(-1, text, 255);
    SysopInfo(text);
  } else {
    Pkt.DeleteBase();
  }
  if (OpenFileCount > 0) --OpenFileCount;
}
