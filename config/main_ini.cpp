// pellix.ini: reading, writing, and taking over the older pellix.cfg.
#include <algorithm>
#include <cstring>

#include "config/configuration.h"
#include "config/language.h"
#include "config/list_io.h"
#include "msgbase/message.h"
#include "support/ini_file.h"

namespace {

// Option keys of [PLXFLAGS] in the order the writer puts them; read in any order.
struct TOptionKey {
  // The key is written as it stands here, and it is upper-cased before lookup when read. In
  // OldOptionKeys it is passed unchanged to TParamList::GetParam.
  const char* Key;
  // The option bit in the Options word that this key sets or clears.
  uint32_t Bit;
};

// The reader and the writer both walk this table. The writer puts "1" only for set bits, and the
// reader leaves a bit alone when its key is absent, so a bit that is cleared is simply not
// written.
constexpr TOptionKey OptionKeys[] = {
    {"Multiline", optMultiline},
    {"TwoPassToss", optTwoPassToss},
    {"PathDupeCheck", optPathDupeCheck},
    {"SeenByDupeCheck", optSeenByDupeCheck},
    {"CRCDupeCheck", optCRCDupeCheck},
    {"KillDupes", optKillDupes},
    {"KillBadMails", optKillBadMails},
    {"Kill0ByteNM", optKill0ByteNM},
    {"KillSentNM", optKillSentNM},
    {"BounceBadDestNM", optBounceBadDestNM},
    {"HandleFAttachNM", optHandleFAttachNM},
    {"StrictAkaCheck", optStrictAkaCheck},
    {"UseEchoMailBBS", optUseEchoMailBBS},
    {"PickAliasMsg", optPickAliasMsg},
    {"NoInfoMsg", optNoInfoMsg},
    {"SayErrDirect", optSayErrDirect},
    {"ReturnReceipt", optReturnReceipt},
    {"AutoExportAreasBBS", optAutoExportAreasBBS},
    {"AutoExportTimEdCfg", optAutoExportTimEdCfg},
    {"AutoExportGoldEdCfg", optAutoExportGoldEdCfg},
    {"AutoExportSquishCfg", optAutoExportSquishCfg},
    {"CopySentNetmail", optCopySentNetmail},
    {"UnZipUnsecureInbound", optUnZipUnsecureInbound},
};

// Keywords of pellix.cfg that switch an option on by their presence.
constexpr TOptionKey OldOptionKeys[] = {
    {"pathdupe", optPathDupeCheck},
    {"crcdupe", optCRCDupeCheck},
    {"seenbydupe", optSeenByDupeCheck},
    {"KillDupes", optKillDupes},
    {"twopasstoss", optTwoPassToss},
    {"kill0bytenm", optKill0ByteNM},
    {"KillSentNM", optKillSentNM},
    {"BounceBadDestNM", optBounceBadDestNM},
    {"HandleFattachNM", optHandleFAttachNM},
    {"StrictAkaCheck", optStrictAkaCheck},
    {"PickAliasMsg", optPickAliasMsg},
    {"SayErrDirect", optSayErrDirect},
    {"NoInfoMsg", optNoInfoMsg},
    {"UseEchomailBBS", optUseEchoMailBBS},
};

// The reading tables list several spellings for one code. The writing tables hold one name for
// each code.
struct TNamedCode {
  const char* Name;
  uint16_t Code;
};

// Values of MAILER as read (upper case).
constexpr TNamedCode MailerNames[] = {
    {"BT", mtBinkley},          {"BINKLEY", mtBinkley}, {"FD", mtFrontDoor},
    {"FRONTDOOR", mtFrontDoor}, {"IM", mtInterMail},    {"INTERMAIL", mtInterMail},
    {"MC", mtMcMail},           {"MCMAIL", mtMcMail},   {"XEN", mtXenia},
    {"XENIA", mtXenia},         {"TMAIL", mtTMail},     {"TMAIL_BINKLEYMODE", mtTMailBinkley},
};

// MAILER as written.
constexpr TNamedCode MailerWritten[] = {
    {"Frontdoor", mtFrontDoor},
    {"InterMail", mtInterMail},
    {"TMail", mtTMail},
    {"BINKLEY", mtBinkley},
    {"McMail", mtMcMail},
    {"Xenia", mtXenia},
    {"TMail_Binkleymode", mtTMailBinkley},
};

// Values of MAILBOX as read (upper case).
constexpr TNamedCode MailboxNames[] = {
    {"RA250", mbxRA250},
    {"RA_250", mbxRA250},
    {"RA", mbxRemoteAccess},
    {"REMOTE_ACCESS", mbxRemoteAccess},
    {"EZYCOM", mbxEzycom},
    {"EZY_120", mbxEzy120},
    {"EZY_148", mbxEzy148},
    {"PB", mbxProBoard},
    {"PROBOARD", mbxProBoard},
    {"PB_212", mbxPB212},
    {"PB_215", mbxPB215},
    {"MAXIMUS", mbxMaximus},
    {"CONCORD", mbxConcord},
    {"DMS40", mbxDMS40},
    {"TELEGARD310", mbxTelegard310},
};

// MAILBOX as written.
constexpr TNamedCode MailboxWritten[] = {
    {"REMOTE_ACCESS", mbxRemoteAccess},
    {"PROBOARD", mbxProBoard},
    {"PB_212", mbxPB212},
    {"EZYCOM", mbxEzycom},
    {"MAXIMUS", mbxMaximus},
    {"RA250", mbxRA250},
    {"EZY_120", mbxEzy120},
    {"EZY_148", mbxEzy148},
    {"PB_215", mbxPB215},
    {"CONCORD", mbxConcord},
    {"TELEGARD310", mbxTelegard310},
    {"DMS40", mbxDMS40},
};

// The code of Name (compared in upper case), or Current when the table lacks it.
template <size_t N>
uint16_t CodeOf(const TNamedCode (&Table)[N], std::string_view Name, uint16_t Current,
                uint16_t Skip = 0) {
  // Only Name is upper-cased, so a table searched this way must hold its names in upper case. An
  // entry whose code equals Skip is passed over as if it were missing.
  std::string upper = StUpcase(Name);
  for (const TNamedCode& e : Table)
    if (upper == e.Name && e.Code != Skip) return e.Code;
  // An unknown name keeps the caller's value; for example, MAILER=FOO leaves Mailer as it was.
  return Current;
}

// Returns the name of the first entry with Code, or nullptr when there is none. WriteMainIni then
// drops MAILER or writes an empty MAILBOX.
template <size_t N>
const char* NameOf(const TNamedCode (&Table)[N], uint16_t Code) {
  for (const TNamedCode& e : Table)
    if (e.Code == Code) return e.Name;
  return nullptr;
}

// Only a positive value below Floor is raised. ClampUp(50000, 100000) gives 100000, while 0 and
// negative values pass through unchanged.
int32_t ClampUp(int32_t Value, int32_t Floor) {
  return Value > 0 && Value < Floor ? Floor : Value;
}

// Lookups of pellix.ini that apply the file's rules: a key is present when it
// has a non-empty value; dir values get a trailing "/".
class TMainIniReader {
 public:
  // Keeps a reference, so the TIniData must outlive the reader.
  explicit TMainIniReader(TIniData& AIni) : Ini(AIni) {}

