// Packets (*.pkt): the FidoNet transfer file of type 2, optionally with the
// type 2+ header fields, read and written through the message-base interface
// (format letter K).
//
// Layout, all numbers little-endian:
//   packet header     58 bytes (offsets below)
//   packed messages   one after the other: a 34-byte header, addressee (36),
//                     sender (36) and subject (72), each NUL-terminated or
//                     filling its field, then the text up to its NUL
//   end marker        the 16-bit value 0
//
// Packet header:
//    0 origNode   2 destNode   4 year   6 month (0..11)   8 day   10 hour
//   12 minute    14 second    16 baud  18 packet type (2)  20 origNet  22 destNet
//   24 product code, low byte  25 revision, major  26 password (8 bytes)
//   34 origZone  36 destZone   -- type 2+ from here, zero in type 2 --
//   38 auxNet    40 capability word, byte-swapped copy  42 product code, high
//   43 revision, minor  44 capability word  46 origZone  48 destZone
//   50 origPoint 52 destPoint  54 product data (4 bytes)
//
// Packed message header:
//    0 message type (2)  2 origNode  4 destNode  6 origNet  8 destNet
//   10 attribute word  12 cost  14 date "DD MMM YY  HH:MM:SS" and a NUL
//
// Nothing read from a packet is trusted: a short or damaged file ends the
// reading with a status, never with a read past the bytes that came.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "platform/env.h"

inline constexpr size_t kPktHeaderSize = 58;
inline constexpr size_t kPackedMsgHeaderSize = 34;
inline constexpr size_t kPackedNameSize = 36;     // addressee and sender fields
inline constexpr size_t kPackedSubjectSize = 72;  // subject field
inline constexpr size_t kFtsDateSize = 20;        // 19 characters and a NUL

using TFtsDate = std::array<char, kFtsDateSize>;

// The FTS-0001 date text "DD MMM YY  HH:MM:SS", NUL-padded to the field.
void EncodeFtsDate(const TDateTime16& DT, TFtsDate& Field);
// Fields that do not convert keep the value DT had.
void DecodeFtsDate(const TFtsDate& Field, TDateTime16& DT);

// Packet kinds answered by GetPktKind.
inline constexpr uint16_t pkInvalid = 0;  // not a type 2 packet
inline constexpr uint16_t pkType2 = 2;
inline constexpr uint16_t pkType2Plus = 3;

class TPktMsgBase : public TAbsMsgBase {
 public:
  std::unique_ptr<platform::File> Stream;  // the open packet file, null when closed
  std::array<char, kPktHeaderSize> PktHeader{};
  TNetAddr PktOrig{};  // addresses decoded from or given to the header
  TNetAddr PktDest{};
  uint16_t PktKind = pkInvalid;
  std::array<char, kPackedMsgHeaderSize> MsgHeader{};  // the current packed message
  std::array<char, kPackedNameSize> MsgTo{};
  std::array<char, kPackedNameSize> MsgFrom{};
  std::array<char, kPackedSubjectSize> MsgSubject{};
  uint8_t IsOpen = 0;     // Stream is a packet opened or created by this object
  uint8_t TermOwed = 1;   // messages written since the last end marker
  int32_t MsgCount = 0;   // messages written, or read attempts made, since open or create
  uint64_t TextSize = 0;  // the length of the last text read, a cut part included
  // The measure (MeasuredTextSize) of the last text read, a cut part
  // included; taken only for a text that did not fit (mbTextTooLong).
  uint64_t TextMeasured = 0;
  // OpenBase opens for reading alone and beside any other open: a look into
  // a packet another object of this process holds.
  bool LookOnly = false;

  // A closed packet object with a type 2+ header of zero addresses.
  TPktMsgBase();
  ~TPktMsgBase() override;  // CloseBase

