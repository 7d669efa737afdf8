// The check of pellix.ini, plxlink.ini and plxarea.ini for unknown keys.
#include "config/key_check.h"

#include <algorithm>
#include <memory>

#include "config/language.h"
#include "config/list_io.h"
#include "msgbase/message.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

// ASCII letters only; other bytes, non-ASCII ones included, compare as they are.
char Upper(char C) {
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

// Edit distance of two names, ASCII letters compared without regard to case.
size_t Distance(std::string_view A, std::string_view B) {
  // Single-row edit distance: row[j] holds the distance from A's first i letters to B's first j,
  // and diag keeps the previous row's row[j-1]. "LOGLEVL" against "LOGLEVEL" gives 1, one
  // insertion.
  std::vector<size_t> row(B.size() + 1);
  for (size_t j = 0; j <= B.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= A.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= B.size(); ++j) {
      size_t up = row[j];
      bool same = Upper(A[i - 1]) == Upper(B[j - 1]);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
      diag = up;
    }
  }
  return row[B.size()];
}

bool Listed(std::string_view Name, const std::vector<std::string_view>& Known) {
  // Only Name is upcased, so the entries of Known must already be upper case for a match.
  std::string up = StUpcase(Name);
  return std::find(Known.begin(), Known.end(), up) != Known.end();
}

// The file's lines (LF or CR LF), trimmed; empty when it cannot be read.
std::vector<std::string> FileLines(std::string_view FileName) {
  std::vector<std::string> lines;
  ReadConfigLines(FileName, lines);
  for (std::string& line : lines) line = Trim(line);
  // A last line without its end is a line too; an empty file has one empty line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// One line of an ini file that the checks look at: a section line or a
// key=value line (comments and blank lines left out).
struct TIniLine {
  // One-based line number in the file, counting blank and comment lines, so reports point at the
  // real line.
  size_t Number;
  bool IsSection;
  std::string Section;  // the section's name, or the one the key is in
  std::string Key;
  std::string Value;
};

std::vector<TIniLine> IniLines(std::string_view FileName) {
  std::vector<TIniLine> out;
  std::string section;
  std::vector<std::string> lines = FileLines(FileName);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The name is the text between "[" and the first "]"; without a "]", find gives npos, the -1
      // wraps and substr takes the rest of the line. "[]" gives an empty name.
      section = line.substr(1, line.find(']') - 1);
      // Section lines are kept so that their names can be checked and reported; key lines before
      // any section carry an empty Section.
      out.push_back({i + 1, true, section, "", ""});
      continue;
    }
    size_t eq = line.find('=');
    // A line with no "=" is neither a key nor a section and is skipped without a report.
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    // Key and value are trimmed; a line such as "=x" has an empty key and is dropped.
    if (!key.empty()) out.push_back({i + 1, false, section, key, Trim(line.substr(eq + 1))});
  }
  return out;
}

// The entry of Known for the section Name, or nullptr.
const TKnownSection* SectionRules(const std::vector<TKnownSection>& Known, std::string_view Name) {
  // An entry with an empty Section matches every section, and the last match in Known wins, so a
  // named entry placed after a catch-all one takes over. Named entries must be upper case.
  const TKnownSection* found = nullptr;
  for (const TKnownSection& s : Known)
    if (s.Section.empty() || s.Section == StUpcase(Name)) found = &s;
  return found;
}

}  // namespace

