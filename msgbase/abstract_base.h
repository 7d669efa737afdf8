// The abstract message base: the one interface through which every storage
// format (packets, *.MSG folders, Hudson, Squish, Ezycom, JAM, .HDR/.DAT, HTML)
// is read and written. A format derives from TAbsMsgBase, overrides the
// operations it needs and appends its own after ReadHeader.
//
// Failures are reported through Status (0 = success) and the results; nothing
// is thrown to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TMemMsg;
struct TMsgHeader;

// Status codes shared by all formats (formats may add codes of their own).
inline constexpr uint16_t mbNoMemory = 100;     // text buffer or working memory missing
inline constexpr uint16_t mbLockFailed = 101;   // base could not be locked, access denied
inline constexpr uint16_t mbNoArea = 102;       // the base's directory does not exist
inline constexpr uint16_t mbOpenError = 103;    // a base file or packet could not be opened
inline constexpr uint16_t mbCreateError = 104;  // a base or packet could not be created
inline constexpr uint16_t mbReadError = 106;    // read failed or short, or nothing open
inline constexpr uint16_t mbWriteError = 107;   // write failed, or nothing open for writing
inline constexpr uint16_t mbTextTooLong = 109;  // a packed text did not fit the message buffer
inline constexpr uint16_t mbBadFormat = 110;    // header not type 2, or signature missing
inline constexpr uint16_t mbPktTooShort = 111;  // a packet file of 57 bytes or less
// A gathered batch could not be written: messages whose WriteMsg answered 0
// since the batch began are not in the base.
inline constexpr uint16_t mbBatchLost = 112;

// A gathered batch is stored once it holds this many messages or bytes, so
// that it stays small in memory and another writer waits little for the lock.
inline constexpr size_t kBatchMaxMsgs = 500;
inline constexpr size_t kBatchMaxBytes = size_t{1} << 20;

// Room for the text of a batch (kBatchMaxBytes), empty: the room of a batch
// stored earlier where there is one. A toss stores batch after batch; their
// rooms used again are not mapped, zeroed and given back for every batch.
std::string TakeBatchRoom();
// The room of a batch that is stored or dropped, kept for the next batch
// while few are kept; any other string is only freed.
void GiveBatchRoom(std::string&& Room);

// Result of ReadMsg and WriteMsg for a message that is missing (or, for
// WriteMsg, has no text buffer).
inline constexpr uint16_t mbNilMsg = 1;

// One attribute bit of a format's stored header and the common attribute it
// carries; a format maps its bits through a table of these.
struct TAttrBit {
  uint32_t stored;
  uint32_t attr;  // TMsgAttr
};
// The common attributes of the stored bits, and the stored bits of the
// common attributes, by the table.
uint32_t AttrFromBits(uint32_t Stored, std::span<const TAttrBit> Table);
uint32_t BitsFromAttr(uint32_t Attr, std::span<const TAttrBit> Table);

class TDosFile;
// A base just made, before any message goes into it: the file that holds its
// header (written) and the folder with the names of all its files synced,
// together. A message appended later points from one of its files into
// another; were a name or the header lost to a power cut while what a later
// append wrote survived, the base would read as damaged.
bool MakeNewBaseDurable(TDosFile& HeaderFile);

// While a TNewBasesTogether stands, a base made by this process may hand its
// header file, written and locked, to WaitForNewBaseSync instead: the bases
// made about the same time are then made durable by one sync, and their
// locks go only after it. Another writer waits on the lock meanwhile, as it
// waits for any writer, and never appends to a base that is not durable.
// They are synced at the latest when kNewBaseWaitMessages messages have
// been stored since the first of them was made (a count, not a time, so that
// a run makes the same calls each time), when kNewBasesWaiting wait, when
// this process locks a base (its own lock would meet theirs), and when the
// last TNewBasesTogether ends.
class TNewBasesTogether {
 public:
  TNewBasesTogether();
  ~TNewBasesTogether();
  TNewBasesTogether(const TNewBasesTogether&) = delete;
  TNewBasesTogether& operator=(const TNewBasesTogether&) = delete;
};
inline constexpr size_t kNewBasesWaiting = 64;
inline constexpr size_t kNewBaseWaitMessages = 256;
// Takes HeaderFile over (true), or leaves it to the caller when no
// TNewBasesTogether stands (false).
bool WaitForNewBaseSync(std::unique_ptr<TDosFile>& HeaderFile);
// The same for a base that keeps its header file, and its lock, open itself
// (Squish): it is synced with the others, and the base calls
// SyncWaitingBases(HeaderName) before it writes to its files or gives its
// lock back.
bool WaitForNewBaseSync(const std::string& HeaderName);
// Syncs the waiting bases and lets their header files go: false when that
// sync failed, now or before, for the base whose header file is HeaderName.
bool SyncWaitingBases(const std::string& HeaderName = {});
// Counts a message stored (WriteMsg, for a base of any kind); syncs the
// waiting bases once enough were.
void SyncWaitingBasesWhenDue();

// The position in a base whose message n is record n of a header file (1 to
// the record count, deleted messages included).
struct TRecordCursor {
  int32_t Cur = 0;  // the current number, 0 before the first
  bool Found = false;

