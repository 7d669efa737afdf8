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
#include <map>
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
#include "toss/copy_lookup.h"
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
                        const std::vector<TPackedNetmail>& Done, TMemMsg& Msg) {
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
  for (const TPackedNetmail& d : Done) packed += d.SetAttr != 0;
  // Only a netmail marked (or removed) for sure is finished in the journal:
  // one whose mark failed is marked by the next run, not sent again.
  std::vector<int32_t> marked;
  Toss.FinishSentNetmails(Done, Msg, marked);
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

// How many KillSent netmails are copied into the sent area before the copies
// are synced and the netmails erased: a run cut off at any moment leaves at
// most twice as many copies ahead of their erasures, and the next run's look
// back at the sent area (kSentLookBack) reaches them all.
constexpr size_t kCopiesPerSync = kSentLookBack / 2;

// The netmails (by CopyKey) that the packets an earlier run wrote hold: each
// packet the journal names, from the first offset recorded for it on (mended
// first: a node's netmail packet may be cut short), and where the journal
// cannot be trusted every link packet and netmail packet of the outbound.
// The packets are noted, to be made durable before a mark relies on them.
std::set<std::string> NetmailsPackedBefore(TCfgBase& Cfg,
                                           const std::vector<TPackJournal::TEntry>& Entries,
                                           bool Everywhere) {
  std::map<std::string, uint64_t> from;
  for (const TPackJournal::TEntry& e : Entries) {
    if (e.Packet.empty() || e.Packet == PackReturned || e.Packet == PackReturnedLooping) continue;
    auto [at, added] = from.emplace(e.Packet, e.Offset);
    if (!added) at->second = std::min(at->second, e.Offset);
  }
  for (const auto& [path, offset] : from)
    if (FileExists(path)) MendLinkPacket(path);
  if (Everywhere)
    for (const std::string& path : OutboundPackets(Cfg, true)) from[path] = 0;
  std::set<std::string> keys;
  for (const auto& [path, offset] : from) {
    if (!FileExists(path)) continue;
    durable::NoteWritten(path);
    KeysInPacket(path, offset, keys, true);
  }
  return keys;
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
  std::vector<TPackedNetmail> done;
  // The busy file of every node whose packet this run writes is held until
  // the packet is whole and the journal's records of it are on disk: a
  // mailer must not send a packet the next run may still add to.
  std::map<std::string, std::unique_ptr<TNodeBusyFile>> busy;
  // Netmails left for each busy node, said once per node at the end.
  std::map<std::string, int32_t> waiting;
  auto holdBusy = [&](const TNetAddr& Addr) {
    if (!binkley) return true;
    std::unique_ptr<TNodeBusyFile>& b = busy[A(Addr)];
    if (!b) b = std::make_unique<TNodeBusyFile>(*this, Addr);
    if (!b->Held()) ++waiting[A(Addr)];
    return b->Held();
  };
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
        if (!journal.Writing(n, content, PackReturned, FolderEnd(*folder))) {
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
      if (!holdBusy(plan.ViaLink ? plan.ViaLink->Addr : msg->DestAddr)) continue;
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
      if (!journal.Writing(n, content, PackReturnedLooping, FolderEnd(*folder))) {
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
    if (!holdBusy(link->Addr)) continue;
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
  for (const auto& [addr, count] : waiting)
    MsgOut(0, LangFormat(1137, {addr, std::to_string(count)}), 2);
  reported.Save();
  const int32_t packed = MarkSentNetmail(*this, journal, done, *msg);
  netmailSent_ += static_cast<uint32_t>(packed);
  MsgOut(0, LangText(204) + ": " + std::to_string(packed), packed > 0 ? 4 : 0);
}

bool TTossActions::FinishEarlierPack() {
  TPackJournal journal(AddBackslash(WorkPath) + PackJournalName);
  std::vector<TPackJournal::TEntry> entries;
  const TPackJournal::TLoad load = journal.Load(entries);
  if (load == TPackJournal::TLoad::kFailed) {
    MsgOut(-1, LangFormat(3156, {journal.Path()}), 255);
    return false;
  }
  const bool untrusted = load == TPackJournal::TLoad::kUntrusted;
  if (entries.empty() && !untrusted) return true;
  if (!NetmailBase) return false;
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return false;
  // A journal that cannot tell what went out is replaced by one that says
  // so, until every netmail of the folder has been looked for.
  if (untrusted && !journal.LookUpAll()) return false;
  const std::set<std::string> packed = NetmailsPackedBefore(*this, entries, untrusted);
  if (!SyncWrittenOrReport("PACK")) return false;
  std::vector<TPackedNetmail> finish;
  std::set<int32_t> taken;
  for (TPackJournal::TEntry& e : entries) {
    // Gone already, or another netmail under its number now: nothing to do.
    if (e.Finished || !ReadFolderMsg(e.Num, e.Content, *msg)) continue;
    if (e.Done && e.Confirmed) {
      // Gone out for sure.
    } else if (e.Packet == PackReturned || e.Packet == PackReturnedLooping) {
      // The netmail in flight was being returned: done when its return is in
      // the folder.
      if (!ReturnedAfter(*NetmailBase, static_cast<int32_t>(e.Offset), *msg)) continue;
      e.Attr = e.Packet == PackReturned ? maSent | maReceived : maSent;
    } else {
      continue;  // looked for in the packets below
    }
    if (taken.insert(e.Num).second) finish.push_back({e.Num, e.Content, e.Attr});
  }
  // Every other netmail not yet sent that a packet holds went out; where
  // the journal cannot tell, so did mail in transit whose return to its
  // sender follows it in the folder.
  TAbsMsgBase* folder = NetmailBase;
  int32_t n = 0;
  for (folder->SeekMsg(1); folder->SeekFound(); folder->SeekMsg(n + 1)) {
    n = folder->GetMsgNum();
    if (taken.count(n) || folder->ReadMsg(msg.get()) != 0 || msg->TestFlag(maSent)) continue;
    msg->SetKind(mkNet);
    const uint32_t content = NetmailContentCrc(*msg);
    if (packed.count(CopyKey(*msg, true)))
      finish.push_back({n, content, maSent});
    else if (untrusted && !msg->TestFlag(maLocal) && ReturnedAfter(*folder, n, *msg))
      finish.push_back({n, content, maSent | maReceived});
  }
  int32_t marked = 0;
  for (const TPackedNetmail& f : finish) marked += f.SetAttr != 0;
  std::vector<int32_t> finished;
  const bool all = FinishSentNetmails(finish, *msg, finished);
  if (marked > 0) MsgOut(1, LangFormat(3157, {std::to_string(marked)}), 2);
  return all && SyncWrittenOrReport("PACK") && journal.Clear();
}

bool TTossActions::ReadFolderMsg(int32_t N, uint32_t Content, TMemMsg& Msg) {
  TAbsMsgBase* folder = NetmailBase;
  folder->SeekMsg(N);
  if (!folder->SeekFound() || folder->GetMsgNum() != N || folder->ReadMsg(&Msg) != 0) return false;
  Msg.SetKind(mkNet);
  return NetmailContentCrc(Msg) == Content;
}

TTossActions::TSentStep TTossActions::MarkOrCopySent(const TPackedNetmail& Sent, TMemMsg& Msg) {
  // Gone, or another message under its number now: nothing of it to finish.
  if (!ReadFolderMsg(Sent.Num, Sent.Content, Msg)) return TSentStep::kDone;
  TAbsMsgBase* folder = NetmailBase;
  Msg.SetFlag(Sent.SetAttr, true);
  if (!HasOption(optKillSentNM) && !Msg.TestFlag(maKillSent)) {
    if (Sent.SetAttr == 0) return TSentStep::kDone;
    folder->WriteHeader(Sent.Num, Msg);
    return folder->Status == 0 ? TSentStep::kDone : TSentStep::kFailed;
  }
  if (HasOption(optCopySentNetmail) && Msg.TestFlag(maLocal) && !SentArea.empty()) {
    TAreaRec* area = FindAreaByTag(SentArea);
    if (area && !CopiedBefore(*area, Msg)) {
      // A copy the disk did not take keeps the netmail for the next run.
      const bool copied = area->WriteMsg(&Msg);
      area->WriteMsg(nullptr);
      if (!copied) return TSentStep::kFailed;
    } else if (!area) {
      MsgOut(-1, LangText(211) + SentArea, 4);
    }
  }
  return TSentStep::kErase;
}

bool TTossActions::FinishSentNetmails(const std::vector<TPackedNetmail>& List, TMemMsg& Msg,
                                      std::vector<int32_t>& Finished) {
  bool all = true;
  for (size_t from = 0; from < List.size(); from += kCopiesPerSync) {
    std::vector<int32_t> erase;
    for (size_t i = from; i < std::min(List.size(), from + kCopiesPerSync); ++i) {
      switch (MarkOrCopySent(List[i], Msg)) {
        case TSentStep::kDone:
          Finished.push_back(List[i].Num);
          break;
        case TSentStep::kErase:
          erase.push_back(List[i].Num);
          break;
        case TSentStep::kFailed:
          all = false;
          break;
      }
    }
    if (erase.empty()) continue;
    // Nothing is erased before what keeps it (the copy in the sent area, its
    // folder entry) is on disk.
    if (!SyncWrittenOrReport("PACK")) return false;
    for (int32_t n : erase) {
      if (NetmailBase->DeleteMsg(n))
        Finished.push_back(n);
      else
        all = false;
    }
  }
  return all;
}
