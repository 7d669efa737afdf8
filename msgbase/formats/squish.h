// Squish message bases: a data file of linked frames behind a base header
// (base.sqd), an index of 12-byte records, one per message in message order
// (base.sqi), and a last-read file of one 32-bit number per user (base.sql).
//
// Message numbers seen by callers are the messages' unique identifiers
// (UMSGIDs): deleting a message removes its index record and never renumbers
// the others. An open base holds byte 0 of its .sqd locked until it is closed
// (the lock other Squish programs take) and keeps its .sqi open denying other
// writers. Space of deleted messages is reused best-fit from a list of up to
// 500 free frames.
//
// Every offset, length and count read from the files is checked against the
// file before it is used: a damaged base gives mbBadFormat or mbReadError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "support/file_helpers.h"
#include "support/record_file.h"

// ---- records of the files (little-endian) ----

inline constexpr uint32_t kSqFrameId = 0xAFAE4453;
inline constexpr uint16_t kSqBaseHeaderLen = 256;     // written by us
inline constexpr uint16_t kSqMaxBaseHeaderLen = 356;  // longest accepted
inline constexpr uint16_t kSqBaseFieldsLen = 132;     // bytes that hold the named fields
inline constexpr uint16_t kSqFrameHeaderLen = 28;
inline constexpr uint16_t kSqMaxFrameHeaderLen = 1024;
inline constexpr uint16_t kSqMsgHeaderLen = 238;
inline constexpr uint16_t kSqIndexRecLen = 12;
inline constexpr size_t kSqBaseNameLen = 78;  // of the 80-byte Base field
inline constexpr int kSqFreeListSize = 500;

inline constexpr uint16_t sqFrameMsg = 0;
inline constexpr uint16_t sqFrameFree = 1;

// Attribute bits of the message header.
inline constexpr uint32_t sqaPrivate = 0x1;
inline constexpr uint32_t sqaCrash = 0x2;
inline constexpr uint32_t sqaRead = 0x4;
inline constexpr uint32_t sqaSent = 0x8;
inline constexpr uint32_t sqaFileAttach = 0x10;
inline constexpr uint32_t sqaForwarded = 0x20;
inline constexpr uint32_t sqaOrphan = 0x40;
inline constexpr uint32_t sqaKillSent = 0x80;
inline constexpr uint32_t sqaLocal = 0x100;
inline constexpr uint32_t sqaHold = 0x200;
inline constexpr uint32_t sqaFileRequest = 0x800;
inline constexpr uint32_t sqaReceiptReq = 0x1000;
inline constexpr uint32_t sqaIsReceipt = 0x2000;
inline constexpr uint32_t sqaAuditReq = 0x4000;
inline constexpr uint32_t sqaScanned = 0x10000;

// Codes of the base besides the shared status codes.
inline constexpr uint16_t sqLockRefused = 5;         // WriteNewMsg: the lock was not had
inline constexpr uint16_t sqIndexFlushFailed = 300;  // inner error
inline constexpr uint16_t sqNoIndex = 999;           // inner error
inline constexpr uint16_t sqHeaderTooLong = 1001;    // base header longer than 356 bytes

// The base header at the start of the .sqd; its own length is its first word.
struct TSqBaseHeader {
  uint16_t Len = kSqBaseHeaderLen;
  uint16_t Reserved = 0;
  uint32_t NumMsg = 0;   // messages in the base
  uint32_t HighMsg = 0;  // equal to NumMsg
  uint32_t SkipMsg = 0;  // messages at the start that the purge keeps
  uint32_t HighWater = 0;
  uint32_t Uid = 1;         // the UMSGID the next message gets
  std::string Base;         // the base path, at most 78 characters
  uint32_t BeginFrame = 0;  // first message frame, 0 = none
  uint32_t LastFrame = 0;   // last message frame
  uint32_t FreeFrame = 0;   // first free frame
  uint32_t LastFreeFrame = 0;
  uint32_t EndFrame = kSqBaseHeaderLen;  // end of the used file
  uint32_t MaxMsg = 0;                   // most messages to keep, 0 = no limit
  uint16_t KeepDays = 0;
  uint16_t SzSqhdr = kSqFrameHeaderLen;  // size of a frame header
  std::string Tail;  // the bytes after the named fields up to Len, kept as found

  // Len bytes (at least the named fields).
  std::string Encode() const;
  // False when fewer than kSqBaseFieldsLen bytes are given.
  bool Decode(std::string_view bytes);
};

// The 28 bytes at the start of every frame.
struct TSqFrameHeader {
  uint32_t Id = kSqFrameId;
  uint32_t NextFrame = 0;
  uint32_t PrevFrame = 0;
  uint32_t FrameLength = 0;  // room for data after the frame header
  uint32_t MsgLength = 0;    // bytes used: message header, text and its 0 byte
  uint32_t CLen = 0;         // control-information bytes at the start of the text
  uint16_t FrameType = sqFrameMsg;
  uint16_t Reserved = 0;

  std::string Encode() const;
  bool Decode(std::string_view bytes);  // false when fewer than 28 bytes are given
};

