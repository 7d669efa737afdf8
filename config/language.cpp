// Numbered texts of the language file: compiling plxlng.cfg, writing and
// loading plxlng.plx, and the lookup.
#include "config/language.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "config/configuration.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "utils/cp437.h"
#include "utils/strings.h"

TLangTable LangTable;
bool LangLoaded = false;
bool LangTryLoad = true;

namespace {

// Whether any text is in the table: a start clears the empty table more than
// once, and walking all its entries each time shows in every run's cost.
bool LangTableFilled = false;

std::string g_config_dir;
// The compiled file the table holds, empty while it holds none.
std::string g_loaded_from;

// The units below the configuration take their texts from here as well.
[[maybe_unused]] const bool g_lang_installed = (LangTextProc = LangText, true);

// Source lines are kept up to this length, so that a file without line ends
// cannot use up memory; a text needs far fewer characters.
constexpr size_t kMaxSourceLine = 8192;
// The number in front of "=" is read from at most this many characters.
constexpr size_t kMaxNumberWord = 10;

// Whether a new file can be made in Dir: an installed program's folder
// usually refuses that. Asked of the rights, not by making a file there, so
// that the program's folder is never written to. A run asks more than once;
// the first answer holds for the process.
bool DirIsWritable(const std::string& Dir) {
  static std::map<std::pair<platform::Env*, std::string>, bool> known;
  const auto key = std::make_pair(DosEnv(), Dir);
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, DosEnv()->CanCreateIn(Dir)).first;
  return it->second;
}

// The text of one source line (trimmed, not a comment): the quoted pieces
// after the number, a comma between two pieces giving CR LF.
std::string AssembleText(std::string_view Rest) {
  enum { kBefore, kInside, kBetween } state = kBefore;
  std::string text;
  for (char c : Rest) {
    if (text.size() > LangTextMax) break;
    if (c == '"') {
      state = state == kInside ? kBetween : kInside;
    } else if (state == kInside) {
      text.push_back(c);
    } else if (state == kBetween && c == ',') {
      text += "\r\n";
    }
  }
  if (text.size() > LangTextMax) text.resize(LangTextMax);
  return text;
}

// Stores the definition of one source line, if it holds one.
void CompileLine(std::string_view Raw) {
  // Not Trim: a long quoted piece must reach the 255 cut of the assembled text.
  std::string_view line = TrimView(Raw);
  if (line.empty() || line[0] == ';') return;
  std::string word = ExtractWord(1, line, TCharSet::Of("="));
  int32_t n = 0;
  if (!Str2Long(word.substr(0, kMaxNumberWord), n) || n < 1 || n > LangTextCount) return;
  // The text starts after the "=" that ends the number.
  size_t start = line.find_first_not_of('=');
  size_t eq = line.find('=', start);
  std::string text =
      AssembleText(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
  if (text.empty()) return;
  LangTable[n - 1] = std::move(text);
  LangTableFilled = true;
}

// Reads Source line by line (LF or CR LF) into the table: 0, or the DOS error
// that stopped the reading.
uint16_t CompileSource(std::string_view Source) {
  std::unique_ptr<platform::File> file;
  platform::DosError rc = DosEnv()->OpenFile(Source, platform::OpenOptions{}, &file);
  if (rc != platform::kDosOk) return rc;
  std::string line;
  char buf[65536];
  for (;;) {
    size_t done = 0;
    rc = file->Read(buf, sizeof buf, &done);
    if (rc != platform::kDosOk) return rc;
    if (done == 0) break;
    for (size_t i = 0; i < done; ++i) {
      if (buf[i] == '\n') {
        CompileLine(line);
        line.clear();
      } else if (line.size() < kMaxSourceLine) {
        line.push_back(buf[i]);
      }
    }
  }
  CompileLine(line);
  return platform::kDosOk;
}

// Reads up to LangCompiledMaxSize bytes of Name into Data: nullptr, or the
// report that says why not.
const char* ReadCompiled(std::string_view Name, std::string& Data) {
  constexpr const char* kOpenError = "Open Error: Languagefile plxlng.plx";
  std::unique_ptr<platform::File> file;
  uint64_t size = 0;
  if (DosEnv()->OpenFile(Name, platform::OpenOptions{}, &file) != platform::kDosOk ||
      file->Size(&size) != platform::kDosOk || size == 0) {
    return kOpenError;
  }
  try {
    Data.resize(static_cast<size_t>(std::min<uint64_t>(size, LangCompiledMaxSize)));
  } catch (const std::bad_alloc&) {
    return "Memory Error: Reading Language File plxlng.plx";
  }
  size_t got = 0;
  while (got < Data.size()) {
    size_t done = 0;
    if (file->Read(Data.data() + got, Data.size() - got, &done) != platform::kDosOk) {
      return "Read Error: Language File plxlng.plx";
    }
    if (done == 0) break;  // the file shrank meanwhile: use what came
    got += done;
  }
  Data.resize(got);
  return nullptr;
}

// Checks the frame at the start of Data; reports and answers false when it is
// not a language file of this level.
bool CheckLangFrame(std::string_view Data, uint16_t& Count) {
  TCompiledFrame frame;
  bool sign_ok = DecodeCompiledFrame(Data, frame) && frame.Sign == LangSignature;
  if (sign_ok && frame.Level == CompiledDataLevel && frame.Count <= LangTextCount) {
    Count = frame.Count;
    return true;
  }
  MsgOut(-1, "Wrong language file version", 4);
  if (!sign_ok) {
    MsgOut(-1, "   not a Pellix language file", 4);
  } else if (frame.Level != CompiledDataLevel) {
    MsgOut(-1,
           "Version found " + std::to_string(frame.Level) + ", version expected " +
               std::to_string(CompiledDataLevel),
           4);
  }
  return false;
}

}  // namespace