  // A key with an empty value ("KEY=") counts as absent, so every caller leaves its field
  // untouched in that case.
  bool Present(const char* Section, const char* Key, std::string& Value) {
    Value = Ini.ReadString(Section, Key, "");
    return !Value.empty();
  }
  // Converts the path's separators but adds no trailing "/", because these values name files.
  void Text(const char* Section, const char* Key, std::string& Field) {
    std::string v;
    if (Present(Section, Key, v)) Field = SlashPath(v);
  }
  // SlashPath runs first, so AddBackslash sees the converted separators.
  void Dir(const char* Section, const char* Key, std::string& Field) {
    std::string v;
    if (Present(Section, Key, v)) Field = AddBackslash(SlashPath(v));
  }
  // Bits set when the value is exactly "1", cleared for another value.
  void Flag(const char* Section, const char* Key, uint32_t Bits, uint32_t& Word) {
    std::string v;
    // "1" sets the bits, while "0", "yes" or any other non-empty value clears them; an absent key
    // changes nothing.
    if (Present(Section, Key, v)) Word = v == "1" ? Word | Bits : Word & ~Bits;
  }
  // Yields 0 both when the key is absent and when it is written as 0.
  int32_t Number(const char* Section, const char* Key) { return Ini.ReadInteger(Section, Key, 0); }
  // A limit: an absent key or a value that is not a number is 0, no limit;
  // a 16-bit field takes the low 16 bits.
  template <class T>
  void Limit(const char* Key, T& Field) {
    // For example, MAXFILESOPEN=70000 in a 16-bit field becomes 4464.
    Field = static_cast<T>(Number("PLXLIMITS", Key));
  }

