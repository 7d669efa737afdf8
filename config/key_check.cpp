// The check of pellix.ini, plxlink.ini and plxarea.ini for unknown keys.
#include "config/key_check.h"

#include <algorithm>
#include <memory>

#include "config/language.h"
#include "config/list_io.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

char Upper(char C) {
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

// Edit distance of two names, ASCII letters compared without regard to case.
size_t Distance(std::string_view A, std::string_view B) {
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
  std::string up = StUpcase(Name);
  return std::find(Known.begin(), Known.end(), up) != Known.end();
}

// The file's lines (LF or CR LF); empty when it cannot be read.
std::vector<std::string> FileLines(std::string_view FileName) {
  std::vector<std::string> lines;
  std::unique_ptr<platform::File> file;
  if (DosEnv()->OpenFile(FileName, platform::OpenOptions{}, &file) != platform::kDosOk)
    return lines;
  std::string data;
  char buf[65536];
  for (size_t done = 0; file->Read(buf, sizeof buf, &done) == platform::kDosOk && done > 0;)
    data.append(buf, done);
  size_t start = 0;
  while (start <= data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    lines.push_back(Trim(data.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// One line of an ini file that the checks look at: a section line or a
// key=value line (comments and blank lines left out).
struct TIniLine {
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
      section = line.substr(1, line.find(']') - 1);
      out.push_back({i + 1, true, section, "", ""});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (!key.empty()) out.push_back({i + 1, false, section, key, Trim(line.substr(eq + 1))});
  }
  return out;
}

// The entry of Known for the section Name, or nullptr.
const TKnownSection* SectionRules(const std::vector<TKnownSection>& Known, std::string_view Name) {
  const TKnownSection* found = nullptr;
  for (const TKnownSection& s : Known)
    if (s.Section.empty() || s.Section == StUpcase(Name)) found = &s;
  return found;
}

}  // namespace

std::string NearestName(std::string_view Name, const std::vector<std::string_view>& Known) {
  std::string_view best;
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
  return bestDistance <= limit ? std::string(best) : std::string();
}

uint32_t UnknownKeyCount = 0;

int ReportUnknownKeys(std::string_view FileName, const std::vector<TKnownSection>& Known) {
  std::vector<std::string_view> sectionNames;
  for (const TKnownSection& s : Known)
    if (!s.Section.empty()) sectionNames.push_back(s.Section);
  const std::string file(FileName);
  const TKnownSection* current = nullptr;
  int reports = 0;
  for (const TIniLine& l : IniLines(FileName)) {
    const std::string number = std::to_string(l.Number);
    if (l.IsSection) {
      current = SectionRules(Known, l.Section);
      if (!current) {
        std::string near = NearestName(l.Section, sectionNames);
        MsgOut(-1,
               near.empty() ? LangFormat(1642, {l.Section, file, number})
                            : LangFormat(1643, {l.Section, file, number, near}),
               0);
        ++reports;
      }
      continue;
    }
    if (!current || Listed(l.Key, current->Keys)) continue;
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
  std::string word = Trim(Text);
  word = word.substr(0, word.find_first_of(" ,;@"));
  // The number before each separator, then the node (and point) after the last.
  size_t at = 0;
  auto number = [&](uint32_t& Value) {
    size_t start = at;
    Value = 0;
    while (at < word.size() && word[at] >= '0' && word[at] <= '9' && Value <= 65535)
      Value = Value * 10 + static_cast<uint32_t>(word[at++] - '0');
    return at > start && Value <= 65535;
  };
  auto separator = [&](char C) { return at < word.size() && word[at++] == C; };
  uint32_t zone, net, node, point;
  if (!number(zone) || zone == 0 || !separator(':') || !number(net) || !separator('/') ||
      !number(node))
    return false;
  if (at < word.size() && (!separator('.') || !number(point))) return false;
  return at == word.size();
}

int ReportBadValues(std::string_view FileName, const std::vector<TValueRule>& Rules) {
  const std::string file(FileName);
  int reports = 0;
  auto check = [&](const TIniLine& l, std::string_view Key, std::string_view Value) {
    for (const TValueRule& r : Rules) {
      if (r.Key != Key || (!r.Section.empty() && r.Section != StUpcase(l.Section))) continue;
      if (r.Usable(Value)) continue;
      const std::string number = std::to_string(l.Number);
      MsgOut(-1,
             l.IsSection ? LangFormat(1639, {l.Section, file, number, r.What})
                         : LangFormat(1632, {l.Key, l.Value, l.Section, file, number, r.What}),
             0);
      ++reports;
    }
  };
  for (const TIniLine& l : IniLines(FileName)) {
    if (l.IsSection)
      check(l, "", l.Section);
    else if (!l.Value.empty())
      check(l, StUpcase(l.Key), l.Value);
  }
  return reports;
}

namespace {

// A value that is one of Letters (either case); What names them.
TValueRule LetterRule(std::string_view Section, std::string_view Key, std::string_view Letters,
                      std::string_view Names) {
  return {Section, Key,
          [Letters](std::string_view V) {
            return V.size() == 1 && Letters.find(UpLetter(V[0])) != std::string_view::npos;
          },
          LangFormat(1637, {Names})};
}

TValueRule AddressRule(std::string_view Section, std::string_view Key) {
  return {Section, Key, [](std::string_view V) { return WholeAddress(V); }, LangText(1635)};
}

// An own address of the node; "0:0/0", as the writer puts it for none, too.
TValueRule OwnAddressRule(std::string_view Key, const TOwnAddressTest& IsOwn) {
  return {"", Key,
          [IsOwn](std::string_view V) {
            TNetAddr a{};
            ParseAddr(V, TNetAddr{}, a);
            return a == TNetAddr{} || (WholeAddress(V) && IsOwn(a));
          },
          LangText(1636)};
}

}  // namespace

std::vector<TValueRule> MainIniValues() {
  return {AddressRule("PLXAKA", "MAINAKA"), AddressRule("PLXAKA", "AKA"),
          LetterRule("NETMAILFOLDER", "BASETYP", "NJSHER",
                     "N *.MSG, J JAM, S Squish, H Hudson, E Ezycom, R .HDR/.DAT")};
}

std::vector<TValueRule> LinkIniValues(const TOwnAddressTest& IsOwn) {
  TValueRule status{"", "",
                    [](std::string_view V) {
                      return StUpcase(V).find_first_not_of("HDCN") == std::string::npos;
                    },
                    LangFormat(1637, {"H hold, D direct, C crash, N normal"})};
  std::vector<TValueRule> rules = {
      AddressRule("", ""), OwnAddressRule("USEAKA", IsOwn),
      LetterRule("", "PACKER", "ZJALROSUH",
                 "Z zip, J arj, A arc, L lha, R rar, O zoo, S sqz, U uc2, H hyp")};
  for (std::string_view key : {"ARCMAILSTATUS", "MSGMAILSTATUS"}) {
    status.Key = key;
    rules.push_back(status);
  }
  return rules;
}

std::vector<TValueRule> AreaIniValues(const TOwnAddressTest& IsOwn) {
  // Areas of type I are kept as the configuration program writes them.
  return {LetterRule("", "TYP", "ELNBDP*I",
                     "E echomail, L local, N netmail, B bad, D dupes, P passthrough, "
                     "* requested"),
          LetterRule("", "BASETYP", "JSNHERLP",
                     "J JAM, S Squish, N *.MSG, H Hudson, E Ezycom, R .HDR/.DAT, L HTML, "
                     "P passthrough"),
          OwnAddressRule("MAINAKA", IsOwn), AddressRule("", "UPLINK"), AddressRule("", "LINK")};
}

// ---- switches that "0" turns on ----

int ReportZeroSwitches(std::string_view FileName, std::string_view Section,
                       const std::vector<std::string_view>& Keys) {
  const std::string file(FileName);
  int notices = 0;
  for (const TIniLine& l : IniLines(FileName)) {
    if (l.IsSection || l.Value != "0" || !Listed(l.Key, Keys)) continue;
    if (!Section.empty() && StUpcase(l.Section) != Section) continue;
    MsgOut(-1, LangFormat(1634, {l.Key, l.Section, file, std::to_string(l.Number)}), 4);
    ++notices;
  }
  return notices;
}

const std::vector<std::string_view>& MainIniSwitches() {
  static const std::vector<std::string_view> kKeys = {"DEBUG"};
  return kKeys;
}

const std::vector<std::string_view>& LinkIniSwitches() {
  static const std::vector<std::string_view> kKeys = {
      "PASSIVE",     "CHECKPKTPWD", "CHANGEPWDOK", "SENDERRMSG", "AUTOCREATE",
      "FORWARDMGR",  "PACKNETMAIL", "PACKHOLDNET", "FILLARCMAIL", "AUTOCONNECT",
      "NOTIFY",      "FATTACHOK",   "NEWAREAINFO", "ARCMAIL060",  "READONLY"};
  return kKeys;
}

const std::vector<TKnownSection>& MainIniKeys() {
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
