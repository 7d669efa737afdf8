// The area manager: one request netmail read, its commands carried out and
// answered by reply netmails in the netmail folder.
//
// A request comes from outside: every subject word and body line is remote
// input. What one request may cost is bounded (the kMgr* limits below); a
// request that reaches a limit is answered with what was refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/groups.h"
#include "toss/scan_journal.h"
#include "toss/tosser.h"

// ---- what one request may cost ----

// Command lines read (subject words and body lines together).
inline constexpr int32_t kMgrMaxLines = 1000;
// Characters of one command line; the rest of a longer line is skipped.
inline constexpr size_t kMgrMaxLineLength = 255;
// Lines of one reply netmail before the answer goes on in the next one.
inline constexpr int32_t kMgrPartLines = 500;
// Reply netmails for one request, and for one link in one run; the last one
// says that the answer was cut. A link's requests beyond its share wait for
// the next run.
inline constexpr int32_t kMgrMaxParts = 10;
// Areas connected, disconnected or looked at by the commands of one request.
inline constexpr int32_t kMgrMaxAreaOps = 20000;
// Areas rescanned, and messages sent by rescans, in one run of MGR.
inline constexpr int32_t kMgrMaxRescans = 10;
inline constexpr int32_t kMgrMaxRescanMsgs = 10000;
// Areas requested from uplinks for one request.
inline constexpr int32_t kMgrMaxUplinkRequests = 10;

// ---- language texts of the area manager beyond the numbered roles ----

inline constexpr int kTxtPwdTooLong = 2939;
inline constexpr int kTxtRequestCut = 1800;
inline constexpr int kTxtReplyCut = 1801;
inline constexpr int kTxtRescanRefused = 1802;
inline constexpr int kTxtRescanStopped = 1803;
inline constexpr int kTxtAreaOpsCut = 1804;
inline constexpr int kTxtNotATag = 1805;
inline constexpr int kTxtUplinkRefused = 1806;
inline constexpr int kTxtBadAutoTag = 1807;
inline constexpr int kTxtGroupHeader = 1810;
inline constexpr int kTxtAreasAvailable = 1811;
inline constexpr int kTxtAreasConnected = 1812;
inline constexpr int kTxtAreasListed = 1813;
inline constexpr int kTxtRequestedOn = 1814;
inline constexpr int kTxtNotForLinks = 3204;
inline constexpr int kTxtLogWrongPwd = 3620;
inline constexpr int kTxtLogNoMgrPwd = 3621;
inline constexpr int kTxtLogNoLink = 3622;
inline constexpr int kTxtLogPwdMissing = 3625;
inline constexpr int kTxtLogPktPwdMissing = 3626;

// What one run of MGR has spent for all requests, and per link.
struct TMgrRunBudget {
  // By the link's address text; senders that are no link under "".
  std::map<std::string, int32_t> PartsByLink;
  int32_t Rescans = 0;
  int32_t RescanMsgs = 0;
};

// ---- the answer journal ----
//
// The replies to one request are stored in the work folder before the request
// is marked done, and go from there into the netmail folder; a run killed
// meanwhile leaves the journal, and the next MGR writes the replies that are
// not yet in the folder first, so that each is written exactly once.

inline constexpr char MgrJournalName[] = "plxmgr.jnl";

struct TMgrJournal {
  int32_t High = 0;     // the folder's highest message number before the first reply
  int32_t Request = 0;  // the number of the request in the folder; 0 none (NOTIFY)
  bool Delete = false;  // done means deleted (and a reply may take its number)
  // Saved before the request's list changes, for its requests to uplinks:
  // whether the changes were stored is told by the lists themselves.
  bool ListsPending = false;
  TMsgHeader Head;   // the request's header, by which it is known again
  int32_t Next = 0;  // replies written so far
  std::vector<std::unique_ptr<TMemMsg>> Parts;
};

// False when it cannot be written (reported).
bool SaveMgrJournal(const std::string& Path, const TMgrJournal& J);
// Whether the request of J is answered for good: its changes are stored (a
// journal saved before them: every area it asks an uplink for is in the
// area list of Toss).
bool MgrJournalAnswered(TTossBase& Toss, const TMgrJournal& J);
// False when there is none, or it is damaged (reported, and renamed to .bad).
bool LoadMgrJournal(const std::string& Path, TMgrJournal& J);
// Marks the request of J done in Folder (deleted, or flagged as received);
// true when it is done, or was already.
bool MarkRequestDone(TAbsMsgBase* Folder, const TMgrJournal& J, TMemMsg& Scratch);
// Writes the replies of J not yet in the netmail folder of Toss, syncs them
// and erases the journal; false when a reply (reported as a file error)
// cannot be written or synced. Resumed (a buffer to read with): J was left
// by a run that ended early, so any of its replies may be in the folder
// already; nullptr for a journal of this run.
bool DeliverMgrReplies(TTossBase& Toss, const std::string& Path, TMgrJournal& J, TMemMsg* Resumed);

// The first line of Msg's text after its kludges: the tag a request to an
// uplink asks for.
std::string FirstBodyLine(TMemMsg& Msg);

// Writes a request to an uplink's area manager into the netmail folder of
// Toss, unless the same one waits there unsent; false (reported) when it
// could not be written.
bool WriteUplinkRequest(TTossBase& Toss, TMemMsg& Request);

// Whether Tag is a plain echo tag: 1 to 60 printable characters without
// blanks, list separators, wildcards or brackets, and not beginning with a
// character that the area-manager language reads as a command.
bool IsPlainEchoTag(std::string_view Tag);

// The group of letter Group (the group list read when it is not yet), or
// nullptr.
const TGroupRec* FindGroup(TTossBase& Toss, char Group);

