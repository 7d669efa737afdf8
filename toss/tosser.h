// The toss layer of the tosser object.
//
// TTossBase adds to the configuration object the state and the operations of
// tossing: packet toss, netmail while tossing, echomail checks, store and
// forward, bad and dupe handling, notices to links and the sysop, routing,
// the local toss file and the open-file budget of the area bases. The action
// layer (toss/actions.h) adds one operation per action.
//
// Every call between these operations goes through the virtual table, so a
// descendant that replaces one is used everywhere.
//
// The operations that store a message (TossNetmail, HandleDupeMsg,
// HandleBadMsg, StoreEchomail, WriteLocalToss) answer whether the message is
// now stored somewhere; the packet toss keeps a packet when any message of it
// was not, so no mail is lost.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/links.h"
#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "support/collections.h"

// ---- pass levels of the packet toss ----

inline constexpr int32_t tlLocal = 1;      // LOCALINBOUND: a local sender, no checks
inline constexpr int32_t tlSecure = 0;     // TMPINBOUND, INBOUND: checked against the links
inline constexpr int32_t tlUnsecure = -1;  // UNSECINBOUND: netmail only
// Not a pass: the toss journal's level of a local toss file being taken up.
inline constexpr int32_t tlLocalToss = 2;

// Status of a tosser without an own address: it cannot tell mail for it
// from mail for others, and does nothing.
inline constexpr int32_t csNoOwnAddr = -6;
// Status of a run in which an area's base could not be opened or written;
// StatusCause names the base, the file and why.
inline constexpr int32_t csBaseError = -4;

// ---- why a message is bad (kept with it in the bad area) ----

inline constexpr char brAge[] = "AGE";          // older than DUPEDAYS
inline constexpr char brSender[] = "SENDER";    // from an unknown sender
inline constexpr char brArea[] = "AREA";        // for an area that does not exist
inline constexpr char brRights[] = "RIGHTS";    // the link may not write there
inline constexpr char brDamaged[] = "DAMAGED";  // read from a damaged packet
// The kludge that keeps the reason and the link's address with the message.
inline constexpr char BadReasonKludge[] =
    "\x01"
    "BADREASON:";

// ---- answers of CheckPacket ----

inline constexpr uint16_t cpOk = 0;
inline constexpr uint16_t cpWrongPwd = 1;
inline constexpr uint16_t cpUnknownOrig = 9;
inline constexpr uint16_t cpNotForUs = 10;

// ---- answers of CheckDupeMsg ----

inline constexpr int32_t dmNew = 0;
inline constexpr int32_t dmLoop = 1;  // our own address in PATH
inline constexpr int32_t dmDupe = 2;

// ---- codes of LinkNotice (the error notices to links) ----

inline constexpr uint16_t lnPktPwdErr = 1;
inline constexpr uint16_t lnAreaCreate = 3;
inline constexpr uint16_t lnEchoAkaErr = 5;
inline constexpr uint16_t lnSendDupes = 6;
inline constexpr uint16_t lnPktOrigAka = 9;
inline constexpr uint16_t lnPktDestAka = 10;
inline constexpr uint16_t lnTxtNachEom = 11;

// ---- window messages of Progress ----

inline constexpr uint16_t wmPktCount = 1028;     // packets in the pass
inline constexpr uint16_t wmInOut = 1033;        // Imported, Exported
inline constexpr uint16_t wmPktPosition = 1065;  // 1-based packet index

// The window's side of Progress: one window message with its two values. The
// headless program installs none.
using TProgressProc = std::function<void(uint16_t Msg, int32_t WParam, int32_t LParam)>;
extern TProgressProc ProgressSink;

// Set from another thread (a window being closed) to end the run at its next
// safe point: after the packet in work, or between two actions, as AbortFlag
// does. The run never clears it; whoever starts a run does.
extern std::atomic<bool> StopRequested;

// The open-file budget: an area base counts 5, a packet or the local toss file 1.
inline constexpr uint16_t BaseFileCost = 5;
// The budget when MAXFILESOPEN is not set (the configuration writes it only
// above 12): a hub's 50 bases and 200 link packets, some 350 files, well
// inside the usual limit of 1024 open files.
inline constexpr uint16_t DefaultFileBudget = 500;

