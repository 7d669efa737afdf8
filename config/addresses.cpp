// Own addresses (PLXAKA.CFG), aliases (plxalias.cfg), uplinks (plxuplnk.ini,
// converted once from PLXUPLNK.CFG) and area groups (plxgroup.ini).
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/groups.h"
#include "config/list_io.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"
#include "support/record_collections.h"

namespace {

// Fields in these files are split at commas only, so blanks inside a field stay with it.
const TCharSet kComma = TCharSet::Of(",");

// The line before its ";" comment, trimmed.
std::string Uncommented(std::string_view Line) {
  // With no ";" the find gives npos and the whole line is kept, so "2:240/1 ; home" becomes
  // "2:240/1" and "2:240/1" stays as it is.
  return Trim(Line.substr(0, Line.find(';')));
}

// The entries of one ini section as read, looked up without regard to case.
// Sections are walked by position, so two sections of the same name are
// still read apart.
class SectionKeys {
 public:
  // Keeps only a reference, so the section must outlive the object; each loop below builds one per
  // section while its TIniData is still alive.
  explicit SectionKeys(const TIniSection& S) : S_(S) {}

  std::string Str(std::string_view Key, std::string_view Default = "") const {
    std::string key = StUpcase(Key);
    // A linear scan where the first matching key wins; a key that is present with an empty value
    // returns "", not Default.
    for (int32_t i = 0; i < S_.Count(); ++i) {
      const TIniItem* item = S_.ItemAt(i);
      if (StUpcase(item->Key) == key) return item->Value;
    }
    return std::string(Default);
  }
  // The number, 0 when absent or not a number.
  int32_t Int(std::string_view Key) const {
    int32_t n = 0;
    // Callers cast the result to uint16_t, so out-of-range values wrap: 65536 becomes 0.
    return Str2Long(Str(Key), n) ? n : 0;
  }
  // The first letter, Default when the value is empty.
  char Letter(std::string_view Key, char Default) const {
    std::string v = Str(Key);
    return v.empty() ? Default : v[0];
  }

 private:
  const TIniSection& S_;
};

// The fields of a PLXUPLNK.CFG line: the first three end at a blank or a
// comma, the others at a comma only.
class UplinkFields {
 public:
  // Holds a view, so the line must outlive the reader; ConvertUplinkCfg keeps it in a local for
  // the whole loop body.
  explicit UplinkFields(std::string_view Line) : Line_(Line) {}

  // Skips leading blanks, takes text up to a blank or comma, then skips blanks and at most one
  // comma; "2 2:240/1, A" gives "2", then "2:240/1", then "A".
  std::string Word() {
    while (Pos_ < Line_.size() && Line_[Pos_] == ' ') ++Pos_;
    size_t end = Line_.find_first_of(" ,", Pos_);
    if (end == std::string_view::npos) end = Line_.size();
    std::string word(Line_.substr(Pos_, end - Pos_));
    Pos_ = end;
    while (Pos_ < Line_.size() && Line_[Pos_] == ' ') ++Pos_;
    if (Pos_ < Line_.size() && Line_[Pos_] == ',') ++Pos_;
    return word;
  }
  std::string Field() {
    size_t end = Line_.find(',', Pos_);
    if (end == std::string_view::npos) end = Line_.size();
    std::string field = Trim(Line_.substr(Pos_, end - Pos_));
    // Steps past the comma. At the end it stays at the line's size, so further calls return "" and
    // missing trailing fields come out empty.
    Pos_ = end < Line_.size() ? end + 1 : end;
    return field;
  }

 private:
  std::string_view Line_;
  size_t Pos_ = 0;
};

uint16_t WordOrZero(std::string_view S) {
  uint16_t w = 0;
  Str2Word(S, w);
  return w;
}

// A directory value with "/" turned and one trailing "/"; empty stays empty.
std::string DirValue(std::string_view S) {
  return S.empty() ? std::string() : AddBackslash(SlashPath(S));
}

// The uplink list holds only TUplinkRec objects, as inserted by ConvertUplinkCfg and
// ReadUplinkIni.
TUplinkRec* UplinkAt(const TCollection& List, int32_t Index) {
  return static_cast<TUplinkRec*>(List.At(Index));
}

}  // namespace

// ---- own addresses ----

