// The merge of one program's changes into a list file as it stands now.
#include "config/list_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "support/ini_file.h"
#include "utils/crc32.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

using TItems = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kStampHead = "; created ";
constexpr std::string_view kStampCheck = ", check ";

std::string Upper(std::string_view S) {
  return StUpcase(std::string(S));
}

// A section of the file as read: its lines kept for writing it back unchanged.
struct TRawSection {
  std::string Name;
  std::vector<std::string> Lead;   // comment lines above the header
  std::string Header;              // the header line as written
  std::vector<std::string> Body;   // entry and comment lines, as written
  std::vector<std::string> Notes;  // the comment lines among them
  TItems Items;
};

struct TRawFile {
  std::vector<std::string> Head;  // the lines above the first section
  std::vector<TRawSection> Sections;
  std::vector<std::string> Tail;  // comment lines after the last entry
};

bool IsBlank(std::string_view Line) {
  return TrimView(Line).empty();
}

// Lines as the ini reader takes them: a comment (or too short to mean
// anything), a section header with its name, or an entry.
enum class TLineKind { Comment, Header, Entry };

TLineKind KindOf(const std::string& Raw, std::string& Name) {
  static const TCharSet kBrackets = TCharSet::Of("[]");
  std::string line = Trim(Raw);
  if (line.size() < 2 || line[0] == ';') return TLineKind::Comment;
  if (line[0] == '[') {
    Name = Trim(ExtractWord(1, line, kBrackets));
    return Name.empty() ? TLineKind::Comment : TLineKind::Header;
  }
  return TLineKind::Entry;
}

std::pair<std::string, std::string> EntryOf(const std::string& Raw) {
  std::string line = Trim(Raw);
  size_t eq = line.find('=');
  std::string key = Trim(std::string_view(line).substr(0, eq));
  std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
  return {key, value};
}

