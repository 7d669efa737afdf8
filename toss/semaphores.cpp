// Semaphore files shared with the mailer and the bulletin-board program.
#include "toss/semaphores.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "config/language.h"
#include "platform/env.h"
#include "support/file_helpers.h"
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

}  // namespace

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
      if (semaphore.empty() && FileExists(name)) semaphore = name;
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
  if (FileExists(name_) || FileExists(csy)) return;
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kCreateNew;
  std::unique_ptr<platform::File> file;
  held_ = DosEnv()->OpenFile(name_, options, &file) == platform::kDosOk;
  if (held_) {
    std::string pid = std::to_string(getpid()) + "\n";
    file->Write(pid.data(), pid.size());
  }
}

TNodeBusyFile::~TNodeBusyFile() {
  if (held_) DosEnv()->RemoveFile(name_);
}
