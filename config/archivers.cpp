// Calls of the external archivers.
#include "config/archivers.h"

#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/language.h"
#include "config/link_packets.h"
#include "platform/env.h"
#include "support/archive_type.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "utils/crc32.h"
#include "utils/strings.h"

int32_t ExecTimeLimit = 1800;
int32_t ExecGraceTime = 10;
std::function<void()> ExecEventHook;

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

std::string JoinBlanks(const std::vector<std::string>& Words) {
  std::string out;
  for (const std::string& w : Words) (out += out.empty() ? "" : " ") += w;
  return out;
}

// A name from outside that an archiver could misread: an option ("-" in
// front) or a name meant to hold a DOS path separator. Reported.
bool NameRefused(std::string_view Name) {
  std::string file = JustFilename(Name);
  if (!Name.empty() && Name[0] != '-' && !file.empty() && file[0] != '-' &&
      file.find('\\') == std::string::npos)
    return false;
  MsgOut(-1, LangFormat(1624, {Name}), 4);
  return true;
}

const TPackerRec* DefinitionOf(TCfgBase& Cfg, int32_t PackerNo, bool Add) {
  Cfg.NeedPackers();
  const TPackerRec& win = Cfg.WinPackers[PackerNo - 1];
  const std::string& winCmd = Add ? win.Add : win.Extract;
  return winCmd.empty() ? &Cfg.DosPackers[PackerNo - 1] : &win;
}

// Appends the files to add to Out, one word each: Files itself, or the
// non-empty lines of the list file Files. False when the list cannot be read
// or a name is refused.
bool FilesToAdd(std::string_view Files, bool ListFile, std::vector<std::string>& Out) {
  std::vector<std::string> files;
  if (!ListFile) {
    files.emplace_back(Files);
  } else if (!ReadTextLines(Files, files)) {
    return false;
  }
  std::erase(files, std::string());
  for (std::string& f : files) {
    if (NameRefused(f)) return false;
    Out.push_back(std::move(f));
  }
  return true;
}

// Fills in the placeholders of one template word. Names from outside (the
// archive, the files to add) only ever fill a word alone: *Alone tells the
// caller which of them the word stood for.
std::string ExpandWord(std::string_view Word, const TPackerRec& Def, std::string_view Files,
                       bool ListFile, bool Add, char* Alone) {
  *Alone = 0;
  if (Word.size() == 2 && Word[0] == '%') {
    char c = static_cast<char>(Word[1] | 0x20);
    if (c == 'a' || (Add && c == 'f' && !ListFile)) {
      *Alone = c;
      return {};
    }
  }
  std::string out;
  for (size_t i = 0; i < Word.size(); ++i) {
    if (Word[i] != '%') {
      out += Word[i];
      continue;
    }
    if (i + 1 == Word.size()) {
      out += "%%";
      break;
    }
    char c = static_cast<char>(Word[++i] | 0x20);
    if (c == 'a' || (Add && c == 'f' && !ListFile)) {
      *Alone = '!';  // an outside name glued to other text
      return {};
    }
    if (Add && c == 'f') {
      out += Def.ListSign + std::string(Files);
    } else if (!Add && c == 'f') {
      out += "*.*";
    } else if (!Add && c == 'p') {
      out += Files.empty() ? std::string(".") : std::string(Files);
    } else {
      out += "%%";
    }
  }
  return out;
}

// The archiver's words in Cfg's packer definition: the program (with
// PackerPath in front unless the template names a directory) and its
// arguments.
std::vector<std::string> ExpandTemplate(TCfgBase& Cfg, const TPackerRec& Def,
                                        const std::string& Template, std::string_view Archive,
                                        std::string_view Files, bool ListFile, bool Add) {
  std::vector<std::string> words;
  for (const std::string& w : SplitNonEmpty(Template, ' ')) {
    char alone = 0;
    std::string expanded = ExpandWord(w, Def, Files, ListFile, Add, &alone);
    if (alone == '!') {
      MsgOut(-1, LangFormat(1537, {Template}), 4);
      return {};
    }
    if (alone == 'a') {
      if (NameRefused(Archive)) return {};
      words.emplace_back(Archive);
    } else if (alone == 'f') {
      if (!FilesToAdd(Files, false, words)) return {};
    } else if (Add && ListFile && Def.ListSign.empty() && w.size() == 2 && (w[1] | 0x20) == 'f') {
      // No list-file syntax: every listed file is a word of its own.
      if (!FilesToAdd(Files, true, words)) return {};
    } else {
      words.push_back(expanded);
    }
  }
  bool ownDir = Template[0] == '/' || (Template.size() > 1 && Template[1] == ':');
  if (!words.empty() && !ownDir && Cfg.PackerPath.size() >= 3)
    words[0] = AddBackslash(Cfg.PackerPath) + words[0];
  return words;
}

