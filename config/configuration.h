// The configuration object that every program builds first.
//
// TCfgBase reads pellix.ini from the configuration directory, takes the
// multi-line lock, opens PELLIX.LOG, checks the library versions, brings the
// compiled list files up to date and loads them, and checks the directory
// setup. While it lives it owns the link, area, uplink, group and own-address
// lists, the alias table, the netmail folder and the pending-action word; its
// destructor writes changed lists back.
//
// Failures are kept in Status (csOk and the cs* values below) and reported
// through MsgOut; nothing is thrown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/link_packets.h"
#include "config/list_merge.h"
#include "config/open_files.h"
#include "msgbase/abstract_base.h"
#include "support/collections.h"
#include "support/file_helpers.h"
#include "support/record_collections.h"
#include "utils/strings.h"

class TLinkList;
class TLinkRec;
class TAreaList;
class TAreaRec;
struct TGroupRec;
struct TUplinkRec;
class TIniData;

// ---- program identity and unit globals ----

extern std::string ProgName;           // "Pellix/32"; the cleaner and the poster set their own
extern const std::string ProgVersion;  // "2.50"

class TCfgBase;
// The one live configuration object, nullptr when none.
extern TCfgBase* ActiveCfg;

// The tosser's exit level, one for the whole program: 0x1 netmail stored,
// 0x2 echomail stored, 0x4 ArcMail made. Never cleared by a run; runs of one
// program start add up.
extern uint16_t ErrorLevel;
inline constexpr uint16_t elNetmail = 0x1;
inline constexpr uint16_t elEchomail = 0x2;
inline constexpr uint16_t elArcMail = 0x4;

// ---- status values of TCfgBase::Status ----

inline constexpr int32_t csOk = 0;
inline constexpr int32_t csNoLangFile = -1;  // plxlng.cfg is missing
inline constexpr int32_t csNoNetmail = -5;   // the netmail folder cannot be opened
inline constexpr int32_t csPathError = -17;  // the directory setup is wrong
inline constexpr int32_t csArcError = -19;   // an archiver run failed
inline constexpr int32_t csLockHeld = -777;  // another run holds pellix.bsy
inline constexpr int32_t csFatal = -999;     // wrong library, unreadable files ...

// How long a program that only adds mail (the poster) waits for the busy lock
// of another run, as long as a toss waits for another toss.
inline constexpr int32_t BusyLockWaitMs = 60000;

// Mode bit of the constructor: the configuration program (no lock, no path
// check, a failed compilation other than a missing language file goes on).
inline constexpr uint16_t cmConfigProgram = 0x10;

// ---- pending actions (TActionFlags) ----

inline constexpr uint32_t actUnzip = 0x1;
inline constexpr uint32_t actToss = 0x2;
inline constexpr uint32_t actSayErr = 0x4;
inline constexpr uint32_t actScan = 0x8;
inline constexpr uint32_t actMgr = 0x10;
inline constexpr uint32_t actNotify = 0x20;
inline constexpr uint32_t actRelink = 0x40;
inline constexpr uint32_t actPack = 0x80;
inline constexpr uint32_t actBad = 0x100;
inline constexpr uint32_t actZip = 0x200;
inline constexpr uint32_t actImport = 0x400;
inline constexpr uint32_t actTossII = 0x800;
inline constexpr uint32_t actClean = 0x1000;
inline constexpr uint32_t actNewDay = 0x8000;  // first run of a new day
// Given to SetActions: switches debug mode on; never kept in Actions.
inline constexpr uint32_t actDebug = 0x80000;

// ---- option words (TCfgOptions, section [PLXFLAGS]) ----