// The 238-byte message header that follows the frame header of a message frame.
struct TSqMsgHeader {
  uint32_t Attr = 0;
  std::string From;     // at most 35 characters
  std::string To;       // at most 35 characters
  std::string Subject;  // at most 72 characters
  TNetAddr Orig{};
  TNetAddr Dest{};
  uint32_t DateWritten = 0;  // date word, then time word
  uint32_t DateArrived = 0;
  int16_t UtcOfs = 0;
  uint32_t ReplyTo = 0;
  uint32_t Replies[9] = {};
  uint32_t Umsgid = 0;
  std::string FtscDate;  // at most 19 characters

  std::string Encode() const;
  bool Decode(std::string_view bytes);  // false when fewer than 238 bytes are given
};

// One record of the .sqi.
struct TSqIndexRec {
  uint32_t Ofs = 0;  // offset of the message's frame
  uint32_t Umsgid = 0;
  uint32_t Hash = 0;  // SquishHash of the To name (0 for a received message)

  void EncodeTo(char* dst) const;  // kSqIndexRecLen bytes
  static TSqIndexRec DecodeFrom(const char* src);
};

// The hash of a name kept in the index: lower-cased A to Z, 31 bits.
uint32_t SquishHash(std::string_view Name);

// A free frame remembered for reuse.
struct TSqFreeEntry {
  uint32_t Ofs = 0;     // 0 = empty entry
  uint32_t Length = 0;  // its FrameLength
};

class TSquishMsgBase : public TAbsMsgBase {
 public:
  TSquishMsgBase();

  // ---- operations shared with every base (overridden slots) ----
  ~TSquishMsgBase() override;                     // CloseBase
  void SetPath(std::string_view S) override;      // full path; Base field
  void SetBaseName(std::string_view S) override;  // Base field of the stored header
  uint16_t OpenBase() override;                   // index, data, lock
  uint16_t CloseBase() override;                  // purge, unlock, close
  uint16_t DeleteBase() override;                 // close, erase the three files
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  bool AreaExists() override;  // the .sqd exists
  int32_t GetReplyTo() override;
  int32_t GetNextReply() override;   // the first of the replies
  int32_t GetMsgNum() override;      // UMSGID at the position, or -1
  void SeekMsg(int32_t N) override;  // first UMSGID >= N
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;  // Uid - 1
  uint16_t GetBoard() override;      // 0
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  bool DeleteMsg(int32_t N) override;
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;  // 'S'
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgText(TMemMsg& Msg) override;
  uint16_t WriteNewMsg(TMemMsg& Msg) override;
  void ReadHeader() override;
  void BeginBatch() override;
  // Stores the gathered frames as one append: 0, or mbBatchLost.
  uint16_t EndBatch() override;
  // Gives the lock and the files back while keeping the batch; OpenBase
  // places it after whatever the files hold by then.
  bool ReleaseFiles() override;

  using TAbsMsgBase::ReadMsgHeader;

  // ---- own operations, in their fixed order ----
  virtual uint32_t HighWater();
  virtual int32_t CurUmsgid();                     // = GetMsgNum
  virtual void SeekUmsgid(int32_t N);              // = SeekMsg
  virtual int32_t CurIndexPos();                   // the position, 1-based
  virtual uint16_t ReadBaseHeader();               // HdrLen bytes at 0 into BaseHdr
  virtual uint16_t WriteBaseHeader();              // BaseHdr at 0
  virtual bool Lock();                             // byte 0 of the .sqd; re-reads the header
  virtual bool Unlock();                           // writes header and index, releases
  virtual uint16_t ReadCurFrame(uint32_t Offset);  // into FrameHdr
  virtual uint16_t ReadFrame(TSqFrameHeader& Frame, uint32_t Offset);
  virtual uint16_t WriteCurFrame(uint32_t Offset);  // FrameHdr
  virtual uint16_t WriteFrame(const TSqFrameHeader& Frame, uint32_t Offset);
  // Joins the frame's neighbours to each other; the caller moves the head and
  // tail of the chain the frame was on.
  virtual uint16_t UnlinkFrame(const TSqFrameHeader& Frame);
  virtual uint16_t WriteMsgHeader(uint32_t Offset);  // MsgHdr after the frame header
  virtual uint16_t WriteText(uint32_t Offset, TMemMsg& Msg);
  virtual uint16_t FlushIndex();
  virtual uint16_t ReadText(uint32_t Offset, TMemMsg& Msg);
  virtual uint16_t OpenData();
  virtual uint16_t OpenIndex();
  virtual uint16_t CloseData();
  virtual uint16_t CloseIndex();
  virtual uint32_t SquishHash(std::string_view Name);
  virtual void SetAttr(bool On, uint32_t Mask);  // on the current message header
  virtual bool AuditRequested();
  virtual uint16_t ReadMsgHeader(uint32_t Offset);  // MsgHdr after the frame header
  // The smallest free frame with more room than Length, taken off the free
  // chain: its room and offset; else Length 0 and Offset EndFrame.
  virtual uint16_t FindFreeFrame(uint32_t& Length, uint32_t& Offset);
  virtual uint16_t LoadFreeList();
  virtual int32_t CurFrameOffset();  // -1 outside the index
  virtual uint32_t CurHash();        // 0 outside the index