std::string NearestName(std::string_view Name, const std::vector<std::string_view>& Known) {
  std::string_view best;
  // npos as the starting distance makes the first candidate win at once; on equal distances the
  // earlier name is kept.
  size_t bestDistance = std::string::npos;
  for (std::string_view k : Known) {
    size_t d = Distance(Name, k);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  // A third of the name may be wrong, but never more than three letters.
  size_t limit = std::min<size_t>(3, std::max<size_t>(1, Name.size() / 3));
  // An empty Known leaves bestDistance at npos, so no name is suggested.
  return bestDistance <= limit ? std::string(best) : std::string();
}

// Running total over every ReportUnknownKeys call of the process; nothing here resets it.
uint32_t UnknownKeyCount = 0;

int ReportUnknownKeys(std::string_view FileName, const std::vector<TKnownSection>& Known) {
  // Only named sections can be suggested; a catch-all entry has no name to offer.
  std::vector<std::string_view> sectionNames;
  for (const TKnownSection& s : Known)
    if (!s.Section.empty()) sectionNames.push_back(s.Section);
  const std::string file(FileName);
  // Keys before the first section line are never checked, since current stays null until a section
  // is seen.
  const TKnownSection* current = nullptr;
  int reports = 0;
  for (const TIniLine& l : IniLines(FileName)) {
    const std::string number = std::to_string(l.Number);
    if (l.IsSection) {
      // An unknown section sets current to null, so its keys are not reported one by one; the
      // section is reported once instead.
      current = SectionRules(Known, l.Section);
      if (!current) {
        std::string near = NearestName(l.Section, sectionNames);
        // The text with a suggestion takes the near name as its extra argument.
        MsgOut(-1,
               near.empty() ? LangFormat(1642, {l.Section, file, number})
                            : LangFormat(1643, {l.Section, file, number, near}),
               0);
        ++reports;
      }
      continue;
    }
    // Listed compares without regard to case, so "mainaka" is a known key.
    if (!current || Listed(l.Key, current->Keys)) continue;
    // The suggestion is sought only among the keys of the current section.
    std::string near = NearestName(l.Key, current->Keys);
    MsgOut(-1,
           near.empty() ? LangFormat(1640, {l.Key, l.Section, file, number})
                        : LangFormat(1641, {l.Key, l.Section, file, number, near}),
           0);
    ++reports;
  }
  UnknownKeyCount += static_cast<uint32_t>(reports);
  return reports;
}

// ---- values ----

bool WholeAddress(std::string_view Text) {
  // Only the first word counts, cut at a space, comma, semicolon or "@": "2:5020/100@fidonet" is
  // checked as "2:5020/100".
  std::string word = Trim(Text);
  word = word.substr(0, word.find_first_of(" ,;@"));
  // The number before each separator, then the node (and point) after the last.
  size_t at = 0;
  // Digits are read until Value passes 65535, which also keeps the uint32_t from overflowing;
  // "70000" stops at 70000 and fails, and a part with no digit fails too.
  auto number = [&](uint32_t& Value) {
    size_t start = at;
    Value = 0;
    while (at < word.size() && word[at] >= '0' && word[at] <= '9' && Value <= 65535)
      Value = Value * 10 + static_cast<uint32_t>(word[at++] - '0');
    return at > start && Value <= 65535;
  };
  // The position moves on even when the character does not match; a failure ends the test anyway.
  auto separator = [&](char C) { return at < word.size() && word[at++] == C; };
  uint32_t zone, net, node, point;
  // Zone 0 is refused. "2:5020/100.5" passes; "2:5020" fails on the missing "/".
  if (!number(zone) || zone == 0 || !separator(':') || !number(net) || !separator('/') ||
      !number(node))
    return false;
  // A point is optional, but after the node only "." followed by a number may come.
  if (at < word.size() && (!separator('.') || !number(point))) return false;
  // Anything left over fails: "2:5020/100.5.1" stops at the second ".".
  return at == word.size();
}

int ReportBadValues(std::string_view FileName, const std::vector<TValueRule>& Rules) {
  const std::string file(FileName);
  int stops = 0;
  // Every matching rule is tried, so one line can get several reports. A rule with an empty
  // Section applies in every section; rule keys and sections must be upper case, as only the
  // file's text is upcased.
  auto check = [&](const TIniLine& l, std::string_view Key, std::string_view Value) {
    for (const TValueRule& r : Rules) {
      if (r.Key != Key || (!r.Section.empty() && r.Section != StUpcase(l.Section))) continue;
      if (r.Usable(Value)) continue;
      const std::string number = std::to_string(l.Number);
      // ReadAs tells how the readers will take the bad value; without one the value is shown as
      // written.
      const std::string readAs = r.ReadAs ? r.ReadAs(Value) : std::string(Value);
      MsgOut(-1,
             l.IsSection
                 ? LangFormat(1639, {l.Section, file, number, r.What, readAs})
                 : LangFormat(1632, {l.Key, l.Value, l.Section, file, number, r.What, readAs}),
             0);
      // Only rules marked Stops count toward the result; the rest only report.
      if (r.Stops) ++stops;
    }
  };
  for (const TIniLine& l : IniLines(FileName)) {
    // Section names are matched against rules with an empty Key, while a key with an empty value
    // is never checked.
    if (l.IsSection)
      check(l, "", l.Section);
    else if (!l.Value.empty())
      check(l, StUpcase(l.Key), l.Value);
  }
  return stops;
}

namespace {

// An address as the readers take it: the parts that are missing are 0.
std::string AddressReadAs(std::string_view V) {
  TNetAddr a{};
  ParseAddr(V, TNetAddr{}, a);
  return AddrToAddrStr(a);
}

// A value that is one of Letters (either case); What names them. The readers
// take the first character.
TValueRule LetterRule(std::string_view Section, std::string_view Key, std::string_view Letters,
                      std::string_view Names, std::function<std::string(char)> Meaning) {
  return {Section, Key,
          [Letters](std::string_view V) {
            // Exactly one character passes: "JA" is refused even though the readers would take J.
            return V.size() == 1 && Letters.find(UpLetter(V[0])) != std::string_view::npos;
          },
          LangFormat(1637, {Names}),
          [Letters, Meaning](std::string_view V) {
            // V is never empty here, since ReportBadValues skips empty values and letter rules
            // always have a key.
            const char c = UpLetter(V[0]);
            // For "Jx" the readers take J, a valid letter, so only "J" is shown; for "Q" the
            // letter's meaning is added after it.
            if (Letters.find(c) != std::string_view::npos) return std::string(1, c);
            return std::string(1, c) + ", " + Meaning(c);
          }};
}

TValueRule AddressRule(std::string_view Section, std::string_view Key,
                       std::function<std::string(std::string_view)> ReadAs = AddressReadAs) {
  // Usable needs a whole address; the reading by default shows the value with its missing parts as
  // 0.
  return {Section, Key, [](std::string_view V) { return WholeAddress(V); }, LangText(1635),
          std::move(ReadAs)};
}

// An own address of the node; "0:0/0", as the writer puts it for none, too.
TValueRule OwnAddressRule(std::string_view Key, const TOwnAddressTest& IsOwn) {
  return {"", Key,
          [IsOwn](std::string_view V) {
            TNetAddr a{};
            ParseAddr(V, TNetAddr{}, a);
            // The zero address passes without the own-address test; any other value must be a
            // whole address that IsOwn accepts.
            return a == TNetAddr{} || (WholeAddress(V) && IsOwn(a));
          },
          LangText(1636), AddressReadAs};
}

TValueRule StopRule(TValueRule Rule) {
  // A rule so marked is counted in ReportBadValues' result when it fails.
  Rule.Stops = true;
  return Rule;
}

// A whole number from Low to High. The readers take a word that is not a
// number as 0 and keep the low 16 bits of a number for a 16-bit field;
// ReadAs may say more of what the number then does.
TValueRule NumberRule(std::string_view Section, std::string_view Key, int64_t Low, int64_t High,
                      std::function<std::string(int32_t)> ReadAs = nullptr) {
  // For a range that fits 16 bits the reading keeps only the low 16 bits: 70000 is shown as 4464,
  // -1 as 65535.
  const bool word = High <= 65535;
  return {Section, Key,
          [Low, High](std::string_view V) {
            int32_t n = 0;
            // The value is read as a 32-bit number and compared with the 64-bit bounds, so
            // 2147483647 is the largest usable High.
            return Str2Long(V, n) && n >= Low && n <= High;
          },
          LangFormat(3951, {std::to_string(Low), std::to_string(High)}),
          [word, ReadAs](std::string_view V) {
            int32_t n = 0;
            // A word that is not a number is shown as 0, the way the readers take it.
            if (!Str2Long(V, n)) n = 0;
            if (word) n = static_cast<uint16_t>(n);
            return ReadAs ? ReadAs(n) : std::to_string(n);
          }};
}

// An option that is on only when its value is exactly "1".
TValueRule OptionRule(std::string_view Section, std::string_view Key) {
  // Only "1" and "0" pass; every other value gets the same fixed reading.
  return {Section, Key, [](std::string_view V) { return V == "1" || V == "0"; }, LangText(3952),
          [](std::string_view) { return LangText(3940); }};
}

// One of the words of Names (without regard to case).
TValueRule WordRule(std::string_view Section, std::string_view Key,
                    std::vector<std::string_view> Names, std::string ReadAs) {
  std::string list;
  // The names are joined for the message: {"BT", "FD"} gives "BT, FD".
  for (std::string_view n : Names) list += (list.empty() ? "" : ", ") + std::string(n);
  return {Section, Key,
          [Names](std::string_view V) {
            // The entries of Names must be upper case, since only V is upcased.
            return std::find(Names.begin(), Names.end(), StUpcase(V)) != Names.end();
          },
          LangFormat(3953, {list}), [ReadAs](std::string_view) { return ReadAs; }};
}

// The letters of the message-base kinds and their names.
constexpr std::string_view kBaseLetters = "JSNHERLK";
// Pairs each letter of kBaseLetters with its name for the message text; it must stay in step with
// BaseKindName.
constexpr std::string_view kBaseNames =
    "J JAM, S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, K packet";

}  // namespace

std::string BaseKindName(char Letter) {
  // Any letter not listed gives an empty name.
  switch (UpLetter(Letter)) {
    case 'J': return "JAM";
    case 'S': return "Squish";
    case 'N': return "*.MSG";
    case 'H': return "Hudson";
    case 'E': return "Ezycom";
    case 'R': return ".HDR/.DAT";
    case 'L': return "HTML";
    case 'K': return "packet";
    default: return {};
  }
}

std::vector<TValueRule> MainIniValues() {
  // Rules are tried in this order, so a line's reports come in it too.
  std::vector<TValueRule> rules = {
      // Without its main address the node cannot sign anything it sends.
      StopRule(AddressRule("PLXAKA", "MAINAKA", [](std::string_view) { return LangText(3954); })),
      AddressRule("PLXAKA", "AKA",
                  [](std::string_view V) {
                    TNetAddr a{};
                    ParseAddr(V, TNetAddr{}, a);
                    // A value read with zone 0 is shown with a fixed text instead of the address.
                    return a.Zone != 0 ? AddrToAddrStr(a) : LangText(3941);
                  }),
      LetterRule("NETMAILFOLDER", "BASETYP", kBaseLetters, kBaseNames,
                 [](char) { return LangText(3944); }),
      NumberRule("NETMAILFOLDER", "DEFAULTZONE", 0, 65535),
      WordRule("MAILER", "MAILER",
               {"BT", "BINKLEY", "FD", "FRONTDOOR", "IM", "INTERMAIL", "MC", "MCMAIL", "XEN",
                "XENIA", "TMAIL", "TMAIL_BINKLEYMODE"},
               LangText(3946)),
      WordRule("MAILBOX", "MAILBOX",
               {"RA250", "RA_250", "RA", "REMOTE_ACCESS", "EZYCOM", "EZY_120", "EZY_148", "PB",
                "PROBOARD", "PB_212", "PB_215", "MAXIMUS", "CONCORD", "DMS40", "TELEGARD310"},
               LangText(3947)),
      NumberRule("PLXFLAGS", "LOGLEVEL", 0, 65535),
      OptionRule("AREAMGR", "KILLAREAMGRREQ"),
      OptionRule("AREAMGR", "KILLAREAMGRMSG"),
      OptionRule("AREAMGR", "SENDSTARTMSG"),
      NumberRule("PLXLIMITS", "MAXMSGSIZE", 0, kMaxMsgSizeLimit,
                 [](int32_t N) {
                   // A size at or below kMsgBufferStart, or above the limit, is shown as falling
                   // back to kDefaultMsgSizeLimit.
                   return N > kMsgBufferStart && N <= kMaxMsgSizeLimit
                              ? std::to_string(N)
                              : LangFormat(3950, {std::to_string(kDefaultMsgSizeLimit)});
                 }),
      NumberRule("PLXLIMITS", "MINDISKSPACE", 0, 200000000),
      NumberRule("PLXLIMITS", "STALEBSYHOURS", 0, 65535),
  };
  // These fields take the full 32-bit range, so their readings are not cut to 16 bits.
  for (std::string_view key : {"MAXPKTSIZE", "MAXZIPSIZE", "DUPEMAXSAVEDAYS", "DUPEMAXSAVEMSGS"})
    rules.push_back(NumberRule("PLXLIMITS", key, 0, 2147483647));
  // These fields are 16-bit, and their readings keep only the low 16 bits.
  for (std::string_view key : {"MAXFILESOPEN", "DUPEDAYS", "MAXTIME", "HOLDDAYS"})
    rules.push_back(NumberRule("PLXLIMITS", key, 0, 65535));
  // Every key of [PLXFLAGS] but these two is an option that "1" switches on.
  for (const TKnownSection& section : MainIniKeys()) {
    // The option rules follow every fixed rule in the list.
    if (section.Section != "PLXFLAGS") continue;
    for (std::string_view key : section.Keys)
      if (key != "LOGLEVEL" && key != "DEBUG") rules.push_back(OptionRule("PLXFLAGS", key));
  }
  return rules;
}

std::vector<TValueRule> LinkIniValues(const TOwnAddressTest& IsOwn) {
  TValueRule status{"", "",
                    [](std::string_view V) {
                      // Any mix of H, D, C and N passes, in either case and in any order.
                      return StUpcase(V).find_first_not_of("HDCN") == std::string::npos;
                    },
                    LangFormat(1637, {"H hold, D direct, C crash, N normal"}),
                    [](std::string_view V) {
                      // The reading keeps only H, D and C, in that order: "HXC" reads as "HC", and
                      // a value with none of them gets a fixed text.
                      std::string up = StUpcase(V), letters;
                      for (char c : std::string_view("HDC"))
                        if (up.find(c) != std::string::npos) letters += c;
                      return letters.empty() ? LangText(3948) : letters;
                    }};
  // The rule with an empty Key applies to section lines, so every section name in plxlink.ini must
  // be a whole address.
  std::vector<TValueRule> rules = {
      AddressRule("", ""), OwnAddressRule("USEAKA", IsOwn),
      LetterRule("", "PACKER", "ZJALROSUH",
                 "Z zip, J arj, A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp",
                 [](char) { return LangText(3945); }),
      {"", "CAPABILITY",
       [](std::string_view V) { return V == "2" || V == "2+" || V == "*" || V == "0"; },
       LangFormat(3953, {"2, 2+, *"}), [](std::string_view) { return LangText(3949); }},
      NumberRule("", "LEVEL", 0, 65535),
      NumberRule("", "FLAGS", 0, 2147483647),
      NumberRule("", "FLOW", 0, 2147483647),
      NumberRule("", "FLOWKB", 0, 2147483647),
      NumberRule("", "MAXPKTSIZE", 0, 2147483647),
      NumberRule("", "MAXZIPSIZE", 0, 2147483647)};
  // One status rule is copied for both keys, only its Key changed.
  for (std::string_view key : {"ARCMAILSTATUS", "MSGMAILSTATUS"}) {
    status.Key = key;
    rules.push_back(status);
  }
  return rules;
}

std::vector<TValueRule> AreaIniValues(const TOwnAddressTest& IsOwn) {
  // Areas of type I are kept as the configuration program writes them; the
  // base letters P, *, B and D that it offers give no base.
  std::vector<TValueRule> rules = {
      LetterRule("", "TYP", "ELNBDP*I",
                 "E echomail, L local, N netmail, B bad, D dupes, P passthrough, "
                 "* requested",
                 [](char) { return LangText(3957); }),
      LetterRule("", "BASETYP", "JSNHERLKP*BD",
                 "J JAM, S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, K packet, "
                 "P passthrough",
                 [](char) { return LangText(3943); }),
      OwnAddressRule("MAINAKA", IsOwn),
      AddressRule("", "UPLINK",
                  [](std::string_view V) {
                    TNetAddr a{};
                    ParseAddr(V, TNetAddr{}, a);
                    return a.Zone != 0 ? AddrToAddrStr(a) : LangText(3947);
                  }),
      AddressRule("", "LINK")};
  // 16-bit fields; readings keep only the low 16 bits.
  for (std::string_view key : {"NR", "LINKCOUNT", "WRITELEVEL", "READLEVEL", "MAXMSGS", "MINMSGS",
                               "DAYSOLD"})
    rules.push_back(NumberRule("", key, 0, 65535));
  // 32-bit fields, read without cutting.
  for (std::string_view key : {"FLAGS", "FLOW", "TODAYFLOW"})
    rules.push_back(NumberRule("", key, 0, 2147483647));
  return rules;
}

// ---- switches that "0" turns on ----

int ReportZeroSwitches(std::string_view FileName, std::string_view Section,
                       const std::vector<std::string_view>& Keys) {
  const std::string file(FileName);
  int notices = 0;
  for (const TIniLine& l : IniLines(FileName)) {
    // Only the exact value "0" counts; "00" is not reported.
    if (l.IsSection || l.Value != "0" || !Listed(l.Key, Keys)) continue;
    // An empty Section checks every section; a named one must be given in upper case.
    if (!Section.empty() && StUpcase(l.Section) != Section) continue;
    MsgOut(-1, LangFormat(1634, {l.Key, l.Section, file, std::to_string(l.Number)}), 4);
    ++notices;
  }
  return notices;
}

const std::vector<std::string_view>& MainIniSwitches() {
  // Built once on the first call and handed out by reference, so callers must not keep anything
  // that outlives the program.
  static const std::vector<std::string_view> kKeys = {"DEBUG"};
  return kKeys;
}

const std::vector<std::string_view>& LinkIniSwitches() {
  // Each of these is also a key of LinkIniKeys, so the unknown-key check lets them through.
  static const std::vector<std::string_view> kKeys = {
      "PASSIVE",     "CHECKPKTPWD", "CHANGEPWDOK", "SENDERRMSG", "AUTOCREATE",
      "FORWARDMGR",  "PACKNETMAIL", "PACKHOLDNET", "FILLARCMAIL", "AUTOCONNECT",
      "NOTIFY",      "FATTACHOK",   "NEWAREAINFO", "ARCMAIL060",  "READONLY"};
  return kKeys;
}

const std::vector<TKnownSection>& MainIniKeys() {
  // Section and key names are upper case because the lookups upcase only the file's text.
  static const std::vector<TKnownSection> kKeys = {
      {"PLXAKA", {"MAINAKA", "AKA"}},
      {"MAILER", {"MAILER", "MAILERPATH"}},
      {"NETMAILFOLDER", {"BASETYP", "PATH", "DEFAULTZONE", "SENTAREA"}},
      {"MAILBOX", {"MAILBOX", "MAILBOXPATH", "BBSDRIVE", "BBSROOT"}},
      {"PLXPATH",
       {"WORKPATH", "INBOUND", "TMPINBOUND", "OUTBOUND", "TMPOUTBOUND", "UNSECINBOUND",
        "LOCALINBOUND", "MSGDIR", "HMBPATH", "EZYMSGBASE", "SEMAPHOREPATH", "LOGPATH",
        "ECHOTOSSLOG", "JAMLOG", "IMPORTLOG", "AREASBBS", "TIMEDCFG", "GOLDEDCFG", "SQUISHCFG"}},
      {"PLXFLAGS",
       {"MULTILINE",
        "PATHDUPECHECK",
        "CRCDUPECHECK",
        "SEENBYDUPECHECK",
        "KILLDUPES",
        "KILLBADMAILS",
        "TWOPASSTOSS",
        "KILL0BYTENM",
        "KILLSENTNM",
        "BOUNCEBADDESTNM",
        "HANDLEFATTACHNM",
        "STRICTAKACHECK",
        "PICKALIASMSG",
        "SAYERRDIRECT",
        "RETURNRECEIPT",
        "NOINFOMSG",
        "USEECHOMAILBBS",
        "AUTOEXPORTAREASBBS",
        "AUTOEXPORTTIMEDCFG",
        "AUTOEXPORTGOLDEDCFG",
        "AUTOEXPORTSQUISHCFG",
        "COPYSENTNETMAIL",
        "UNZIPUNSECUREINBOUND",
        "KILLAREAMGRNM",
        "LOGLEVEL",
        "DEBUG",
        "NOZIP"}},
      {"PLXLIMITS",
       {"MAXMSGSIZE", "MAXPKTSIZE", "MAXZIPSIZE", "MINDISKSPACE", "MAXFILESOPEN", "DUPEDAYS",
        "DUPEMAXSAVEDAYS", "DUPEMAXSAVEMSGS", "MAXTIME", "HOLDDAYS", "STALEBSYHOURS"}},
      {"AREAMGR", {"KILLAREAMGRREQ", "KILLAREAMGRMSG", "SENDSTARTMSG", "AREAMGRMSGFROM"}},
      {"AREAEXPORTDEF1", {"TEMPLATE", "NAME", "FILENAME"}},
  };
  return kKeys;
}

const std::vector<TKnownSection>& LinkIniKeys() {
  static const std::vector<TKnownSection> kKeys = {
      {"", {"SYSOP",       "USEAKA",      "PKTPWD",        "MGRPWD",        "LEVEL",
            "PACKER",      "GROUP",       "ARCMAILSTATUS", "MSGMAILSTATUS", "FLAGS",
            "PASSIVE",     "CHECKPKTPWD", "SENDERRMSG",    "AUTOCREATE",    "FORWARDMGR",
            "PACKNETMAIL", "PACKHOLDNET", "FILLARCMAIL",   "AUTOCONNECT",   "NOTIFY",
            "FATTACHOK",   "CHANGEPWDOK", "NEWAREAINFO",   "ARCMAIL060",    "READONLY",
            "CAPABILITY",  "FLOW",        "FLOWKB",        "STATDATE",      "LASTINDATE",
            "COMMENT",     "MAXPKTSIZE",  "MAXZIPSIZE"}},
  };
  return kKeys;
}

const std::vector<TKnownSection>& AreaIniKeys() {
  static const std::vector<TKnownSection> kKeys = {
      {"", {"LINK",        "LINKCOUNT",  "NR",        "PATH",       "BASETYP",      "GROUP",
            "TYP",         "MAINAKA",    "FLAGS",     "WRITELEVEL", "READLEVEL",    "MAXMSGS",
            "MINMSGS",     "DESC",       "ORIGIN",    "DAYSOLD",    "LASTRECVD",    "STATDATE",
            "LASTMSGRCVD", "FLOW",       "TODAYFLOW", "RULEFILE",   "UPLINK",       "KILLSEENBY",
            "KILLPATH",    "CORRECTAKA", "CHECKAKA",  "PASSIVE",    "IMPORTSEENBY", "IMPORTPATH",
            "EXCLUDEBBS",  "MANDATORY",  "READONLY"}},
  };
  return kKeys;
}
