// The export of the area list to the bulletin-board program that the
// configuration names (MAILBOX in pellix.ini): the configuration program's
// Export menu and `plxcfg32 EXPORT MAILBOX` call MailboxExport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cfgprog/bbs_exports/area_exporter.h"

class TCfgBase;

// Runs the export for MailboxType (the mbx* codes; 0 does nothing). True
// when the areas were exported and every changed file is in place.
bool MailboxExport(TCfgBase* Cfg, uint16_t MailboxType);

// The exporter of MailboxType, set up on the BBS folder; nullptr when the
// type has none or its set-up failed (both reported).
std::unique_ptr<TAreaExporter> NewMailboxExporter(TCfgBase* Cfg, uint16_t MailboxType);

// The BBS folder with a trailing "/": MailBoxPath when set, else the folder
// of the type's environment variable (RA, PB, EZY, MAX, CONCORD); "./" when
// that is unset.
std::string MailboxSystemPath(TCfgBase* Cfg, uint16_t MailboxType);

// The report of a set-up status; empty for 0.
std::string ExportStatusText(int32_t Status);