void TCfgBase::ReadAkaCfg() {
  std::string name = PathJoin(BasePath, "PLXAKA.CFG");
  if (DebugMode) MsgOut(0, "read " + name, 1);
  // A missing file keeps the current list; the old list is freed only once the file is known to
  // exist.
  if (!FileExists(name)) return;
  FreeCollection(AkaList);
  AkaList = new TRecCollection(255, 10, sizeof(TNetAddr));
  std::vector<std::string> lines;
  if (!ReadTextLines(name, lines)) {
    // The list was already replaced, so a read failure leaves it empty as well as setting the
    // fatal status.
    Status = csFatal;
    return;
  }
  int32_t taken = 0;
  for (const std::string& raw : lines) {
    // The cap counts only accepted addresses; skipped and refused lines do not use it up.
    if (taken >= 32000) break;
    std::string line = Uncommented(raw);
    // Lines under five characters are dropped without a report; longer lines that fail to parse
    // are reported.
    if (line.size() < 5) continue;
    TNetAddr addr{};
    // Only the first comma field is parsed, with an empty default address, and a zone of 0 counts
    // as a failure.
    if (ParseAddr(Trim(ExtractWord(1, line, kComma)), TNetAddr{}, addr) && addr.Zone != 0) {
      AkaList->AddCopy(&addr);
      ++taken;
    } else {
      MsgOut(-1, LangFormat(1508, {line}), 4);
    }
  }
  if (DebugMode) MsgOut(0, Long2Str(taken) + " Akas eingelesen", 1);
}

// ---- aliases ----

void TCfgBase::ReadAliasCfg() {
  std::string name = PathJoin(BasePath, "plxalias.cfg");
  if (DebugMode) MsgOut(0, "read " + name, 1);
  // The table is cleared only when the file exists. The read result is ignored, so an unreadable
  // file leaves no aliases.
  if (!FileExists(name)) return;
  for (int32_t i = 0; i < AliasNum; ++i) {
    AliasNames[i].clear();
    AliasTargets[i].clear();
  }
  AliasNum = 0;
  std::vector<std::string> lines;
  ReadTextLines(name, lines);
  for (const std::string& raw : lines) {
    if (AliasNum >= MaxAliases) break;
    // The whole line is upcased before splitting, so both the alias and its target are kept in
    // capitals.
    std::string line = StUpcase(raw.substr(0, raw.find(';')));
    std::string alias = Trim(ExtractWord(1, line, kComma));
    // Aliases shorter than three characters are skipped; the MaxAliases check above stops reading
    // once the table is full.
    if (alias.size() < 3) continue;
    AddAlias(alias, Trim(ExtractWord(2, line, kComma)));
  }
}

void TCfgBase::WriteAliasCfg() {
  std::string text;
  // Writes "NAME, TARGET", or just "NAME", which is the form ReadAliasCfg splits at its comma.
  for (int32_t i = 0; i < AliasNum; ++i) {
    text += AliasNames[i];
    if (!AliasTargets[i].empty()) text += ", " + AliasTargets[i];
    text += "\n";
  }
  std::string name = PathJoin(BasePath, "plxalias.cfg");
  platform::DosError err = platform::WriteFileAtomic(DosEnv(), name, text);
  if (err != platform::kDosOk) MsgOut(-1, "Error-Write: " + name + " >" + FailureText(err), 0);
}

// ---- uplinks ----

void TCfgBase::ConvertUplinkCfg() {
  // Runs once: an existing list is never rebuilt.
  if (UplinkList) return;
  // The list is created before the file check, so a missing PLXUPLNK.CFG still gives an empty list
  // for WriteUplinkIni to store.
  UplinkList = new TCollection(UplinkListLimit, UplinkListDelta);
  std::string name = PathJoin(BasePath, "PLXUPLNK.CFG");
  std::vector<std::string> lines;
  if (!FileExists(name) || !ReadTextLines(name, lines)) return;
  for (const std::string& raw : lines) {
    std::string line = Uncommented(raw);
    if (line.empty()) continue;
    UplinkFields fields(line);
    uint16_t zone = 0;
    // A first word that is not a number skips the line before any record is made.
    if (!Str2Word(fields.Word(), zone)) continue;
    auto* uplink = new TUplinkRec();
    uplink->Zone = zone;
    uplink->Addr = AddrOf(fields.Word());
    std::string group = fields.Word();
    uplink->Group = group.empty() ? ' ' : group[0];
    uplink->Mgr = CutText(fields.Field(), 20);
    if (uplink->Mgr.empty()) uplink->Mgr = "Areamgr";
    uplink->EchoListFile = SlashPath(fields.Field());
    uplink->ReadLevel = WordOrZero(fields.Field());
    uplink->WriteLevel = WordOrZero(fields.Field());
    uplink->SetSortKey();
    UplinkList->Insert(uplink);
  }
}