  TIniData& Ini;
};

// Lookups of pellix.cfg.
class TOldCfgReader {
 public:
  // Keeps a reference to a list that must outlive the reader.
  explicit TOldCfgReader(TParamList& AList) : List(AList) {}

  // The return value alone tells presence, which is enough for the keywords that switch things on
  // by appearing.
  bool Get(const char* Key, std::string& Value) { return List.GetParam(Key, Value); }
  // A dir keyword; Absent when the keyword is missing.
  std::string Dir(const char* Key, std::string_view Absent) {
    std::string v;
    // A present keyword always replaces Absent, even when the result differs from the field's
    // current value.
    return Get(Key, v) ? AddBackslash(SlashPath(v)) : std::string(Absent);
  }
  int32_t Long(const char* Key, int32_t Absent) {
    std::string v;
    if (!Get(Key, v)) return Absent;
    int32_t n = 0;
    // Unlike an absent keyword, a value that is not a number gives 0, not Absent.
    return Str2Long(v, n) ? n : 0;
  }
  // A 16-bit keyword: Absent when missing, 0 when not a number, else at least Floor.
  uint16_t Word(const char* Key, uint16_t Absent, uint16_t Floor = 0) {
    std::string v;
    if (!Get(Key, v)) return Absent;
    uint16_t n = 0;
    if (!Str2Word(v, n)) return 0;
    // Applies to numbers only: with Floor 5, "2" and "0" both give 5, but "abc" gives 0.
    return std::max(n, Floor);
  }

  TParamList& List;
};

}  // namespace

// ---- reading ----

void TCfgBase::ReadMainIni() {
  // Without both base paths nothing is read and the status is fatal.
  if (BasePath.empty() || ProgDir.empty()) {
    Status = csFatal;
    return;
  }
  // Conversion happens only when pellix.ini is missing and pellix.cfg is present. In that case the
  // values come from the old file alone, and ReadMainIniFile is not run.
  if (!FileExists(PathJoin(BasePath, "pellix.ini")) &&
      FileExists(PathJoin(BasePath, "pellix.cfg"))) {
    ConvertMainCfg();
    // Writes pellix.ini even when ConvertMainCfg's rename failed. When the rename succeeded, the
    // file is written a second time here.
    WriteMainIni();
    return;
  }
  ReadMainIniFile();
}

