/*
 * Picks the exporter for a BBS type from a fixed table and runs it. KindOf finds the table entry
 * and MailboxSystemPath chooses the BBS folder. NewMailboxExporter builds the exporter and reports
 * a failed set-up. MailboxExport prints the heading, runs ExportAreas and then Finish, and takes
 * its result from the exporter's Status.
 */
#include "cfgprog/bbs_exports/mailbox_export.h"

#include "cfgprog/bbs_exports/concord_exporter.h"
#include "cfgprog/bbs_exports/ezycom_exporter.h"
#include "cfgprog/bbs_exports/maximus_exporter.h"
#include "cfgprog/bbs_exports/proboard_exporter.h"
#include "cfgprog/bbs_exports/remote_access_exporter.h"
#include "cfgprog/bbs_exports/telegard_exporter.h"
#include "config/configuration.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

// Language-text numbers of the messages printed here.
constexpr int32_t txtNoRoutines = 2359;
constexpr int32_t txtHeading = 2360;
constexpr int32_t txtMaximusNote = 2361;  // to 2363
constexpr int32_t txtFinished = 2364;

using TMakeExporter = std::unique_ptr<TAreaExporter> (*)(const std::string& SystemPath,
                                                         const TDosPathMap& Paths);

// Gives each table entry a plain function pointer that builds its exporter type.
template <class T>
std::unique_ptr<TAreaExporter> Make(const std::string& SystemPath, const TDosPathMap& Paths) {
  return std::make_unique<T>(SystemPath, Paths);
}

// One bulletin-board type: the name of its heading, the environment
// variable that names its folder, and its exporter (Make<TTheExporter>; a
// type without one reports that it has no export routines).
struct TMailboxKind {
  uint16_t Type;
  const char* Name;
  const char* EnvVar;
  TMakeExporter MakeExporter;  // nullptr: none
};

// Entries are looked up by Type. ProBoard 2.15 reuses the 2.12 exporter, the three Ezycom entries
// differ only in their exporter, and the last entry has neither a name nor an exporter.
constexpr TMailboxKind kKinds[] = {
    {mbxRemoteAccess, "Remote Access 2.0x", "RA", Make<TRa200Exporter>},
    {mbxProBoard, "Proboard 2.00", "PB", Make<TPb200Exporter>},
    {mbxPB212, "Proboard 2.12", "PB", Make<TPb212Exporter>},
    {mbxEzycom, "Ezycom", "EZY", Make<TEzy110Exporter>},
    {mbxMaximus, "Maximus 3.0", "MAX", Make<TMaxExporter>},
    {mbxRA250, "Remote Access 2.50", "RA", Make<TRa250Exporter>},
    {mbxEzy120, "Ezycom", "EZY", Make<TEzy120Exporter>},
    {mbxEzy148, "Ezycom", "EZY", Make<TEzy148Exporter>},
    {mbxPB215, "Proboard 2.15", "PB", Make<TPb212Exporter>},
    {mbxConcord, "Concord 0.01", "CONCORD", Make<TConcordExporter>},
    {mbxTelegard310, "Telegade 3.10", "", Make<TTg310Exporter>},
    {mbxDMS40, "", "", nullptr},
};

// A linear search: the first entry of the type wins, and nullptr is returned when none matches.
const TMailboxKind* KindOf(uint16_t Type) {
  for (const TMailboxKind& k : kKinds)
    if (k.Type == Type) return &k;
  return nullptr;
}

}  // namespace

std::string ExportStatusText(int32_t Status) {
  switch (Status) {
    case exOk:
      return {};
    case exNoPath:
      return LangText(2350);
    case exNoConfig:
      return LangText(2351);
    case exWrongVersion:
      return LangText(2352);
    case exUserOnline:
      return LangText(2353);
    case exWriteError:
      return LangText(2354);
    case exBackupError:
      return LangText(2355);
    // Any other code gets language text 2356 followed by the number, for example "7".
    default:
      return LangText(2356) + std::to_string(Status);
  }
}

std::string MailboxSystemPath(TCfgBase* Cfg, uint16_t MailboxType) {
  // A configured MailBoxPath wins over the environment. Types with no variable name, such as the
  // Telegard entry, get an empty path.
  if (Cfg && !Cfg->MailBoxPath.empty()) return Cfg->MailBoxPath;
  const TMailboxKind* kind = KindOf(MailboxType);
  if (!kind || !*kind->EnvVar) return {};
  std::string value;
  GetEnvVar(kind->EnvVar, value);
  value = DosToLinuxPath(value, DosPathMapOf(Cfg));
  // The variable names the BBS folder itself, or a file in it.
  return AddBackslash(DirExists(value) ? value : JustPathname(value));
}

std::unique_ptr<TAreaExporter> NewMailboxExporter(TCfgBase* Cfg, uint16_t MailboxType) {
  const TMailboxKind* kind = KindOf(MailboxType);
  if (!kind || !kind->MakeExporter) {
    MsgOut(-1, LangText(txtNoRoutines), 4);
    return nullptr;
  }
  // The exporter is built even when its set-up fails, so that Status can be read. A failed one is
  // reported and then destroyed on return.
  std::unique_ptr<TAreaExporter> exporter =
      kind->MakeExporter(MailboxSystemPath(Cfg, MailboxType), DosPathMapOf(Cfg));
  if (exporter->Status == exOk) return exporter;
  MsgOut(-1, ExportStatusText(exporter->Status), 4);
  return nullptr;
}

bool MailboxExport(TCfgBase* Cfg, uint16_t MailboxType) {
  const TMailboxKind* kind = KindOf(MailboxType);
  if (!kind) return false;
  // An empty table name prints no heading.
  if (*kind->Name) MsgOut(0, LangFormat(txtHeading, {kind->Name}), 4);
  // Maximus gets four note lines, with a blank line between the second and the third.
  if (MailboxType == mbxMaximus) {
    MsgOut(0, LangText(txtMaximusNote), 0);
    MsgOut(0, LangText(txtMaximusNote + 1), 0);
    MsgOut(0, "", 0);
    MsgOut(0, LangText(txtMaximusNote + 2), 0);
  }
  std::unique_ptr<TAreaExporter> exporter = NewMailboxExporter(Cfg, MailboxType);
  if (!exporter) return false;
  exporter->ExportAreas(Cfg);
  exporter->Finish();
  // Status is read after Finish, so a failure while finishing also makes the result false.
  bool done = exporter->Status == exOk;
  exporter.reset();
  MsgOut(0, LangText(txtFinished), 0);
  return done;
}
