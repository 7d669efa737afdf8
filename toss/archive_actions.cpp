// The actions between the message bases and the mailer's directories:
// UNZIP unpacks the mail archives the mailer received, ZIP bundles the
// per-link packets into ArcMail for the mailer, CLEAN erases the empty
// ArcMail files of earlier days that the mailer left after sending.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/archivers.h"
#include "config/language.h"
#include "config/link_packets.h"
#include "config/links.h"
#include "config/outbound.h"
#include "platform/env.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "toss/actions.h"
#include "toss/semaphores.h"
#include "utils/dates.h"

namespace {

constexpr const char* kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The names a failed archive is set aside under: ERR, then ER0 to ER9.
std::vector<std::string> ErrorNames(const std::string& Archive) {
  std::string stem = Archive.substr(0, Archive.size() - JustExtension(Archive).size());
  if (!stem.empty() && stem.back() == '.') stem.pop_back();
  std::vector<std::string> names{stem + ".err"};
  for (char c = '0'; c <= '9'; ++c) names.push_back(stem + ".er" + c);
  return names;
}

std::vector<platform::DirEntry> FilesOf(const std::string& Pattern) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(Pattern, &found);
  std::erase_if(found, [](const platform::DirEntry& e) { return e.is_dir(); });
  return found;
}

}  // namespace

// ---- UNZIP ----

namespace {

// The archives UNZIP makes durable together, at most this many bytes of
// them: their packets with one sync, then the archives erased.
constexpr uint64_t kUnzipGroupBytes = 16 << 20;

// An archive that could not be unpacked (or let go) is kept under a name
// that says why, never over another file.
void KeepFailedArchive(TTossActions& T, const std::string& Archive) {
  std::string kept;
  for (const std::string& name : ErrorNames(Archive))
    if (kept.empty() && RenameNew(Archive, name)) kept = name;
  if (kept.empty()) {
    MsgOut(-1, LangText(1124) + Archive, 255);
    return;
  }
  T.SysopInfo(LangText(33) + kept);
  MsgOut(-1, LangText(33) + kept, 255);
}

// The commit of a group of unpacked archives: their packets are made
// durable where the archiver put them, with one sync, then moved into the
// inbound, and the moves made durable with one more; only then do the
// archives go. A count of those let go.
int32_t CommitUnpacked(TTossActions& T, std::vector<TUnpacked>& Pending) {
  if (Pending.empty()) return 0;
  std::vector<std::string> archives;
  for (const TUnpacked& u : Pending) archives.push_back(u.Archive);
  const std::vector<std::string> moved = MoveUnpackedGroup(Pending);
  const bool durable = moved.empty() || UnpackedDurable(moved);
  int32_t gone = 0;
  for (const std::string& archive : archives) {
    const bool whole = std::find(moved.begin(), moved.end(), archive) != moved.end();
    if (whole && durable && EraseFile(archive)) {
      ++gone;
      continue;
    }
    T.Status = csArcError;
    KeepFailedArchive(T, archive);
  }
  return gone;
}

}  // namespace

void TTossActions::DoUnzip() {
  CloseLinkFiles(0, nullptr);
  CloseOpenAreas(0, nullptr);
  const std::string& room = TmpInbound.empty() ? Inbound : TmpInbound;
  int32_t free = DiskFreeOf(room);
  if (free >= 0 && free < MinDiskSpace) {
    MsgOut(-1, LangText(9) + (TmpInbound.empty() ? "" : "-") + LangText(1122), 255);
    return;
  }
  struct Source {
    const std::string* Dir;
    const std::string* Target;  // empty: the archive's own directory
  };
  const std::string none;
  std::vector<Source> sources = {{&Inbound, &TmpInbound}, {&LocalInbound, &none}};
  if (HasOption(optUnZipUnsecureInbound)) sources.push_back({&UnsecInbound, &none});

  int32_t found = 0, unpacked = 0;
  std::vector<TUnpacked> group;
  uint64_t bytes = 0;
  for (const Source& src : sources) {
    if (src.Dir->empty()) continue;
    for (const platform::DirEntry& e : FilesOf(AddBackslash(*src.Dir) + "*")) {
      if (!IsArcmailName(e.name)) continue;
      if (found++ == 0) MsgOut(0, "Unpack incoming ARCmail", 0);
      std::string archive = AddBackslash(*src.Dir) + e.name;
      std::string target = src.Target->empty() ? std::string() : AddBackslash(*src.Target);
      // A group stays within its bound; a larger archive is a group of its own.
      if (!group.empty() && bytes + e.size > kUnzipGroupBytes) {
        unpacked += CommitUnpacked(*this, group);
        bytes = 0;
      }
      if (UnpackArchiveKept(archive, target, &group) != 0) {
        KeepFailedArchive(*this, archive);
        continue;
      }
      bytes += e.size;
      if (bytes < kUnzipGroupBytes) continue;
      unpacked += CommitUnpacked(*this, group);
      bytes = 0;
    }
  }
  unpacked += CommitUnpacked(*this, group);
  if (found == 0 && DebugMode) MsgOut(0, "  Nothing to unpack", 4);
  if (unpacked > 0) MsgOut(0, LangText(1123) + std::to_string(unpacked), 2);
}

// ---- ZIP ----