inline constexpr uint32_t optKill0ByteNM = 0x1;
inline constexpr uint32_t optKillSentNM = 0x2;
inline constexpr uint32_t optKillDupes = 0x4;
inline constexpr uint32_t optKillBadMails = 0x8;
inline constexpr uint32_t optBounceBadDestNM = 0x10;
inline constexpr uint32_t optStrictAkaCheck = 0x20;
inline constexpr uint32_t optHandleFAttachNM = 0x40;
inline constexpr uint32_t optUseEchoMailBBS = 0x80;
inline constexpr uint32_t optTwoPassToss = 0x100;
inline constexpr uint32_t optMultiline = 0x200;
inline constexpr uint32_t optPathDupeCheck = 0x400;
inline constexpr uint32_t optCRCDupeCheck = 0x800;
inline constexpr uint32_t optSeenByDupeCheck = 0x1000;
inline constexpr uint32_t optPickAliasMsg = 0x2000;
inline constexpr uint32_t optNoInfoMsg = 0x4000;
inline constexpr uint32_t optSayErrDirect = 0x8000;
inline constexpr uint32_t optReturnReceipt = 0x10000;
inline constexpr uint32_t optAutoExportAreasBBS = 0x20000;
inline constexpr uint32_t optAutoExportTimEdCfg = 0x40000;
inline constexpr uint32_t optAutoExportGoldEdCfg = 0x80000;
inline constexpr uint32_t optAutoExportSquishCfg = 0x100000;
inline constexpr uint32_t optCopySentNetmail = 0x200000;
inline constexpr uint32_t optUnZipUnsecureInbound = 0x400000;

// Area-manager options (TMgrOptions, section [AREAMGR]).
inline constexpr uint32_t mgrKillAreaMgrReq = 0x1;
inline constexpr uint32_t mgrKillAreaMgrMsg = 0x2;
inline constexpr uint32_t mgrSendStartMsg = 0x4;

// ---- mailer (TMailerType) and bulletin-board program (TMailboxType) codes ----

inline constexpr uint16_t mtFrontDoor = 0x100;
inline constexpr uint16_t mtInterMail = 0x101;
inline constexpr uint16_t mtTMail = 0x102;
inline constexpr uint16_t mtBinkley = 0x202;
inline constexpr uint16_t mtMcMail = 0x203;
inline constexpr uint16_t mtXenia = 0x204;
inline constexpr uint16_t mtTMailBinkley = 0x205;

inline constexpr uint16_t mbxRemoteAccess = 1;
inline constexpr uint16_t mbxProBoard = 2;
inline constexpr uint16_t mbxPB212 = 3;
inline constexpr uint16_t mbxEzycom = 4;
inline constexpr uint16_t mbxMaximus = 5;
inline constexpr uint16_t mbxRA250 = 6;
inline constexpr uint16_t mbxEzy120 = 7;
inline constexpr uint16_t mbxEzy148 = 8;
inline constexpr uint16_t mbxPB215 = 9;
inline constexpr uint16_t mbxConcord = 10;
inline constexpr uint16_t mbxTelegard310 = 11;
inline constexpr uint16_t mbxDMS40 = 12;

// ---- log entry codes of TCfgBase::WriteLog ----

inline constexpr uint16_t lcBegin = 1;
inline constexpr uint16_t lcEnde = 2;
inline constexpr uint16_t lcStatistik = 4;
inline constexpr uint16_t lcBefehl = 6;
inline constexpr uint16_t lcPktPwdError = 7;
inline constexpr uint16_t lcEntpacke = 10;
inline constexpr uint16_t lcPktDestErr = 15;
inline constexpr uint16_t lcPktOrigErr = 16;
inline constexpr uint16_t lcDosError = 17;
inline constexpr uint16_t lcDuper = 19;
inline constexpr uint16_t lcOldArcM = 21;
inline constexpr uint16_t lcSendRule = 22;
inline constexpr uint16_t lcAreaMgr = 23;
inline constexpr uint16_t lcTime = 98;
inline constexpr uint16_t lcComment = 99;
inline constexpr uint16_t lcError = 100;

// An archiver definition: templates of the add and extract commands and the
// characters put in front of a list-file name.
struct TPackerRec {
  std::string Add;       // up to 255
  std::string Extract;   // up to 255
  std::string ListSign;  // up to 8
};

inline constexpr int PackerCount = 10;  // packer numbers 1 to 10
inline constexpr int MaxAliases = 100;  // alias entries 1 to 100

// ---- the frame of every compiled file ----

// Every compiled file (plxlink.plx, plxarea.plx, plxlng.plx) begins with this
// 14-byte header and ends with the same 14 bytes as trailer: a 10-character
// signature without a length byte, the data level and the number of records
// (or texts), both unsigned 16-bit little-endian.
inline constexpr size_t CompiledFrameSize = 14;
inline constexpr uint16_t CompiledDataLevel = 14;

struct TCompiledFrame {
  std::string Sign;  // 10 characters
  uint16_t Level = 0;
  uint16_t Count = 0;
};

