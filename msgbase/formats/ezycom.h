// Ezycom message bases (format letter E): one header file and one text file
// per board, in folders of 100 boards under the Ezycom base path, and status
// files indexed by board in the base path that the bulletin-board program
// reads (mail to export, new mail, message counts, a fast index of mail to
// users). A base object serves one board.
//
//   area<k>/mh<bbbbb>.bbs  186-byte headers; record n - 1 is message n
//   area<k>/mt<bbbbb>.bbs  the texts, appended; each ends with a NUL
//   msgfast.bbs            8 bytes a message: CRC-32 of the addressee, board, number
//   msgexprt.bbs           1 byte a board: mail to export
//   msgreply.bbs           1 byte a board: new mail
//   msgcount.bbs           2 bytes a board: messages written
//   lastcomb.bbs           last-read words per user (in EzySystemPath)
//
// k is (board - 1) div 100 + 1. Stored SEEN-BY lines carry a ^A in front;
// body lines longer than 79 characters are wrapped with soft breaks (0x8D).
// A writer holds the board's text file denying other writers while it adds
// the text and the header, so two writers never share a position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file_helpers.h"
#include "msgbase/message.h"
#include "msgbase/abstract_base.h"

// MsgAttr bits.
inline constexpr uint8_t emaDeleted = 0x01;
inline constexpr uint8_t emaNetToExport = 0x02;
inline constexpr uint8_t emaPrivate = 0x08;
inline constexpr uint8_t emaReceived = 0x10;
inline constexpr uint8_t emaEchoToExport = 0x20;
inline constexpr uint8_t emaLocal = 0x40;
// NetAttr bits.
inline constexpr uint8_t enaKillSent = 0x01;
inline constexpr uint8_t enaSent = 0x02;
inline constexpr uint8_t enaFileAttach = 0x04;
inline constexpr uint8_t enaCrash = 0x08;
inline constexpr uint8_t enaFileRequest = 0x10;
inline constexpr uint8_t enaReceiptReq = 0x20;
inline constexpr uint8_t enaAuditReq = 0x40;
inline constexpr uint8_t enaIsReceipt = 0x80;

// Results and inner error codes.
inline constexpr uint16_t ezyTextLocked = 5;  // the text file could not be opened to append
inline constexpr uint16_t ezyNoBoard = 7;     // opened without a board
inline constexpr uint16_t ezyNoHeaders = 9;   // the header file is missing
inline constexpr uint16_t ezyWriteNoBoard = 10;
inline constexpr uint16_t ezyBadText = 400;  // text offset outside the text file

inline constexpr uint16_t kEzyBoards = 1536;  // boards the status files hold
inline constexpr size_t kEzyLineWidth = 79;

// Where lastcomb.bbs lies (empty: the base path) and the bytes of one user's
// record in it. Unit-wide, as every board shares them.
extern std::string EzySystemPath;
extern uint32_t EzyLastCombRecLen;

struct TEzyHeader {
  static constexpr size_t kSize = 186;
  uint16_t ReplyTo = 0;
  uint16_t SeeAlso = 0;
  int32_t TextStart = 0;
  uint32_t TextLength = 0;
  TNetAddr Dest{}, Orig{};
  uint16_t Cost = 0;
  uint8_t MsgAttr = 0, NetAttr = 0, ExtAttr = 0;
  int32_t DateWritten = 0, DateReceived = 0;  // packed file dates
  std::string WhoTo, WhoFrom, Subject;

  std::string Encode() const;
  bool Decode(std::string_view bytes);  // false when short
};

class TEzycomMsgBase : public TAbsMsgBase {
 public:
  TEzycomMsgBase();
  ~TEzycomMsgBase() override;

  // ---- shared operations the Ezycom base replaces ----
  void SetPath(std::string_view S) override;
  // Selects the board; an open base closes the previous board's files and
  // opens the new board's.
  void SetBoard(uint16_t Board) override;
  uint16_t OpenBase() override;
  uint16_t CloseBase() override;
  uint16_t DeleteBase() override;  // the board's header and text files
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
  uint16_t GetBoard() override;
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgText(TMemMsg& Msg) override;
  uint16_t WriteNewMsg(TMemMsg& Msg) override;
  void ReadHeader() override;

  // ---- the Ezycom base's own operations ----
  virtual int32_t CurMsgNum();
  virtual void SetCurMsgNum(int32_t N);
  virtual bool ReceiptRequested();
  virtual bool NoNetAttr();
  virtual bool IsReceipt();
  virtual bool IsFileRequest();
  virtual bool IsReceived();
  // Deleted, or marked for neither netmail nor echomail export.
  virtual bool NothingToExport();

  const TEzyHeader& Header() const { return hdr_; }
  uint16_t InnerError() const { return inner_; }
  // The folder of the current board, and its two files.
  const std::string& BoardDir() const { return board_dir_; }
  std::string HeaderFileName() const;
  std::string TextFileName() const;

 private:
  std::string BaseFile(std::string_view name) const;
  int32_t HeaderCount();
  uint16_t AppendMsg(TMemMsg& Msg);
  uint16_t AppendText(TDosFile& txt, TMemMsg& Msg);
  void UpdateStatusFiles();
  int64_t LastReadOffset(int32_t User) const;

  bool open_ = false;
  TDosFile hdr_file_, txt_file_;
  TEzyHeader hdr_;
  std::string board_dir_;
  uint16_t board_ = 0;
  uint16_t inner_ = 0;
  TRecordCursor pos_;
};