void TCfgBase::ReadAkaSection(TIniData& Ini) {
  // When MAINAKA is missing, the first AKA becomes the main address. That address is then added
  // twice: once as main and once again by the AKA loop below.
  std::string main = Ini.ReadString("PLXAKA", "MAINAKA", "");
  std::string first;
  Ini.ReadValueN("PLXAKA", "AKA", 1, first);
  if (main.empty()) {
    main = first;
    if (!main.empty()) MsgOut(-1, "No Mainaka Statement in PELLIX.INI", 4);
  }
  // With neither MAINAKA nor any AKA in the file, the addresses come from ReadAkaCfg instead.
  if (main.empty()) {
    ReadAkaCfg();
    return;
  }
  TNetAddr addr;
  // A main address that fails to parse or has zone 0 leaves AkaList as it was.
  if (!ParseAddr(main, TNetAddr{}, addr) || addr.Zone == 0) return;
  FreeCollection(AkaList);
  AkaList = new TRecCollection(255, 10, sizeof(TNetAddr));
  // The main address goes first, matching the writer, which takes GetAka(1) as MainAka and
  // GetAka(2) onward as Aka.
  AkaList->AddCopy(&addr);
  std::string value;
  // Stops at the first missing AKA index or at 31999. A bad entry is reported and skipped, and the
  // loop goes on.
  for (int32_t n = 1; n <= 31999 && Ini.ReadValueN("PLXAKA", "AKA", n, value); ++n) {
    TNetAddr aka;
    if (ParseAddr(value, TNetAddr{}, aka) && aka.Zone != 0)
      AkaList->AddCopy(&aka);
    else
      MsgOut(-1, LangFormat(1507, {value}), 4);
  }
}