  // ---- shared operations the packet replaces ----
  uint16_t OpenBase() override;    // open Path for reading and appending
  uint16_t CloseBase() override;   // end marker when owed, then close
  uint16_t DeleteBase() override;  // close without end marker and erase: 0, or 5
  uint16_t CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) override;  // a new packet at Path
  bool AreaExists() override;
  int32_t GetMsgNum() override;  // MsgCount
  bool SeekFound() override;     // open, and a packed header's worth of bytes left
  TMsgBaseType BaseType() override;
  void HeaderToMsg(TMemMsg& Msg) override;
  void MsgToHeader(const TMsgHeader& Hdr) override;
  void ReadMsgHeader(TMemMsg& Msg) override;  // the whole next message (ReadNextMsg)
  void ReadMsgText(TMemMsg& Msg) override;    // nothing: the text came with the header
  uint16_t WriteNewMsg(TMemMsg& Msg) override;

  // ---- the packet's own operations ----

  // Ends the work on a packet that was read: closed without end marker, then
  // erased when Status is 0, or renamed to the extension BAD (the next free
  // one of bad, ba0 ... ba9) when it is not. 0, or the DOS error of the
  // rename or erase that failed (reported).
  virtual uint16_t FinishPacket();
  // Closes and renames the packet to extension Ext (cut to 3 characters);
  // when that name is taken, the first free one of Ext with its last
  // character replaced by 0 ... 9. No file is ever replaced. 0, or the DOS
  // error of the rename that failed (reported; Path is then kept).
  virtual uint16_t CloseRename(std::string_view Ext);
  // The name the last rename gave the packet, for the report about it.
  std::string RenamedTo;
  // Why the last CreateArea could not make its file (a DOS error; 0: it could).
  platform::DosError CreateError = 0;
  // Sets up the 58-byte header for Kind 2 or 3 (type 2+), dated now; with
  // WriteNow it is also written into the open packet.
  virtual void SetPktHeader(uint16_t Kind, const TNetAddr& Orig, const TNetAddr& Dest,
                            std::string_view Password, bool WriteNow);
  virtual void RewriteHeader();
  // Addresses and kind from PktHeader; a type other than 2 gives kind 0 and
  // Status mbBadFormat.
  virtual void DecodeHeader();
  virtual uint16_t GetPktKind();
  // Creates a new packet under a free name in Dir (which ends in "/"); Name is
  // the path, or empty when no packet could be created.
  virtual void CreateUniquePkt(uint16_t Kind, std::string_view Dir, const TNetAddr& Orig,
                               const TNetAddr& Dest, std::string_view Password, std::string& Name);
  // For a writer that knows the names of the folder: CreateUniquePkt skips
  // the file names Taken answers true for and creates the others as spelled,
  // without reading the folder for another spelling of each.
  void KnowNames(std::function<bool(std::string_view)> Taken) { names_taken_ = std::move(Taken); }
  // The names CreateUniquePkt gives count on from a value: its eight hex
  // digits and ".pkt". It tries the Unix time first, or the value past the
  // last name this process made when the names ran ahead of the clock.
  static uint32_t NextNameValue();
  // The names count on from Value at least (a value kept from earlier runs).
  static void NamesFrom(uint32_t Value);
  static std::string NameOfValue(uint32_t Value);
  // The value of such a name (its digits in lower case, as made); false for
  // any other name.
  static bool ValueOfName(std::string_view Name, uint32_t& Value);
  // Reads the next packed message, text included; false at the end of the
  // packet or on damage. Status 0 only at the end marker followed by nothing
  // but NUL or ^Z padding (or after a bare header); mbTextTooLong for other
  // data after the marker, mbReadError when the file ends or fails where a
  // message or the marker is due, mbBadFormat for a word that is neither.
  virtual bool ReadNextMsg(TMemMsg& Msg);
  // 0 when a message was read; 1 at the end, on an error or for a null Msg.
  virtual uint16_t GetNextMsg(TMemMsg* Msg);
  // The offset of the next packed message a read takes, and going on from
  // such an offset of an opened packet (false when it lies outside it).
  uint64_t ReadOffset() const { return read_pos_; }
  bool ResumeAt(uint64_t Offset);
  virtual void GetPktPassword(std::string& S);  // up to 8 bytes, upper-cased
  virtual void GetPktOrig(TNetAddr& Addr);
  virtual void GetPktDest(TNetAddr& Addr);
  virtual void GetPktDate(TDateTime16& DT);
  virtual int32_t GetPktSize();  // file size, 0 without a file
  virtual uint16_t GetProductCode();
  virtual uint16_t GetRevision();  // major * 256 + minor
  virtual void WriteFtsDate(const TDateTime16& DT, TFtsDate& Field);
  // Fields that do not convert keep the value DT had.
  virtual void ParseFtsDate(const TFtsDate& Field, TDateTime16& DT);
  // Append the current packed header with its names and subject, and a
  // message's text up to its NUL, to the bytes of the message being written.
  virtual void WritePackedHeader(std::string& Out);
  virtual void WritePackedText(std::string& Out, const TMemMsg& Msg);

  // Every message goes out in one write that ends the packet with its end
  // marker, so the file always holds whole messages. Detached, the packet
  // holds its file only while it writes: one past the open-file budget.
  void Detach();
  bool HoldsFile() const { return Stream != nullptr; }
  // Held, the messages written wait in memory (Held bytes of them) until
  // Flush or the close writes them, with the end marker, in one write.
  void Hold(bool On) { hold_ = On; }
  size_t Held() const { return held_.size(); }
  // 0, or mbWriteError (reported) when the held messages could not be
  // written; they are gone then, and the file ends as it did before.
  uint16_t Flush();
  // The size of the file as it is now, held messages not counted.
  uint64_t WrittenSize();

 private:
  // kTooLong: longer than MsgSizeLimit (or than memory allows); cut there,
  // and the reading goes on after its NUL.
  enum class TextResult { kComplete, kTooLong, kCut };

  void CloseStream();
  bool FillReadBuffer();
  size_t ReadBytes(char* dst, size_t n);
  bool ReadExact(char* dst, size_t n);
  bool ReadField(char* dst, size_t width);
  TextResult ReadText(TMemMsg& Msg);
  bool OnlyPaddingFollows(size_t got);
  uint16_t EndStatus(size_t got, bool header_only);
  uint16_t FindAppendPos();
  uint16_t WriteTerminated(std::string& Bytes);
  uint16_t Reattach();
  // A detached packet gives its file back after a write; a failed close
  // makes Result mbWriteError unless it holds an error already.
  void ReleaseDetached(uint16_t& Result);
  uint16_t RenameToFreeName(std::string_view Ext);
  platform::DosError CreatePacketFile();

  uint64_t read_pos_ = 0;  // offset of the next byte to read
  std::string read_buf_;   // bytes of the file from read_buf_pos_ on
  uint64_t read_buf_pos_ = 0;
  bool read_ended_ = false;  // the end or a damaged message was met
  bool read_error_ = false;  // the platform failed a read
  uint64_t write_pos_ = 0;   // where the next packed message goes
  bool write_pos_known_ = false;
  bool detached_ = false;                              // Stream is closed between writes
  bool hold_ = false;                                  // see Hold
  std::string held_;                                   // whole packed messages not yet written
  std::function<bool(std::string_view)> names_taken_;  // see KnowNames
};