// A message buffer for the area manager's netmails, or nullptr (reported)
// when there is no memory for one.
std::unique_ptr<TMemMsg> NewMgrMsg();
// What NewMgrMsg uses to make a buffer; tests put a failing one in place.
using TMgrMsgMaker = std::unique_ptr<TMemMsg> (*)();
extern TMgrMsgMaker MgrMsgMaker;

// The program as it names itself in netmails: "Pellix/32 v2.50".
std::string MgrProgId();

// One request being answered: the working values shared by the commands and
// the reply builder.
class TMgrSession {
 public:
  // Budget: what the run has spent so far (nullptr: this request alone counts).
  TMgrSession(TTossBase& Toss, TMemMsg* Request, const TNetAddr& Sender,
              TMgrRunBudget* Budget = nullptr);
  // Copies of rescans not answered for good are cut off again.
  ~TMgrSession();
  TMgrSession(const TMgrSession&) = delete;
  TMgrSession& operator=(const TMgrSession&) = delete;

  // Carries the request out in memory, the replies kept in Parts; false when
  // no reply could be allocated, so nothing was done and the request should
  // wait for the next run.
  bool Run();
  // Whether the link of the request has replies left in this run; a request
  // of a link without is left for the next run.
  bool LinkHasShare();

  // The finished reply netmails, in order.
  std::vector<std::unique_ptr<TMemMsg>> Parts;
  // Requests to uplinks' area managers: they go into the folder with the
  // replies, once the request is answered for good, so that a request
  // carried out again after a kill asks the uplink once. Those that are left
  // when the session ends (the request was not answered, its changes
  // stored) are written then.
  std::vector<std::unique_ptr<TMemMsg>> ToUplinks;

  // ---- the reply builder ----

  // A new part with Subject (empty: the default subject); false without a
  // reply message.
  bool StartReply(std::string_view Subject);
  void AddReplyLine(std::string_view Text);
  // Closes the current part when it holds lines, then starts one with Subject.
  void NewReplyPart(std::string_view Subject);
  // Closes the current part when it holds lines and frees the reply.
  void FinishReply();

  // ---- the information and settings commands ----

  void List();
  void Query();
  void Unlinked();
  void Avail();
  void Status();
  void Help();
  void Compress(std::string_view Name);
  void Pwd(std::string_view Password);
  void PktPwd(std::string_view Password);
  void SendRuleFile(TAreaRec* Area);

  // ---- the area commands ----

  void ConnectArea(std::string_view Tag);
  void DisconnectArea(std::string_view Tag, bool Verbose);
  void ConnectAll();
  void DisconnectAll();
  void ConnectPattern(std::string_view Pattern);
  void DisconnectPattern(std::string_view Pattern);
  void LineOptions(std::string_view Line);
  void RescanArea(TAreaRec* Area, int32_t Count, int32_t Days);
  // The replies are stored: the rescanned copies stay in the link packets.
  void KeepRescans();

  TTossBase& Toss;
  TMemMsg* Request;
  TNetAddr Sender;
  TLinkRec* Link = nullptr;
  int32_t RescanCount = -1;
  int32_t RescanDays = -1;
  bool LineHadRescan = false;
  // A rescanned copy could not be recorded before it was written: the
  // request is not answered now, its copies are cut again.
  bool RescanUnrecorded = false;

 private:
  bool ReadNextLine(std::string& Line);
  void Dispatch(const std::string& Line);
  void Command(const std::string& Rest);
  void ConnectLine(std::string_view Line);
  void DisconnectLine(std::string_view Line);
  void ClosePart();
  // Counts one area operation; false (and the rest of the request dropped,
  // once said in the reply) when the request has used its share.
  bool TakeAreaOp();
  // The note of an area in the lists: read only for this link, or nothing.
  std::string ReadOnlyNote(TAreaRec* Area);
  // A group header line set when the group letter changes.
  void GroupLines(char& LastGroup, TAreaRec* Area);
  bool MayRead(TAreaRec* Area);
  // The AREAMGR log line of an area command; Tag names an area not found.
  void LogAreaCommand(std::string_view What, std::string_view Tag, TAreaRec* Area);
  void TellConnected(TAreaRec* Area);
  void ConnectNew(std::string_view Tag);

  // The reply netmails this request may still have.
  int32_t PartShare();
  // Whose share a reply is counted in: the link's, or that of every sender
  // that is no link.
  std::string BudgetKey();
  // Closes the part being built with the note that the answer was cut.
  void CutReply();

  std::unique_ptr<TMemMsg> Reply;
  std::string ReplySubject;
  int32_t ReplyLines = 0;
  bool ReplyFull = false;
  TMgrRunBudget OwnBudget;
  TMgrRunBudget* Budget;

  std::vector<std::string> SubjectWords;
  size_t NextWord = 1;
  size_t BodyPos = 0;
  std::string_view Body;
  int32_t LinesRead = 0;
  bool More = true;

  int32_t AreaOps = 0;
  int32_t UplinkRequests = 0;

  // Records the link packet that the next rescanned copy of Tag goes into,
  // before the copy is written; false (reported) when it could not be.
  bool RecordRescanPacket(const std::string& Tag);
  // Cuts the rescanned copies off the link packets again; the record stays
  // for the next run (and this one stops) when a packet could not be cut.
  void CutRescans();
  std::unique_ptr<TScanJournal> RescanJournal;
  std::vector<TScanExport> Rescanned;
};

// Areas sorted for the lists (group letter and tag, or tag alone), without
// touching the order of the area list itself.
std::vector<TAreaRec*> SortedAreas(TAreaList* Areas, bool ByGroup);