void TCfgBase::ReadMainIniFile() {
  std::string name = PathJoin(BasePath, "pellix.ini");
  // DebugMode here is whatever was set before, because the DEBUG key is read further down.
  if (DebugMode) MsgOut(0, "read " + name, 1);
  TIniData ini(name);
  TMainIniReader r(ini);
  std::string v;

  // The AKAs are read first, independently of the rest of the file.
  ReadAkaSection(ini);

  // An unknown name keeps the current mailer (see CodeOf).
  if (r.Present("MAILER", "MAILER", v)) Mailer = CodeOf(MailerNames, v, Mailer);
  r.Dir("MAILER", "MAILERPATH", MailerPath);

  // v[0] is safe to use because Present guarantees a non-empty value.
  if (r.Present("NETMAILFOLDER", "BASETYP", v)) NetmailBaseTyp = UpLetter(v[0]);
  r.Text("NETMAILFOLDER", "PATH", NetmailPath);
  if (r.Present("NETMAILFOLDER", "DEFAULTZONE", v)) Str2Word(v, DefaultZone);
  // The area name is stored in upper case and cut to 60 characters.
  if (r.Present("NETMAILFOLDER", "SENTAREA", v)) SentArea = CutText(StUpcase(v), 60);

  if (r.Present("MAILBOX", "MAILBOX", v)) Mailbox = CodeOf(MailboxNames, v, Mailbox);
  r.Dir("MAILBOX", "MAILBOXPATH", MailBoxPath);
  r.Text("MAILBOX", "BBSDRIVE", BbsDrive);
  r.Text("MAILBOX", "BBSROOT", BbsRoot);

  // These four default to the base path before their keys are read. The other paths keep whatever
  // they held when their key is absent.
  WorkPath = BasePath;
  SemaphorePath = BasePath;
  LogPath = BasePath;
  ImportLog = PathJoin(BasePath, "import.log");
  r.Dir("PLXPATH", "WORKPATH", WorkPath);
  r.Dir("PLXPATH", "INBOUND", Inbound);
  r.Dir("PLXPATH", "TMPINBOUND", TmpInbound);
  r.Dir("PLXPATH", "OUTBOUND", Outbound);
  r.Dir("PLXPATH", "TMPOUTBOUND", TmpOutbound);
  r.Dir("PLXPATH", "UNSECINBOUND", UnsecInbound);
  r.Dir("PLXPATH", "LOCALINBOUND", LocalInbound);
  // Read after the NETMAILFOLDER section, so MSGDIR overrides both its PATH and its BASETYP.
  if (r.Present("PLXPATH", "MSGDIR", v)) {
    NetmailPath = AddBackslash(SlashPath(v));
    NetmailBaseTyp = 'N';
  }
  r.Dir("PLXPATH", "HMBPATH", HmbPath);
  r.Dir("PLXPATH", "EZYMSGBASE", EzyMsgBase);
  r.Dir("PLXPATH", "SEMAPHOREPATH", SemaphorePath);
  r.Dir("PLXPATH", "LOGPATH", LogPath);
  r.Text("PLXPATH", "ECHOTOSSLOG", EchoTossLog);
  r.Dir("PLXPATH", "JAMLOG", JamLog);
  r.Text("PLXPATH", "IMPORTLOG", ImportLog);
  r.Text("PLXPATH", "AREASBBS", AreasBbs);
  r.Text("PLXPATH", "TIMEDCFG", TimEdCfg);
  r.Text("PLXPATH", "GOLDEDCFG", GoldEdCfg);
  r.Text("PLXPATH", "SQUISHCFG", SquishCfg);

  // Keys are upper-cased here because the writer stores them in mixed case.
  for (const TOptionKey& o : OptionKeys)
    r.Flag("PLXFLAGS", StUpcase(o.Key).c_str(), o.Bit, Options);
  // Sets or clears both bits at once. The AREAMGR keys are read later, so each of them can still
  // change its own bit.
  r.Flag("PLXFLAGS", "KILLAREAMGRNM", mgrKillAreaMgrReq | mgrKillAreaMgrMsg, MgrOptions);
  // An absent key sets the level to 0 rather than keeping the previous value.
  LogLevel = static_cast<uint16_t>(r.Number("PLXFLAGS", "LOGLEVEL"));
  // Any value switches it on, "0" too (the start-up check names that one).
  Debug = r.Present("PLXFLAGS", "DEBUG", v) ? 1 : 0;
  // DebugMode is only ever switched on here, never off.
  if (Debug) DebugMode = true;
  // "1" switches it on, any other non-empty value switches it off, and an absent key keeps it.
  if (r.Present("PLXFLAGS", "NOZIP", v)) NoZip = v == "1" ? 1 : 0;

  r.Limit("MAXMSGSIZE", MaxMsgSize);
  // The bound of a text; a value out of range (65524, the old default that
  // configurations still hold, among them) keeps the default.
  MsgSizeLimit = MaxMsgSize > kMsgBufferStart && MaxMsgSize <= kMaxMsgSizeLimit
                     ? MaxMsgSize
                     : kDefaultMsgSizeLimit;
  r.Limit("MAXPKTSIZE", MaxPktSize);
  // For example, MAXPKTSIZE=50000 becomes 100000, while 0 (absent) stays 0.
  MaxPktSize = ClampUp(MaxPktSize, 100000);
  r.Limit("MAXZIPSIZE", MaxZipSize);
  MaxZipSize = ClampUp(MaxZipSize, 64000);
  r.Limit("MINDISKSPACE", MinDiskSpace);
  // Caps the value: 300000000 becomes 200000000.
  MinDiskSpace = std::min(MinDiskSpace, 200000000);
  r.Limit("MAXFILESOPEN", MaxFilesOpen);
  r.Limit("DUPEDAYS", DupeDays);
  r.Limit("DUPEMAXSAVEDAYS", DupeMaxSaveDays);
  r.Limit("DUPEMAXSAVEMSGS", DupeMaxSaveMsgs);
  r.Limit("MAXTIME", MaxTime);
  r.Limit("HOLDDAYS", HoldDays);
  // Not a limit of its own: an absent key keeps the default.
  if (r.Present("PLXLIMITS", "STALEBSYHOURS", v)) r.Limit("STALEBSYHOURS", StaleBsyHours);

  // These are read after KILLAREAMGRNM, so each one wins over it for its own bit.
  r.Flag("AREAMGR", "KILLAREAMGRREQ", mgrKillAreaMgrReq, MgrOptions);
  r.Flag("AREAMGR", "KILLAREAMGRMSG", mgrKillAreaMgrMsg, MgrOptions);
  r.Flag("AREAMGR", "SENDSTARTMSG", mgrSendStartMsg, MgrOptions);
  // Read directly rather than through Present, so a missing or empty key clears the sender. The
  // name is cut to 60 characters.
  AreaMgrMsgFrom = CutText(ini.ReadString("AREAMGR", "AREAMGRMSGFROM", ""), 60);

  // NAME and FILENAME are read only when TEMPLATE has a value, and then they are replaced even
  // when empty.
  if (r.Present("AREAEXPORTDEF1", "TEMPLATE", v)) {
    ExportTemplate = SlashPath(v);
    ExportName = ini.ReadString("AREAEXPORTDEF1", "NAME", "");
    ExportFileName = SlashPath(ini.ReadString("AREAEXPORTDEF1", "FILENAME", ""));
  }
}

