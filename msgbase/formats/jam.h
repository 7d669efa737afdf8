// JAM message bases (format letter J): four files that share a base name.
//
//   name.jhr  base header (1024 bytes), then one message header per message:
//             76 fixed bytes and SubfieldLen bytes of subfields, appended
//   name.jdt  message texts, appended; a header points into it
//   name.jdx  index: one 8-byte record per message number, in number order
//   name.jlr  last-read records of 16 bytes
//
// All numbers are little-endian. Base header: 0 signature "JAM\0", 4 DateCreated,
// 8 ModCounter, 12 ActiveMsgs, 16 PasswordCRC, 20 BaseMsgNum, 24 reserved (1000).
// Message header: 0 signature, 4 Revision, 6 ReservedWord, 8 SubfieldLen,
// 12 TimesRead, 16 MSGIDcrc, 20 REPLYcrc, 24 ReplyTo, 28 Reply1st, 32 Replynext,
// 36 DateWritten, 40 DateReceived, 44 DateProcessed, 48 MessageNumber,
// 52 Attribute, 56 Attribute2, 60 Offset, 64 TxtLen, 68 PasswordCRC, 72 Cost.
// A subfield is LoID (2), HiID (2), DatLen (4) and DatLen bytes of data.
// Index record: UserCRC (4), HdrOffset (4); HdrOffset 0xFFFFFFFF marks a number
// that holds no message (a deleted one gets 0xFFFFFFFF in both).
// Last-read record: UserCRC, UserID, LastReadMsg, HighReadMsg.
//
// Other programs share a base while we use it: every write locks byte 0 of the
// .jhr, re-reads the base header under the lock and writes it back before the
// lock is released. Nothing read from the files is trusted: every offset,
// length and count is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "support/file_helpers.h"

inline constexpr uint32_t kJamSignature = 0x004D414A;  // "JAM" and a NUL, read as a number
inline constexpr uint32_t kJamNoCrc = 0xFFFFFFFF;      // no CRC, no password, no header

// Subfield identifiers.
inline constexpr uint16_t jsfOAddress = 0;
inline constexpr uint16_t jsfDAddress = 1;
inline constexpr uint16_t jsfSenderName = 2;
inline constexpr uint16_t jsfReceiverName = 3;
inline constexpr uint16_t jsfMsgId = 4;
inline constexpr uint16_t jsfReplyId = 5;
inline constexpr uint16_t jsfSubject = 6;
inline constexpr uint16_t jsfPid = 7;
inline constexpr uint16_t jsfTrace = 8;  // a Via line
inline constexpr uint16_t jsfEnclosedFile = 9;
inline constexpr uint16_t jsfEnclosedFreq = 11;
inline constexpr uint16_t jsfFtsKludge = 2000;  // a kludge line without its 0x01
inline constexpr uint16_t jsfSeenBy2D = 2001;   // the text after "SEEN-BY:"
inline constexpr uint16_t jsfPath2D = 2002;     // the text after "PATH:"
inline constexpr uint16_t jsfFlags = 2003;
inline constexpr uint16_t jsfTzUtcInfo = 2004;

// Attribute bits of a message header that TMsgAttr has no name for.
inline constexpr uint32_t jamArchiveSent = 0x40;
inline constexpr uint32_t jamImmediate = 0x200;
inline constexpr uint32_t jamGate = 0x800;
inline constexpr uint32_t jamTruncFile = 0x4000;
inline constexpr uint32_t jamKillFile = 0x8000;
inline constexpr uint32_t jamConfirmReq = 0x20000;
inline constexpr uint32_t jamTypeLocal = 0x800000;
inline constexpr uint32_t jamTypeEcho = 0x1000000;
inline constexpr uint32_t jamTypeNet = 0x2000000;

// Room for the subfields of a header this base writes; a subfield that would
// not fit is left out.
inline constexpr uint32_t kJamMaxSubfieldLen = 4000;

// ---- records ----

struct TJamBaseHeader {
  static constexpr size_t kSize = 1024;

