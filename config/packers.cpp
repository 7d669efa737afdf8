// Archiver definitions of the configuration object: plxzip.ini and the
// defaults found on the search path when that file is missing.
#include <array>
#include <memory>
#include <string>

#include "config/configuration.h"
#include "support/archive_type.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"

namespace {

constexpr char kPackerIni[] = "plxzip.ini";
constexpr char kGlobal[] = "GLOB_PACKERDEF";

// The section of packer n (1..10) for a table prefix ("", "OS2_", "WIN_").
std::string SectionOf(int N, const char* Prefix) {
  return Prefix + ArcExtOfLetter(ArcLetterOfType(static_cast<TArcType>(N)));
}

struct TTable {
  std::array<TPackerRec, PackerCount> TCfgBase::*Packers;
  const char* Prefix;
};
constexpr TTable kTables[] = {
    {&TCfgBase::DosPackers, ""}, {&TCfgBase::Os2Packers, "OS2_"}, {&TCfgBase::WinPackers, "WIN_"}};

// A default of the Linux table: the programs it needs (both) and the
// templates that follow each program's found name. Extracting runs in an
// empty directory of our own, so the programs that can only unpack into the
// current directory (nomarch, zoo) need no target; members keep their
// folders there, so that a member stored with a path is seen and refused.
// lha stores the path of every file it adds, ours too: lhasa drops them. RAR can only be unpacked;
// ZOO is rarely installed and is only reported when it is needed.
struct TDefault {
  int Packer;
  const char* AddProg;  // nullptr: no archiver to add with
  const char* Add;
  const char* ExtractProg;
  const char* Extract;
  const char* ListSign;  // empty: every listed file is an argument of its own
  bool Report;           // report a missing program at once
};
constexpr TDefault kDefaults[] = {
    {atZip, "zip", " -q -j %a %f", "unzip", " -qq %a -d %p", "", true},
    {atArj, "arj", " a -e -y %a %f", "arj", " x -y %a %p/", "!", true},
    {atArc, "arc", " aw %a %f", "nomarch", " %a", "", true},
    {atLha, "lha", " aq %a %f", "lhasa", " -eqfi %a", "", true},
    {atLzh, "lha", " aq %a %f", "lhasa", " -eqfi %a", "", true},
    {atRar, nullptr, nullptr, "unrar-free", " -x %a %p/", "", true},
    {atZoo, "zoo", " -add %a %f", "zoo", " -extract %a", "", false},
};

// Program in the first directory of the ":"-separated SearchPath that holds
// it, spelled so as the shells look programs up; empty when none does. The
// current directory is not searched.
std::string Found(const char* Program, const std::string& SearchPath) {
  size_t start = 0;
  while (start <= SearchPath.size()) {
    size_t end = SearchPath.find(':', start);
    if (end == std::string::npos) end = SearchPath.size();
    std::string dir = SearchPath.substr(start, end - start);
    platform::DirEntry e;
    std::string path = AddBackslash(dir) + Program;
    if (!dir.empty() && DosEnv()->StatExact(path, &e) == 0 && !e.is_dir()) return path;
    start = end + 1;
  }
  return {};
}

// PATH whole: GetEnvVar cuts a value at 255 characters, and a PATH that long
// is common, with /usr/bin near its end. Without PATH (a bare cron job) the
// system's usual directories, as the shells take them.
std::string SearchPathOfEnv() {
  for (const std::string& entry : DosEnv()->Environment())
    if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
  return "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace

void TCfgBase::ReadPackerIni() {
  PackersPending = false;
  std::string name = PathJoin(BasePath, kPackerIni);
  if (DebugMode) MsgOut(0, "Read " + name, 1);
  TIniData ini(name);
  auto dir = [&](const char* Key) {
    std::string v = SlashPath(ini.ReadString(kGlobal, Key, ""));
    return v.empty() ? v : AddBackslash(v);
  };
  PackerPath = dir("PACKERPATH");
  Os2PackerPath = dir("OS2PACKERPATH");
  WinPackerPath = dir("WINPACKERPATH");
  for (int n = 1; n <= PackerCount; ++n) {
    for (const TTable& t : kTables) {
      TPackerRec& p = (this->*t.Packers)[n - 1];
      std::string sec = SectionOf(n, t.Prefix);
      p.Extract = CutText(SlashPath(ini.ReadString(sec, "EXTRACT", "")), 255);
      p.Add = CutText(SlashPath(ini.ReadString(sec, "ADD", "")), 255);
      p.ListSign = CutText(ini.ReadString(sec, "LISTSIGN", ""), 8);
    }
  }
}

void TCfgBase::WritePackerIni() {
  MsgOut(0, "Write plxzip.ini", 1);
  std::unique_ptr<TIniData> ini = TIniData::InitEmpty(PathJoin(BasePath, kPackerIni));
  if (!PackerPath.empty()) ini->WriteString(kGlobal, "PACKERPATH", PackerPath);
  if (!WinPackerPath.empty()) ini->WriteString(kGlobal, "WINPACKERPATH", WinPackerPath);
  if (!Os2PackerPath.empty()) ini->WriteString(kGlobal, "OS2PACKERPATH", Os2PackerPath);
  for (const TTable& t : kTables) {
    for (int n = 1; n <= PackerCount; ++n) {
      const TPackerRec& p = (this->*t.Packers)[n - 1];
      if (p.Add.empty() && p.Extract.empty()) continue;
      std::string sec = SectionOf(n, t.Prefix);
      ini->WriteString(sec, "Extract", p.Extract);
      ini->WriteString(sec, "Add", p.Add);
      ini->WriteString(sec, "ListSign", p.ListSign);
    }
  }
}

void TCfgBase::NeedPackers() {
  if (PackersPending) SetDefaultPackers();
}

void TCfgBase::SetDefaultPackers() {
  PackersPending = false;
  for (const TTable& t : kTables) {
    for (TPackerRec& p : this->*t.Packers) p = TPackerRec{"", "", "@"};
  }
  std::string searchPath = PackerPath + ":" + SearchPathOfEnv();
  for (const TDefault& d : kDefaults) {
    std::string add = d.AddProg ? Found(d.AddProg, searchPath) : std::string();
    std::string extract = Found(d.ExtractProg, searchPath);
    if ((d.AddProg && add.empty()) || extract.empty()) {
      if (!d.Report) continue;
      std::string names = d.AddProg && std::string_view(d.AddProg) != d.ExtractProg
                              ? LangFormat(1536, {d.AddProg, d.ExtractProg})
                              : std::string(d.ExtractProg);
      // An archiver that is not installed matters only for mail packed with
      // it, which UNZIP reports; every run saying so would make cron mail.
      MsgOut(0, LangFormat(1535, {names}), 4);
      continue;
    }
    TPackerRec& p = DosPackers[d.Packer - 1];
    p.ListSign = d.ListSign;
    if (d.AddProg) p.Add = add + d.Add;
    p.Extract = extract + d.Extract;
  }
}