// ---- writing ----

void TCfgBase::WriteMainIni() {
  MsgOut(0, LangText(1002) + "pellix.ini", 1);
  // Starts from an empty file, so any key or section this function does not put is lost when the
  // file is saved.
  std::unique_ptr<TIniData> ini = TIniData::InitEmpty(PathJoin(BasePath, "pellix.ini"));
  // Writes the value even when it is empty.
  auto put = [&](const char* Section, const char* Key, std::string_view Value) {
    ini->WriteString(Section, Key, Value);
  };
  // Skips empty values, and the reader treats those as absent anyway.
  auto putIf = [&](const char* Section, const char* Key, std::string_view Value) {
    if (!Value.empty()) put(Section, Key, Value);
  };
  // Adds the trailing separator that the reader's Dir also expects.
  auto putDir = [&](const char* Section, const char* Key, std::string_view Value) {
    if (!Value.empty()) put(Section, Key, AddBackslash(Value));
  };
  // Writes the number in decimal, which ReadInteger reads back.
  auto putNum = [&](const char* Section, const char* Key, int64_t N) {
    put(Section, Key, std::to_string(N));
  };

  TNetAddr a;
  // With no first AKA the whole PLXAKA section is left out, and on the next read the addresses
  // then come from ReadAkaCfg.
  if (GetAka(1, a)) {
    put("PLXAKA", "MainAka", AddrToAddrStr(a));
    // AddValue repeats the key "Aka" for each further address, in order, which ReadValueN reads
    // back by index.
    for (int32_t i = 2; GetAka(i, a); ++i) ini->AddValue("PLXAKA", "Aka", AddrToAddrStr(a));
  }

  putDir("PLXPATH", "WorkPath", WorkPath);
  putDir("PLXPATH", "UnSecInBound", UnsecInbound);
  putDir("PLXPATH", "InBound", Inbound);
  putDir("PLXPATH", "LocalInbound", LocalInbound);
  putDir("PLXPATH", "TmpInbound", TmpInbound);
  putDir("PLXPATH", "OutBound", Outbound);
  putDir("PLXPATH", "TmpOutBound", TmpOutbound);
  putDir("PLXPATH", "HMBPath", HmbPath);
  putDir("PLXPATH", "EzyMsgBase", EzyMsgBase);
  putDir("PLXPATH", "JAMLOG", JamLog);
  putIf("PLXPATH", "ECHOTOSSLOG", EchoTossLog);
  putIf("PLXPATH", "IMPORTLOG", ImportLog);
  putDir("PLXPATH", "SemaphorePath", SemaphorePath);
  putDir("PLXPATH", "LogPath", LogPath);
  putIf("PLXPATH", "AreasBBS", AreasBbs);
  putIf("PLXPATH", "TimEdCfg", TimEdCfg);
  putIf("PLXPATH", "GoldEdCfg", GoldEdCfg);
  putIf("PLXPATH", "SquishCfg", SquishCfg);

  // The section is written when the base type is a printable letter or a path is set. Path and
  // SentArea are then written even when empty.
  if (static_cast<unsigned char>(NetmailBaseTyp) > ' ' || !NetmailPath.empty()) {
    put("NETMAILFOLDER", "BaseTyp", LetterValue(NetmailBaseTyp));
    put("NETMAILFOLDER", "Path", NetmailPath);
    // A zone of 0 is left out, and the reader then keeps DefaultZone as it was.
    if (DefaultZone != 0) putNum("NETMAILFOLDER", "DefaultZone", DefaultZone);
    put("NETMAILFOLDER", "SentArea", SentArea);
  }

  // Every written name, upper-cased, is found again in MailerNames (for example "Frontdoor"
  // becomes FRONTDOOR). A mailer with no written name drops the key.
  if (const char* name = NameOf(MailerWritten, Mailer)) put("MAILER", "MAILER", name);
  putDir("MAILER", "MailerPath", MailerPath);
  const char* box = NameOf(MailboxWritten, Mailbox);
  // An unknown mailbox is written as an empty value, which the reader treats as absent.
  put("MAILBOX", "MAILBOX", box ? box : "");
  putDir("MAILBOX", "MailBoxPath", MailBoxPath);
  putIf("MAILBOX", "BbsDrive", BbsDrive);
  putIf("MAILBOX", "BbsRoot", BbsRoot);

  // A level of 0 is left out, which the reader reads back as 0.
  if (LogLevel != 0) putNum("PLXFLAGS", "Loglevel", LogLevel);
  // Only set options are written, under their mixed-case keys.
  for (const TOptionKey& o : OptionKeys)
    if (HasOption(o.Bit)) put("PLXFLAGS", o.Key, "1");
  if (Debug) put("PLXFLAGS", "Debug", "1");
  // Kept although the tosser's switch of the same name covers one run: a sysop
  // who put it here does not want it gone after saving another setting.
  if (NoZip) put("PLXFLAGS", "NoZip", "1");

  // DupeDays, MaxTime and HoldDays are written only when non-zero. MaxMsgSize, MaxPktSize,
  // MaxZipSize and MinDiskSpace are always written, 0 included.
  if (DupeDays != 0) putNum("PLXLIMITS", "DupeDays", DupeDays);
  if (DupeMaxSaveDays > 0) putNum("PLXLIMITS", "DupeMaxSaveDays", DupeMaxSaveDays);
  if (DupeMaxSaveMsgs > 0) putNum("PLXLIMITS", "DupeMaxSaveMsgs", DupeMaxSaveMsgs);
  if (MaxTime != 0) putNum("PLXLIMITS", "MaxTime", MaxTime);
  putNum("PLXLIMITS", "MaxMsgSize", MaxMsgSize);
  putNum("PLXLIMITS", "MaxPktSize", MaxPktSize);
  putNum("PLXLIMITS", "MaxZipSize", MaxZipSize);
  putNum("PLXLIMITS", "MinDiskSpace", MinDiskSpace);
  // Values up to 12 are left out, and the reader's Limit turns an absent key into 0; for example,
  // 10 is read back as 0.
  if (MaxFilesOpen > 12) putNum("PLXLIMITS", "MaxFilesOpen", MaxFilesOpen);
  if (HoldDays != 0) putNum("PLXLIMITS", "HoldDays", HoldDays);
  // 12 is left out, and the reader then keeps StaleBsyHours as it was.
  if (StaleBsyHours != 12) putNum("PLXLIMITS", "StaleBsyHours", StaleBsyHours);

  putIf("AREAMGR", "AreaMgrMsgFrom", AreaMgrMsgFrom);
  if (HasMgrOption(mgrKillAreaMgrMsg)) put("AREAMGR", "KillAreaMgrMsg", "1");
  if (HasMgrOption(mgrKillAreaMgrReq)) put("AREAMGR", "KillAreaMgrReq", "1");
  if (HasMgrOption(mgrSendStartMsg)) put("AREAMGR", "SendStartMsg", "1");

  // The export definition is written only with a template, the same condition under which the
  // reader takes it.
  if (!ExportTemplate.empty()) {
    put("AREAEXPORTDEF1", "Name", ExportName);
    put("AREAEXPORTDEF1", "FileName", ExportFileName);
    put("AREAEXPORTDEF1", "Template", ExportTemplate);
  }
  // Released here: the file is written as a new file renamed over the old one.
}

