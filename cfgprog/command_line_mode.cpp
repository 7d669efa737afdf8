// plxcfg32's command line: EXPORT and IMPORT of the area list.
#include "cfgprog/command_line_mode.h"

#include <cstdio>
#include <string_view>

#include "cfgprog/bbs_exports/mailbox_export.h"
#include "cfgprog/config_save.h"
#include "config/area_exports.h"
#include "config/area_imports.h"
#include "config/areas.h"
#include "config/command_line.h"
#include "config/configuration.h"
#include "config/exit_codes.h"
#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/cp437.h"
#include "utils/strings.h"

namespace {

// Printed after any command-line error, and passed to CheckCommandLine as the help text.
constexpr char Usage[] =
    "Usage: plxcfg32 EXPORT <format> [file] [-Debug]\n"
    "       plxcfg32 IMPORT <format> <file> [-Debug]\n"
    "Export formats (without a file, the one set in [PLXPATH] of pellix.ini):\n"
    "  AREASBBS   AREAS.BBS area list (AreasBBS)\n"
    "  TIMED      TimEd area configuration (TimEdCfg)\n"
    "  GOLDED     GoldEd area configuration, AREA lines (GoldEdCfg)\n"
    "  GOLDED25   GoldEd 2.5 area configuration, AREADEF lines (GoldEdCfg)\n"
    "  SQUISH     Squish area configuration (SquishCfg)\n"
    "  MAILBOX    the bulletin board's area files (Mailbox in [MAILBOX]); a folder\n"
    "             given replaces MailboxPath\n"
    "Import formats: AREASBBS, SQUISH (new areas are added, named ones changed)\n"
    "Options: --help, -h, -? (this text), --version\n"
    "Without parameters plxcfg32 opens its windows.\n"
    "The configuration is read from the folder named by the environment variable\n"
    "PELLIX, or else from the folder of plxcfg32.\n"
    "Exit code: 0 done; 72 wrong command line, 74 a file could not be read or\n"
    "written, 75 another program holds the busy lock, 76 lines of the imported\n"
    "file were left out (the others were taken), 78 the configuration is missing.\n";

using TExportRun = bool (*)(TCfgBase& Cfg, const std::string& FileName);
using TImportRun = TImportResult (*)(TCfgBase* Cfg, std::string_view FileName);

template <TAreaExport Form>
bool ExportAs(TCfgBase& Cfg, const std::string& FileName) {
  return ExportAreaFile(Form, Cfg, FileName, Cfg.AreaList);
}

// The bulletin board that [MAILBOX] names; a folder given replaces MailboxPath.
bool ExportMailbox(TCfgBase& Cfg, const std::string& Folder) {
  if (Cfg.Mailbox == 0) {
    MsgOut(-1, LangText(2369), 4);
    return false;
  }
  // SlashPath runs before AddBackslash, so the separator that ends the folder is added after the
  // slashes are converted.
  if (!Folder.empty()) Cfg.MailBoxPath = AddBackslash(SlashPath(Folder));
  return MailboxExport(&Cfg, Cfg.Mailbox);
}

struct TExportFormat {
  std::string_view Name;
  // A member pointer, so one table row can read its file setting from whichever TCfgBase is passed
  // in.
  std::string TCfgBase::*ConfiguredFile;  // nullptr: the export needs no file
  std::string_view Key;                   // its key in pellix.ini
  TExportRun Run;
};

// GOLDED and GOLDED25 share the GoldEdCfg setting and differ only in the writer they run.
const TExportFormat kExports[] = {
    {"AREASBBS", &TCfgBase::AreasBbs, "AreasBBS", ExportAs<TAreaExport::AreasBbs>},
    {"TIMED", &TCfgBase::TimEdCfg, "TimEdCfg", ExportAs<TAreaExport::TimEd>},
    {"GOLDED", &TCfgBase::GoldEdCfg, "GoldEdCfg", ExportAs<TAreaExport::GoldEd>},
    {"GOLDED25", &TCfgBase::GoldEdCfg, "GoldEdCfg", ExportAs<TAreaExport::GoldEd25>},
    {"SQUISH", &TCfgBase::SquishCfg, "SquishCfg", ExportAs<TAreaExport::Squish>},
    {"MAILBOX", nullptr, "", ExportMailbox},
};

struct TImportFormat {
  std::string_view Name;
  TImportRun Run;
};

const TImportFormat kImports[] = {
    {"AREASBBS", ImportAreasBbs},
    {"SQUISH", ImportSquishCfg},
};

template <class T, size_t N>
const T* FindFormat(const T (&Table)[N], const std::string& Name) {
  for (const T& f : Table)
    if (f.Name == StUpcase(Name)) return &f;
  return nullptr;
}

void Write(std::FILE* To, std::string_view Text) {
  std::string line = Cp437ToUtf8(Text) + "\n";
  std::fwrite(line.data(), 1, line.size(), To);
}

// The log window's lines: errors to standard error, the others to standard
// output, and on to the log file.
void ConsoleMsgOut(int16_t Level, std::string_view Text, uint16_t Detail) {
  // Text is converted from CP437 to UTF-8 before reaching the console, and the line still goes to
  // the configuration program's own handler after that.
  Write(Level < 0 ? stderr : stdout, Text);
  CfgMsgOut(Level, Text, Detail);
}

int UsageError(std::string_view Why) {
  std::fprintf(stderr, "plxcfg32: %.*s\n%s", static_cast<int>(Why.size()), Why.data(), Usage);
  return exUsage;
}

int RunExport(TCfgBase& Cfg, const TExportFormat& Format, const std::vector<std::string>& Words) {
  std::string file = Words.size() > 2 ? Words[2] : std::string();
  // MAILBOX has no configured file, so an empty folder reaches ExportMailbox, which then keeps
  // MailboxPath.
  if (file.empty() && Format.ConfiguredFile) {
    file = Cfg.*Format.ConfiguredFile;
    if (file.empty()) {
      MsgOut(-1, LangFormat(2320, {Format.Name, Format.Key}), 4);
      return exConfigError;
    }
  }
  return Format.Run(Cfg, file) ? 0 : exIoError;
}

int RunImport(TCfgBase& Cfg, const TImportFormat& Format, const std::string& File) {
  TImportResult result = Format.Run(&Cfg, File);
  // When the file could not be read, nothing is saved.
  if (!result.Read) return exIoError;
  switch (SaveConfiguration(Cfg)) {
    case TSaveResult::Busy:
      // The changes are discarded so that no half-saved state stays behind while another program
      // holds the lock.
      DiscardChanges(Cfg);
      MsgOut(-1, LangText(2205), 4);
      return exLockHeld;
    case TSaveResult::Failed:
      MsgOut(-1, LangText(2206), 4);
      return exIoError;
    case TSaveResult::Saved:
      break;
  }
  MsgOut(0, LangFormat(2321, {File, std::to_string(result.Areas), std::to_string(result.Refused)}),
         4);
  // A partial import is still saved, but it returns exDataError.
  return result.Refused > 0 ? exDataError : 0;
}

}  // namespace

