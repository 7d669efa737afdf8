// One FidoNet message held in memory: a fixed header and a text buffer of
// CR-terminated lines with a cursor. Every message base, the packet reader and
// writer, the tosser, the poster and the cleaner move messages through it.
//
// The text lives in a buffer of BufSize bytes that the message owns. It is always
// NUL-terminated at TextEnd, and TextStart <= Cursor <= TextEnd <= LastUsable.
// The kludge operations (AREA, ^A lines, SEEN-BY, PATH, tear and origin lines,
// MSGID, INTL, Via) edit the text in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.h"
#include "utils/dates.h"
#include "utils/strings.h"

// The common attribute word of a message; each base format maps its own bits
// to and from it. Unnamed bits follow the JAM attribute layout.
using TMsgAttr = uint32_t;
inline constexpr TMsgAttr maLocal = 0x1;           // written on this system
inline constexpr TMsgAttr maInTransit = 0x2;       // netmail passing through
inline constexpr TMsgAttr maPrivate = 0x4;         // private
inline constexpr TMsgAttr maReceived = 0x8;        // read by the addressee
inline constexpr TMsgAttr maSent = 0x10;           // sent
inline constexpr TMsgAttr maKillSent = 0x20;       // delete after sending
inline constexpr TMsgAttr maHold = 0x80;           // hold for pick-up
inline constexpr TMsgAttr maCrash = 0x100;         // crash
inline constexpr TMsgAttr maDirect = 0x400;        // direct
inline constexpr TMsgAttr maFileRequest = 0x1000;  // file request
inline constexpr TMsgAttr maFileAttach = 0x2000;   // file attach (the subject names the files)
inline constexpr TMsgAttr maReceiptReq = 0x10000;  // return receipt requested
inline constexpr TMsgAttr maIsReceipt = 0x20000;   // is a return receipt
inline constexpr TMsgAttr maOrphan = 0x40000;      // orphan
inline constexpr TMsgAttr maScanned = 0x80000;     // exported
inline constexpr TMsgAttr maDeleted = 0x80000000;  // deleted

// Values of TMsgHeader::Kind. Any value other than echo or net counts as local.
inline constexpr uint8_t mkLocal = 0;
inline constexpr uint8_t mkEcho = 1;
inline constexpr uint8_t mkNet = 2;

// MsgSizeLimit bounds one message text: a packet's text or a poster's text
// beyond it is refused, and no buffer grows past it (and kTextSlack for the
// lines a toss adds). The configuration sets it (MAXMSGSIZE) between
// kMsgBufferStart and kMaxMsgSizeLimit; the default carries whole the long
// texts other FidoNet tossers carry.
inline constexpr int32_t kMaxMsgSizeLimit = 4000000;
inline constexpr int32_t kDefaultMsgSizeLimit = kMaxMsgSizeLimit;
// A buffer of size 0 given to TMemMsg or AllocText starts at this size (or
// at MsgSizeLimit when that is lower) and grows as its text needs.
inline constexpr int32_t kMsgBufferStart = 65524;
inline constexpr int32_t kTextSlack = 65536;
extern int32_t MsgSizeLimit;
// The size MsgSizeLimit bounds: the text without its AREA line, its control
// lines (kludges, PATH) and its SEEN-BY lines. Those grow at every node a
// message passes; measured without them, a text one node takes is taken by
// the next, whatever it added.
size_t MeasuredTextSize(std::string_view Text);
// The same measure taken over a text that comes in parts.
class TTextMeasure {
 public:
  void Feed(std::string_view Part);
  // The measure of everything fed so far.
  size_t Total() const;

 private:
  bool LineGrows() const;
  size_t measured_ = 0;
  size_t line_ = 0;   // bytes of the line not ended yet
  std::string head_;  // its first bytes, enough to tell its kind
  bool first_ = true;
};
// The largest buffer a message may grow to: the bound and the slack.
int32_t MsgBufferCeiling();

// The message header. On disk and between processes it is a packed record of
// 821 bytes (see Encode / Decode for the layout).
struct TMsgHeader {
  static constexpr size_t kSize = 821;