// ---- pellix.cfg ----

void TCfgBase::ConvertMainCfg() {
  std::string cfg = PathJoin(BasePath, "pellix.cfg");
  {
    // The list lives only inside this block, so it is gone before pellix.cfg is renamed below.
    TParamList list(cfg);
    TOldCfgReader r(list);
    std::string v;

    if (r.Get("MultiLine", v)) SetOption(optMultiline, true);
    // An absent keyword selects FrontDoor, while an unknown name keeps Mailer.
    Mailer = r.Get("mailer", v) ? CodeOf(MailerNames, v, Mailer) : mtFrontDoor;
    // The old file cannot select mbxTelegard310: that entry is skipped, so Mailbox keeps its
    // value.
    if (r.Get("mailbox", v)) Mailbox = CodeOf(MailboxNames, v, Mailbox, mbxTelegard310);
    MailBoxPath = r.Dir("Mailboxdir", "");
    MailerPath = r.Dir("Mailerdir", "");
    WorkPath = r.Dir("workdir", BasePath);
    Inbound = r.Dir("inbounddir", "");
    TmpInbound = r.Dir("tmpinbounddir", "");
    // Unlike the other directories, an absent keyword keeps the current Outbound.
    Outbound = r.Dir("outbounddir", Outbound);
    TmpOutbound = r.Dir("tmpoutbounddir", "");
    UnsecInbound = r.Dir("unsecinbounddir", "");
    // localinbound wins, and secpktdir is used only when it is missing.
    LocalInbound = r.Dir("localinbound", r.Dir("secpktdir", ""));
    if (r.Get("msgdir", v)) {
      NetmailPath = AddBackslash(SlashPath(v));
      NetmailBaseTyp = 'N';
    }
    HmbPath = r.Dir("hmbdir", "");
    EzyMsgBase = r.Dir("ezymsgbasedir", "");
    SemaphorePath = r.Dir("SemaphoreDir", BasePath);
    LogPath = r.Dir("Logpath", BasePath);
    EchoTossLog = r.Get("echotosslog", v) ? SlashPath(v) : PathJoin(BasePath, "ECHOTOSS.LOG");
    // Falls back to HmbPath, which is why hmbdir must be read first.
    JamLog = r.Dir("jamlog", HmbPath);
    ImportLog = r.Get("importlog", v) ? SlashPath(v) : PathJoin(BasePath, "import.log");
    // Presence only switches an option on; nothing here clears one.
    for (const TOptionKey& o : OldOptionKeys)
      if (r.Get(o.Key, v)) SetOption(o.Bit, true);
    // Unlike KILLAREAMGRNM in pellix.ini, this sets only the request bit.
    if (r.Get("KillAreaMgrNM", v)) SetMgrOption(mgrKillAreaMgrReq, true);
    MaxPktSize = ClampUp(r.Long("MaxPktSize", MaxPktSize), 100000);
    MaxZipSize = ClampUp(r.Long("Maxzipsize", MaxZipSize), 64000);
    MinDiskSpace = std::min(r.Long("MinDiskSpace", MinDiskSpace), 200000000);
    MaxFilesOpen = r.Word("MaxFilesOpen", MaxFilesOpen);
    LogLevel = r.Word("LogLevel", LogLevel);
    Debug = r.Get("Debug", v) ? 1 : 0;
    if (Debug) DebugMode = true;
    NoZip = r.Get("NoZip", v) ? 1 : 0;
    DupeDays = r.Word("DupeDays", DupeDays);
    // Values 1 to 14, and 0 from an unreadable value, all become 0.
    if (DupeDays < 15) DupeDays = 0;
    // MaxTime=3 becomes 5, and an absent keyword keeps the current value.
    MaxTime = r.Word("MaxTime", MaxTime, 5);
    // HoldDays=1 becomes 3.
    HoldDays = r.Word("HoldDays", HoldDays, 3);
  }
  // Once the rename has succeeded pellix.cfg no longer exists, so the next start reads pellix.ini.
  // If the rename fails, nothing is written here.
  if (RenameOver(cfg, PathJoin(BasePath, "plx_cfg.old"))) {
    MsgOut(0, "convert pellix.cfg -> pellix.ini", 4);
    WriteMainIni();
  }
}
