// Semaphore files shared with the mailer and the bulletin-board program.
#include "toss/semaphores.h"

#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

#include "config/language.h"
#include "config/link_packets.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "toss/toss_lock.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

bool AnyFile(std::string_view Pattern) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(Pattern, &found);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) return true;
  return false;
}

// Mailers that name a node's busy file by the CRC of its address.
bool CrcNamed(uint16_t Mailer) {
  return Mailer == mtFrontDoor || Mailer == mtTMail || Mailer == mtTMailBinkley;
}

// Mailers that keep a BinkleyTerm-style busy file beside the node's flow files.
bool BsyNamed(uint16_t Mailer) {
  return Mailer == mtBinkley || Mailer == mtMcMail || Mailer == mtXenia;
}

// An empty file Name, made anew (an existing one is emptied); false when it
// cannot be made.
bool CreateEmpty(std::string_view Name) {
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kCreateAlways;
  std::unique_ptr<platform::File> file;
  return DosEnv()->OpenFile(DiskFileName(Name), options, &file) == platform::kDosOk;
}

// The busy files this process holds now (their names in lower case). A
// process id tells no run from another where every run has the same one (in
// a container each may be process 1).
std::set<std::string>& HeldHere() {
  static std::set<std::string> held;
  return held;
}

// The second line of a busy file this system makes: the program and the
// configuration folder of the node.
std::string OwnMark(const TCfgBase& Cfg) {
  return ProgName + " " + Cfg.BasePath;
}

// Why the busy file Entry in Dir is left over (a language text number), or 0
// when its holder may still be at work.
int StaleReason(const TCfgBase& Cfg, const std::string& Dir, const platform::DirEntry& Entry) {
  const int64_t now = DosEnv()->NowMicros() / 1000000;
  if (Cfg.StaleBsyHours > 0 && now - Entry.mtime > int64_t{Cfg.StaleBsyHours} * 3600) return 3151;
  if (!TTossLock::HeldHere()) return 0;
  std::string text;
  if (platform::ReadFileToString(DosEnv(), Dir + Entry.name, &text) != platform::kDosOk) return 0;
  size_t eol = text.find('\n');
  if (eol == std::string::npos || text.substr(eol + 1) != OwnMark(Cfg) + "\n") return 0;
  // Ours, and no other run of the node is at work while this one holds the
  // toss lock: left behind unless this process holds it.
  return HeldHere().count(StLocase(Dir + Entry.name)) == 0 ? 3150 : 0;
}

// The netmail packets of the node whose busy file is Bsy, whole again: each
// cut back to its last whole message, one without a message removed.
void MendNodePackets(const std::string& Bsy) {
  const std::string stem = Bsy.substr(0, Bsy.size() - 3);
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(stem + "?ut", &found);
  const std::string dir = JustPathname(Bsy);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) MendLinkPacket(AddBackslash(dir) + e.name);
}

// Removes the files that runs of this node killed while they made the busy
// file Name left beside it (Name, a dot and the process id). This process
// makes none while it looks, so one with its own id is left over as well.
void RemoveBusyFileDrafts(const std::string& Name) {
  if (!TTossLock::HeldHere()) return;
  const std::string dir = AddBackslash(JustPathname(Name));
  const std::string prefix = StLocase(JustFilename(Name)) + ".";
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(dir + prefix.substr(0, prefix.find('.')) + "*", &found);
  for (const platform::DirEntry& e : found) {
    std::string name = StLocase(e.name);
    if (!e.is_dir() && name.rfind(prefix, 0) == 0 &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
      DosEnv()->RemoveFile(dir + e.name);
  }
}

// Whether the busy file Name (in any spelling) is there and still held; one
// that was left behind is reported and removed.
bool BusyFileHeld(TCfgBase& Cfg, const std::string& Name) {
  RemoveBusyFileDrafts(Name);
  const std::string dir = AddBackslash(JustPathname(Name));
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(Name, &found);
  bool held = false;
  for (const platform::DirEntry& e : found) {
    if (e.is_dir()) continue;
    int reason = StaleReason(Cfg, dir, e);
    if (reason == 0) {
      held = true;
      continue;
    }
    MendNodePackets(dir + e.name);
    platform::DosError rc = DosEnv()->RemoveFile(dir + e.name);
    // Said at every log level: a node's mail was held by it.
    MsgOut(1, LangFormat(rc == 0 ? 3152 : 3153, {dir + e.name, LangText(reason)}), 4);
    held = held || rc != 0;
  }
  return held;
}

}  // namespace

std::vector<std::string> OutboundFolders(const std::string& Outbound) {
  std::string base = Outbound;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string parent = AddBackslash(JustPathname(base));
  std::vector<std::string> dirs;
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(parent + JustFilename(base) + "*", &found);
  for (const platform::DirEntry& e : found)
    if (e.is_dir()) dirs.push_back(parent + e.name + "/");
  for (size_t i = 0, zones = dirs.size(); i < zones; ++i) {
    DosEnv()->FindFiles(dirs[i] + "*.pnt", &found);
    for (const platform::DirEntry& e : found)
      if (e.is_dir()) dirs.push_back(dirs[i] + e.name + "/");
  }
  return dirs;
}