void TCfgBase::ReadUplinkIni() {
  // Loads at most once per configuration. Without the ini, the old file is converted and the ini
  // written, so later runs read the ini.
  if (UplinkList) return;
  std::string name = PathJoin(BasePath, "plxuplnk.ini");
  if (DebugMode) MsgOut(0, "read " + name, 1);
  if (!FileExists(name)) {
    ConvertUplinkCfg();
    WriteUplinkIni();
    return;
  }
  UplinkList = new TCollection(UplinkListLimit, UplinkListDelta);
  TIniData ini(name);
  for (int32_t i = 0; i < ini.Count(); ++i) {
    SectionKeys keys(*ini.SectionAt(i));
    uint16_t zone = static_cast<uint16_t>(keys.Int("ZONE"));
    // Sections whose ZONE is missing, zero or not a number are skipped.
    if (zone == 0) continue;
    auto* uplink = new TUplinkRec();
    uplink->Zone = zone;
    uplink->Addr = AddrOf(keys.Str("AKA"));
    uplink->Group = keys.Letter("GROUP", ' ');
    uplink->Mgr = CutText(keys.Str("MGR", "AreaMgr"), 20);
    uplink->EchoListFile = SlashPath(keys.Str("ECHOLISTFILE"));
    uplink->ReadLevel = static_cast<uint16_t>(keys.Int("READLEVEL"));
    uplink->WriteLevel = static_cast<uint16_t>(keys.Int("WRITELEVEL"));
    uplink->AreaMaxMsgs = static_cast<uint16_t>(keys.Int("AREAMAXMSGS"));
    uplink->AreaMinMsgs = static_cast<uint16_t>(keys.Int("AREAMINMSGS"));
    uplink->AreaDaysOld = static_cast<uint16_t>(keys.Int("AREADAYSOLD"));
    uplink->SetSortKey();
    UplinkList->Insert(uplink);
  }
}

void TCfgBase::WriteUplinkIni() {
  if (!UplinkList) return;
  std::string name = PathJoin(BasePath, "plxuplnk.ini");
  // Written even when empty: a missing file would bring PLXUPLNK.CFG back.
  std::unique_ptr<TIniData> ini = TIniData::InitEmpty(name);
  for (int32_t i = 0; i < UplinkList->Count(); ++i) {
    const TUplinkRec& u = *UplinkAt(*UplinkList, i);
    // Sections are named by position. ReadUplinkIni ignores the names, so renumbering after edits
    // does no harm.
    std::string sec = "UpLink" + Long2Str(i + 1);
    ini->WriteInteger(sec, "ZONE", u.Zone);
    ini->WriteString(sec, "AKA", AddrToAddrStr(u.Addr));
    ini->WriteString(sec, "GROUP", LetterValue(u.Group));
    ini->WriteString(sec, "MGR", u.Mgr);
    ini->WriteString(sec, "ECHOLISTFILE", u.EchoListFile);
    ini->WriteInteger(sec, "READLEVEL", u.ReadLevel);
    ini->WriteInteger(sec, "WRITELEVEL", u.WriteLevel);
    ini->WriteInteger(sec, "AREAMAXMSGS", u.AreaMaxMsgs);
    ini->WriteInteger(sec, "AREAMINMSGS", u.AreaMinMsgs);
    ini->WriteInteger(sec, "AREADAYSOLD", u.AreaDaysOld);
  }
  WriteListIni(*ini);
}

// ---- groups ----