  uint32_t Signature = kJamSignature;
  uint32_t DateCreated = 0;  // Unix seconds, local time
  uint32_t ModCounter = 0;   // raised by every write
  uint32_t ActiveMsgs = 0;   // messages not deleted
  uint32_t PasswordCRC = kJamNoCrc;
  uint32_t BaseMsgNum = 1;  // number of the first index record

  std::string Encode() const;  // kSize bytes, the reserved part zero
  // False (header unchanged) when fewer than kSize bytes are given.
  bool Decode(std::string_view bytes);
};

struct TJamMsgHdr {
  static constexpr size_t kSize = 76;

  uint32_t Signature = kJamSignature;
  uint16_t Revision = 1;
  uint16_t ReservedWord = 0;
  uint32_t SubfieldLen = 0;
  uint32_t TimesRead = 0;
  uint32_t MSGIDcrc = kJamNoCrc;
  uint32_t REPLYcrc = kJamNoCrc;
  uint32_t ReplyTo = 0;
  uint32_t Reply1st = 0;
  uint32_t Replynext = 0;
  uint32_t DateWritten = 0;  // Unix seconds
  uint32_t DateReceived = 0;
  uint32_t DateProcessed = 0;
  uint32_t MessageNumber = 0;
  uint32_t Attribute = 0;
  uint32_t Attribute2 = 0;
  uint32_t Offset = 0;  // of the text in .jdt
  uint32_t TxtLen = 0;
  uint32_t PasswordCRC = kJamNoCrc;
  uint32_t Cost = 0;

  std::string Encode() const;  // kSize bytes
  bool Decode(std::string_view bytes);
};

struct TJamIndexRec {
  static constexpr size_t kSize = 8;

  uint32_t UserCRC = kJamNoCrc;  // JamNameCrc of the receiver
  uint32_t HdrOffset = kJamNoCrc;

  // The number holds no message (deleted, never written, or its record lost).
  // The UserCRC does not say: a message with an empty To has 0xFFFFFFFF there.
  bool IsFree() const { return HdrOffset == kJamNoCrc || IsLost(); }
  // The record's bytes never reached the disk (a power cut left zeros there):
  // no header lies at 0, where the base header does.
  bool IsLost() const { return HdrOffset == 0; }
  std::string Encode() const;
  bool Decode(std::string_view bytes);
};

struct TJamLastRead {
  static constexpr size_t kSize = 16;

  uint32_t UserCRC = 0;
  uint32_t UserID = 0;
  uint32_t LastReadMsg = 0;
  uint32_t HighReadMsg = 0;

  std::string Encode() const;
  bool Decode(std::string_view bytes);
};

struct TJamSubfield {
  uint16_t LoID = 0;
  std::string Data;
};

// The CRC of a name or kludge value: the system's CRC-32 over the text with
// "A".."Z" lower-cased; an empty text gives 0xFFFFFFFF.
uint32_t JamNameCrc(std::string_view Name);

// Appends one subfield (HiID 0) to the encoded subfields in Out.
void AppendJamSubfield(std::string& Out, uint16_t LoID, std::string_view Data);

// Splits encoded subfields. False when a subfield's length runs past the end of
// Bytes; the subfields before it are kept in Out. Fewer than 8 bytes left at
// the end are ignored.
bool DecodeJamSubfields(std::string_view Bytes, std::vector<TJamSubfield>& Out);

// ---- the message base ----

class TJamMsgBase : public TAbsMsgBase {
 public:
  // Inner error codes that stop a walk until the next header read.
  static constexpr uint16_t kErrShortHeader = 17;
  static constexpr uint16_t kErrForeignHeader = 18;
  static constexpr uint16_t kErrLockRefused = 5;

  // A closed base; SetPath gives it its base name (without extension).
  TJamMsgBase();
  ~TJamMsgBase() override;  // closes the base when open

