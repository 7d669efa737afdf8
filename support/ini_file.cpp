#include "support/ini_file.h"

#include <algorithm>

#include "support/file_helpers.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr size_t kMaxText = 255;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The lines of a text file with LF or CR LF ends, each cut to 255 characters;
// empty when the file cannot be read. The byte-order mark an editor may put
// at the top is no part of the first line.
std::vector<std::string> ReadLinesOf(std::string_view name) {
  std::vector<std::string> lines;
  // A name that leads to a device, a FIFO or a huge file reads as empty; the
  // configuration's start-up check names it.
  ReadConfigLines(name, lines);
  if (!lines.empty() && lines[0].starts_with(kUtf8Bom)) lines[0].erase(0, kUtf8Bom.size());
  for (std::string& line : lines) line = CutText(line, kMaxText);
  return lines;
}

}  // namespace

// ---- TIniSection ----

TIniSection::TIniSection(std::string_view AName)
    : TCollection(20, 20), Name(CutText(AName, kMaxText)) {}

TIniSection::~TIniSection() {
  FreeAll();
}

void TIniSection::FreeItem(void* Item) {
  delete static_cast<TIniItem*>(Item);
}

// ---- TIniData ----

TIniData::TIniData(std::string_view FileName, EmptyTag)
    : TCollection(200, 200), FileName(CutText(FileName, kMaxText)) {}

TIniData::TIniData(std::string_view FileName) : TIniData(FileName, EmptyTag{}) {
  ReadFile();
}

std::unique_ptr<TIniData> TIniData::InitEmpty(std::string_view FileName) {
  return std::unique_ptr<TIniData>(new TIniData(FileName, EmptyTag{}));
}

TIniData::~TIniData() {
  Save();
  FreeAll();
}

void TIniData::FreeItem(void* Item) {
  delete static_cast<TIniSection*>(Item);
}

void TIniData::ReadFile() {
  static const TCharSet kBrackets = TCharSet::Of("[]");
  TIniSection* current = nullptr;
  for (const std::string& raw : ReadLinesOf(FileName)) {
    std::string line = Trim(raw);
    if (line.size() < 2 || line[0] == ';') continue;
    if (line[0] == '[') {
      std::string name = Trim(ExtractWord(1, line, kBrackets));
      if (name.empty()) continue;
      current = new TIniSection(name);
      AddSection(current);
      continue;
    }
    // Blanks around "=" belong neither to the key nor to the value.
    size_t eq = line.find('=');
    std::string key = Trim(std::string_view(line).substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    if (!current) {
      // An entry without a section cannot be placed: report it and go on.
      MsgOut(-1, "inifile error in " + FileName, 0);
      MsgOut(-1, key + "=" + value, 0);
      continue;
    }
    current->Insert(new TIniItem{std::move(key), std::move(value)});
  }
}

bool TIniData::Save() {
  if (!Modified) return true;
  std::string out = "; created " + DateToString(Today()) + "\n\n";
  for (int32_t i = 0; i < Count(); ++i) {
    TIniSection* s = SectionAt(i);
    out += "[" + s->Name + "]\n";
    for (int32_t k = 0; k < s->Count(); ++k) {
      TIniItem* item = s->ItemAt(k);
      out += item->Key + "=" + item->Value + "\n";
    }
    out += "\n";
  }
  // Ini files may hold passwords, so a new file is readable by its owner only.
  platform::DosError err = platform::WriteFileAtomic(DosEnv(), FileName, out, 0600);
  if (err != platform::kDosOk) {
    MsgOut(-1, "Error-Write: " + FileName + " >" + FailureText(err), 0);
    return false;
  }
  Modified = false;
  return true;
}

std::string TIniData::NameKey(std::string_view Name) {
  std::string key(Name);
  for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return key;
}

void TIniData::AddSection(TIniSection* Section) {
  Insert(Section);
  FirstByName.emplace(NameKey(Section->Name), Section);  // the first of a name stays
}

// Looked up by name, so reading a file of many sections stays linear.
TIniSection* TIniData::FindSection(std::string_view Section) {
  if (LastSection && SameText(LastSection->Name, Section)) return LastSection;
  auto found = FirstByName.find(NameKey(Section));
  return found == FirstByName.end() ? nullptr : LastSection = found->second;
}

TIniSection* TIniData::FindOrAddSection(std::string_view Section) {
  if (TIniSection* s = FindSection(Section)) return s;
  auto* s = new TIniSection(Section);
  AddSection(s);
  Modified = true;
  return s;
}

TIniItem* TIniData::FindKey(std::string_view Section, std::string_view Key) {
  TIniSection* s = FindSection(Section);
  if (!s) return nullptr;
  for (int32_t i = 0; i < s->Count(); ++i) {
    TIniItem* item = s->ItemAt(i);
    if (SameText(item->Key, Key)) return item;
  }
  return nullptr;
}

void TIniData::DeleteKey(std::string_view Section, std::string_view Key) {
  TIniSection* s = FindSection(Section);
  TIniItem* item = s ? FindKey(Section, Key) : nullptr;
  if (!item) return;
  s->Free(item);
  Modified = true;
}

void TIniData::DeleteSection(std::string_view Section) {
  TIniSection* s = FindSection(Section);
  if (!s) return;
  Free(s);
  LastSection = nullptr;
  // Another section of the same name may now come first.
  FirstByName.clear();
  for (int32_t i = 0; i < Count(); ++i)
    FirstByName.emplace(NameKey(SectionAt(i)->Name), SectionAt(i));
  Modified = true;
}

std::string TIniData::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) {
  TIniItem* item = FindKey(Section, Key);
  return item ? item->Value : std::string(Default);
}