// The 14 bytes of Sign (cut or blank-padded to 10), CompiledDataLevel and Count.
std::string EncodeCompiledFrame(std::string_view Sign, uint16_t Count);
// False when Bytes holds fewer than 14 bytes.
bool DecodeCompiledFrame(std::string_view Bytes, TCompiledFrame& Frame);

// After its trailer (and the stamp of its source, where it has one) a
// compiled file ends with a seal: the 8 characters "PLXCHECK" and the CRC-32
// of every byte before the CRC, so that a byte changed anywhere is seen and
// the file is made again from its source instead of being used.
inline constexpr size_t CompiledSealSize = 12;
enum class TCompiledSeal { kWhole, kNone, kBroken };
// Data with its seal appended.
std::string SealCompiled(std::string Data);
// The seal of the compiled file Bytes: kNone for a file written without
// one, kBroken when its CRC does not match.
TCompiledSeal CompiledSealOf(std::string_view Bytes);
// The same for the file Name; kBroken when it cannot be read.
TCompiledSeal ReadCompiledSeal(std::string_view Name);
// The bytes the seal takes at the end of the file Name: CompiledSealSize or 0.
size_t CompiledSealSizeOf(std::string_view Name);

// Releases a collection with its items; List becomes nullptr.
template <class T>
void FreeCollection(T*& List) {
  if (!List) return;
  List->FreeAll();
  delete List;
  List = nullptr;
}

// ---- the library versions the constructor checks ----

// Returns a library's version number.
using TLibVersionProc = std::function<int32_t()>;
// The sources of the utility and duplicate-database library versions;
// plgetdllversion and plxgetdllversion unless replaced (a test replaces them
// to see an old library refused). Passing an empty function restores the
// library's own.
void SetLibVersionProcs(TLibVersionProc PlLib, TLibVersionProc PlxLib);

// The directory of the running program with a trailing "/".
// The sysop's words for what keeps a configuration file from being read.
std::string ConfigFileProblemText(TConfigFileProblem Problem);
std::string ProgramDir();
// The configuration folder: the one named by PELLIX, or else ProgramDir().
std::string ConfigFolder();

// The sink of this unit: passes reports on to the log of ActiveCfg, filtered
// by its LogLevel. Errors reported while no object is live (reading
// pellix.ini, before the log is opened) are kept and written by the next
// OpenLog, so that the log tells why a start failed.
void CfgMsgOut(int16_t Level, std::string_view Text, uint16_t Detail);
// Forgets the kept errors (InitCfgUnit calls it).
void DropPendingLogErrors();
// The same with another filter of detail by LogLevel (the windows have their
// own).
void LogReport(int16_t Level, std::string_view Text, uint16_t Detail,
               bool (*Passes)(uint16_t LogLevel, uint16_t Detail));
// The filter of the tosser's and the cleaner's windows, which plx32 on the
// command line shares: whether a report of Detail reaches the log file at
// LogLevel: every report at 1; detail 2 and up at 2; 3 and up at 0, 3 and 4;
// 4 and up above that.
bool WindowDetailPasses(uint16_t LogLevel, uint16_t Detail);

// The unit's start: MsgOut := CfgMsgOut, ActiveCfg := nullptr, OpenFileCount
// := 0, DebugMode := false, file mode read/write deny none. A program calls it
// first in main, before it installs a sink of its own (the order of static
// initialisation between libraries is not defined, so it cannot run by itself).
void InitCfgUnit();

// Files matching Dir + "*.PKT" inserted as full names into List (a new
// TStringCollection when List is nullptr and one is found); List unchanged
// for an empty Dir or when nothing matches.
TStringCollection* ListPktFiles(std::string_view Dir, TStringCollection* List);

class TCfgBase {
 public:
  // Builds the object: defaults, configuration directory, pellix.ini, lock,
  // log, library versions, compiled lists, path check. Read Status afterwards.
  // BusyWaitMs: how long to wait for a busy lock that another run holds.
  explicit TCfgBase(uint16_t Mode, int32_t BusyWaitMs = 0);
  TCfgBase(const TCfgBase&) = delete;
  TCfgBase& operator=(const TCfgBase&) = delete;

  // ---- virtual operations, in their fixed order ----