// The packet password of the packets BAD writes for a second toss.
extern const char BadRetossPwd[];

// Local toss files: WORKPATH + "localpkt." + three hex digits.
inline constexpr char LocalTossPrefix[] = "localpkt.";
inline constexpr int LocalTossNames = 4096;

class TTossJournal;
struct TPacketId;
struct TListedPacket;

// The words of a line of plxroute.cfg as the routing reads them: the comment
// cut, control characters (tabs too) and commas taken as blanks.
std::vector<std::string> RouteStatementWords(std::string Line);

class TTossBase : public TCfgBase {
 public:
  // TCfgBase with Mode (0 tosser and cleaner, cmConfigProgram), then the
  // netmail folder and the queued error file. BusyWaitMs: how long another
  // run's busy lock is waited for (TCfgBase). Read Status afterwards.
  explicit TTossBase(uint16_t Mode, int32_t BusyWaitMs = 0);

  // ---- virtual operations, in their fixed order (0..59 in TCfgBase) ----

  // 0: sends the waiting sysop lines, closes the local toss file, frees the
  // routing table and closes the duplicate database.
  ~TTossBase() override;
  // 60, 61: the packet toss.
  virtual void TossPacketList(TStringCollection* List, int32_t Level);
  virtual void TossPacket(TPktMsgBase& Pkt, TLinkRec* Link, int32_t Level);
  // 62: a netmail while tossing; true when it is stored somewhere.
  virtual bool TossNetmail(TMemMsg* Msg, TLinkRec* Link, int32_t Level);
  // 63..66: scan of local mail.
  virtual void ScanByLists();
  virtual void ScanAreaNumbers(uint16_t Word, TAbsMsgBase& Base);
  virtual void ScanHudsonLists();
  virtual bool ExportNetmail(TAreaRec* Area, TMemMsg* Msg);
  // 67..69: area manager and uplink requests. ProcessMgrRequest answers
  // false when it could do nothing for lack of memory: the request waits.
  virtual bool ProcessMgrRequest(TMemMsg* Msg, const TNetAddr& Sender);
  // Held: when given, the request to the uplink is handed over there, to be
  // written with the area manager's replies, instead of into the folder now.
  virtual TAreaRec* RequestFromUplink(std::string_view Tag, TLinkRec* Link,
                                      std::vector<std::unique_ptr<TMemMsg>>* Held = nullptr);
  virtual bool FindInEchoList(std::string_view ListFile, std::string_view Tag, int32_t MaxLen,
                              std::string& Description);
  // 70: the BCL area list of a link.
  virtual void WriteBclFile(TLinkRec* Link, std::string& FileName);
  // 71: a new message-base object for Area, or nullptr; the caller owns it
  // and counts BaseFileCost in OpenFileCount.
  virtual TAbsMsgBase* OpenAreaBase(TAreaRec* Area);
  // 72..76: netmail services.
  virtual bool IsArcmailName(std::string_view FileName);
  virtual void CopyAliasMsg(TMemMsg* Msg, TAreaRec* Area);
  virtual bool ConvertNetmail(TMemMsg* Msg, TLinkRec* Via);
  virtual void BounceNetmail(TMemMsg* Msg, TLinkRec* Via);
  virtual void ReturnReceipt(TMemMsg* Msg);
  // 77: true when the echomail is bad; Area may be filled by autocreation.
  virtual bool CheckBadMsg(TMemMsg* Msg, TAreaRec*& Area, TLinkRec* Link);
  // 78: dmNew, dmLoop or dmDupe.
  virtual int32_t CheckDupeMsg(TAreaRec* Area, TMemMsg* Msg, TLinkRec* Link);
  // 79, 80: name tests.
  virtual bool IsAliasName(std::string_view Name);
  virtual bool IsRobotName(std::string_view Name);
  // 81: cpOk, cpWrongPwd, cpUnknownOrig or cpNotForUs.
  virtual uint16_t CheckPacket(TPktMsgBase& Pkt, TLinkRec* Link);
  // 82, 83: into the dupe or bad area; true when stored somewhere.
  virtual bool HandleDupeMsg(TMemMsg* Msg);
  virtual bool HandleBadMsg(TMemMsg* Msg);
  // 84: stores Msg in Area; (nullptr, nullptr) closes the area bases. True
  // when stored somewhere.
  virtual bool StoreEchomail(TAreaRec* Area, TMemMsg* Msg);
  // 85: copies of Msg into the packets of Area's other links.
  virtual void ForwardEchomail(TAreaRec* Area, TMemMsg* Msg, TLinkRec* FromLink);
  // 86..88: area lookups and write rights.
  virtual TAreaRec* FindAreaByPath(std::string_view Path);
  virtual TAreaRec* FindAreaByBoard(uint16_t Board);
  virtual bool CheckLinkWrite(TLinkRec* Link, TAreaRec* Area);
  // 89, 90: area autocreation.
  virtual void CreateAreaBase(TAreaRec* Area);
  virtual TAreaRec* AutoCreateArea(std::string_view Tag, TLinkRec* Link);
  // 91: the local toss files of Directory in name order, or nullptr.
  virtual TStringCollection* ListLocalPackets(std::string_view Directory);
  // 92: called before TOSS and TOSSII; does nothing here.
  virtual void BeforeToss();
  // 93: progress to the window.
  virtual void Progress(uint8_t Code, int32_t& Value);
  // 94: queues a line for the sysop information netmail; empty sends them.
  virtual void SysopInfo(std::string_view Text);
  // 95, 96: the first area of type B (D), cached once found.
  virtual TAreaRec* GetBadArea();
  virtual TAreaRec* GetDupeArea();
  // 97: connect requests to the links; true when one was written.
  virtual bool RelinkAreas(bool UplinksOnly);
  // 98: an error notice to a configured link.
  virtual void LinkNotice(const TNetAddr& Addr, uint16_t Code, std::string_view Text);
  // 99: the link that netmail to Dest is routed through, or nullptr.
  virtual TLinkRec* RouteNetmail(const TNetAddr& Dest);
  // 100: Msg into the local toss file (opened on first use); nullptr closes
  // it. True when Msg is stored (or when closing).
  virtual bool WriteLocalToss(TMemMsg* Msg);
  // 101: reserves the next free local toss name; empty when all are taken.
  virtual void NextLocalTossName(std::string& FileName);

