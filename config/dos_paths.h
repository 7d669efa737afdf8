// Paths as the bulletin-board programs keep them in their files: DOS paths
// with a drive letter and "\" (C:\RA\MSGBASE\FIDO). The node maps one Linux
// folder to one drive, set in pellix.ini as BbsDrive (C:) and BbsRoot
// (/srv/fido): /srv/fido/msg/fido is then written as C:\msg\fido (the case
// is kept) and read back the same way. Without a mapping, or for a path
// outside BbsRoot, the path is written as it is.
#pragma once

#include <string>
#include <string_view>

class TCfgBase;

struct TDosPathMap {
  std::string Drive;  // "C:"; empty: no mapping
  std::string Root;   // the Linux folder that stands for the drive's root

  bool IsSet() const { return !Drive.empty() && !Root.empty(); }
};

// The mapping of the configuration (BbsDrive, BbsRoot); none without Cfg.
TDosPathMap DosPathMapOf(const TCfgBase* Cfg);

// The path a BBS file holds for a Linux path: under Root it becomes Drive +
// "\" + the rest with "\" as separator; otherwise it stays as it is.
std::string LinuxToDosPath(std::string_view Path, const TDosPathMap& Map);
// The Linux path of a path read from a BBS file: a path on Drive (any case)
// is put under Root; every other path gets "/" for "\".
std::string DosToLinuxPath(std::string_view Path, const TDosPathMap& Map);