std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = Text.find('\n', at);
    if (end == std::string_view::npos) end = Text.size();
    std::string line(Text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// Comment lines that belong to Section go into its body and are noted as its
// own; blank ones are dropped.
void KeepNotes(TRawSection& Section, std::vector<std::string>& Lines) {
  for (std::string& line : Lines) {
    if (IsBlank(line)) continue;
    Section.Notes.push_back(line);
    Section.Body.push_back(std::move(line));
  }
}

void DropTrailingBlanks(std::vector<std::string>& Lines) {
  while (!Lines.empty() && IsBlank(Lines.back())) Lines.pop_back();
}

// The comments directly above a header stand with its section; the ones
// above a blank line before them belong to what is above: the head of the
// file, or the section before.
void SplitHead(std::vector<std::string>& Pending, std::vector<std::string>& Head,
               std::vector<std::string>& Lead) {
  size_t start = Pending.size();
  while (start > 0 && !IsBlank(Pending[start - 1])) --start;
  Head.assign(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(start));
  Lead.assign(Pending.begin() + static_cast<std::ptrdiff_t>(start), Pending.end());
  DropTrailingBlanks(Head);
}

// The first line of a list written by this system, now or before it kept a
// checksum ("; created " and the date alone).
bool IsStampLine(std::string_view Line) {
  if (!Line.starts_with(kStampHead)) return false;
  std::string_view rest = TrimView(Line.substr(kStampHead.size()));
  return rest.find(kStampCheck) != std::string_view::npos ||
         rest.find(' ') == std::string_view::npos;
}

TRawFile ParseList(std::string_view Text) {
  TRawFile file;
  std::vector<std::string> lines = SplitLines(Text);
  // This system's own stamp line is written anew with each file.
  if (!lines.empty() && IsStampLine(lines[0])) lines.erase(lines.begin());
  std::vector<std::string> pending;  // comment lines not yet placed
  for (const std::string& raw : lines) {
    std::string name;
    switch (KindOf(raw, name)) {
      case TLineKind::Comment:
        pending.push_back(raw);
        break;
      case TLineKind::Header: {
        TRawSection s;
        s.Name = name;
        s.Header = raw;
        std::vector<std::string> above;
        SplitHead(pending, above, s.Lead);
        if (file.Sections.empty()) {
          file.Head = std::move(above);
        } else {
          // Comments below a section, a blank line before the next one's.
          KeepNotes(file.Sections.back(), above);
        }
        pending.clear();
        file.Sections.push_back(std::move(s));
        break;
      }
      case TLineKind::Entry:
        if (file.Sections.empty()) {
          // An entry without a section is kept where it stands.
          pending.push_back(raw);
          break;
        }
        TRawSection& s = file.Sections.back();
        KeepNotes(s, pending);
        pending.clear();
        s.Body.push_back(raw);
        s.Items.push_back(EntryOf(raw));
        break;
    }
  }
  if (file.Sections.empty()) {
    file.Head = std::move(pending);
    DropTrailingBlanks(file.Head);
  } else {
    for (std::string& line : pending)
      if (!IsBlank(line)) file.Tail.push_back(std::move(line));
  }
  return file;
}

// The values of each key (upper case), in order.
std::map<std::string, std::vector<std::string>> ValuesByKey(const TItems& Items) {
  std::map<std::string, std::vector<std::string>> values;
  for (const auto& [key, value] : Items) values[Upper(key)].push_back(value);
  return values;
}

const std::vector<std::string>& ValuesOf(const std::map<std::string, std::vector<std::string>>& M,
                                         const std::string& Key) {
  static const std::vector<std::string> kNone;
  auto it = M.find(Key);
  return it == M.end() ? kNone : it->second;
}

bool Contains(const std::vector<std::string>& Values, const std::string& V) {
  return std::find(Values.begin(), Values.end(), V) != Values.end();
}

// The values of one key after the merge.
std::vector<std::string> MergeValues(const std::vector<std::string>& Base,
                                     const std::vector<std::string>& Mine,
                                     const std::vector<std::string>& Disk, bool Multi) {
  if (Base == Mine) return Disk;
  if (!Multi) return Mine;
  std::vector<std::string> out;
  for (const std::string& v : Disk)
    if (Contains(Mine, v) || !Contains(Base, v)) out.push_back(v);
  for (const std::string& v : Mine)
    if (!Contains(Base, v) && !Contains(out, v)) out.push_back(v);
  return out;
}

// The entries of a section changed by this program, merged into Disk's:
// Disk's keys in their order, then this program's new keys in its order.
TItems MergeItems(const TItems& Base, const TItems& Mine, const TItems& Disk,
                  const TListKeys& Keys) {
  auto base = ValuesByKey(Base);
  auto mine = ValuesByKey(Mine);
  auto disk = ValuesByKey(Disk);
  std::map<std::string, std::vector<std::string>> merged;
  for (const auto* source : {&disk, &mine})
    for (const auto& [key, values] : *source) {
      (void)values;
      bool multi = Contains(Keys.Multi, key);
      merged[key] =
          MergeValues(ValuesOf(base, key), ValuesOf(mine, key), ValuesOf(disk, key), multi);
    }
  if (!Keys.CountKey.empty() && merged.count(Keys.CountKey))
    merged[Keys.CountKey] = {std::to_string(ValuesOf(merged, Keys.CountedKey).size())};
  TItems out;
  std::set<std::string> done;
  for (const auto* source : {&Disk, &Mine})
    for (const auto& [key, value] : *source) {
      (void)value;
      std::string up = Upper(key);
      if (!done.insert(up).second) continue;
      for (const std::string& v : merged[up]) out.emplace_back(key, v);
    }
  return out;
}

// A section as this program writes it, with the comments that stood with it.
TRawSection Rendered(const TListSection& S, const TRawSection* Old, TItems Items) {
  TRawSection out;
  out.Name = S.Name;
  out.Header = Old ? Old->Header : "[" + S.Name + "]";
  if (Old) {
    out.Lead = Old->Lead;
    out.Notes = Old->Notes;
  }
  out.Body = out.Notes;
  for (const auto& [key, value] : Items) out.Body.push_back(key + "=" + value);
  out.Items = std::move(Items);
  return out;
}

// Sections and entries with names and keys in upper case and the entries
// of each section sorted: what the list is, whatever its layout.
std::map<std::string, std::multiset<std::pair<std::string, std::string>>> Content(
    const std::vector<const TItems*>& Items, const std::vector<std::string>& Names) {
  std::map<std::string, std::multiset<std::pair<std::string, std::string>>> out;
  for (size_t i = 0; i < Names.size(); ++i) {
    auto& entries = out[Upper(Names[i])];
    for (const auto& [key, value] : *Items[i]) entries.emplace(Upper(key), value);
  }
  return out;
}

std::string Body(const TRawFile& File) {
  std::string out;
  for (const std::string& line : File.Head) out += line + "\n";
  if (!File.Head.empty()) out += "\n";
  for (const TRawSection& s : File.Sections) {
    for (const std::string& line : s.Lead) out += line + "\n";
    out += s.Header + "\n";
    for (const std::string& line : s.Body) out += line + "\n";
    out += "\n";
  }
  for (const std::string& line : File.Tail) out += line + "\n";
  return out;
}

}  // namespace

