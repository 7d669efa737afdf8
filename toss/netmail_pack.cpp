// PACK: the netmail folder's outgoing mail into the links' packets or the
// mailer's outbound.
//
// Each netmail for another system is routed (toss/routing.cpp) and either
// written into the packet of the link it goes through, converted into the
// BinkleyTerm-style outbound for the mailer, or left for a mailer that
// sends from the folder. A netmail is marked Sent (or, with KILLSENTNM or
// KillSent, removed) only once it really went out: mail without a route
// stays unsent and the sysop is told once, and mail for this system is left
// for IMPORT.
//
// The PACK journal (toss/pack_journal.h) records each netmail before and
// after it is written, so the next run marks what a killed PACK sent and
// never sends it again.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "config/link_packets.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "toss/actions.h"
#include "toss/pack_journal.h"
#include "toss/semaphores.h"
#include "toss/toss_journal.h"
#include "utils/strings.h"

namespace {

// Code of the notice to a link that a netmail loops.
constexpr uint16_t lnMsgRouting = 8;
// A netmail that passed this system more often than this is returned.
constexpr int kMaxPasses = 3;
// The netmails of the folder that PACK left unsent and reported, by content.
constexpr char kReportedName[] = "plxleft.plx";

std::string A(const TNetAddr& Addr) {
  return AddrToAddrStr(Addr);
}

// How one netmail leaves.
struct TPackPlan {
  bool Pack = false;   // it goes out in this run
  bool Route = false;  // through ViaLink's packet (else converted or left)
  TLinkRec* ViaLink = nullptr;
  bool NoRoute = false;     // mail from elsewhere that no link takes
  bool AttachLeft = false;  // a file attach that no mailer here sends
};

// What happens to a message of the folder once the packets are closed.
struct TPackedMsg {
  int32_t Num;
  uint32_t Content;  // NetmailContentCrc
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
    // A folder-style mailer sends it from the folder; a BinkleyTerm-style one
    // never looks there.
    p.AttachLeft = !p.Pack && Toss.OutboundStyle() == 0x200;
  }
  // Netmail through a link goes with the link's netmail flavour (a point
  // held for pickup) unless it carries a flavour of its own.
  if (p.ViaLink && !Msg.TestFlag(maHold | maDirect | maCrash)) p.ViaLink->MsgMailAttr(&Msg);
  if (p.ViaLink && p.Route)
    p.Route = p.ViaLink->HasFlag(Msg.TestFlag(maHold) ? lfPackHoldNet : lfPackNetmail);
  return p;
}

// The log line of a netmail that went out: where from and to, the link it
// went through and the file it went into.
std::string RouteText(const std::string& Text, const std::string& File) {
  return Text + "  (" + JustFilename(File) + ")";
}

// What a W record of the journal names in place of a packet when the
// netmail is returned to its sender instead (its offset: the last number of
// the folder before the return): without a route, or looping.
constexpr char kReturned[] = "<returned>";
constexpr char kReturnedLooping[] = "<returned looping>";

// The number of the folder's last message (0 when it is empty).
int32_t FolderEnd(TAbsMsgBase& Folder) {
  Folder.SeekLast();
  return Folder.SeekFound() ? Folder.GetMsgNum() : 0;
}

// Whether the folder holds, after its message After, the return of Msg to
// its sender.
bool ReturnedAfter(TAbsMsgBase& Folder, int32_t After, const TMemMsg& Msg) {
  TMemMsg m(0);
  for (Folder.SeekMsg(After + 1); Folder.SeekFound(); Folder.SeekNext())
    if (Folder.ReadMsg(&m) == 0 && m.To == Msg.From && m.Subject == Msg.Subject &&
        SameAddr(m.DestAddr, Msg.OrigAddr))
      return true;
  return false;
}

// Where the next message goes in the packet file Path: over its end marker,
// or after the header of a packet that holds nothing yet.
uint64_t AppendOffset(const std::string& Path) {
  int32_t size = SizeOfFile(Path);
  return size < static_cast<int32_t>(kPktHeaderSize + 2) ? kPktHeaderSize
                                                         : static_cast<uint64_t>(size) - 2;
}

