// The AREAS.BBS and Squish area importers.
#include "config/area_imports.h"

#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/dos_paths.h"
#include "config/language.h"
#include "config/links.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxTag = 60;

using TWords = std::vector<std::string>;

// The words of Text between blanks and tabs.
TWords SplitWords(std::string_view Text) {
  TWords words;
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    size_t start = i;
    while (i < Text.size() && Text[i] != ' ' && Text[i] != '\t') ++i;
    if (i > start) words.emplace_back(Text.substr(start, i - start));
  }
  return words;
}

// Word as an address. The zone and the net it leaves out are those of Addr
// (the short forms "5" and "241/1" after a full address); the point is 0
// unless the word gives one. False, Addr unchanged, when Word is no address.
bool ParseAddrWord(std::string_view Word, TNetAddr& Addr) {
  if (Word.empty() || Word[0] < '0' || Word[0] > '9') return false;
  TNetAddr parsed = Addr;
  parsed.Point = 0;
  if (!AddrStrToAddr(Word, parsed)) return false;
  Addr = parsed;
  return true;
}

bool HasControlChar(std::string_view Text) {
  for (unsigned char c : Text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// True when a folder of Path is "..".
bool ClimbsUp(std::string_view Path) {
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = Path.find('/', start);
    if (end == std::string_view::npos) end = Path.size();
    if (Path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// One file being imported: its lines, the position for reports and the tally.
// "C:\JAM\FIDOGER": a path on a DOS drive.
bool IsDrivePath(std::string_view Word) {
  return Word.size() >= 2 && Word[1] == ':' &&
         ((Word[0] >= 'A' && Word[0] <= 'Z') || (Word[0] >= 'a' && Word[0] <= 'z'));
}

class TImport {
 public:
  TImport(TCfgBase& Cfg, std::string_view FileName)
      : Cfg_(Cfg), File_(FileName), Map_(DosPathMapOf(&Cfg)) {}

  // Reads the file; false (reported) when it is missing or cannot be read.
  bool Load(bool SquishForm) {
    if (!FileExists(File_)) {
      MsgOut(-1, LangText(10) + (SquishForm ? " (" + File_ + ")" : " " + File_), 4);
      return false;
    }
    platform::DosError rc = platform::ReadFileToString(DosEnv(), File_, &Data_);
    if (rc != platform::kDosOk) {
      MsgOut(-1, LangFormat(2315, {File_, FailureText(static_cast<uint16_t>(rc))}), 4);
      return false;
    }
    Result.Read = true;
    return true;
  }

  // The words of the next line that holds any, cut before its first ";";
  // nothing at the end of the file. A line too long is refused here.
  std::optional<TWords> NextLine() {
    while (Pos_ < Data_.size()) {
      size_t end = Data_.find('\n', Pos_);
      if (end == std::string::npos) end = Data_.size();
      std::string_view line(Data_.data() + Pos_, end - Pos_);
      Pos_ = end + 1;
      ++LineNo_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxLine) {
        Refuse(LangFormat(2310, {LineText(), File_, std::to_string(kMaxLine)}));
        continue;
      }
      TWords words = SplitWords(line.substr(0, line.find(';')));
      if (!words.empty()) return words;
    }
    return std::nullopt;
  }

  // The tag of an area line (its second word) in upper case; nothing, and
  // the line refused, when it has none, one too long, one that the list
  // files cannot hold, or one an earlier line of the file took.
  std::optional<std::string> TagOf(const TWords& Words) {
    if (Words.size() < 2) {
      Refuse(LangFormat(2313, {LineText(), File_, Words[0]}));
      return std::nullopt;
    }
    if (Words[1].size() > kMaxTag) {
      Refuse(LangFormat(2311, {LineText(), File_, std::to_string(kMaxTag)}));
      return std::nullopt;
    }
    if (HasControlChar(Words[1]) || Words[1].find(']') != std::string::npos) {
      Refuse(LangFormat(3450, {LineText(), File_}));
      return std::nullopt;
    }
    std::string tag = StUpcase(Words[1]);
    if (!Tags_.insert(tag).second) {
      Refuse(LangFormat(3451, {LineText(), File_, tag}));
      return std::nullopt;
    }
    return tag;
  }

  // A base path as the area record holds it; false, the line refused, when
  // it is empty, too long for the record, not absolute, climbs with ".." or
  // holds a control character.
  bool CheckPath(const std::string& Tag, const std::string& Path) {
    if (Path.empty() || Path.size() > TAreaRec::kMaxPath) {
      Refuse(LangFormat(2312, {LineText(), File_, Tag, std::to_string(TAreaRec::kMaxPath)}));
      return false;
    }
    if (Path[0] != '/' || ClimbsUp(Path) || HasControlChar(Path)) {
      Refuse(LangFormat(3452, {LineText(), File_, Tag}));
      return false;
    }
    return true;
  }

  // The base path of Word as the area record holds it, a folder (Folder)
  // with its trailing "/". A path on a DOS drive is put where BbsDrive and
  // BbsRoot map it; nothing, the line refused, when they map no such drive
  // or CheckPath refuses the path.
  std::optional<std::string> BasePath(const std::string& Tag, std::string_view Word, bool Folder) {
    std::string path = SlashPath(Word);
    if (IsDrivePath(Word)) {
      path = DosToLinuxPath(Word, Map_);
      if (path[0] != '/') {
        Refuse(LangFormat(3601, {LineText(), File_, Tag, Word}));
        return std::nullopt;
      }
    }
    if (Folder) path = AddBackslash(path);
    if (!CheckPath(Tag, path)) return std::nullopt;
    return path;
  }

  // The area of Tag; a new one of type NewTyp when the configuration has none.
  TAreaRec* Area(const std::string& Tag, char NewTyp) {
    if (TAreaRec* area = Cfg_.FindAreaByTag(Tag)) return area;
    TAreaRec* area = nullptr;
    try {
      if (!Cfg_.AreaList) Cfg_.AreaList = new TAreaList(1024, 100);
      area = new TAreaRec();
    } catch (const std::bad_alloc&) {
      MsgOut(-1, LangText(1530), 4);
      return nullptr;
    }
    area->Tag = Tag;
    area->Typ = NewTyp;
    area->Modified = 1;
    Cfg_.AreaList->Insert(area);
    MsgOut(0, "add Area " + area->GetTag(), 4);
    return area;
  }

  // Connects the links named by Words (from First on) to Area, in place of
  // the links it had.
  void Relink(TAreaRec& Area, const TWords& Words, size_t First) {
    Area.Links->DeleteAll();
    Area.Modified = 1;
    TNetAddr addr{};
    for (size_t i = First; i < Words.size(); ++i) {
      if (Words[i][0] == '-') continue;  // a switch of the line, not a link
      if (!ParseAddrWord(Words[i], addr)) {
        MsgOut(-1, LangFormat(2314, {LineText(), File_, Words[i]}), 4);
        continue;
      }
      if (TLinkRec* link = Cfg_.FindLink(addr)) Area.ConnectLink(link, Cfg_.LinkList);
    }
  }

  void Refuse(const std::string& Text) {
    MsgOut(-1, Text, 4);
    ++Result.Refused;
  }

  std::string LineText() const { return std::to_string(LineNo_); }
  const std::string& File() const { return File_; }

  TImportResult Result;

 private:
  TCfgBase& Cfg_;
  std::string File_;
  TDosPathMap Map_;
  std::string Data_;
  std::set<std::string> Tags_;  // the tags the file's lines took so far
  size_t Pos_ = 0;
  int32_t LineNo_ = 0;
};

// ---- AREAS.BBS ----

// What the first word of an AREAS.BBS line says about the area's base.
struct TBbsBase {
  char Typ = 0;  // 0: a folder, which changes no base
  std::string Path;
  std::optional<uint16_t> Nr;
};

TBbsBase BbsBaseOf(const std::string& Word) {
  TBbsBase base;
  char first = Word[0];
  if (first == '!' || first == '$') {
    base.Typ = first == '!' ? 'J' : 'S';
  } else if (first >= '0' && first <= '9') {
    base.Typ = 'H';
    uint16_t nr = 0;
    if (Str2Word(Word, nr)) base.Nr = nr;
  } else if (first == 'P') {
    base.Typ = 'P';
  }
  return base;
}

// The line's base applied to Area. A board number is written alike for
// Hudson and Ezycom, and a JAM or Squish line has no board number: an area
// the list has already keeps what the line cannot say.
void SetBbsBase(TAreaRec& Area, const TBbsBase& Base) {
  if (Base.Typ == 0) return;
  if (Base.Typ != 'H' || Area.BaseTyp != 'E') Area.BaseTyp = Base.Typ;
  if (Base.Typ == 'J' || Base.Typ == 'S') Area.Path = Base.Path;
  if (Base.Nr) {
    Area.Path.clear();
    Area.Nr = *Base.Nr;
  }
}

// True for the first line of a list when it is the list's origin line: a
// line that begins with an address ("2:240/1 ! Sysop"), holds a lone "!",
// or begins with a word that no area line begins with (neither a board
// number, nor "!", "$" or "P", nor a folder).
bool IsOriginLine(const TWords& Words) {
  const std::string& first = Words[0];
  TNetAddr addr{};
  if (first.find(':') != std::string::npos && ParseAddrWord(first, addr)) return true;
  for (size_t i = 1; i < Words.size(); ++i)
    if (Words[i] == "!") return true;
  bool areaForm = first[0] == '!' || first[0] == '$' || (first[0] >= '0' && first[0] <= '9') ||
                  first == "P" || first.find_first_of("/\\") != std::string::npos;
  return !areaForm;
}

// The first own address in the zone of Addr, when the area has none yet.
void ChooseMainAka(TCfgBase& Cfg, TAreaRec& Area, const TNetAddr& Addr) {
  if (Area.MainAka.Zone != 0 || Addr.Zone == 0) return;
  TNetAddr aka;
  for (int32_t i = 1; Cfg.GetAka(i, aka); ++i) {
    if (aka.Zone != Addr.Zone) continue;
    Area.MainAka = aka;
    return;
  }
}

void ImportBbsLine(TCfgBase& Cfg, TImport& Import, const TWords& Words) {
  std::optional<std::string> tag = Import.TagOf(Words);
  if (!tag) return;
  TBbsBase base = BbsBaseOf(Words[0]);
  if (base.Typ == 'J' || base.Typ == 'S') {
    std::optional<std::string> path =
        Import.BasePath(*tag, std::string_view(Words[0]).substr(1), false);
    if (!path) return;
    base.Path = *path;
  }
  TAreaRec* area = Import.Area(*tag, 'E');
  if (!area) return;
  SetBbsBase(*area, base);
  if (Words.size() > 2) {
    TNetAddr first{};
    if (ParseAddrWord(Words[2], first)) ChooseMainAka(Cfg, *area, first);
  }
  Import.Relink(*area, Words, 2);
  ++Import.Result.Areas;
}

// ---- Squish ----

char SquishAreaType(const std::string& Keyword) {
  std::string word = StUpcase(Keyword);
  if (word == "ECHOAREA") return 'E';
  if (word == "NETAREA") return 'N';
  if (word == "BADAREA") return 'B';
  if (word == "DUPEAREA") return 'D';
  return 0;
}

bool IsPathWord(const std::string& Word) {
  return Word[0] != '-' && Word.find_first_of("/\\") != std::string::npos;
}

void ImportSquishLine(TCfgBase& Cfg, TImport& Import, const TWords& Words, char Typ) {
  std::optional<std::string> tag = Import.TagOf(Words);
  if (!tag) return;
  TWords rest(Words.begin() + 2, Words.end());
  char baseTyp = 'N';
  for (auto it = rest.begin(); it != rest.end(); ++it) {
    if (*it != "-$") continue;
    baseTyp = 'S';
    rest.erase(it);
    break;
  }
  std::optional<std::string> path;
  if (rest.empty() || !IsPathWord(rest[0])) {
    baseTyp = 'P';
  } else {
    path = Import.BasePath(*tag, rest[0], baseTyp == 'N');
    if (!path) return;
    rest.erase(rest.begin());
  }
  TAreaRec* area = Import.Area(*tag, Typ);
  if (!area) return;
  area->Typ = Typ;
  area->BaseTyp = baseTyp;
  area->Modified = 1;
  if (path) area->Path = *path;

  // -p (its address directly or as the next word) names the area's own
  // address, the addresses after it its links; without -p the area keeps
  // the links it has. An address after -p that is none of ours is a link, as
  // lists that name the first link there have it; a netmail area takes it
  // as its own all the same and reads no links.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (StUpcase(rest[i].substr(0, 2)) != "-P") continue;
    TWords words;
    if (rest[i].size() > 2) words.push_back(rest[i].substr(2));
    words.insert(words.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
    TNetAddr aka{};
    const bool own = !words.empty() && ParseAddrWord(words[0], aka) && aka.Zone != 0 &&
                     (Typ == 'N' || Cfg.IsOwnAka(aka));
    if (own) area->MainAka = aka;
    if (Typ == 'N')
      area->Links->DeleteAll();
    else
      Import.Relink(*area, words, own ? 1 : 0);
    break;
  }
  if (area->MainAka.Zone == 0 && area->Links->Count() > 0)
    Cfg.PickOwnAka(area->Links->LinkAt(0)->Addr, area->MainAka);
  ++Import.Result.Areas;
}

}  // namespace

TImportResult ImportAreasBbs(TCfgBase* Cfg, std::string_view FileName) {
  if (!Cfg) return {};
  TImport import(*Cfg, FileName);
  if (!import.Load(false)) return import.Result;
  bool firstLine = true;
  while (std::optional<TWords> words = import.NextLine()) {
    if (std::exchange(firstLine, false) && IsOriginLine(*words)) {
      MsgOut(0, LangFormat(2316, {import.LineText(), import.File()}), 4);
      continue;
    }
    if (words->size() == 1 && (*words)[0] == "=") continue;
    ImportBbsLine(*Cfg, import, *words);
  }
  return import.Result;
}

TImportResult ImportSquishCfg(TCfgBase* Cfg, std::string_view FileName) {
  if (!Cfg) return {};
  TImport import(*Cfg, FileName);
  if (!import.Load(true)) return import.Result;
  Cfg->WriteLog(lcBegin, nullptr, "", nullptr);
  while (std::optional<TWords> words = import.NextLine()) {
    if (char typ = SquishAreaType((*words)[0])) ImportSquishLine(*Cfg, import, *words, typ);
  }
  return import.Result;
}