  TNetAddr OrigAddr{};  // origin address
  TNetAddr DestAddr{};  // destination address
  std::string From;     // sender name, at most 255 bytes
  std::string To;       // addressee name, at most 255 bytes
  std::string Subject;  // subject, at most 255 bytes
  TDateTime16 DateWritten{};
  TDateTime16 DateArrived{};  // date arrived or processed
  TMsgAttr Attr = 0;
  uint8_t Kind = mkLocal;  // mkEcho, mkNet or local
  int32_t ReplyTo = 0;     // number of the message this one answers, 0 none
  int32_t NextReply = 0;   // number of the first reply, 0 none

  // The packed 821-byte record: OrigAddr at 0, DestAddr at 8, From at 16, To at
  // 272, Subject at 528 (each a length byte and 255 bytes), DateWritten at 784,
  // DateArrived at 796, Attr at 808, Kind at 812, ReplyTo at 813, NextReply at 817.
  std::string Encode() const;
  void EncodeTo(char* dst) const;  // dst holds kSize bytes
  // False (and the header unchanged) when fewer than kSize bytes are given.
  bool Decode(std::string_view bytes);
};

// A TNetAddr as records on disk hold it: zone, net, node and point, 16 bits each.
void PutNetAddr(std::string* Dst, const TNetAddr& Addr);
bool GetNetAddr(coding::Reader& R, TNetAddr& Addr);

class TMemMsg : public TMsgHeader {
 public:
  char* TextStart = nullptr;   // first byte of the text buffer; null when none
  char* TextEnd = nullptr;     // the NUL that ends the text
  char* Cursor = nullptr;      // position for reading and writing
  int32_t BufSize = 0;         // size of the buffer, 0 = no buffer
  char* LastUsable = nullptr;  // TextStart + BufSize - 1
  uint8_t LineComplete = 0;    // the last line read or written ended at a CR
  uint16_t Status = 0;         // 0 ok, mbNoMemory when the buffer is missing

  // A message with a buffer of Size bytes (0: MsgSizeLimit); DateWritten is now.
  explicit TMemMsg(int32_t Size = 0);
  // A copy of Source's header and text in a buffer of the same size; with no
  // source, an empty message with the default buffer.
  explicit TMemMsg(const TMemMsg* Source);
  TMemMsg(const TMemMsg&) = delete;
  TMemMsg& operator=(const TMemMsg&) = delete;

  TMsgHeader& Header() { return *this; }
  const TMsgHeader& Header() const { return *this; }
  // The text as it stands (empty without a buffer).
  std::string_view Text() const;