void TCfgBase::ReadGroupIni() {
  if (GroupList) return;
  std::string name = PathJoin(BasePath, "plxgroup.ini");
  if (DebugMode) MsgOut(0, "read " + name, 1);
  // The list is sorted by the byte key rkByte, so a second group with the same tag fails
  // InsertCopy and is reported with text 1626.
  GroupList = new TSortedRecCollection(GroupListLimit, GroupListDelta, sizeof(TGroupRec), rkByte);
  TIniData ini(name);
  for (int32_t i = 0; i < ini.Count(); ++i) {
    SectionKeys keys(*ini.SectionAt(i));
    TGroupRec g{};
    // A missing TAG gives tag 0.
    g.Tag = keys.Letter("TAG", 0);
    g.Desc.Set(keys.Str("DESC"));
    g.AreaBaseTyp = UpLetter(keys.Letter("AREABASETYP", 0));
    g.AreaPath.Set(DirValue(keys.Str("AREAPATH")));
    g.StartArea = WordOrZero(keys.Str("STARTAREA"));
    g.Uplink = AddrOf(keys.Str("UPLINK"));
    g.RulePath.Set(DirValue(keys.Str("RULEPATH")));
    g.RuleListFile.Set(SlashPath(keys.Str("RULELISTFILE")));
    Str2Long(keys.Str("RULELISTDATE"), g.RuleListDate);
    int32_t format = 0;
    // The format is stored only when it parses; otherwise it keeps the 0 from g{}.
    if (Str2Int(keys.Str("RULELISTFORMAT"), format))
      g.RuleListFormat = static_cast<uint8_t>(format);
    g.StatArea.Set(StUpcase(keys.Str("STATAREA")));
    if (!GroupList->InsertCopy(&g)) {
      MsgOut(-1, LangFormat(1626, {std::string(1, g.Tag)}), 4);
    }
  }
}

void TCfgBase::WriteGroupIni() {
  if (!GroupList) return;
  std::string name = PathJoin(BasePath, "plxgroup.ini");
  std::unique_ptr<TIniData> ini = TIniData::InitEmpty(name);
  for (int32_t i = 0; i < GroupList->Count(); ++i) {
    TGroupRec& g = *static_cast<TGroupRec*>(GroupList->At(i));
    std::string sec = "Group" + Long2Str(i + 1);
    ini->WriteString(sec, "Tag", LetterValue(g.Tag));
    ini->WriteString(sec, "Desc", g.Desc.Get());
    // The cast keeps bytes above 127 from comparing as negative; blanks and control bytes are left
    // out of the file.
    if (static_cast<unsigned char>(g.AreaBaseTyp) > ' ') {
      ini->WriteString(sec, "AreaBaseTyp", LetterValue(g.AreaBaseTyp));
    }
    if (!g.AreaPath.Empty()) ini->WriteString(sec, "AreaPath", g.AreaPath.Get());
    // Keys are written only when set. Reading an omitted key back gives the same zero or empty
    // value, so the round trip is preserved.
    if (g.StartArea != 0) ini->WriteInteger(sec, "StartArea", g.StartArea);
    if (g.Uplink.Zone != 0) ini->WriteString(sec, "UpLink", AddrToAddrStr(g.Uplink));
    if (!g.RulePath.Empty()) {
      // Normalizes the record held in GroupList as well, not only the written value.
      g.RulePath.Set(DirValue(g.RulePath.Get()));
      ini->WriteString(sec, "RulePath", g.RulePath.Get());
    }
    if (!g.RuleListFile.Empty()) {
      ini->WriteString(sec, "RuleListFile", g.RuleListFile.Get());
      // The format and date are written only together with a rule list file.
      ini->WriteInteger(sec, "RuleListFormat", g.RuleListFormat);
      ini->WriteInteger(sec, "RuleListDate", g.RuleListDate);
    }
    if (!g.StatArea.Empty()) {
      g.StatArea.Set(StUpcase(g.StatArea.Get()));
      ini->WriteString(sec, "StatArea", g.StatArea.Get());
    }
  }
  WriteListIni(*ini);
}

void TCfgBase::GroupDesc(char Tag, std::string& Desc) {
  Desc.clear();
  // Loads the groups on first use. An unknown tag leaves Desc empty, since it was cleared above.
  if (!GroupList) ReadGroupIni();
  int32_t index = 0;
  if (GroupList->Search(&Tag, index))
    Desc = static_cast<TGroupRec*>(GroupList->At(index))->Desc.Get();
}