  // Deletes the message with UMSGID U: true unless the base could not be read
  // or written (Status tells why). An unknown U deletes nothing and is true.
  bool DeleteUmsgid(uint32_t U);
  // Deletes from index position SkipMsg + 1 while more than MaxMsg messages are kept.
  void PurgeToMaxMsg();

  // ---- state ----
  TDosFile DataFile;
  TKnownFileName DataName, IndexName;
  TSqBaseHeader BaseHdr;
  bool DataOpen = false;
  bool IndexOpen = false;
  bool Locked = false;
  // The header as the lock found it, and whether it was written since: a
  // lock given back with nothing changed writes nothing.
  std::string LockedHdr;
  bool HdrWritten = false;
  bool FreeListLoaded = false;
  int32_t FreeCount = 0;
  TSqFrameHeader FrameHdr;  // of the current message
  TSqMsgHeader MsgHdr;      // of the current message
  int32_t CurPos = 0;       // index position, 1-based
  uint32_t CurFrame = 0;    // frame offset of the current message
  uint32_t CurUid = 0;      // its UMSGID
  std::unique_ptr<TRecFile> Index;
  std::vector<TSqFreeEntry> FreeList;
  uint16_t InnerError = 0;  // sqNoIndex, sqIndexFlushFailed, sqHeaderTooLong, a text read's status
  uint16_t HdrLen = kSqBaseHeaderLen;        // this base's header length
  uint16_t FrameHdrLen = kSqFrameHeaderLen;  // this base's frame-header length
  uint64_t DataBytes = 0;                    // size of the .sqd

 private:
  std::string FileName(std::string_view Ext);  // Path + "." + Ext, as on disk or new
  std::string Spelled(std::string_view Ext) const { return Path + "." + std::string(Ext); }
  bool ReadIndexRec(int32_t Pos, TSqIndexRec& Rec);
  bool WriteIndexRec(int32_t Pos, const TSqIndexRec& Rec);
  uint16_t LinkFrameTo(uint32_t Frame, uint32_t Next);
  // The index file's handle (a barrier syncs it), or nullptr.
  platform::File* IndexHandle() const;
  uint16_t ReadAt(uint64_t Offset, void* Buf, size_t N);
  uint16_t WriteAt(uint64_t Offset, const void* Buf, size_t N);
  uint64_t DataSize();
  void MeasureData();
  uint16_t CheckMsgFrame(uint32_t Offset, const TSqFrameHeader& Frame);
  uint16_t CheckBaseHeader();
  bool CompleteCutHeader();
  TSqBaseHeader NewBaseHeader(uint16_t MaxMsgs, uint16_t KeepDays);
  uint16_t AppendToFreeChain(TSqFrameHeader& Frame, uint32_t Offset);
  void RememberFree(uint32_t Offset, uint32_t Length);
  void DropFreeChain();
  uint16_t WriteEmptyBase(uint16_t MaxMsgs, uint16_t KeepDays);
  uint16_t TakeUpNewBase();
  // Syncs the new base, when it waits for that, before its first write and
  // before its lock goes: false when the sync failed.
  bool CreationDurable();
  uint16_t StoreNewMsg(TMemMsg& Msg);
  uint16_t WriteNewFrame(uint32_t Offset, TMemMsg& Msg);  // FrameHdr, MsgHdr and the text
  uint16_t RemoveAt(int32_t Pos, uint32_t Offset);
  void ReleaseLock();
  // Gives the lock back and closes both files, writing nothing more.
  void CloseFiles();
  bool FreeFrameFor(uint32_t Length);
  uint16_t GatherNewMsg(TMemMsg& Msg);
  // A batch on its way to the files: the frames, their index records, the
  // frame before them and the header as the files had it.
  struct TBatchWrite {
    ~TBatchWrite() { GiveBatchRoom(std::move(Block)); }
    std::string Block;
    std::vector<TSqIndexRec> Recs;
    uint32_t Link = 0;
    TSqBaseHeader Saved;
  };
  void WriteGathered();
  bool LinkGathered(const TBatchWrite& Batch);
  bool PlaceGathered();

  // The messages gathered for the next batch, as the file will hold them:
  // their frames one after another, and their index records. The header in
  // memory already counts them, the files do not yet. One block, so that a
  // batch is held once and written as it was gathered.
  bool Batching = false;
  std::string GatheredBlock;
  std::vector<TSqIndexRec> GatheredRecs;
  TSqFrameHeader LastGathered;  // the last frame of the block, at LastGatheredAt
  size_t LastGatheredAt = 0;
  uint32_t GatherLink = 0;    // the frame before the batch, to be linked to it
  TSqBaseHeader GatherSaved;  // the header as the files hold it
  bool BatchLost = false;     // until EndBatch answers it
  bool FilesReleased = false;  // the batch waits for the files (ReleaseFiles)
  bool CreationWaits = false;  // made here, and waiting for its sync
};