  // ---- shared operations the JAM base replaces ----
  uint16_t OpenBase() override;    // opens .jhr, .jdt, .jdx and reads the base header
  uint16_t CloseBase() override;   // closes the three files
  uint16_t DeleteBase() override;  // CloseBase, then erases the four files
  // A new empty base (the directory as needed), then OpenBase.
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  // 0 consistent; 1 the .jhr size does not fit the index; 2 files missing or
  // fewer index records than active messages.
  uint16_t CheckBase() override;
  bool AreaExists() override;  // .jhr exists and holds the base header
  int32_t GetSiblingReply() override;
  void SetSiblingReply(int32_t N) override;
  int32_t GetMsgNum() override;
  void SeekMsg(int32_t N) override;  // N or the next message above it
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;  // index records + BaseMsgNum - 1
  int32_t GetLowMsgNum() override;   // BaseMsgNum
  // Rewrites the 76 fixed bytes of message N from Hdr (subfields, text and
  // index stay as stored).
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  bool DeleteMsg(int32_t N) override;
  int32_t GetMsgCount() override;  // ActiveMsgs
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgText(TMemMsg& Msg) override;  // kludges, text and trailing lines
  uint16_t WriteNewMsg(TMemMsg& Msg) override;
  void ReadHeader() override;  // the current header and its subfields
  void BeginBatch() override;
  // Stores the gathered messages as one append: 0, or mbBatchLost.
  uint16_t EndBatch() override;
  // The gathered messages wait in memory: they are numbered and placed only
  // when the batch is stored, under the lock, after OpenBase.
  bool ReleaseFiles() override;

  // ---- the JAM base's own operations ----

  // Locks byte 0 of the .jhr and re-reads the base header; false (Status
  // mbLockFailed) when refused or unreadable. When another writer has written
  // since, ActiveMsgs is checked against the index and mended.
  virtual bool Lock();
  // Writes the base header back and releases the lock; false when a step failed.
  virtual bool Unlock();
  // The kludge lines of the subfields into Msg, in subfield order.
  virtual void SubfieldsToKludges(TMemMsg& Msg);
  // The fixed header (attributes, dates, reply links) and the names, subject
  // and addresses kept in the object, from Msg.
  virtual void FillFixedHeader(const TMsgHeader& Msg);
  // Addresses, names and subject as the first subfields of the header.
  virtual void BuildSubfields(const TMsgHeader& Msg);
  virtual bool IsReceiptReq();   // header bit 0x10000
  virtual bool IsConfirmReq();   // header bit 0x20000
  virtual bool IsFileRequest();  // header bit 0x1000

  // ---- state, for callers that look closer ----
  const TJamBaseHeader& BaseHeader() const { return base_hdr_; }
  const TJamMsgHdr& MsgHdr() const { return hdr_; }
  // Subfields of the header last read or built.
  const std::vector<TJamSubfield>& Subfields() const { return subfields_; }
  uint16_t InnerError() const { return inner_error_; }
  bool IsOpen() const { return open_; }

 private:
  std::string FileName(std::string_view ext) const;
  uint16_t OpenFile(TDosFile& f, std::string_view ext, TKnownFileName& known);
  void CloseFiles();
  bool FileSize(TDosFile& f, uint64_t& size);
  bool ReadAt(TDosFile& f, uint64_t offset, size_t n, std::string& out);
  bool WriteAt(TDosFile& f, uint64_t offset, std::string_view data);
  uint16_t WriteEmptyBase();
  static TJamBaseHeader NewBaseHeader();
  bool ReadBaseHeader(TJamBaseHeader& header);
  bool CompleteCutHeader();
  int64_t RefreshIndexCount();  // index records in the .jdx now
  void DropLostIndexTail();     // lost records at the end cut off
  int64_t HighNum() const;      // the highest number as last seen
  int64_t CountLiveRecords();
  bool CompleteEmptyBase();
  void CheckCountAtOpen();
  void RepairCount();
  void RememberCount();
  bool WriteBaseFields();
  bool LoadWindow(int64_t pos);
  bool IndexRecord(int64_t number, TJamIndexRec& rec);
  bool RecordIsLive(int64_t number);
  // Positions on message N and reads its header: true when that worked. Fresh
  // reads the index from the file, not from the window.
  bool SeekHeader(int32_t N, bool Fresh);
  bool Deletable(int32_t N, bool Fresh);
  void ClearHeaderState();
  bool ReadStoredText(std::string& text);
  bool ReadCurrentHeader(uint32_t offset);
  void TakeSubfields();
  void AddSubfield(uint16_t LoID, std::string_view Data);
  void LineToSubfield(std::string_view line);
  void SplitTextToSubfields(TMemMsg& Msg, size_t& body_start, size_t& body_len);
  bool KnowEnds();
  bool AppendMessage(std::string_view body);
  void Gather(std::string_view body);
  bool AppendBatch();
  bool ReadHeaderBytes(uint64_t offset, size_t n, std::string& out);
  bool FindLastRead(platform::File& f, uint32_t user, uint64_t& offset, TJamLastRead& rec);

