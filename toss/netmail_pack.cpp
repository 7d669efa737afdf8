// PACK: the netmail folder's outgoing mail into the links' packets or the
// mailer's outbound.
//
// Each netmail for another system is routed (toss/routing.cpp) and either
// written into the packet of the link it goes through, converted into the
// BinkleyTerm-style outbound for the mailer, or left for a mailer that
// sends from the folder. A netmail is marked Sent (or, with KILLSENTNM or
// KillSent, removed) only after the packets holding it are closed, and
// only when it really went out: mail without a route stays unsent and the
// sysop is told, and mail for this system is left for IMPORT.
#include <memory>
#include <string>
#include <vector>

#include "config/language.h"
#include "config/links.h"
#include "toss/actions.h"
#include "toss/semaphores.h"
#include "utils/strings.h"

namespace {

// Code of the notice to a link that a netmail loops.
constexpr uint16_t lnMsgRouting = 8;
// A netmail that passed this system more often than this is returned.
constexpr int kMaxPasses = 3;

std::string A(const TNetAddr& Addr) {
  return AddrToAddrStr(Addr);
}

// How one netmail leaves.
struct TPackPlan {
  bool Pack = false;   // it goes out in this run
  bool Route = false;  // through ViaLink's packet (else converted or left)
  TLinkRec* ViaLink = nullptr;
  bool NoRoute = false;  // mail from elsewhere that no link takes
};

// What happens to a message of the folder once the packets are closed.
struct TPackedMsg {
  int32_t Num;
  TMsgAttr SetAttr;  // attributes to add
};

// The Via lines of Msg that name Own, the address compared as an address.
int ViaCount(const TMemMsg& Msg, const TNetAddr& Own) {
  std::string_view text = Msg.Text();
  int count = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 5) != "\x01Via ") continue;
    TNetAddr addr{};
    std::string word(line.substr(5, line.find(' ', 5) - 5));
    if (!word.empty() && AddrStrToAddr(word, addr) && SameAddr(addr, Own)) ++count;
  }
  return count;
}

// Steps that decide how the netmail Msg leaves, from its attributes and the
// routing table.
TPackPlan PlanPack(TTossActions& Toss, TMemMsg& Msg, bool ReadOk) {
  TPackPlan p;
  p.Pack = ReadOk;
  const TNetAddr dest = Msg.DestAddr;
  if (Msg.TestFlag(maSent) || Toss.IsOwnAka(dest) || dest.Zone == 0) p.Pack = false;
  if (!p.Pack) return p;
  p.ViaLink = Toss.RouteNetmail(dest);
  p.Route = p.ViaLink != nullptr;
  if (!p.ViaLink && !Msg.TestFlag(maLocal)) {
    p.Pack = false;
    p.NoRoute = true;
    return p;
  }
  if (p.ViaLink && (Msg.TestFlag(maReceived) || !Msg.TestFlag(maLocal | maInTransit))) {
    p = TPackPlan{};
    return p;
  }
  auto onlyDirect = [&] {
    p.Route = false;
    if (p.ViaLink && !SameAddr(p.ViaLink->Addr, dest)) p.ViaLink = nullptr;
  };
  if (Msg.TestFlag(maFileRequest)) return TPackPlan{};
  if (Msg.TestFlag(maCrash)) onlyDirect();
  if (Msg.TestFlag(maDirect)) onlyDirect();
  if (Msg.TestFlag(maFileAttach)) {
    onlyDirect();
    if (Toss.OutboundStyle() != 0x200 || !Toss.HasOption(optHandleFAttachNM)) p.Pack = false;
  }
  if (p.ViaLink && p.Route)
    p.Route = p.ViaLink->HasFlag(Msg.TestFlag(maHold) ? lfPackHoldNet : lfPackNetmail);
  return p;
}

}  // namespace