  // 0: writes changed lists back, releases everything, the lock and the log.
  virtual ~TCfgBase();
  // 1: -1 source missing, 0 compiled file current, 1 compile.
  virtual int CompileNeeded(std::string_view Source, std::string_view Compiled);
  // 2: opens PELLIX.LOG for appending and writes the BEGIN entry.
  virtual void OpenLog();
  // 3: brings language, link and area files up to date and loads them, then
  // groups, uplinks and packers; the low 16 bits of Status.
  virtual uint16_t CompileAll();
  // 4..7: the pending-action word.
  virtual void SetActions(uint32_t Bits);
  virtual uint32_t TakeNextAction();
  virtual void ClearActions(uint32_t Bits);
  virtual void ClearAllActions();
  // 8: takes (Acquire) or releases pellix.bsy when MULTILINE is set.
  virtual bool BusyLock(bool Acquire);
  // 9: directories and netmail folder; sets Status 0, -5 or -17.
  virtual void CheckPathSetup();
  // 10: the mailer's outbound style (Mailer and 0x300).
  virtual uint16_t OutboundStyle();
  // 11, 12: pellix.ini.
  virtual void WriteMainIni();
  virtual void ReadMainIni();
  // 13..15: archiver definitions and plxzip.ini.
  virtual void SetDefaultPackers();
  virtual void ReadPackerIni();
  virtual void WritePackerIni();
  // 16..20: links and areas, text and compiled forms.
  virtual void ReadLinkIni();
  virtual bool LoadLinkData();
  virtual void ReadAreaIni(TLinkList* Links);
  virtual bool LoadAreaData(TLinkList* Links);
  virtual void WriteAreaData();
  // 21..28: own addresses, aliases, uplinks and groups.
  virtual void ReadAkaCfg();
  virtual void ReadAliasCfg();
  virtual void WriteAliasCfg();
  virtual void ConvertUplinkCfg();
  virtual void ReadUplinkIni();
  virtual void WriteUplinkIni();
  virtual void ReadGroupIni();
  virtual void WriteGroupIni();
  // 29..34: area lists for message editors and trackers.
  virtual void ExportAreasBbs(std::string_view FileName, TAreaList* Areas);
  virtual void ExportTimEdCfg(std::string_view FileName, TAreaList* Areas);
  virtual void ExportGoldEdCfg(std::string_view FileName, TAreaList* Areas);
  virtual void ExportGoldEd25Cfg(std::string_view FileName, TAreaList* Areas);
  virtual void ExportSquishCfg(std::string_view FileName, TAreaList* Areas);
  virtual void AutoExport();
  // 35..38: outbound conventions of the mailer.
  virtual bool AddToFlowFile(std::string_view FileName, const TNetAddr& Addr, uint8_t Flavour,
                             uint8_t LineType);
  virtual void OutboundPath(const TNetAddr& Addr, std::string_view Ext, bool CreateDirs,
                            std::string& Name);
  virtual bool TextFileHasLine(std::string_view FileName, std::string_view Text);
  virtual bool PostArcMailNotice(std::string_view Archive, std::string_view ToName,
                                 const TNetAddr& Dest, const TNetAddr& Orig, uint8_t Flavour);
  // 39: the archiver command for Archive.
  virtual void ExtractCommand(std::string_view Archive, std::string_view TargetDir, bool ListFile,
                              bool Add, std::string& Command);
  // 40..44: lookups and the open-file budget.
  virtual bool PickOwnAka(const TNetAddr& Dest, TNetAddr& Aka);
  virtual TLinkRec* FindLink(const TNetAddr& Addr);
  virtual int32_t NoOpQuery(int32_t A, int32_t B, int32_t C);
  virtual int32_t CloseLinkFiles(int32_t Count, TLinkRec* Except);
  virtual int32_t CloseOpenAreas(int32_t Budget, TAreaRec* Except);
  // CloseOpenAreas to make room for another open file: a base holding a
  // batch keeps it for the group's commit where it can
  // (TAreaRec::ReleaseForRoom), so that closing it writes and syncs nothing;
  // the others store their batches together (CloseBasesTogether).
  int32_t CloseAreasForRoom(int32_t Budget, TAreaRec* Except);
  // 45..48: option words.
  virtual bool HasOption(uint32_t Bits);
  virtual void SetOption(uint32_t Bits, bool On);
  virtual bool HasMgrOption(uint32_t Bits);
  virtual void SetMgrOption(uint32_t Bits, bool On);
  // 49: the description of group Tag.
  virtual void GroupDesc(char Tag, std::string& Desc);
  // 50..53: own addresses (1-based).
  virtual bool GetAka(int32_t Index, TNetAddr& Addr);
  virtual bool AddAka(const TNetAddr& Addr);
  virtual int32_t AkaCount();
  virtual bool IsOwnAka(const TNetAddr& Addr);
  // The address an area speaks with: its own (Mainaka) or, where it has none, the
  // node's main address. Never zone 0 while the node has an address.
  TNetAddr AreaAka(const TAreaRec& Area);
  // 54..58: alias table (1-based).
  virtual int32_t AliasCount();
  virtual void AliasName(int32_t Index, std::string& Name);
  virtual void AliasTarget(int32_t Index, std::string& Tag);
  virtual void FindAlias(std::string_view Name, std::string& Tag);
  virtual bool AddAlias(std::string_view Name, std::string_view Tag);
  // 59: takes pellix.cfg over into the object once.
  virtual void ConvertMainCfg();