  TDosFile jhr_, jdt_, jdx_;
  TKnownFileName jhr_name_, jdt_name_, jdx_name_;
  std::string made_here_;  // the base this object made, whole
  bool open_ = false;
  bool locked_ = false;
  TJamBaseHeader base_hdr_;
  int64_t current_ = 0;         // current message number
  int64_t index_count_ = 0;     // index records when last looked at
  TJamMsgHdr hdr_;              // the header last read or built
  uint32_t hdr_offset_ = 0;     // where hdr_ lies in the .jhr
  std::string subfield_bytes_;  // encoded subfields of hdr_
  std::vector<TJamSubfield> subfields_;
  std::vector<TJamIndexRec> window_;  // index records from window_first_ on
  int64_t window_first_ = -10;
  // Headers read ahead for a walk in message order: the bytes of the .jhr from
  // ahead_pos_ on, dropped by every write to it, every lock and fresh look.
  std::string ahead_;
  uint64_t ahead_pos_ = 0;
  std::string sender_, receiver_, subject_;
  TNetAddr orig_{}, dest_{};
  uint16_t inner_error_ = 0;
  // ActiveMsgs matched the index when the base header had known_mod_counter_
  // and the index known_index_count_ records.
  bool count_known_ = false;
  uint32_t known_mod_counter_ = 0;
  int64_t known_index_count_ = 0;
  uint32_t known_active_ = 0;
  // Where the text and header files end after our own last write. Good while
  // the base header at the next lock shows the ModCounter and ActiveMsgs we
  // left: every other writer changes one of them.
  uint64_t jdt_end_ = 0;
  uint64_t jhr_end_ = 0;
  bool ends_known_ = false;
  bool base_written_ = false;  // the base header went out under the current lock

  // A message gathered for the next batch: its header with the subfields,
  // numbered and placed when the batch is stored.
  struct TGathered {
    TJamMsgHdr Hdr;
    std::string Subfields;
    uint32_t UserCrc = kJamNoCrc;
  };
  bool batching_ = false;
  // The files were given back between batches: the next batch is gathered
  // without them.
  bool released_ = false;
  std::vector<TGathered> gathered_;
  std::string gathered_text_;  // their texts, one after another
  // A batch that was not stored whole, until EndBatch answers it.
  bool batch_lost_ = false;

  // A batch on its way to the files: what each step writes, and where the
  // files end after it.
  struct TBatchWrite {
    ~TBatchWrite() { GiveBatchRoom(std::move(Texts)); }
    int64_t First = 0;
    size_t Count = 0;
    uint32_t Active = 0;
    bool Whole = false;  // every gathered message fitted
    std::string Texts, Headers, Index;
    uint64_t TextEnd = 0, HdrEnd = 0;
    TJamMsgHdr Last;      // the header of its last message
    uint32_t LastOffset = 0;
  };
  bool WriteBatchIndex(const TBatchWrite& Batch);
  void EndBatchWrite(const TBatchWrite& Batch, bool Written);
};