TListImage ImageOf(const TIniData& Ini) {
  TListImage image;
  for (int32_t i = 0; i < Ini.Count(); ++i) {
    TIniSection* s = Ini.SectionAt(i);
    TListSection section{s->Name, {}};
    for (int32_t k = 0; k < s->Count(); ++k)
      section.Items.emplace_back(s->ItemAt(k)->Key, s->ItemAt(k)->Value);
    image.push_back(std::move(section));
  }
  return image;
}

std::string MergeListText(std::string_view Text, const TListImage& Base, const TListImage& Mine,
                          const TListKeys& Keys, bool& Foreign) {
  TRawFile file = ParseList(Text);
  std::map<std::string, const TListSection*> base, mine;
  for (const TListSection& s : Base) base.emplace(Upper(s.Name), &s);
  for (const TListSection& s : Mine) mine.emplace(Upper(s.Name), &s);
  // The first section of each name as the file holds it, by index.
  std::unordered_map<std::string, size_t> onDisk;
  for (size_t i = 0; i < file.Sections.size(); ++i) onDisk.emplace(Upper(file.Sections[i].Name), i);
  // Sections it added or changed, in its own order.
  for (const TListSection& s : Mine) {
    std::string name = Upper(s.Name);
    auto b = base.find(name);
    if (b != base.end() && *b->second == s) continue;
    auto d = onDisk.find(name);
    if (d == onDisk.end()) {
      // New, or deleted meanwhile by another program: this program's section stands.
      file.Sections.push_back(Rendered(s, nullptr, s.Items));
      continue;
    }
    static const TItems kNone;
    const TItems& before = b == base.end() ? kNone : b->second->Items;
    TRawSection& disk = file.Sections[d->second];
    disk = Rendered(s, &disk, MergeItems(before, s.Items, disk.Items, Keys));
  }
  // Sections it deleted.
  std::set<std::string> deleted;
  for (const auto& [name, section] : base)
    if (!mine.count(name)) deleted.insert(name);
  if (!deleted.empty())
    std::erase_if(file.Sections,
                  [&deleted](const TRawSection& s) { return deleted.count(Upper(s.Name)) > 0; });
  std::vector<const TItems*> items, mineItems;
  std::vector<std::string> names, mineNames;
  for (const TRawSection& s : file.Sections) {
    items.push_back(&s.Items);
    names.push_back(s.Name);
  }
  for (const TListSection& s : Mine) {
    mineItems.push_back(&s.Items);
    mineNames.push_back(s.Name);
  }
  Foreign = Content(items, names) != Content(mineItems, mineNames);
  std::string body = Body(file);
  return ListStampLine(body) + body;
}

std::string ListStampLine(std::string_view Body) {
  return std::string(kStampHead) + DateToString(Today()) + std::string(kStampCheck) +
         HexL(jcrc32(Body.data(), Body.size(), 0xFFFFFFFF)) + "\n";
}

bool HasValidListStamp(std::string_view Text) {
  size_t end = Text.find('\n');
  if (end == std::string_view::npos || !Text.starts_with(kStampHead)) return false;
  std::string_view first = Text.substr(0, end);
  size_t check = first.rfind(kStampCheck);
  if (check == std::string_view::npos) return false;
  std::string_view body = Text.substr(end + 1);
  return first.substr(check + kStampCheck.size()) ==
         HexL(jcrc32(body.data(), body.size(), 0xFFFFFFFF));
}