// Runs Words with the log closed, as the archivers may take their time.
int32_t ExecWithLogClosed(TCfgBase& Cfg, const std::vector<std::string>& Words,
                          std::string_view Dir) {
  bool closed = Cfg.LogOpen != 0;
  if (closed) {
    if (DebugMode) MsgOut(0, "  Close Logfile", 2);
    Cfg.CloseLog();
  }
  int32_t result = ExecWords(Words, Dir);
  if (closed && Cfg.ReopenLog() && DebugMode) MsgOut(0, "  Logfile reopened", 4);
  return result;
}

// The archiver's words for Archive's detected type, unpacking into TargetDir.
std::vector<std::string> ExtractWords(TCfgBase& Cfg, std::string_view Archive,
                                      std::string_view TargetDir) {
  TArcType type = DetectArcType(Archive);
  if (type == atUnknown || type > atZoo) return {};
  return BuildPackerWords(&Cfg, type, Archive, TargetDir, false, false);
}

// A new directory of our own inside Dir for one archive's files.
bool MakeScratchDir(const std::string& Dir, std::string& Scratch) {
  MakeDirTree(AddBackslash(Dir));
  platform::DosError rc = platform::kDosFileExists;
  for (int i = 0; i < 1000; ++i) {
    Scratch = AddBackslash(Dir) + "plxunp." + std::to_string(i);
    rc = DosEnv()->CreateDir(Scratch);
    if (rc == platform::kDosOk) return true;
    if (rc != platform::kDosFileExists) break;
  }
  ReportFileError(1538, Dir, rc);
  return false;
}

// Removes Dir with everything below it.
void RemoveTree(const std::string& Dir) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(PathJoin(Dir, "*"), &found);
  for (const platform::DirEntry& e : found) {
    if (e.is_dir())
      RemoveTree(PathJoin(Dir, e.name));
    else
      DosEnv()->RemoveFile(PathJoin(Dir, e.name));
  }
  DosEnv()->RemoveDir(Dir);
}

// Only mail packets leave an unpacked archive: anything else (a folder, a
// file of another kind) could be a trap laid for whoever looks at the
// inbound next.
bool IsPacketName(const std::string& Name) {
  return Name.size() > 4 && StUpcase(Name.substr(Name.size() - 4)) == ".PKT" &&
         Name.find("..") == std::string::npos;
}

// Whether the files A and B hold the same bytes.
bool SameBytes(const std::string& A, const std::string& B) {
  std::string a, b;
  return platform::ReadFileToString(DosEnv(), A, &a) == platform::kDosOk &&
         platform::ReadFileToString(DosEnv(), B, &b) == platform::kDosOk && a == b;
}

// Moves the packets of Scratch into Dir, each under its own name or, when
// that is taken, the first free "name-n"; never over an existing file, and
// not beside the same packet under its own name. Other members are reported
// and go with the directory. False when a member was refused or a packet
// could not be moved (that one stays, reported).

bool MoveUnpacked(const std::string& Archive, const std::string& Scratch, const std::string& Dir) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(Scratch + "/*", &found);
  bool allMoved = true;
  for (const platform::DirEntry& e : found) {
    if (e.is_dir() || !IsPacketName(e.name)) {
      MsgOut(-1, LangText(1120) + Archive + ": " + e.name + (e.is_dir() ? "/" : ""), 255);
      allMoved = false;
      continue;
    }
    std::string ext = JustExtension(e.name);
    std::string stem = e.name.substr(0, e.name.size() - (ext.empty() ? 0 : ext.size() + 1));
    std::string target = AddBackslash(Dir) + e.name;
    platform::DosError rc = DosEnv()->RenameFile(Scratch + "/" + e.name, target, false);
    // The same packet from the same archive, unpacked before a power cut took
    // the archive's erase: it is there already, and is not tossed twice.
    if (rc == platform::kDosFileExists && SameBytes(Scratch + "/" + e.name, target)) continue;
    for (int n = 1; rc == platform::kDosFileExists && n < 10000; ++n) {
      target = AddBackslash(Dir) + stem + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
      rc = DosEnv()->RenameFile(Scratch + "/" + e.name, target, false);
    }
    if (rc != platform::kDosOk) {
      MsgOut(-1, LangFormat(1625, {Scratch}) + ": " + FailureText(rc), 4);
      return false;
    }
    durable::NoteWritten(target);  // the archiver wrote it
  }
  RemoveTree(Scratch);
  return allMoved;
}

}  // namespace