// Whether the message at Offset of the packet Path is whole and is Msg.
bool PacketHolds(const std::string& Path, uint64_t Offset, const TMemMsg& Msg) {
  // The mending removes a packet that holds no whole message: then it holds
  // none of ours either, and that is no error.
  if (!FileExists(Path)) return false;
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  if (pkt.OpenBase() != 0 || !pkt.ResumeAt(Offset)) return false;
  TMemMsg there(0);
  return pkt.ReadNextMsg(there) && pkt.Status == 0 && there.From == Msg.From &&
         there.To == Msg.To && there.Subject == Msg.Subject;
}

// A netmail returned to its sender lies in the folder for good, with the
// journal's record of the return, before anything packed after it can reach
// the disk: else a power cut could keep the packet that carries the return
// and lose the return itself, and the next run would return the netmail again.
bool ReturnDurable(TPackJournal& Journal) {
  if (platform::DosError rc = Journal.Sync()) {
    MsgOut(-1, LangFormat(3670, {"PACK", FailureText(rc)}), 255);
    return false;
  }
  return SyncWrittenOrReport("PACK");
}

// The netmails of Done marked Sent (or removed), once their packets and the
// journal's record of them would survive a power cut; Journal lets go of
// them once the marks would. How many went out.
int32_t MarkSentNetmail(TTossActions& Toss, TPackJournal& Journal,
                        const std::vector<TPackedMsg>& Done, TMemMsg& Msg) {
  if (Done.empty()) {
    Journal.Clear();
    return 0;
  }
  // The journal reaches the disk before the packets, so that no packet holds
  // a netmail the journal would not tell of after a power cut; its records
  // are trusted once the packets are on disk too.
  if (platform::DosError rc = Journal.Sync()) {
    MsgOut(-1, LangFormat(3670, {"PACK", FailureText(rc)}), 255);
    return 0;
  }
  if (!SyncWrittenOrReport("PACK")) return 0;
  Journal.Confirmed();
  // Whatever went out is marked, also when a later write failed: it is in
  // its packet whole.
  int32_t packed = 0;
  std::vector<int32_t> marked;
  for (const TPackedMsg& d : Done) {
    if (d.SetAttr != 0) ++packed;
    // Only a netmail marked (or removed) for sure is finished in the journal:
    // one whose mark failed is marked by the next run, not sent again.
    if (Toss.FinishSentNetmail(d.Num, d.Content, d.SetAttr, Msg)) marked.push_back(d.Num);
  }
  if (!SyncWrittenOrReport("PACK")) return packed;
  for (int32_t n : marked) Journal.Finished(n);
  if (marked.size() == Done.size()) Journal.Clear();
  return packed;
}

// How many of an area's newest messages are looked at for a copy PACK made
// before (in the sent area, in the bad area): a run stopped between the
// copies and the marks leaves at most the copies of one run ahead of them.
constexpr int32_t kSentLookBack = 64;

// Whether the newest messages of Area already hold Msg.
bool CopiedBefore(TAreaRec& Area, const TMemMsg& Msg) {
  Area.WriteMsg(nullptr);
  TAbsMsgBase* base = OpenMsgBase(Area.BaseTyp, Area.GetBasePath(), Area.Nr);
  if (!base) return false;
  TMemMsg there(Msg.BufSize);
  bool found = false;
  base->SeekLast();
  for (int32_t i = 0; i < kSentLookBack && base->SeekFound() && !found; ++i, base->SeekPrior())
    found = base->ReadMsg(&there) == 0 && SameMessage(there, Msg);
  CloseMsgBase(base);
  return found;
}

// Netmails that PACK leaves in the folder for good reason (no route, a file
// attach no mailer here sends) are reported once, not at every run: the
// reported ones are kept by content in the work folder, and the list holds
// only those still waiting.
class TReportedOnce {
 public:
  explicit TReportedOnce(std::string Path) : path_(std::move(Path)) {
    std::string text;
    platform::ReadFileToString(DosEnv(), path_, &text);
    for (const std::string& line : SplitNonEmpty(text, '\n')) before_.insert(line);
  }
  // Whether the netmail of Content is new to the list (then report it).
  bool First(uint32_t Content) {
    std::string key = std::to_string(Content);
    now_.insert(key);
    return before_.count(key) == 0;
  }
  // The list as it stands now; unchanged lists are not written.
  void Save() {
    if (now_ == before_) return;
    if (now_.empty()) {
      DosEnv()->RemoveFile(path_);
      return;
    }
    std::string text;
    for (const std::string& key : now_) text += key + "\n";
    platform::WriteFileAtomic(DosEnv(), path_, text);
  }