namespace {

// A link without a packer gets its packets bare: listed in its flow file,
// erased by the mailer once sent.
bool SendBare(TCfgBase& Cfg, TLinkRec& Link) {
  // Each packet is on disk before the flow file names it to the mailer.
  for (int32_t i = 0; i < Link.PktList->Count(); ++i) durable::NoteWritten(*Link.PktList->StrAt(i));
  if (!SyncWrittenOrReport("ZIP")) return false;
  bool all = true;
  for (int32_t i = 0; i < Link.PktList->Count(); ++i)
    all = Cfg.AddToFlowFile(*Link.PktList->StrAt(i), Link.Addr, Link.MailStatus & 0xF, flErase) &&
          all;
  if (!all || !SyncWrittenOrReport("ZIP")) return false;
  MsgOut(0, LangText(1140) + AddrToAddrStr(Link.Addr), 2);
  FreeCollection(Link.PktList);
  return true;
}

bool HasPacker(const TLinkRec& Link) {
  return Link.Packer != ' ' && Link.Packer != 0;
}

// Whether another program still writes the packet at Path (it holds it
// against writers): it is not done yet and waits for the next run.
bool StillWritten(const std::string& Path) {
  platform::OpenOptions options;
  options.share = platform::Share::kDenyWrite;
  std::unique_ptr<platform::File> probe;
  return DosEnv()->OpenFile(Path, options, &probe) == platform::kDosSharingViolation;
}

}  // namespace

void TTossActions::DoZip() {
  CloseLinkFiles(0, nullptr);
  CloseOpenAreas(0, nullptr);
  TStringCollection* list = ListPktFiles(Outbound, nullptr);
  list = ListPktFiles(TmpOutbound, list);
  if (!list || list->Count() == 0) {
    if (DebugMode) MsgOut(0, list ? "  Nothing found to pack" : "  Nothing to pack", 4);
    FreeCollection(list);
    return;
  }
  if (DebugMode) MsgOut(0, "Start packing pkt file(s) (" + std::to_string(list->Count()) + ")", 4);
  const bool binkley = OutboundStyle() == 0x200;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const std::string name = *list->StrAt(i);
    if (StillWritten(name)) {
      if (DebugMode) MsgOut(0, LangFormat(3159, {name}), 1);
      continue;
    }
    TPktMsgBase pkt;
    pkt.SetPath(name);
    if (pkt.OpenBase() != 0) {
      MsgOut(-1, "Openerror: " + name, 4);
      continue;
    }
    TNetAddr dest{};
    pkt.GetPktDest(dest);
    pkt.CloseBase();
    for (int32_t l = 0; LinkList && l < LinkList->Count(); ++l) {
      TLinkRec* link = LinkList->LinkAt(l);
      if (!SameAddr(link->Addr, dest)) continue;
      // A packet handed over bare already waits for the mailer.
      if (binkley && link->ArcMailInFlow(name)) continue;
      if (!link->PktList) link->PktList = new TStringCollection(10, 10);
      link->PktList->InsertStr(name);
    }
  }
  FreeCollection(list);

  bool packed = false;
  for (int32_t l = 0; LinkList && l < LinkList->Count(); ++l) {
    TLinkRec* link = LinkList->LinkAt(l);
    if (!link->PktList || link->PktList->Count() == 0 || NodeBusy(this, link->Addr)) continue;
    std::string dir;
    link->OutboundDir(OutboundStyle(), Outbound, dir);
    if (dir.empty()) continue;
    if (!binkley) {
      link->PackArcMail(dir);
      packed = packed || !link->PktList;
      continue;
    }
    // The mailer must not send or change the node's flow file meanwhile.
    TNodeBusyFile busy(*this, link->Addr);
    if (!busy.Held()) {
      MsgOut(0, LangText(1111) + AddrToAddrStr(link->Addr), 2);
      continue;
    }
    if (!HasPacker(*link) && link->HasFlag(lfActive))
      packed = SendBare(*this, *link) || packed;
    else
      link->PackArcMail(dir);
    packed = packed || !link->PktList;
  }
  if (packed) SignalRescan(this);
}

// ---- CLEAN ----

void TTossActions::DoClean() {
  if (DebugMode) MsgOut(0, LangText(201), 4);
  const TDayNumber today = Today();
  int32_t erased = 0;
  std::vector<std::string> dirs{AddBackslash(Outbound)};
  if (OutboundStyle() == 0x200) {
    for (int32_t i = 1; i <= AkaCount(); ++i) {
      TNetAddr aka{};
      GetAka(i, aka);
      std::string path;
      OutboundPath(aka, "xxx", false, path);
      std::string dir = path.substr(0, path.rfind('/') + 1);
      if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
        dirs.push_back(dir);
    }
  }
  for (const std::string& dir : dirs) {
    if (DebugMode) MsgOut(0, LangText(201) + " " + dir, 1);
    for (const char* day : kWeekdayCodes) {
      for (const platform::DirEntry& e : FilesOf(dir + "*." + day + "?")) {
        if (e.size != 0) continue;
        platform::LocalTime t = DosEnv()->ToLocalTime(e.mtime);
        if (DMYtoDate(t.day, t.month, t.year) >= today) continue;
        if (EraseFile(dir + e.name)) ++erased;
      }
    }
  }
  if (erased > 0) MsgOut(0, LangText(201) + ": " + std::to_string(erased), 2);
}
