// *.MSG message bases (format letter N): one message per file in a directory,
// in the FTS-0001 stored-message layout, named by its number ("1.msg", "2.msg"
// ...; found without regard to case), with a "lastread" file beside them that
// holds one 16-bit last-read number per user (user i at offset 2 * i).
//
// Stored header, 190 bytes, little-endian:
//     0 fromUserName (36, NUL-terminated)   36 toUserName (36)   72 subject (72)
//   144 date "DD MMM YY  HH:MM:SS" and a NUL (20)                164 timesRead
//   166 destNode  168 origNode  170 cost  172 origNet  174 destNet
//   176 destZone  178 origZone  180 destPoint  182 origPoint (written as 0)
//   184 replyTo   186 attribute  188 nextReply
// The text follows up to its NUL. Zones and points travel in the text (INTL,
// FMPT, TOPT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "msgbase/message.h"
#include "msgbase/abstract_base.h"

// Attribute bits of the stored header.
inline constexpr uint16_t msgPrivate = 0x0001;
inline constexpr uint16_t msgCrash = 0x0002;
inline constexpr uint16_t msgReceived = 0x0004;
inline constexpr uint16_t msgSent = 0x0008;
inline constexpr uint16_t msgFileAttach = 0x0010;
inline constexpr uint16_t msgInTransit = 0x0020;
inline constexpr uint16_t msgOrphan = 0x0040;
inline constexpr uint16_t msgKillSent = 0x0080;
inline constexpr uint16_t msgLocal = 0x0100;
inline constexpr uint16_t msgHold = 0x0200;
inline constexpr uint16_t msgFileRequest = 0x0800;
inline constexpr uint16_t msgReceiptReq = 0x1000;
inline constexpr uint16_t msgIsReceipt = 0x2000;
inline constexpr uint16_t msgAuditReq = 0x4000;

// The highest number a message file gets.
inline constexpr int32_t kNetMsgMaxNumber = 99999998;

// The 190-byte stored header.
struct TNetMsgHdr {
  static constexpr size_t kSize = 190;
  static constexpr size_t kNameSize = 36;
  static constexpr size_t kSubjectSize = 72;
  static constexpr size_t kDateSize = 20;

  std::string FromUserName;  // at most 35 bytes are stored
  std::string ToUserName;
  std::string Subject;   // at most 71 bytes are stored
  std::string DateTime;  // at most 19 bytes are stored
  uint16_t TimesRead = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNode = 0;
  uint16_t Cost = 0;
  uint16_t OrigNet = 0;
  uint16_t DestNet = 0;
  uint16_t DestZone = 0;
  uint16_t OrigZone = 0;
  uint16_t DestPoint = 0;
  uint16_t OrigPoint = 0;
  uint16_t ReplyTo = 0;
  uint16_t Attribute = 0;
  uint16_t NextReply = 0;

  std::string Encode() const;  // kSize bytes, text fields NUL-padded
  // False (header unchanged) when fewer than kSize bytes are given. A text
  // field ends at its first NUL, whatever follows it.
  bool Decode(std::string_view bytes);
};

// The message files of a folder, one file a message named by its number
// ("7.msg", "00000007.htm"), walked in number order.
class TNumberedFiles {
 public:
  // Lists the files that `mask` matches. NumberOf gives a name's number, 0 for
  // a name that is no message; a name equal to Preferred(number) wins over
  // another spelling of the same number.
  void Build(const std::string& mask, int32_t (*NumberOf)(std::string_view),
             std::string (*Preferred)(int32_t));
  void Clear();
  void SeekMsg(int32_t N);
  void SeekNext();
  void SeekPrior();
  // Makes N, stored as `name`, the current message.
  void Select(int32_t N, const std::string& name);
  void Unselect();
  bool Erase(int32_t N) { return files_.erase(N) != 0; }

  bool Found() const { return found_; }
  int32_t Num() const { return num_; }
  const std::string& File() const { return file_; }
  bool Has(int32_t N) const { return N >= 1 && files_.count(N) != 0; }
  int32_t High() const { return files_.empty() ? 0 : files_.rbegin()->first; }
  int32_t Low() const;
  int32_t Count() const { return static_cast<int32_t>(files_.size()); }
  // The name on disk of number N, or `fallback` when it is not listed.
  std::string NameOf(int32_t N, const std::string& fallback) const;
  const std::map<int32_t, std::string>& Files() const { return files_; }

 private:
  void SetCurrent(std::map<int32_t, std::string>::const_iterator it);

  std::map<int32_t, std::string> files_;  // number -> file name as on disk
  int32_t num_ = 0;
  std::string file_;
  bool found_ = false;
};

class TNetMsgBase : public TAbsMsgBase {
 public:
  TNetMsgBase();
  ~TNetMsgBase() override;

  // ---- shared operations the *.MSG base replaces ----
  void SetPath(std::string_view S) override;  // with exactly one trailing "/"
  uint16_t OpenBase() override;               // mbNoArea when the directory is missing
  // Erases the message files and the lastread file; the directory stays.
  uint16_t DeleteBase() override;
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;
  bool AreaExists() override;
  int32_t GetMsgNum() override;
  void SeekMsg(int32_t N) override;  // N or the next message above it
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  int32_t GetHighMsgNum() override;  // 0 when empty
  int32_t GetLowMsgNum() override;   // INT32_MAX when empty
  // Writes the stored header of message N from Hdr over the start of its file;
  // a reply link of 0 in Hdr keeps the stored one.
  void WriteHeader(int32_t N, const TMsgHeader& Hdr) override;
  bool DeleteMsg(int32_t N) override;  // erases N's file
  int32_t GetMsgCount() override;
  int32_t GetLastRead(int32_t User) override;
  void SetLastRead(int32_t User, int32_t N) override;
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgHeader(TMemMsg& Msg) override;  // header and text of the current message
  uint16_t WriteNewMsg(TMemMsg& Msg) override;

  // ---- the *.MSG base's own operations ----
  virtual void SetCost(uint16_t Cost);  // the cost word of the next header written
  virtual bool MsgExists(int32_t N);
  // Lists the message files of the directory: every "<number>.msg" (any case)
  // with a number from 1 to kNetMsgMaxNumber; other names are skipped.
  virtual void BuildNumberMap();
  virtual bool AuditRequested();  // bit 0x4000 of the stored attribute word

  // The stored header of the current message, or the one being written.
  const TNetMsgHdr& MsgHdr() const { return msg_hdr_; }

 private:
  std::string MsgFileName(int32_t N) const;
  bool ReadCurrentFile(TMemMsg& Msg);
  bool FileOfNumberExists(int32_t N);
  // Renames the written Scratch to the next free number (*Number); false
  // when no number is left or the rename failed.
  bool NameNewFile(const std::string& Scratch, int32_t* Number);

  TNetMsgHdr msg_hdr_;
  TNumberedFiles files_;
};