void ClearLangTexts() {
  if (LangTableFilled)
    for (auto& entry : LangTable) entry.reset();
  LangTableFilled = false;
  LangLoaded = false;
  LangTryLoad = true;
  g_loaded_from.clear();
}

std::string LangText(int32_t N) {
  if (LangTryLoad) {
    if (!LangLoaded) LangLoaded = LoadLangFile();
    LangTryLoad = false;
  }
  if (!LangLoaded || N < 1 || N > LangTextCount) return {};
  const auto& entry = LangTable[N - 1];
  return entry ? *entry : "plxlng[" + std::to_string(N) + "] missing";
}

std::string LangWindowText(int32_t N, std::string_view Fallback) {
  std::string text = LangText(N);
  if (text.empty() || !LangTable[static_cast<size_t>(N - 1)]) return std::string(Fallback);
  return Cp437ToUtf8(text);
}

bool WriteLangFile(std::string_view Name) {
  std::string data = EncodeCompiledFrame(LangSignature, LangTextCount);
  for (const auto& entry : LangTable) {
    size_t n = entry ? std::min(entry->size(), LangTextMax) : 0;
    coding::PutFixed8(&data, static_cast<uint8_t>(n));
    if (n) data.append(*entry, 0, n);
  }
  data += EncodeCompiledFrame(LangSignature, LangTextCount);
  return platform::WriteFileAtomic(DosEnv(), Name, SealCompiled(std::move(data))) ==
         platform::kDosOk;
}

void CompileLangFile(std::string_view Source) {
  if (!FileExists(Source)) {
    MsgOut(-1, "Language source " + std::string(Source) + " not found", 4);
    return;
  }
  // A device or a FIFO in its place would be read without end, a huge file
  // for long: neither is read (the language texts are not loaded yet, so
  // this says it in English).
  const TConfigFileProblem problem = ConfigFileProblem(Source);
  if (problem == TConfigFileProblem::NotAFile || problem == TConfigFileProblem::TooLarge) {
    MsgOut(-1,
           "Error: cannot read " + std::string(Source) +
               (problem == TConfigFileProblem::NotAFile
                    ? ": it is not a plain file (a device or a FIFO)"
                    : ": it is larger than " + std::to_string(kConfigFileMax) + " bytes"),
           1);
    return;
  }
  ClearLangTexts();
  uint16_t rc;
  try {
    rc = CompileSource(Source);
  } catch (const std::bad_alloc&) {
    rc = platform::kDosNotEnoughMemory;
  }
  if (rc != platform::kDosOk) {
    MsgOut(-1, "Error: cannot read " + std::string(Source) + ": " + FailureText(rc), 1);
    // Not loaded: the next lookup tries the compiled file of an earlier run.
    ClearLangTexts();
    return;
  }
  g_loaded_from = LangCompiledNameFor(Source);
  WriteLangFile(g_loaded_from);
  LangLoaded = true;
}