void ReleaseLeftBusyFiles(TCfgBase& Cfg) {
  if (Cfg.OutboundStyle() != 0x200 || Cfg.Outbound.empty()) return;
  for (const std::string& dir : OutboundFolders(Cfg.Outbound)) {
    std::vector<platform::DirEntry> found;
    DosEnv()->FindFiles(dir + "*", &found);
    std::set<std::string> busy;
    for (const platform::DirEntry& e : found) {
      size_t at = StLocase(e.name).find(".bsy");
      if (!e.is_dir() && at != std::string::npos) busy.insert(dir + e.name.substr(0, at + 4));
    }
    for (const std::string& name : busy) BusyFileHeld(Cfg, name);
  }
}

bool MailboxBusy(TCfgBase* Cfg) {
  if (!Cfg || (Cfg->Mailbox != mbxRemoteAccess && Cfg->Mailbox != mbxRA250)) return false;
  if (AnyFile(AddBackslash(Cfg->SemaphorePath) + "rabusy.*")) return true;
  return !Cfg->MailBoxPath.empty() && AnyFile(AddBackslash(Cfg->MailBoxPath) + "rabusy.*");
}

bool NodeBusy(TCfgBase* Cfg, const TNetAddr& Addr) {
  if (!Cfg || Addr.Zone == 0) return false;
  std::string semaphore;
  if (CrcNamed(Cfg->Mailer)) {
    std::string crc = HexL(StrCRC(AddrToAddrStr(Addr)));
    for (const std::string* dir : {&Cfg->MailerPath, &Cfg->SemaphorePath})
      if (semaphore.empty() && !dir->empty() && AnyFile(AddBackslash(*dir) + crc + ".*"))
        semaphore = crc;
  } else if (BsyNamed(Cfg->Mailer)) {
    // binkd also marks a node it is calling, with the extension CSY.
    for (const char* ext : {"bsy", "csy"}) {
      std::string name;
      Cfg->OutboundPath(Addr, ext, false, name);
      if (semaphore.empty() && BusyFileHeld(*Cfg, name)) semaphore = name;
    }
  }
  if (semaphore.empty()) return false;
  if (DebugMode) MsgOut(0, LangText(1110) + semaphore, 1);
  MsgOut(0, LangText(1111) + AddrToAddrStr(Addr), 2);
  return true;
}

void SignalRescan(TCfgBase* Cfg) {
  if (!Cfg) return;
  const std::string dir = AddBackslash(Cfg->SemaphorePath);
  switch (Cfg->Mailer) {
    case mtFrontDoor:
      CreateEmpty(dir + "fdrescan.now");
      break;
    case mtInterMail:
      CreateEmpty(dir + "imrescan.now");
      break;
    case mtMcMail:
      CreateEmpty(dir + "mcmscan.all");
      break;
    case mtXenia:
      if (FileExists(dir + "xmrescan.flg"))
        DosEnv()->SetModTime(DiskFileName(dir + "xmrescan.flg"), DosEnv()->NowMicros() / 1000000);
      break;
    default:
      break;
  }
}

TNodeBusyFile::TNodeBusyFile(TCfgBase& Cfg, const TNetAddr& Addr) {
  std::string csy;
  Cfg.OutboundPath(Addr, "bsy", true, name_);
  Cfg.OutboundPath(Addr, "csy", false, csy);
  // Another program's busy file may be spelled in upper case.
  if (BusyFileHeld(Cfg, name_) || BusyFileHeld(Cfg, csy)) return;
  // Written beside, synced and renamed into place, so that the busy file is
  // never seen without our mark, not even after a power cut: one left empty
  // would hold the node's mail until it grew stale.
  const std::string draft = name_ + "." + std::to_string(getpid());
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kCreateAlways;
  std::unique_ptr<platform::File> file;
  std::string text = std::to_string(getpid()) + "\n" + OwnMark(Cfg) + "\n";
  bool written = DosEnv()->OpenFile(draft, options, &file) == platform::kDosOk &&
                 file->Write(text.data(), text.size()) == platform::kDosOk &&
                 file->Sync() == platform::kDosOk && file->Close() == platform::kDosOk;
  held_ = written && DosEnv()->RenameFile(draft, name_, false) == platform::kDosOk;
  if (held_)
    HeldHere().insert(StLocase(name_));
  else
    DosEnv()->RemoveFile(draft);
}

TNodeBusyFile::~TNodeBusyFile() {
  if (!held_) return;
  DosEnv()->RemoveFile(name_);
  HeldHere().erase(StLocase(name_));
}