char TIniData::ReadChar(std::string_view Section, std::string_view Key, char Default) {
  std::string v = ReadString(Section, Key, "");
  return v.empty() ? Default : v[0];
}

int32_t TIniData::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) {
  int32_t n;
  return Str2Long(ReadString(Section, Key, ""), n) ? n : Default;
}

void TIniData::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  TIniSection* s = FindOrAddSection(Section);
  std::string value = CutText(Value, kMaxText);
  for (int32_t i = 0; i < s->Count(); ++i) {
    TIniItem* item = s->ItemAt(i);
    if (!SameText(item->Key, Key)) continue;
    if (item->Value != value) {
      item->Value = std::move(value);
      Modified = true;
    }
    return;
  }
  s->Insert(new TIniItem{CutText(Key, kMaxText), std::move(value)});
  Modified = true;
}

void TIniData::WriteChar(std::string_view Section, std::string_view Key, char C) {
  WriteString(Section, Key, std::string(1, C));
}

void TIniData::WriteInteger(std::string_view Section, std::string_view Key, int32_t N) {
  WriteString(Section, Key, std::to_string(N));
}

bool TIniData::SectionExists(std::string_view Section) {
  return FindSection(Section) != nullptr;
}

void TIniData::SectionName(int32_t I, std::string& Name) {
  TIniSection* s = SectionAt(I - 1);
  Name = s ? s->Name : std::string();
}

bool TIniData::ReadValueN(std::string_view Section, std::string_view Key, int32_t N,
                          std::string& Value) {
  Value.clear();
  TIniSection* s = FindSection(Section);
  if (!s || N < 1) return false;
  for (int32_t i = 0; i < s->Count(); ++i) {
    TIniItem* item = s->ItemAt(i);
    if (SameText(item->Key, Key) && --N == 0) {
      Value = item->Value;
      return true;
    }
  }
  return false;
}

void TIniData::AddValue(std::string_view Section, std::string_view Key, std::string_view Value) {
  FindOrAddSection(Section)->Insert(new TIniItem{CutText(Key, kMaxText), CutText(Value, kMaxText)});
  Modified = true;
}

// ---- TParamList ----

TParamList::TParamList(std::string_view ConfigFile)
    : TParamList(ConfigFile, DosEnv()->CommandLineArgs()) {}

TParamList::TParamList(std::string_view ConfigFile, const std::vector<std::string>& Params) {
  for (const std::string& p : Params) List.InsertStr(p);
  ReadLines(std::string(ConfigFile), ConfigFile, true);
}

TParamList::~TParamList() {
  List.FreeAll();
}

// Reads the lines of File into the list; only the configuration file itself
// (Top) may name other files with INCLUDE.
void TParamList::ReadLines(const std::string& File, std::string_view ConfigFile, bool Top) {
  static const TCharSet kBlank = TCharSet::Of(" ");
  for (std::string line : ReadLinesOf(File)) {
    size_t semi = line.find(';');
    if (semi != std::string::npos) line = Trim(std::string_view(line).substr(0, semi));
    if (line.empty()) continue;
    if (Top && StUpcase(line.substr(0, 7)) == "INCLUDE") {
      std::string name = SlashPath(ExtractWord(2, line, kBlank));
      if (!FileExists(name)) name = AddBackslash(JustPathname(ConfigFile)) + name;
      ReadLines(name, ConfigFile, false);
      continue;
    }
    List.InsertStr(line);
  }
}

// Each line is brought to the form "key:value" ("key=value", "key value",
// "/key", "-key" ...) and its first word compared with Name.
bool TParamList::GetParam(std::string_view Name, std::string& Value, size_t MaxLen) const {
  static const TCharSet kDelims = TCharSet::Of(" :");
  Value.clear();
  std::string n = StUpcase(Name);
  for (int32_t i = 0; i < List.Count(); ++i) {
    std::string s = Trim(*List.StrAt(i));
    if (s.size() > 1) {
      size_t eq = s.find('=');
      if (eq != std::string::npos && eq > 0) s[eq] = ':';
      if (s[0] == '/') s.erase(0, 1);
      if (!s.empty() && s[0] == '-') s.erase(0, 1);
    }
    size_t colon = s.find(':');
    if (colon == std::string::npos) {
      colon = s.find(' ');
      if (colon != std::string::npos) {
        s[colon] = ':';
      } else {
        s += ':';
        colon = s.size() - 1;
      }
    }
    size_t at = StUpcase(s).find(n);
    if (at == std::string::npos || at >= colon || StUpcase(ExtractWord(1, s, kDelims)) != n) {
      continue;
    }
    // The value follows the name and its separator; blanks around the separator
    // ("KEY = value") belong to neither.
    std::string v = Trim(std::string_view(s).substr(std::min(n.size(), s.size())));
    if (!v.empty() && v[0] == ':') v = Trim(std::string_view(v).substr(1));
    if (!v.empty()) Value = v.substr(0, MaxLen);
    return true;
  }
  return false;
}