 private:
  std::string path_;
  std::set<std::string> before_, now_;
};

}  // namespace

void TTossActions::DoPack() {
  WriteLog(lcBefehl, nullptr, "PACK", nullptr);
  if (!NetmailBase) {
    MsgOut(-1, LangText(11), 4);
    return;
  }
  // What an earlier PACK of this run or a killed one sent is marked first;
  // while it cannot be, nothing is packed, or it would go out twice.
  if (!FinishEarlierPack()) {
    MsgOut(-1, LangFormat(3160, {AddBackslash(WorkPath) + PackJournalName}), 255);
    AbortFlag = 1;
    return;
  }
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return;
  MsgOut(0, LangText(203), 0);
  const bool binkley = OutboundStyle() == 0x200;
  TAbsMsgBase* folder = NetmailBase;
  TPackJournal journal(AddBackslash(WorkPath) + PackJournalName);
  TReportedOnce reported(AddBackslash(WorkPath) + kReportedName);
  std::vector<TPackedMsg> done;
  // Each netmail that went out (or is done with) is journaled first; when
  // that fails the run stops, and the next one finds it in flight.
  auto gone = [&](int32_t N, uint32_t Content, TMsgAttr Attr) {
    if (!journal.Done(N, Content, Attr)) AbortFlag = 1;
    done.push_back({N, Content, Attr});
  };
  int32_t n = 0;
  for (folder->SeekMsg(1); folder->SeekFound() && !AbortFlag; folder->SeekMsg(n + 1)) {
    n = folder->GetMsgNum();
    bool readOk = folder->ReadMsg(msg.get()) == 0 && folder->Status == 0;
    msg->SetKind(mkNet);
    const uint32_t content = NetmailContentCrc(*msg);
    TPackPlan plan = PlanPack(*this, *msg, readOk);
    if (plan.NoRoute) {
      // In transit without a route: never marked as if it had gone out.
      if (HasOption(optBounceBadDestNM)) {
        // The bounce says it all.
        if (!journal.Writing(n, content, kReturned, FolderEnd(*folder))) {
          AbortFlag = 1;
          break;
        }
        BounceNetmail(msg.get(), nullptr);
        if (!ReturnDurable(journal)) {
          AbortFlag = 1;
          break;
        }
        gone(n, content, maSent | maReceived);
      } else if (reported.First(content)) {
        std::string text = LangText(1130) + A(msg->OrigAddr) + " -> " + A(msg->DestAddr);
        MsgOut(-1, text, 255);
        SysopInfo(text);
      }
      continue;
    }
    if (!plan.Pack) {
      if (plan.AttachLeft && !msg->TestFlag(maSent) && reported.First(content)) {
        std::string text = LangFormat(3158, {A(msg->DestAddr), msg->Subject});
        MsgOut(-1, text, 255);
        SysopInfo(text);
      }
      // Sent earlier: removed now where wanted.
      if (msg->TestFlag(maSent) && (HasOption(optKillSentNM) || msg->TestFlag(maKillSent)))
        done.push_back({n, content, 0});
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
      std::string target = ConvertTarget(*msg, plan.ViaLink);
      if (target.empty() || !journal.Writing(n, content, target, AppendOffset(target))) {
        AbortFlag = 1;
        break;
      }
      if (ConvertNetmail(msg.get(), plan.ViaLink)) {
        gone(n, content, maSent);
        MsgOut(0, RouteText(text, target), 4);
      }
      continue;
    }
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
      if (!journal.Writing(n, content, kReturnedLooping, FolderEnd(*folder))) {
        AbortFlag = 1;
        break;
      }
      BounceNetmail(msg.get(), plan.ViaLink);
      if (!ReturnDurable(journal)) {
        AbortFlag = 1;
        break;
      }
      msg->BodyStart();
      msg->InsertLine(LangText(121));
      // A power cut may have kept its copy in the bad area and lost the rest.
      TAreaRec* bad = GetBadArea();
      if ((bad && CopiedBefore(*bad, *msg)) || HandleBadMsg(msg.get())) gone(n, content, maSent);
      continue;
    }
    TLinkRec* link = plan.ViaLink;
    if (!link->Packet && !link->StartPacket(*this)) break;  // reported, AbortFlag set
    if (!journal.Writing(n, content, link->PktName, AppendOffset(link->PktName))) {
      AbortFlag = 1;
      break;
    }
    link->OpenPacket(msg.get(), TNetAddr{});
    // A failed write stops the run (AbortFlag); the message stays unsent.
    if (AbortFlag) break;
    gone(n, content, maSent);
    MsgOut(0, RouteText(text, link->PktName), 4);
  }
  CloseLinkFiles(0, nullptr);
  reported.Save();
  const int32_t packed = MarkSentNetmail(*this, journal, done, *msg);
  netmailSent_ += static_cast<uint32_t>(packed);
  MsgOut(0, LangText(204) + ": " + std::to_string(packed), packed > 0 ? 4 : 0);
}

