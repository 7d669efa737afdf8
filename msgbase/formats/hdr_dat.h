// .HDR/.DAT message bases (format letter R): an area in two files, fixed
// 325-byte header records in <path>.hdr and the texts in <path>.dat. Message
// n is header record n. The format keeps no dates, boards or last-read
// records.
//
// Header record (little-endian; the bytes not named here keep what the record
// buffer held, zero for a new message):
//    40 From string[36]    77 From again    114 Orig: zone, net, node, point
//   162 To string[36]     199 To again     236 Dest
//   244 TextStart (4)     248 TextLength (2)  250 ReplyTo (2)
//   257 status: 0x01 deleted, 0x02 sent, 0x20 netmail
//   260 Subject string[40]
//   322 network attributes: bit n is bit n of the FTS-0001 attribute word
//       (private, crash, received, sent, file attach, in transit, orphan,
//       kill-sent); the other attributes have no room in the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file_helpers.h"
#include "msgbase/message.h"
#include "msgbase/abstract_base.h"

inline constexpr size_t kRgRecSize = 325;

// Status byte.
inline constexpr uint8_t rgsDeleted = 0x01;
inline constexpr uint8_t rgsSent = 0x02;
inline constexpr uint8_t rgsNetmail = 0x20;
// Network attribute byte.
inline constexpr uint8_t rgaPrivate = 0x01;
inline constexpr uint8_t rgaCrash = 0x02;
inline constexpr uint8_t rgaReceived = 0x04;
inline constexpr uint8_t rgaSent = 0x08;
inline constexpr uint8_t rgaFileAttach = 0x10;
inline constexpr uint8_t rgaInTransit = 0x20;
inline constexpr uint8_t rgaOrphan = 0x40;
inline constexpr uint8_t rgaKillSent = 0x80;

// Results and inner error codes.
inline constexpr uint16_t rgNoText = 8;     // WriteNewMsg: the message has no text buffer
inline constexpr uint16_t rgClosed = 9;     // WriteNewMsg: the base is not open
inline constexpr uint16_t rgBadText = 400;  // text offset outside the .dat file

// The fields of one header record.
struct TRgHeader {
  std::string From, To, Subject;
  TNetAddr Orig{}, Dest{};
  uint32_t TextStart = 0;
  uint16_t TextLength = 0;
  uint16_t ReplyTo = 0;
  uint8_t StatusByte = 0;
  uint8_t NetAttr = 0;

  // Writes the fields into a record of kRgRecSize bytes, leaving the others.
  void EncodeInto(std::string& rec) const;
  bool Decode(std::string_view rec);  // false when short
};

class TRgMsgBase : public TAbsMsgBase {
 public:
  TRgMsgBase();
  ~TRgMsgBase() override;

  // ---- shared operations the .HDR/.DAT base replaces ----
  uint16_t OpenBase() override;
  uint16_t CloseBase() override;
  uint16_t DeleteBase() override;
  // Makes the folder and whichever of the two files is missing, then opens.
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  bool AreaExists() override;
  int32_t GetReplyTo() override;
  int32_t GetNextReply() override;
  int32_t GetMsgNum() override;
  void SeekMsg(int32_t N) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;          // 0
  void SetLastRead(int32_t User, int32_t N) override;  // nothing
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgText(TMemMsg& Msg) override;
  uint16_t WriteNewMsg(TMemMsg& Msg) override;
  void ReadHeader() override;

  // ---- the base's own operations ----
  virtual int32_t CurMsgNum();
  virtual void SetCurMsgNum(int32_t N);
  virtual bool DeletedOrSent();

  const TRgHeader& Header() const { return hdr_; }
  uint16_t InnerError() const { return inner_; }

 private:
  std::string FileName(std::string_view ext) const;
  int32_t RecordCount();
  uint16_t AppendMsg(TMemMsg& Msg);

  bool open_ = false;
  TDosFile hdr_file_, dat_file_;
  std::string rec_ = std::string(kRgRecSize, '\0');  // the record buffer
  TRgHeader hdr_;
  TRecordCursor pos_;
  uint16_t inner_ = 0;
};