bool LoadLangFileFrom(std::string_view FileName) {
  std::string name(FileName);
  if (!FileExists(name)) {
    MsgOut(-1, "No compiled language file (" + name + ")", 4);
    return false;
  }
  if (DebugMode) MsgOut(0, "Loading Language File (" + name + ")", 1);
  std::string data;
  if (const char* error = ReadCompiled(name, data)) {
    MsgOut(-1, error, 255);
    return false;
  }
  uint16_t count = 0;
  if (!CheckLangFrame(data, count)) return false;
  ClearLangTexts();
  coding::Reader reader(std::string_view(data).substr(CompiledFrameSize));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t len = 0;
    std::string text;
    if (!reader.U8(&len) || !reader.Bytes(len, &text)) break;
    LangTable[i] = std::move(text);
    LangTableFilled = true;
  }
  g_loaded_from = name;
  LangLoaded = true;
  return true;
}

bool LoadLangFile() {
  return LoadLangFileFrom(LangCompiledName());
}

std::string LangProgDir() {
  return AddBackslash(ActiveCfg ? ActiveCfg->ProgDir : ProgramDir());
}

std::string LangDataDir() {
  std::string bin = LangProgDir();
  bin.pop_back();
  return AddBackslash(JustPathname(bin)) + "share/pellix/";
}

std::string LangConfigDir() {
  if (ActiveCfg && !ActiveCfg->BasePath.empty()) return AddBackslash(ActiveCfg->BasePath);
  return g_config_dir;
}

void SetLangConfigDir(std::string_view Dir) {
  g_config_dir = Dir.empty() ? std::string() : AddBackslash(Dir);
}

std::vector<std::string> LangSearchDirs() {
  std::vector<std::string> dirs;
  for (std::string dir : {LangConfigDir(), LangProgDir(), LangDataDir()}) {
    if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
      dirs.push_back(std::move(dir));
  }
  return dirs;
}

std::string LangSourceName() {
  // A start asks several times; the folders are searched once for each set
  // of them. A source not found is looked for again, as one may be put there.
  static std::map<std::vector<std::string>, std::string> found;
  std::vector<std::string> dirs = LangSearchDirs();
  if (auto it = found.find(dirs); it != found.end()) return it->second;
  for (const std::string& dir : dirs) {
    if (FileExists(dir + LangSourceFileName))
      return found[std::move(dirs)] = dir + LangSourceFileName;
  }
  return LangProgDir() + LangSourceFileName;
}

std::string LangMissingText() {
  std::string text = std::string("language file ") + LangSourceFileName + " not found; searched:";
  for (const std::string& dir : LangSearchDirs()) text += " " + dir;
  return text;
}

std::string LangCompiledNameFor(std::string_view Source) {
  std::string dir = AddBackslash(JustPathname(Source));
  std::string name = ForceExtension(JustFilename(Source), "plx");
  std::string config = LangConfigDir();
  if (!config.empty() && !DirIsWritable(dir)) return config + name;
  return dir + name;
}

void PrepareLangTexts() {
  std::string source = LangSourceName();
  std::string compiled = LangCompiledNameFor(source);
  // Texts looked up before the configuration was known (a window, a program's
  // usage) may come from another file than the sysop's: every way a program
  // starts speaks the language of the configuration folder.
  if (g_loaded_from != compiled) ClearLangTexts();
  platform::DirEntry src;
  platform::DirEntry plx;
  if (DosEnv()->Stat(source, &src) != platform::kDosOk) return;
  if (DosEnv()->Stat(compiled, &plx) != platform::kDosOk || src.mtime_ns >= plx.mtime_ns)
    CompileLangFile(source);
}

std::string LangCompiledName() {
  return LangCompiledNameFor(LangSourceName());
}