  // ---- plain operations ----

  // Writes one log entry of Code (lc* values); nothing while the log is closed.
  void WriteLog(uint16_t Code, TLinkRec* Link, std::string_view Text, TAreaRec* Area);
  // The COMPILE word: sets CompileAllFlag (kept for the rest of the run) and
  // rebuilds every compiled file at once; CompileAll's result.
  uint16_t CompileEverything();
  // Writes the link and area lists that changed, text and compiled forms,
  // with the area exports that follow a change of the areas; false when a
  // list could not be written (it then stays marked as changed).
  bool WriteChangedLists();
  // The changes of the lists not yet written are never written by this
  // object (they could not be stored, and were said not to be).
  void ForgetListChanges();
  // The archiver definitions before their first use: without plxzip.ini the
  // defaults are looked up in PATH here, once, and only by a run that makes
  // or opens an archive (or shows the definitions).
  void NeedPackers();
  // Closes the log (around archiver runs and in the destructor).
  void CloseLog();
  // Opens the log again for appending, without a BEGIN entry; false when it
  // cannot be opened (it then stays closed).
  bool ReopenLog();
  // Reports text N for the log file and the system's reason, the first time only.
  void ReportLogError(int32_t N, uint16_t DosCode);
  TAreaRec* FindAreaByTag(std::string_view Tag);
  TAreaRec* FindAreaByNum(uint16_t Nr);
  // A start without pellix.ini (and without pellix.cfg to convert) is
  // reported with what to do, and sets Status to csFatal.
  void CheckMainIniExists();

  // ---- fields ----