void TTossActions::DoPack() {
  WriteLog(lcBefehl, nullptr, "PACK", nullptr);
  if (!NetmailBase) {
    MsgOut(-1, LangText(11), 4);
    return;
  }
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return;
  const bool binkley = OutboundStyle() == 0x200;
  TAbsMsgBase* folder = NetmailBase;
  std::vector<TPackedMsg> done;
  int32_t n = 0;
  for (folder->SeekMsg(1); folder->SeekFound() && !AbortFlag; folder->SeekMsg(n + 1)) {
    n = folder->GetMsgNum();
    bool readOk = folder->ReadMsg(msg.get()) == 0 && folder->Status == 0;
    msg->SetKind(mkNet);
    TPackPlan plan = PlanPack(*this, *msg, readOk);
    if (plan.NoRoute) {
      // In transit without a route: never marked as if it had gone out.
      std::string text = LangText(1130) + A(msg->OrigAddr) + " -> " + A(msg->DestAddr);
      MsgOut(-1, text, 255);
      SysopInfo(text);
      if (HasOption(optBounceBadDestNM)) {
        BounceNetmail(msg.get(), nullptr);
        done.push_back({n, maSent | maReceived});
      }
      continue;
    }
    if (!plan.Pack) {
      // Sent earlier: removed now where wanted.
      if (msg->TestFlag(maSent) && (HasOption(optKillSentNM) || msg->TestFlag(maKillSent)))
        done.push_back({n, 0});
      continue;
    }
    std::string text = "pack Netmail from " + A(msg->OrigAddr) + "  to " + A(msg->DestAddr);
    TNetAddr viaAddr{};
    if (plan.ViaLink) {
      viaAddr = plan.ViaLink->OwnAddr();
      text += "  via " + A(plan.ViaLink->Addr);
      msg->AddVia(viaAddr, ProgName + " " + ProgVersion);
    }
    if (!plan.Route) {
      if (!binkley) continue;  // the folder-style mailer sends it from here
      TNodeBusyFile busy(*this, plan.ViaLink ? plan.ViaLink->Addr : msg->DestAddr);
      if (!busy.Held()) {
        MsgOut(0, LangText(1134) + A(msg->DestAddr), 2);
        continue;
      }
      if (ConvertNetmail(msg.get(), plan.ViaLink)) done.push_back({n, maSent});
      continue;
    }
    if (DebugMode) MsgOut(0, text, 4);
    if (DebugMode) {
      MsgOut(0, "      check PingPong-Route ", 1);
      MsgOut(0, "check VIA Lines of Netmail", 1);
    }
    int passes = std::max(ViaCount(*msg, viaAddr) - 1, 0);
    if (passes > kMaxPasses) {
      LinkNotice(plan.ViaLink->Addr, lnMsgRouting,
                 LangText(1135) + msg->From + " (" + A(msg->OrigAddr) + ")" + LangText(1136) +
                     msg->To + " (" + A(msg->DestAddr) + ")");
      MsgOut(1, "... " + std::to_string(passes) + LangText(1131), 1);
      if (DebugMode) MsgOut(0, LangText(1132), 1);
      BounceNetmail(msg.get(), plan.ViaLink);
      msg->BodyStart();
      msg->InsertLine(LangText(121));
      if (HandleBadMsg(msg.get())) done.push_back({n, maSent});
      continue;
    }
    plan.ViaLink->OpenPacket(msg.get(), TNetAddr{});
    // A failed write stops the run (AbortFlag); the message stays unsent.
    if (!AbortFlag) done.push_back({n, maSent});
  }
  // Only closed packets count as sent.
  CloseLinkFiles(0, nullptr);
  const bool failed = AbortFlag != 0;
  int32_t packed = 0;
  for (const TPackedMsg& d : done) {
    if (failed && d.SetAttr != 0) continue;
    if (d.SetAttr != 0) ++packed;
    FinishSentNetmail(d.Num, d.SetAttr, *msg);
  }
  if (packed > 0) MsgOut(0, LangText(204) + ": " + std::to_string(packed), 2);
}

// The message N of the netmail folder went out (or had gone out earlier):
// with KILLSENTNM or KillSent it goes, after a copy into SENTAREA where
// wanted; otherwise it gets SetAttr.
void TTossActions::FinishSentNetmail(int32_t N, TMsgAttr SetAttr, TMemMsg& Msg) {
  TAbsMsgBase* folder = NetmailBase;
  folder->SeekMsg(N);
  if (!folder->SeekFound() || folder->GetMsgNum() != N || folder->ReadMsg(&Msg) != 0) return;
  Msg.SetFlag(SetAttr, true);
  if (!HasOption(optKillSentNM) && !Msg.TestFlag(maKillSent)) {
    if (SetAttr != 0) folder->WriteHeader(N, Msg);
    return;
  }
  if (HasOption(optCopySentNetmail) && Msg.TestFlag(maLocal) && !SentArea.empty()) {
    TAreaRec* area = FindAreaByTag(SentArea);
    if (area) {
      area->WriteMsg(&Msg);
      area->WriteMsg(nullptr);
    } else {
      MsgOut(-1, LangText(211) + SentArea, 4);
    }
  }
  folder->DeleteMsg(N);
}