std::vector<std::string> BuildPackerWords(TCfgBase* Cfg, int32_t PackerNo, std::string_view Archive,
                                          std::string_view Files, bool ListFile, bool Add) {
  if (!Cfg || PackerNo < 1 || PackerNo > PackerCount) return {};
  const TPackerRec* def = DefinitionOf(*Cfg, PackerNo, Add);
  const std::string& tmpl = Add ? def->Add : def->Extract;
  if (tmpl.size() <= 3) return {};
  return ExpandTemplate(*Cfg, *def, tmpl, Archive, Files, ListFile, Add);
}

void BuildPackerCommand(TCfgBase* Cfg, int32_t PackerNo, std::string_view Archive,
                        std::string_view Files, bool ListFile, bool Add, std::string& Command) {
  Command = JoinBlanks(BuildPackerWords(Cfg, PackerNo, Archive, Files, ListFile, Add));
}

void TCfgBase::ExtractCommand(std::string_view Archive, std::string_view TargetDir, bool ListFile,
                              bool Add, std::string& Command) {
  Command.clear();
  TArcType type = DetectArcType(Archive);
  if (type != atUnknown && type <= atZoo)
    BuildPackerCommand(this, type, Archive, TargetDir, ListFile, Add, Command);
}

int32_t ExecWords(const std::vector<std::string>& Words, std::string_view Dir) {
  platform::ProcessResult r =
      platform::RunProcess(DosEnv(), Words, Dir, int64_t{ExecTimeLimit} * kMicrosPerSecond,
                           int64_t{ExecGraceTime} * kMicrosPerSecond, ExecEventHook);
  if (r.start_error != platform::kDosOk) {
    MsgOut(-1,
           LangFormat(1539, {Words.empty() ? std::string() : Words[0], FailureText(r.start_error)}),
           4);
    return r.start_error;
  }
  if (r.timed_out) {
    MsgOut(-1, LangFormat(1540, {Words[0], std::to_string(ExecTimeLimit)}), 4);
    return ExecStillActive;
  }
  return r.exit_code;
}

int32_t ExecAndWait(std::string_view Program, std::string_view Params) {
  std::vector<std::string> words{std::string(Program)};
  for (std::string& w : SplitNonEmpty(Params, ' ')) words.push_back(std::move(w));
  return ExecWords(words, "");
}

namespace {

// Removes the temporary files that zip leaves in the archive's folder
// ("zi" and six characters) when it is killed, and the new archives that a
// packer that died (or a cut) left under their scratch names: no packer of
// ours runs beside this one, so every such file is a leftover.
void RemovePackerLeftovers(std::string_view Archive) {
  const std::string dir = AddBackslash(JustPathname(Archive));
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(dir + "zi??????", &found);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir() && e.name.find('.') == std::string::npos) DosEnv()->RemoveFile(dir + e.name);
  found.clear();
  DosEnv()->FindFiles(dir + "*" + ArcMailScratchSuffix, &found);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) DosEnv()->RemoveFile(dir + e.name);
}

}  // namespace

int32_t AddToArchive(int32_t PackerNo, std::string_view Archive, std::string_view Files,
                     bool ListFile, std::vector<std::string>& Added) {
  Added.clear();
  if (DebugMode) MsgOut(0, "Prepare call: external packer", 4);
  TCfgBase* cfg = ActiveCfg;
  if (!cfg || PackerNo < 1) return -1;
  std::vector<std::string> words = BuildPackerWords(cfg, PackerNo, Archive, Files, ListFile, true);
  if (words.empty()) {
    MsgOut(-1, LangText(1541), 255);
    return -1;
  }
  if (DebugMode) MsgOut(0, "PKT start packing: " + JoinBlanks(words), 2);
  std::vector<std::string> packed;
  if (!FilesToAdd(Files, ListFile, packed)) return -1;
  RemovePackerLeftovers(Archive);
  int32_t result = ExecWithLogClosed(*cfg, words, "");
  if (result != 0) {
    cfg->Status = csArcError;
    return result;
  }
  Added = std::move(packed);
  if (DebugMode) MsgOut(0, "Packing successfull", 4);
  return 0;
}

int32_t PackFiles(int32_t PackerNo, std::string_view Archive, std::string_view Files,
                  bool ListFile) {
  std::vector<std::string> packed;
  int32_t result = AddToArchive(PackerNo, Archive, Files, ListFile, packed);
  for (const std::string& f : packed) EraseFile(f);
  return result;
}

bool FileCrc(std::string_view Name, uint32_t& Crc) {
  std::string bytes;
  if (platform::ReadFileToString(DosEnv(), Name, &bytes) != platform::kDosOk) return false;
  Crc = jcrc32(bytes.data(), bytes.size(), 0xFFFFFFFF);
  return true;
}

