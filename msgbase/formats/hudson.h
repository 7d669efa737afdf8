// Hudson message bases (format letter H): one set of files in one directory
// shared by up to 200 boards, and by bulletin-board programs and editors.
//
//   msginfo.bbs   406 bytes: LowMsg, HighMsg, TotalMsgs, ActiveMsgs[1..200]
//   msgidx.bbs    3 bytes a message: MsgNum (0xFFFF = deleted), Board
//   msgtoidx.bbs  36 bytes a message: the addressee, "* Deleted *" or "* Received *"
//   msghdr.bbs    187 bytes a message (THmbHeader)
//   msgtxt.bbs    256-byte blocks, each a length byte and up to 255 text bytes
//   lastread.bbs  400 bytes a user: the last-read number of boards 1..200
//
// Record n of msgidx, msgtoidx and msghdr belongs to one message; numbers grow
// from record to record. Writers exclude each other with a lock on byte 406
// of msginfo.bbs (the byte after its record), held while a message is added
// or deleted; msginfo is re-read once the lock is held and written back
// before it is released, so its counters stay exact.
//
// Every count, block number and board read from the files is checked against
// the files before use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"
#include "msgbase/message.h"
#include "msgbase/abstract_base.h"

inline constexpr int kHmbBoards = 200;
inline constexpr uint16_t kHmbDeletedNum = 0xFFFF;
// The highest number a message gets: the next would be the deleted marker.
inline constexpr uint16_t kHmbMaxMsgNum = 0xFFFE;
// A text file this long takes no further message.
inline constexpr int64_t kHmbMaxBlocks = 65281;
inline constexpr int32_t kHmbLockOffset = 406;

// MsgAttr bits.
inline constexpr uint8_t hmaDeleted = 0x01;
inline constexpr uint8_t hmaNetToExport = 0x02;
inline constexpr uint8_t hmaNetmail = 0x04;
inline constexpr uint8_t hmaPrivate = 0x08;
inline constexpr uint8_t hmaReceived = 0x10;
inline constexpr uint8_t hmaEchoToExport = 0x20;
inline constexpr uint8_t hmaLocal = 0x40;
// NetAttr bits.
inline constexpr uint8_t hnaKillSent = 0x01;
inline constexpr uint8_t hnaSent = 0x02;
inline constexpr uint8_t hnaFileAttach = 0x04;
inline constexpr uint8_t hnaCrash = 0x08;
inline constexpr uint8_t hnaReceiptReq = 0x10;
inline constexpr uint8_t hnaAuditReq = 0x20;
inline constexpr uint8_t hnaIsReceipt = 0x40;
inline constexpr uint8_t hnaFileRequest = 0x80;

// Inner error codes.
inline constexpr uint16_t hmbIndexReadError = 1000;
inline constexpr uint16_t hmbMissingBlocks = 1111;
inline constexpr uint16_t hmbTextSeekError = 2222;

// msginfo.bbs.
struct THmbInfo {
  static constexpr size_t kSize = 406;
  uint16_t LowMsg = 1;
  uint16_t HighMsg = 0;
  uint16_t TotalMsgs = 0;
  std::array<uint16_t, kHmbBoards> ActiveMsgs{};  // boards 1..200 at 0..199

  std::string Encode() const;
  bool Decode(std::string_view bytes);  // false when short
};

// One record of msgidx.bbs.
struct THmbIdx {
  static constexpr size_t kSize = 3;
  uint16_t MsgNum = 0;
  uint8_t Board = 0;
};

// One record of msghdr.bbs.
struct THmbHeader {
  static constexpr size_t kSize = 187;
  uint16_t MsgNum = 0;
  uint16_t PrevReply = 0;
  uint16_t NextReply = 0;
  uint16_t TimesRead = 0;
  uint16_t StartBlock = 0;
  uint16_t NumBlocks = 0;
  uint16_t DestNet = 0, DestNode = 0, OrigNet = 0, OrigNode = 0;
  uint8_t DestZone = 0, OrigZone = 0;
  uint16_t Cost = 0;
  uint8_t MsgAttr = 0;
  uint8_t NetAttr = 0;
  uint8_t Board = 0;
  std::string PostTime;  // "HH:MM"
  std::string PostDate;  // "MM-DD-YY"
  std::string WhoTo, WhoFrom, Subject;

  std::string Encode() const;
  bool Decode(std::string_view bytes);  // false when short
};

class THudsonMsgBase : public TAbsMsgBase {
 public:
  THudsonMsgBase();
  ~THudsonMsgBase() override;

  // ---- shared operations the Hudson base replaces ----
  void SetPath(std::string_view S) override;  // the directory, one trailing "/"
  void SetBoard(uint16_t Board) override;     // 1..200, or 0 for all; larger is ignored
  uint16_t OpenBase() override;
  uint16_t CloseBase() override;
  // Creates the files that are missing; files that exist are kept as they are.
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  bool AreaExists() override;
  int32_t GetReplyTo() override;
  int32_t GetNextReply() override;
  int32_t GetMsgNum() override;
  void SeekMsg(int32_t N) override;
  int32_t SeekEnd() override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;
  uint16_t GetBoard() override;
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  bool DeleteMsg(int32_t N) override;
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgText(TMemMsg& Msg) override;
  uint16_t WriteNewMsg(TMemMsg& Msg) override;
  void ReadHeader() override;

  // ---- the Hudson base's own operations ----
  virtual uint16_t PositionAt(int32_t Rec);  // the record read and written next
  virtual bool Lock();
  virtual bool Unlock();
  virtual int32_t IndexCount();  // records of msgidx.bbs
  virtual int32_t TotalMsgs();
  virtual int32_t LowMsg();
  virtual int32_t GetCurRecord();
  virtual void SetCurRecord(int32_t Rec);
  virtual void ReadLastReadRecord(int32_t User, std::array<uint16_t, kHmbBoards>& Rec);
  virtual void HighestPerBoard(std::array<uint16_t, kHmbBoards>& High);
  virtual bool AuditRequested();

  const THmbHeader& Header() const { return hdr_; }
  const THmbInfo& Info() const { return info_; }
  uint16_t InnerError() const { return inner_; }

 private:
  std::string FileName(std::string_view name) const;
  uint16_t OpenFiles();
  void CloseFiles();
  bool ReadInfo(THmbInfo& info);
  bool CompleteCutInfo();
  void LoadWindow(int32_t first);
  void SetCurrentFromWindow();
  // Header, addressee and index records of record `rec` from the header held.
  uint16_t WriteRecords(int32_t rec, bool deleted, bool mark_received);
  uint16_t AppendMessage(std::string_view text);

  TDosFile idx_, toidx_, hdrf_, txt_, info_file_;
  bool open_ = false;
  bool locked_ = false;
  uint16_t inner_ = 0;
  THmbHeader hdr_;
  THmbInfo info_;
  int32_t cur_rec_ = 0;
  int32_t cur_num_ = 0;          // number of the current message
  std::vector<THmbIdx> window_;  // up to 250 msgidx records from window_first_
  int32_t window_first_ = 0;
  int32_t window_pos_ = 0;  // 1-based position in the window
  bool at_end_ = true;
  int32_t last_num_ = 0;  // the number the walk last reached
  uint16_t board_ = 0;    // 0 = every board
};
