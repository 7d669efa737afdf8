// Numbered texts of the language file.
//
// Most messages of the engine, the area-manager replies and the texts of the
// netmails the programs write are taken by number from the language file, so
// that a sysop can translate or reword them. The sysop edits the source
// plxlng.cfg; the programs compile it into plxlng.plx and look texts up with
// LangText.
//
// Both files lie in the directory of the running program. An installed
// program's directory is usually not writable: then the compiled file is
// written to and read from the configuration directory instead.
//
// The source, one definition per line:
//   ; a comment
//   12="first piece ","second piece"
// The number (1 to 4000) comes before "="; the text is made of the quoted
// pieces, and a comma between two pieces starts a new line (CR LF). Anything
// else outside the quotes is ignored; texts are cut to 255 characters; a
// number given twice keeps its later text; bad lines are skipped silently.
//
// The compiled file: the 14-byte frame ("PELLIXLANG", level 14, count 4000),
// then for each number 1 to 4000 a length byte and that many characters (0
// for a missing text), then the frame again.
//
// Where the files lie: the source is taken from the configuration directory
// when the sysop put one there (a translation of his own), else from the
// program's directory, else from the data folder of an installed program
// (<prefix>/share/pellix beside <prefix>/bin).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

inline constexpr int32_t LangTextCount = 4000;  // texts 1 to 4000
inline constexpr size_t LangTextMax = 255;      // longest text
inline constexpr char LangSignature[] = "PELLIXLANG";
inline constexpr char LangSourceFileName[] = "plxlng.cfg";
inline constexpr char LangCompiledFileName[] = "plxlng.plx";
// The longest compiled file whose bytes can all be used: frame, 4000 texts of
// the longest length, frame. Bytes beyond it can hold no text and are not read.
inline constexpr size_t LangCompiledMaxSize = 14 + LangTextCount * (1 + LangTextMax) + 14;

// Entry n (1..4000) at [n - 1]; no value: the text is missing.
using TLangTable = std::array<std::optional<std::string>, LangTextCount>;
extern TLangTable LangTable;

// The table holds a language file.
extern bool LangLoaded;
// The next LangText call may load plxlng.plx.
extern bool LangTryLoad;

// Text number N. The first call after ClearLangTexts loads plxlng.plx unless
// the table is filled already; a failed load is not tried again until
// ClearLangTexts. With a table: the text, or "plxlng[N] missing" for a number
// without one. Without a table, and for N outside 1 to 4000: an empty text.
std::string LangText(int32_t N);
// Text number N as a window shows it, in UTF-8; Fallback (UTF-8) when no
// language file could be read or the file has no text N.
std::string LangWindowText(int32_t N, std::string_view Fallback);

// Compiles the source Source into the table and writes the compiled file
// beside it (Source's name with the extension plx; in the configuration
// directory when Source's directory is not writable). A missing source or a
// read error is reported and leaves the table not loaded.
void CompileLangFile(std::string_view Source);

// Loads LangCompiledName() into the table; false (reported) when it is missing
// or not a language file of this level.
bool LoadLangFile();
// The same for an explicit file name.
bool LoadLangFileFrom(std::string_view FileName);

// Writes the table as a compiled file (a new file renamed over the old one);
// false when it cannot be written.
bool WriteLangFile(std::string_view Name);

// Drops every text, marks the table not loaded and allows the next load.
void ClearLangTexts();

// The directory of the running program with a trailing "/": ProgDir of
// ActiveCfg, or ProgramDir() without one.
std::string LangProgDir();
// The data folder of an installed program: <prefix>/share/pellix/ for a
// program in <prefix>/bin/.
std::string LangDataDir();
// The configuration directory the language files may use: BasePath of
// ActiveCfg, or the one the last configuration object found.
std::string LangConfigDir();
// Remembers the configuration directory for lookups made while no
// configuration object is live (a set-up that failed early).
void SetLangConfigDir(std::string_view Dir);
// The folders searched for the language source, in order: LangConfigDir()
// (when known), LangProgDir(), LangDataDir().
std::vector<std::string> LangSearchDirs();
// The language source: plxlng.cfg in the first of LangSearchDirs() that
// holds one (LangProgDir()'s name when none).
std::string LangSourceName();
// The report of a missing language source, naming every folder searched.
std::string LangMissingText();
// Where the compiled file of Source lies: Source's directory when a file can
// be created there, else the configuration directory of ActiveCfg (when there
// is one); the name is Source's with the extension plx.
std::string LangCompiledNameFor(std::string_view Source);
// The compiled file of LangSourceName(), that is plxlng.plx beside it or,
// for an installed program, in the configuration directory.
std::string LangCompiledName();

// Compiles the language source when its compiled file is missing or older,
// so that a set-up that fails before the compile step still reports in the
// sysop's language; loads nothing else.
void PrepareLangTexts();