  std::string Inbound;
  std::string UnsecInbound;
  std::string LocalInbound;
  std::string TmpInbound;
  std::string Outbound;
  std::string TmpOutbound;
  std::string HmbPath;
  std::string EzyMsgBase;
  std::string WorkPath;
  std::string LogPath;
  std::string SemaphorePath;
  std::string EchoTossLog;
  std::string JamLog;
  std::string ImportLog;
  std::string MailerPath;
  std::string MailBoxPath;
  // The DOS drive ("C:") that stands for the Linux folder BbsRoot in the
  // paths the bulletin-board files hold; both empty: paths as they are.
  std::string BbsDrive;
  std::string BbsRoot;
  std::string PackerPath;
  std::string Os2PackerPath;
  std::string WinPackerPath;
  std::string AreasBbs;
  std::string TimEdCfg;
  std::string GoldEdCfg;
  std::string SquishCfg;
  uint16_t HoldDays = 0;
  // A node's busy file older than this many hours is taken for one that its
  // holder left behind.
  uint16_t StaleBsyHours = 12;
  uint16_t DupeDays = 0;
  uint16_t MaxTime = 0;
  uint32_t Options = 0;
  uint32_t MgrOptions = 0;
  uint16_t Mailer = 0;
  uint16_t Mailbox = 0;
  uint8_t Debug = 0;
  uint16_t LogLevel = 0;
  uint8_t NoZip = 0;
  uint16_t MaxFilesOpen = 0;
  int32_t MaxMsgSize = 0;
  int32_t MaxPktSize = 1000000;
  int32_t MaxZipSize = 1000000;
  int32_t MinDiskSpace = 10000000;
  char NetmailBaseTyp = 0;
  std::string NetmailPath;
  int32_t DupeMaxSaveDays = 0;
  int32_t DupeMaxSaveMsgs = 0;
  uint16_t DefaultZone = 0;
  std::string SentArea;        // up to 60
  std::string AreaMgrMsgFrom;  // up to 60
  int32_t Status = csOk;
  // What went wrong when Status says a run failed, for the log's last line;
  // empty: the status's own name says it.
  std::string StatusCause;
  // The folders the node's mail lies in (inbound, outbound, work folder): the
  // folder they share is the one a report's chown advice names.
  std::vector<std::string> NodeFolders() const { return {Inbound, Outbound, WorkPath}; }
  std::string BasePath;                            // configuration directory, with a trailing "/"
  std::string CurDir;                              // current directory at construction
  std::string ProgDir;                             // directory of the running program, trailing "/"
  std::array<TPackerRec, PackerCount> DosPackers;  // packer number n at [n - 1]
  std::array<TPackerRec, PackerCount> Os2Packers;
  std::array<TPackerRec, PackerCount> WinPackers;
  std::string ExportName;
  std::string ExportFileName;
  std::string ExportTemplate;
  TRecCollection* AkaList = nullptr;  // TNetAddr items, entry 1 the main address
  TAreaList* AreaList = nullptr;
  TLinkList* LinkList = nullptr;
  TCollection* UplinkList = nullptr;          // TUplinkRec items
  TSortedRecCollection* GroupList = nullptr;  // TGroupRec items
  TAbsMsgBase* NetmailBase = nullptr;
  TDosFile LogFile;  // PELLIX.LOG
  uint8_t LogOpen = 0;
  uint16_t LogError = 0;  // why the log could not be opened or written; 0 while it works
  TOpenFiles LogFiles;    // the log's share of the open-file count
  TLinkPktNames LinkPktNames;
  TLinkCopyHold LinkCopies;
  int32_t LockTime = 0;    // packed date-time of the lock file this object made; 0: none
  int32_t LockWaitMs = 0;  // how long BusyLock(true) waits for another run's lock
  uint8_t CompileAllFlag = 0;
  bool PackersPending = false;  // the default archivers are not looked up yet
  // Values of the configuration files that no program can use, found by the
  // check at start (made once per run); a run with any stops at its start.
  int32_t BadValueCount = 0;
  bool ConfigChecked = false;
  uint8_t AbortFlag = 0;
  uint32_t Exported = 0;
  uint32_t Imported = 0;
  uint32_t DupeCount = 0;
  uint32_t NetmailCount = 0;
  uint32_t BadCount = 0;
  uint32_t Actions = 0;
  // Alias entry i (1..AliasNum) at [i - 1]: the name in upper case and the
  // area tag it maps to (empty when it maps to none).
  std::array<std::string, MaxAliases> AliasNames;
  std::array<std::string, MaxAliases> AliasTargets;
  uint8_t AliasNum = 0;

 private:
  // Where each tag was last found in AreaList: looked at first, and taken
  // only while the area there still has that tag (a toss looks an area up
  // for every message).
  std::unordered_map<std::string, int32_t> AreaTagPlaces;
  bool CheckLibVersions();
  // Each folder the configuration names that does not exist is reported with
  // what to do; a missing inbound or outbound stops the start.
  void CheckConfiguredFolders();
  // Why the netmail folder Base (nil when its letter names no base) did not
  // open: missing, a base type that names no base, or a base of another kind.
  std::string NetmailFolderFailure(TAbsMsgBase* Base);
  void ReadMainIniFile();
  void ReadAkaSection(TIniData& Ini);
  // Reports the unknown keys, the wrong values (with what they are read as)
  // and the switches written "=0" of pellix.ini, plxlink.ini and plxarea.ini,
  // once per run.
  void CheckConfigKeys();
  // CompileNeeded for a list file, which is no source when it cannot be
  // read whole.
  int ListCompileNeeded(std::string_view Source, std::string_view Compiled);
  // Names the area list that gave no area, with the reason, on every run.
  void ReportNoAreas();
  void CompileLanguage();
  void CompileLinks();
  void CompileAreas();
  void WriteAreaPlx(const TFileStamp& Source);
  void WriteLogLines(const std::string& Lines);
  bool TakeLock(const std::string& Name);
  bool ReleaseLock(const std::string& Name);

  // pellix.bsy held open with byte 0 locked while this object owns the lock,
  // so the lock of a run that died is seen to be stale.
  TDosFile LockFile;
};