int RunCommandLineMode(const std::vector<std::string>& Args) {
  std::vector<std::string> words;
  for (const std::string& arg : Args)
    if (!SameText(arg, "-Debug")) words.push_back(arg);
  std::string command = words.empty() ? std::string() : StUpcase(words[0]);
  bool known = command == "EXPORT" || command == "IMPORT";
  int answered = CheckCommandLine({"plxcfg32", Usage, {}, {"DEBUG"}, known ? command : ""}, Args);
  // A nonnegative answer from CheckCommandLine ends the run with that code before any other check.
  if (answered >= 0) return answered;
  if (words.size() < 2) return UsageError("a command and a format are needed");
  const TExportFormat* exportFormat = nullptr;
  const TImportFormat* importFormat = nullptr;
  // EXPORT takes two or three words and IMPORT exactly three: "EXPORT SQUISH" takes its file from
  // SquishCfg, while "IMPORT SQUISH" is a usage error.
  if (command == "EXPORT" && words.size() <= 3) {
    exportFormat = FindFormat(kExports, words[1]);
  } else if (command == "IMPORT" && words.size() == 3) {
    importFormat = FindFormat(kImports, words[1]);
  } else {
    return UsageError("unknown command line");
  }
  if (!exportFormat && !importFormat) return UsageError("unknown format \"" + words[1] + "\"");

  // The console handler is installed only after the arguments are checked, so usage errors go
  // straight to standard error.
  MsgOut = ConsoleMsgOut;
  // A file error the command does not answer for itself (the log) fails it too.
  const uint32_t fileErrors = FileErrorCount;
  TCfgBase cfg(cmConfigProgram);
  if (cfg.Status == csOk) cfg.CheckMainIniExists();
  if (cfg.Status != csOk) return ExitCodeForStatus(cfg.Status);
  int code =
      exportFormat ? RunExport(cfg, *exportFormat, words) : RunImport(cfg, *importFormat, words[2]);
  // A zero code becomes exIoError when file errors were counted during the run; nonzero codes are
  // kept as they are.
  return code == 0 && FileErrorCount != fileErrors ? exIoError : code;
}