bool TTossActions::FinishEarlierPack() {
  TPackJournal journal(AddBackslash(WorkPath) + PackJournalName);
  std::vector<TPackJournal::TEntry> entries;
  if (!journal.Load(entries)) {
    MsgOut(-1, LangFormat(3156, {journal.Path()}), 255);
    return false;
  }
  if (entries.empty()) return true;
  if (!NetmailBase) return false;
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return false;
  // A killed run's packets may still be only in memory: they are made
  // durable before any mark relies on them.
  for (const TPackJournal::TEntry& e : entries)
    if (!e.Packet.empty() && FileExists(e.Packet))
      durable::NoteWritten(e.Packet);
  if (!SyncWrittenOrReport("PACK")) return false;
  int32_t marked = 0;
  bool finished = true;
  for (TPackJournal::TEntry& e : entries) {
    // Gone already, or another netmail under its number now: nothing to do.
    if (e.Finished || !ReadFolderMsg(e.Num, e.Content, *msg)) continue;
    if (e.Done && e.Confirmed) {
      // Gone out for sure.
    } else if (e.Packet == kReturned || e.Packet == kReturnedLooping) {
      // The netmail in flight was being returned: done when its return is in
      // the folder.
      if (!ReturnedAfter(*NetmailBase, static_cast<int32_t>(e.Offset), *msg)) continue;
      e.Attr = e.Packet == kReturned ? maSent | maReceived : maSent;
    } else {
      // In flight, or written before a power cut that may have taken its
      // packet: gone out when its packet holds it whole. A node's netmail
      // packet is mended here; link packets were already.
      if (e.Packet.empty()) continue;
      MendLinkPacket(e.Packet);
      if (!PacketHolds(e.Packet, e.Offset, *msg)) continue;
      e.Attr = maSent;
    }
    if (e.Attr != 0) ++marked;
    finished = FinishSentNetmail(e.Num, e.Content, e.Attr, *msg) && finished;
  }
  if (marked > 0) MsgOut(1, LangFormat(3157, {std::to_string(marked)}), 2);
  return finished && SyncWrittenOrReport("PACK") && journal.Clear();
}

bool TTossActions::ReadFolderMsg(int32_t N, uint32_t Content, TMemMsg& Msg) {
  TAbsMsgBase* folder = NetmailBase;
  folder->SeekMsg(N);
  if (!folder->SeekFound() || folder->GetMsgNum() != N || folder->ReadMsg(&Msg) != 0) return false;
  Msg.SetKind(mkNet);
  return NetmailContentCrc(Msg) == Content;
}

bool TTossActions::FinishSentNetmail(int32_t N, uint32_t Content, TMsgAttr SetAttr, TMemMsg& Msg) {
  // Gone, or another message under its number now: nothing of it to finish.
  if (!ReadFolderMsg(N, Content, Msg)) return true;
  TAbsMsgBase* folder = NetmailBase;
  Msg.SetFlag(SetAttr, true);
  if (!HasOption(optKillSentNM) && !Msg.TestFlag(maKillSent)) {
    if (SetAttr == 0) return true;
    folder->WriteHeader(N, Msg);
    return folder->Status == 0;
  }
  if (HasOption(optCopySentNetmail) && Msg.TestFlag(maLocal) && !SentArea.empty()) {
    TAreaRec* area = FindAreaByTag(SentArea);
    if (area && !CopiedBefore(*area, Msg)) {
      // A copy the disk did not take keeps the netmail for the next run.
      const bool copied = area->WriteMsg(&Msg);
      area->WriteMsg(nullptr);
      if (!copied) return false;
    } else if (!area) {
      MsgOut(-1, LangText(211) + SentArea, 4);
    }
  }
  return folder->DeleteMsg(N);
}