  // ---- the virtual operations, in their fixed order ----
  virtual ~TMemMsg();
  virtual void ClearStatus();
  virtual void AllocText(int32_t Size);
  // A buffer of Size bytes that keeps the text and the cursor; false (and
  // the buffer as it was) when Size is not larger or memory is short.
  bool GrowText(int32_t Size);
  // Room for Need more bytes after TextEnd (and the NUL), a default buffer
  // grown up to MsgBufferCeiling when needed; false when it cannot be had.
  bool MakeRoom(size_t Need);
  // How many of Len stored bytes a reader may put after TextEnd, any buffer
  // grown for them: all of them, or (when it cannot grow so far) what fits;
  // a reader that gets fewer reports the text as too long.
  size_t RoomFor(size_t Len);
  virtual void SetFlag(TMsgAttr Mask, bool On);
  virtual bool TestFlag(TMsgAttr Mask) const;  // any bit of Mask set
  virtual void SetArea(std::string_view Tag);
  virtual bool FindText(std::string_view S);  // from TextStart; cursor onto the match
  virtual bool FindNext(std::string_view S);  // from past the cursor
  virtual char* BodyStart();                  // after AREA and leading ^A lines
  virtual void AppendLine(std::string_view S);
  virtual bool InsertLine(std::string_view S);  // at the cursor; false when no room
  virtual void WriteStr(std::string_view S);    // overwrite at the cursor
  virtual void WriteChar(char C);
  virtual void WriteLine(std::string_view S);
  virtual bool InsertText(std::string_view S);
  virtual void DeleteChar();
  virtual void DeleteLine();
  virtual void DeleteLines(std::string_view Prefix);
  virtual void StripKludges();
  virtual bool DeleteLineStarting(std::string_view Prefix);
  virtual void SetKludge(std::string_view Name, std::string_view Value);
  // A new MSGID in place of the old one; false, the message unchanged,
  // without an origin zone or when no serial can be had.
  virtual bool AddMsgId();
  virtual void AddIntl();
  virtual void AddTearOrigin(std::string_view OriginText, const TNetAddr& Addr);
  virtual void AddPath(const TNetAddr& Addr);
  virtual bool AddSeenBy(const TNetAddr& Addr);  // false only when already listed
  virtual void WrapSeenBy(uint16_t Width);
  virtual void GetArea(std::string& Tag);
  virtual int32_t BodySize();
  virtual void ParseKludges();  // header addresses, Kind and maDirect from the text
  virtual void GetKludge(std::string_view Name, std::string& Value);
  virtual char NextChar();
  virtual bool AtEnd() const;
  virtual void ReadLine(uint16_t Max, std::string& S);
  virtual void PrevLine(uint16_t Max, std::string& S);
  virtual void ReadWrapLine(uint16_t Width, std::string& S);
  virtual void ReadWrapLineRaw(uint16_t Width, std::string& S);
  virtual bool LineIncomplete() const;
  virtual void ReadBodyLine(uint16_t Width, std::string& S);  // skips ^A lines
  virtual void GetOrig(TNetAddr& Addr) const;
  virtual void GetDest(TNetAddr& Addr) const;
  virtual bool IsDeletedOrScanned() const;
  virtual void SetFrom(std::string_view S);
  virtual void SetTo(std::string_view S);
  virtual void SetSubject(std::string_view S);
  virtual void SetReplyTo(int32_t N);
  virtual void SetNextReply(int32_t N);
  virtual void SetDest(const TNetAddr& Addr);
  virtual void SetOrig(const TNetAddr& Addr);
  virtual void SetDestStr(std::string_view S);
  virtual void SetOrigStr(std::string_view S);
  virtual void SetDate(const TDateTime16& DT);  // DateWritten
  virtual void ClearAll();                      // header and both dates zeroed
  virtual void Clear(uint8_t NewKind);          // header zeroed, dates now
  virtual void SetKind(uint8_t NewKind);
  virtual void GetFrom(std::string& S) const;
  virtual void GetTo(std::string& S) const;
  virtual void GetSubject(std::string& S) const;
  virtual void DebugDump(std::string& S) const;
  // Origin and a serial unique for the node; empty without a serial.
  virtual void MsgIdText(std::string& S);
  virtual bool AddVia(const TNetAddr& Addr, std::string_view Text);

  // AddSeenBy for each of Addrs in turn and then WrapSeenBy(Width), with the
  // same result, but the SEEN-BY lines are read once as numbers and written
  // once for all of them. New[i] tells whether Addrs[i] was not listed before.
  void AddSeenByAll(const std::vector<TNetAddr>& Addrs, std::vector<bool>& New, uint16_t Width);

 private:
  // The SEEN-BY entries (net, node) of a block in the form that AddSeenBy
  // keeps and WrapSeenBy writes; false for any other form.
  bool ReadPlainSeenBy(char*& Start, char*& End, std::vector<uint32_t>& Entries);
  // AddSeenBy for Addrs from First on, then WrapSeenBy(Width).
  void AddEachSeenBy(const std::vector<TNetAddr>& Addrs, size_t First, std::vector<bool>& New,
                     uint16_t Width);
  bool HasText() const { return TextStart != nullptr; }
  // A buffer of a size its maker chose keeps that size until a reader grows
  // it; a default one grows as its text needs.
  bool fixed_size_ = false;
  void EmptyText();
  void FreeText();
  // First / last occurrence of S in the NUL-terminated text from `from`; null if none.
  char* Search(char* from, std::string_view S) const;
  char* SearchLast(char* from, std::string_view S) const;
  char* LineEnd(char* p) const;                 // the CR or NUL that ends p's line
  char* NextLine(char* p) const;                // past that CR and an LF after it
  void RemoveRange(char* from, char* to);       // cursor left at `from`
  bool InsertAt(char* at, std::string_view S);  // S as is, no line end added
  bool InsertOwnLine(std::string_view S);
  // [from, to) replaced by the line S (its CR added), or nothing changed and
  // the refusal reported when S does not fit even with those bytes freed.
  bool ReplaceLines(char* from, char* to, std::string_view S);
  void ReadWrapped(uint16_t Width, std::string& S, bool raw);
};
