// Semaphore files shared with the mailer and the bulletin-board program:
// whether the board holds its message base, whether the mailer is in a
// session with a node, the signal that asks the mailer to rescan its
// outbound, and the busy file this system holds while it writes a node's
// flow files.
#pragma once

#include <string>
#include <vector>

#include "config/configuration.h"

// The board program holds its message base (RemoteAccess's rabusy files).
bool MailboxBusy(TCfgBase* Cfg);
// The mailer is in a session with Addr (or about to call it); reported. A
// busy file that its holder left behind is not: it goes (see below).
bool NodeBusy(TCfgBase* Cfg, const TNetAddr& Addr);
// The folders of a BinkleyTerm-style outbound: Outbound, its zone folders
// beside it, and the point folders in both.
std::vector<std::string> OutboundFolders(const std::string& Outbound);
// Every busy file of the outbound that its holder left behind goes (see
// TNodeBusyFile), so that no node's mail is held by a killed run.
void ReleaseLeftBusyFiles(TCfgBase& Cfg);
// Asks the mailer to look at its outbound again, for the mailers that
// know such a signal.
void SignalRescan(TCfgBase* Cfg);

// The node's BinkleyTerm-style busy file, held while this system writes
// the node's flow files, so a mailer neither sends nor changes them
// meanwhile. Taken with an exclusive create; Held() is false when the mailer
// (or another run) holds it already. Only a file this object made is
// removed, when it goes.
//
// A busy file is left behind when its holder was killed. One is taken for
// that, reported and removed, when it is a run's of this node (it carries
// our mark) that this process does not hold while it holds the toss lock, or
// when it is older than StaleBsyHours. The node's netmail packets that a
// killed run may have left cut short are mended before the file goes, so the
// mailer never sends a cut one.
class TNodeBusyFile {
 public:
  TNodeBusyFile(TCfgBase& Cfg, const TNetAddr& Addr);
  ~TNodeBusyFile();
  TNodeBusyFile(const TNodeBusyFile&) = delete;
  TNodeBusyFile& operator=(const TNodeBusyFile&) = delete;

  bool Held() const { return held_; }

 private:
  std::string name_;
  bool held_ = false;
};