  // Notes why the next message for the bad area is bad (a br* word) and
  // which link sent it; HandleBadMsg keeps both with the message.
  void NoteBadReason(const char* Why, const TLinkRec* Link);

  // Whether the packet at Path was tossed whole before and only its erase
  // failed (the toss journal knows it).
  bool TossedBefore(std::string_view Path);
  // Opens and checks the packet of the list Listed names with Pkt, and
  // sets its link, level and origin: true when it is to be tossed (closed
  // again); otherwise it is done with here (erased, set aside or reported).
  bool CheckListed(TPktMsgBase& Pkt, TLinkRec* Local, TListedPacket& Listed);
  // Sets AbortFlag when the run's time is up or a stop was asked for; true
  // when it is set.
  bool TimeIsUp();

  // Writes the copies held for the links and, with a toss journal, records
  // the link packets' sizes, the copies of the current packet's messages
  // before Offset all written. False when a copy or the record could not be
  // written: the run stops, and the next one cuts the packets back and
  // forwards those messages again.
  bool WriteHeldCopies(uint64_t Offset);
  // Stores what the area bases gathered: false (AbortFlag set) when a batch
  // was lost.
  bool EndAreaBatches();
  // The run fails for Area's base: the first such failure is its status.
  void NoteBaseFailure(TAreaRec& Area);
  // The inbound packets tossed whole since the last commit: each lets its
  // packet go (erased, or set aside under a name that says why) once what
  // it gave is durable.
  std::vector<std::function<void()>> Tossed;
  // The commit of a group of inbound packets (the order is written down
  // beside it, in packet_toss.cpp); false (AbortFlag set) when what they
  // gave could not be made durable: they stay for the next run.
  bool CommitTossed();
  // Bytes of text the area bases have gathered since the last EndAreaBatches.
  uint64_t GatheredBytes = 0;
  // The node's own daily statistics this run stored and forwarded: a run
  // that did nothing else has nothing to say.
  uint32_t OwnStatisticsStored = 0;
  uint32_t OwnStatisticsForwarded = 0;
  // Whether Msg, for Area, is a statistics message this node posted.
  bool IsOwnStatistics(TAreaRec& Area, TMemMsg& Msg);