  void Seek(int32_t N, int32_t Count) {  // N, or nothing when beyond the count
    Cur = N <= 0 ? 0 : N - 1;
    Next(Count);
  }
  void Next(int32_t Count) {
    Found = Cur < Count;
    if (Found) ++Cur;
  }
  void Prior() {
    if (Cur > 0) --Cur;
    Found = Cur > 0;
  }
};

// The format letter answered by BaseType: E Ezycom, H Hudson, J JAM, K packet,
// L HTML, N *.MSG, R .HDR/.DAT, S Squish.
using TMsgBaseType = char;

class TAbsMsgBase {
 public:
  uint16_t Status = 0;       // result of the last operation
  std::string Path;          // directory or base file name without extension
  uint16_t DefaultZone = 0;  // zone given to addresses read with zone 0

  TAbsMsgBase() = default;
  TAbsMsgBase(const TAbsMsgBase&) = delete;
  TAbsMsgBase& operator=(const TAbsMsgBase&) = delete;

  // The virtual operations, in their fixed order. The comment after each is
  // what the base class does; "format" marks those every format supplies.
  virtual ~TAbsMsgBase();  // Done: Status := 0
  virtual void ClearStatus();
  virtual void SetPath(std::string_view S);
  virtual void SetBaseName(std::string_view S);  // ignored
  virtual void SetBoard(uint16_t Board);         // ignored
  virtual void SetDefaultZone(uint16_t Zone);
  virtual uint16_t OpenBase() = 0;  // format: open an existing base, 0 = open
  virtual uint16_t CloseBase();     // 0
  virtual uint16_t DeleteBase();    // CloseBase
  // Creates every missing directory level of Path: 0, or mbCreateError.
  virtual uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays);
  virtual uint16_t CheckBase();             // 0
  virtual bool AreaExists() = 0;            // format: the base's files exist
  virtual int32_t GetReplyTo();             // 0
  virtual int32_t GetNextReply();           // 0
  virtual int32_t GetSiblingReply();        // 0
  virtual void SetSiblingReply(int32_t N);  // ignored
  virtual int32_t GetMsgNum() = 0;          // format: number of the current message
  // Formats go to message N, or the next existing one above it.
  virtual void SeekMsg(int32_t N);  // ignored
  virtual int32_t SeekEnd();        // 0
  virtual void SeekNext();          // ignored
  virtual void SeekPrior();         // ignored
  virtual bool SeekFound() = 0;     // format: positioned on an existing message
  virtual int32_t GetHighMsgNum();  // 0
  virtual int32_t GetLowMsgNum();   // 1
  virtual uint16_t GetBoard();      // 0
  // Formats store Hdr as message N's header; here N is only read again.
  virtual void WriteHeader(int32_t N, const TMsgHeader& Hdr);
  // Marks message N deleted through its stored header; false when there is
  // no message N.
  virtual bool DeleteMsg(int32_t N);
  virtual int32_t GetMsgCount();                      // 0
  virtual int32_t GetLastRead(int32_t User);          // 0
  virtual void SetLastRead(int32_t User, int32_t N);  // ignored
  // Goes to the last existing message: its number, or 0 for an empty base.
  virtual int32_t SeekLast();
  virtual TMsgBaseType BaseType() = 0;  // format: the letter
  // The current message, header and text; a zone of 0 in either address
  // becomes DefaultZone. Status, or mbNilMsg.
  virtual uint16_t ReadMsg(TMemMsg* Msg);
  // Appends Msg as a new message; a netmail gets FMPT and TOPT kludges for
  // its points. Status, or mbNilMsg for a missing message or text buffer.
  virtual uint16_t WriteMsg(TMemMsg* Msg);
  virtual void HeaderToMsg(TMemMsg& Msg) = 0;           // format: stored header into Msg
  virtual void MsgToHeader(const TMsgHeader& Hdr) = 0;  // format: Hdr into the stored header
  virtual void ReadMsgHeader(TMemMsg& Msg);             // Clear(0), ReadHeader, HeaderToMsg
  virtual void ReadMsgText(TMemMsg& Msg);          // ParseKludges (formats read the text first)
  virtual uint16_t WriteNewMsg(TMemMsg& Msg) = 0;  // format: append header and text
  virtual void ReadHeader();  // Status := 0; formats read the current stored header

  // From BeginBatch on, a format may gather the messages WriteNewMsg is given
  // and store them together, under one lock: when the batch is full, at
  // EndBatch and at CloseBase. A failed store of a batch answers mbBatchLost.
  virtual void BeginBatch();    // ignored
  virtual uint16_t EndBatch();  // 0
  // Closes the files of an open base but keeps the batch it gathered, to be
  // stored after OpenBase: a base closed only to make room for another one
  // writes nothing, and syncs nothing, at that moment. A format that places
  // a batch only when storing it gives its files back between batches too,
  // and gathers the next batch without them; one it made for a batch has
  // them given back already (true). False (the base left as it is) where the
  // format cannot keep its batch without its files.
  virtual bool ReleaseFiles();  // false
};