bool ArchiveMembers(std::string_view Archive, std::vector<std::string>& Names,
                    std::vector<uint32_t>* Crcs) {
  Names.clear();
  if (Crcs) Crcs->clear();
  TCfgBase* cfg = ActiveCfg;
  std::string scratch;
  if (!cfg || NameRefused(Archive) || !MakeScratchDir(JustPathname(Archive), scratch)) return false;
  std::vector<std::string> words = ExtractWords(*cfg, FullPathName(Archive), FullPathName(scratch));
  int32_t result = words.empty() ? csArcError : ExecWithLogClosed(*cfg, words, scratch);
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(scratch + "/*", &found);
  for (const platform::DirEntry& e : found) {
    if (e.is_dir()) continue;
    Names.push_back(e.name);
    uint32_t crc = 0;
    if (Crcs) Crcs->push_back(FileCrc(scratch + "/" + e.name, crc) ? crc : 0);
    DosEnv()->RemoveFile(scratch + "/" + e.name);
  }
  DosEnv()->RemoveDir(scratch);
  if (result == 0) return true;
  MsgOut(-1, LangFormat(1542, {Archive}), 4);
  return false;
}

int32_t UnpackArchiveKept(std::string_view Archive, std::string_view TargetDir,
                          std::vector<TUnpacked>* Pending) {
  if (DebugMode) MsgOut(0, "Prepare call: external un-packer", 4);
  TCfgBase* cfg = ActiveCfg;
  if (!cfg) return -1;
  std::string target = JustPathname(TargetDir.empty() ? Archive : TargetDir);
  // The archiver unpacks into a directory of our own, where it can neither
  // replace a file nor reach outside; the files then move over.
  std::string scratch;
  std::string archive = FullPathName(Archive);
  std::vector<std::string> words;
  if (!NameRefused(Archive)) {
    if (!MakeScratchDir(target, scratch)) {
      cfg->Status = csArcError;
      return csArcError;
    }
    words = ExtractWords(*cfg, archive, FullPathName(scratch));
  }
  if (words.empty()) {
    if (!scratch.empty()) DosEnv()->RemoveDir(scratch);
    MsgOut(-1, LangFormat(1543, {Archive}), 4);
    return csArcError;
  }
  if (DebugMode) {
    MsgOut(0, JoinBlanks(words), 4);
  } else {
    cfg->WriteLog(lcEntpacke, nullptr, words[0] + " " + std::string(Archive), nullptr);
  }
  int32_t result = ExecWithLogClosed(*cfg, words, scratch);
  // What a failed run left may be cut short: the archive keeps it all.
  if (result != 0) {
    RemoveTree(scratch);
    cfg->Status = csArcError;
    return result;
  }
  // The archiver wrote them: synced with the rest of the group.
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(scratch + "/*", &found);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) durable::NoteWritten(scratch + "/" + e.name);
  std::vector<TUnpacked> own;
  std::vector<TUnpacked>& pending = Pending ? *Pending : own;
  pending.push_back({std::string(Archive), scratch, target});
  if (!Pending && MoveUnpackedGroup(own).empty()) result = csArcError;
  if (result != 0) cfg->Status = csArcError;
  return result;
}

std::vector<std::string> MoveUnpackedGroup(std::vector<TUnpacked>& Pending) {
  std::vector<std::string> moved;
  const platform::DosError rc = durable::SyncWritten();
  for (const TUnpacked& u : Pending) {
    if (rc != platform::kDosOk) {
      MsgOut(-1, LangFormat(3661, {u.Archive, FailureText(rc)}), 255);
      RemoveTree(u.Scratch);
    } else if (MoveUnpacked(u.Archive, u.Scratch, u.Target)) {
      moved.push_back(u.Archive);
    }
  }
  Pending.clear();
  return moved;
}

int32_t UnpackArchive(std::string_view Archive, std::string_view TargetDir) {
  int32_t result = UnpackArchiveKept(Archive, TargetDir);
  if (result != 0) return result;  // reported, and the status set where it counts
  // The packets are on disk before the archive that holds them goes.
  if (!UnpackedDurable({std::string(Archive)}) || !EraseFile(Archive)) {
    if (ActiveCfg) ActiveCfg->Status = csArcError;
    return -2;
  }
  if (DebugMode) MsgOut(0, "Unpacking successfull", 4);
  return result;
}

bool UnpackedDurable(const std::vector<std::string>& Archives) {
  platform::DosError rc = durable::SyncWritten();
  if (rc == platform::kDosOk) return true;
  for (const std::string& archive : Archives)
    MsgOut(-1, LangFormat(3661, {archive, FailureText(rc)}), 255);
  return false;
}