  // With a toss journal: goes on in the open Pkt where a killed run left it,
  // and records that its toss begins (Known tells that the journal keeps
  // it, as Id). False, with Pkt closed and AbortFlag set, when the record
  // cannot be written.
  bool BeginJournaled(TPktMsgBase& Pkt, int32_t Level, bool& Known, TPacketId& Id);
  // Takes up the local toss files of WORKPATH, oldest first, into the bases
  // and the netmail folder. A message that cannot be stored ends the work
  // with AbortFlag set: it and everything after it wait, in order.
  void TossLocalFiles();
  // The same for one local toss file (taken up where a killed run left it).
  void TossLocalFile(const std::string& Name);
  // One message of a local toss file into its base; false when it is stored
  // nowhere.
  bool StoreParked(TMemMsg& Msg);
  // Before a copy of Msg goes to Link while a journal is kept: false when it
  // must not (a killed run sent it already, or no packet can be made, which
  // sets AbortFlag); else the link's packet is open and noted in the
  // journal.
  bool ForwardToJournaled(TLinkRec& Link, const TMemMsg& Msg);
  // Reports that a netmail could not be written into the netmail folder; the
  // run then ends with a failing exit code.
  void NetmailNotWritten();
  // The netmail packet of the outbound that ConvertNetmail writes Msg into
  // (Via as there); empty when there is none.
  std::string ConvertTarget(const TMemMsg& Msg, TLinkRec* Via);

  // ---- routing table ----

  // Reads the routing statements of FileName into RouteList once; a missing
  // file leaves RouteList empty (nullptr), so the next call looks again.
  void LoadRouteFile(std::string_view FileName);
  // The target of the first statement whose pattern covers Dest; with
  // ExactOnly only a statement naming zone, net and node without wildcards
  // counts. Target is that statement's target (zero when none covers Dest).
  bool MatchRoute(const TNetAddr& Dest, bool ExactOnly, TNetAddr& Target);

  // ---- fields ----

  TPktMsgBase* LocalToss = nullptr;
  TOpenFiles LocalTossFiles;  // its share of the open-file count
  // What the current TOSS has done, for a run that takes it up after a kill;
  // set by TOSS for its duration (toss/toss_journal.h).
  TTossJournal* Journal = nullptr;
  // Set while local toss files are taken up: a message whose store fails
  // stays where it is instead of going into another local toss file.
  bool TakingUpParked = false;
  // Why the message about to go to the bad area is bad, and its link's
  // address ("AREA 2:240/2"); empty when nobody said.
  std::string BadReason;
  // The folder where the files attached to the netmail of the packet being
  // tossed came in; empty: the inbound of the pass.
  std::string AttachDir;
  TAreaRec* BadArea = nullptr;
  TAreaRec* DupeArea = nullptr;
  TRecCollection* RouteList = nullptr;
  std::array<std::string, 50> SysopLines;  // line i (1..SysopCount) at [i - 1]
  uint8_t SysopCount = 0;
  int32_t StartTime = 0;  // SecOfDay at construction
  int32_t TossStart = 0;  // SecOfDay when the current TOSS or TOSSII began
  int32_t TossEnd = 0;    // SecOfDay when the last TOSS or TOSSII ended
  // Messages SCAN could not export in this run (they wait for the next scan).
  uint32_t ScanFailures = 0;
};

// Text a remote system wrote, made safe to copy into a line of a netmail or a
// file this system writes: every control byte (CR, LF, ^A ...) becomes a blank.
std::string PlainText(std::string_view Text);

// A message with a text buffer of Size bytes (0: a default buffer that grows), or a copy of
// Source; nullptr, with the shortage reported, when memory for either the
// message or its text is missing. Every message the tosser makes comes from
// here.
std::unique_ptr<TMemMsg> NewTossMsg(int32_t Size);
std::unique_ptr<TMemMsg> CopyTossMsg(const TMemMsg* Source);

// Seconds from From to To (both SecOfDay values), across midnight when To is
// earlier: a run never lasts a day.
int32_t SecondsSince(int32_t From, int32_t To);
