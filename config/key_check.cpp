// The check of pellix.ini, plxlink.ini and plxarea.ini for unknown keys.
#include "config/key_check.h"

#include <algorithm>
#include <memory>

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
  std::string section;
  int reports = 0;
  std::vector<std::string> lines = FileLines(FileName);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string number = std::to_string(i + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      current = nullptr;
      for (const TKnownSection& s : Known)
        if (s.Section.empty() || s.Section == StUpcase(section)) current = &s;
      if (!current) {
        std::string near = NearestName(section, sectionNames);
        MsgOut(-1,
               near.empty() ? LangFormat(1642, {section, file, number})
                            : LangFormat(1643, {section, file, number, near}),
               0);
        ++reports;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty() || Listed(key, current->Keys)) continue;
    std::string near = NearestName(key, current->Keys);
    MsgOut(-1,
           near.empty() ? LangFormat(1640, {key, section, file, number})
                        : LangFormat(1641, {key, section, file, number, near}),
           0);
    ++reports;
  }
  UnknownKeyCount += static_cast<uint32_t>(reports);
  return reports;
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
