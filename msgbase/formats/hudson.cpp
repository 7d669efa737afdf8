/*
 * Reads and writes a Hudson-style base shared by up to kHmbBoards boards. It uses five files where
 * record r of the index, the to-index and the header file all describe one message, texts sit in
 * 256-byte blocks, and msginfo.bbs holds the counters, including one active count per board. Seeks
 * walk the index in windows of kWindowRecords records, filtered by board_ unless it is 0, and set
 * cur_rec_ and cur_num_ for ReadHeader and ReadMsgText. Writers hold a one-byte lock in
 * msginfo.bbs: Lock rereads the counters into info_, and Unlock writes info_ back. Counter changes
 * made while the lock is held reach the disk only on Unlock.
 */
#include "msgbase/formats/hudson.h"

#include <algorithm>
#include <cstring>

#include "platform/coding.h"
#include "utils/dates.h"

namespace {

constexpr int32_t kWindowRecords = 250;
constexpr size_t kToIdxSize = 36;
constexpr size_t kBlockSize = 256;
constexpr size_t kBlockText = 255;
constexpr size_t kLastReadSize = 2 * kHmbBoards;
constexpr char kDeletedTo[] = "* Deleted *";
constexpr char kReceivedTo[] = "* Received *";

constexpr char kInfoName[] = "msginfo.bbs";
constexpr char kIdxName[] = "msgidx.bbs";
constexpr char kToIdxName[] = "msgtoidx.bbs";
constexpr char kHdrName[] = "msghdr.bbs";
constexpr char kTxtName[] = "msgtxt.bbs";
constexpr char kLastReadName[] = "lastread.bbs";

constexpr TAttrBit kMsgAttrBits[] = {{hmaLocal, maLocal},
                                     {hmaPrivate, maPrivate},
                                     {hmaReceived, maReceived},
                                     {hmaDeleted, maDeleted}};
constexpr TAttrBit kNetAttrBits[] = {{hnaSent, maSent},
                                     {hnaKillSent, maKillSent},
                                     {hnaCrash, maCrash},
                                     {hnaFileRequest, maFileRequest},
                                     {hnaFileAttach, maFileAttach},
                                     {hnaReceiptReq, maReceiptReq},
                                     {hnaIsReceipt, maIsReceipt}};

// Two decimal digits of S from position `at` (0-based); 0 when they are not.
uint16_t TwoDigits(std::string_view s, size_t at) {
  // For example, TwoDigits("12-31-95", 3) gives 31, while a string too short or holding a
  // non-digit gives 0.
  if (s.size() < at + 2) return 0;
  char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return static_cast<uint16_t>((a - '0') * 10 + (b - '0'));
}

bool ValidBoard(uint32_t board) {
  // Board 0 is not a valid board here; elsewhere it stands for all boards.
  return board >= 1 && board <= kHmbBoards;
}

// The whole index records of `bytes`, in place of what `out` held.
void DecodeIdx(std::string_view bytes, std::vector<THmbIdx>& out) {
  out.clear();
  // A trailing partial record, as from a short read, is ignored.
  for (size_t at = 0; at + THmbIdx::kSize <= bytes.size(); at += THmbIdx::kSize) {
    out.push_back(THmbIdx{coding::DecodeFixed16(&bytes[at]), static_cast<uint8_t>(bytes[at + 2])});
  }
}

std::string ToIdxRecord(std::string_view name) {
  std::string out;
  // One length byte plus up to kToIdxSize-1 characters fills a to-index record.
  coding::PutShortString(&out, name, kToIdxSize - 1);
  return out;
}

std::string IdxRecord(uint16_t num, uint8_t board) {
  std::string out;
  coding::PutFixed16(&out, num);
  coding::PutFixed8(&out, board);
  return out;
}

}  // namespace

// ---- records ----

std::string THmbInfo::Encode() const {
  std::string out;
  out.reserve(kSize);
  coding::PutFixed16(&out, LowMsg);
  coding::PutFixed16(&out, HighMsg);
  coding::PutFixed16(&out, TotalMsgs);
  for (uint16_t n : ActiveMsgs) coding::PutFixed16(&out, n);
  return out;
}

bool THmbInfo::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  THmbInfo info;
  r.U16(&info.LowMsg);
  r.U16(&info.HighMsg);
  r.U16(&info.TotalMsgs);
  for (uint16_t& n : info.ActiveMsgs) r.U16(&n);
  if (!r.ok()) return false;
  *this = info;
  return true;
}

std::string THmbHeader::Encode() const {
  std::string out;
  out.reserve(kSize);
  for (uint16_t v : {MsgNum, PrevReply, NextReply, TimesRead, StartBlock, NumBlocks, DestNet,
                     DestNode, OrigNet, OrigNode}) {
    coding::PutFixed16(&out, v);
  }
  coding::PutFixed8(&out, DestZone);
  coding::PutFixed8(&out, OrigZone);
  coding::PutFixed16(&out, Cost);
  coding::PutFixed8(&out, MsgAttr);
  coding::PutFixed8(&out, NetAttr);
  coding::PutFixed8(&out, Board);
  coding::PutShortString(&out, PostTime, 5);
  coding::PutShortString(&out, PostDate, 8);
  coding::PutShortString(&out, WhoTo, 35);
  coding::PutShortString(&out, WhoFrom, 35);
  coding::PutShortString(&out, Subject, 72);
  return out;
}

bool THmbHeader::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  THmbHeader h;
  for (uint16_t* v : {&h.MsgNum, &h.PrevReply, &h.NextReply, &h.TimesRead, &h.StartBlock,
                      &h.NumBlocks, &h.DestNet, &h.DestNode, &h.OrigNet, &h.OrigNode}) {
    r.U16(v);
  }
  r.U8(&h.DestZone);
  r.U8(&h.OrigZone);
  r.U16(&h.Cost);
  r.U8(&h.MsgAttr);
  r.U8(&h.NetAttr);
  r.U8(&h.Board);
  r.ShortString(5, &h.PostTime);
  r.ShortString(8, &h.PostDate);
  r.ShortString(35, &h.WhoTo);
  r.ShortString(35, &h.WhoFrom);
  r.ShortString(72, &h.Subject);
  if (!r.ok()) return false;
  *this = std::move(h);
  return true;
}

// ---- the base ----

THudsonMsgBase::THudsonMsgBase() {
  // The window never holds more than kWindowRecords records, so one reserve covers every reload.
  window_.reserve(kWindowRecords);
}

THudsonMsgBase::~THudsonMsgBase() {
  // Closing releases a lock still held, which also writes the counters in info_.
  if (open_) CloseBase();
}

std::string THudsonMsgBase::FileName(std::string_view name) const {
  return DiskFileName(Path + std::string(name));
}

void THudsonMsgBase::SetPath(std::string_view S) {
  Path = AddBackslash(S);
}

void THudsonMsgBase::SetBoard(uint16_t Board) {
  // Values above kHmbBoards are ignored, keeping the previous board; 0 is accepted and means every
  // board.
  if (Board <= kHmbBoards) board_ = Board;
}

uint16_t THudsonMsgBase::OpenFiles() {
  struct Part {
    TDosFile* file;
    const char* name;
    uint16_t rec_size;
  };
  // The files are opened in this order with their record sizes. The first failure returns its DOS
  // error, and OpenBase then closes all of them, including those already open.
  for (const Part& p :
       {Part{&idx_, kIdxName, THmbIdx::kSize}, Part{&toidx_, kToIdxName, kToIdxSize},
        Part{&txt_, kTxtName, kBlockSize}, Part{&hdrf_, kHdrName, THmbHeader::kSize},
        Part{&info_file_, kInfoName, THmbInfo::kSize}}) {
    DosAssign(*p.file, FileName(p.name));
    FileMode = fmReadWriteShared;
    if (!DosReset(*p.file, p.rec_size)) return LastDosError;
  }
  return 0;
}

void THudsonMsgBase::CloseFiles() {
  for (TDosFile* f : {&idx_, &toidx_, &txt_, &hdrf_, &info_file_}) DosClose(*f);
  open_ = false;
  locked_ = false;
}

bool THudsonMsgBase::ReadInfo(THmbInfo& info) {
  std::string bytes;
  return DosReadAt(info_file_, 0, THmbInfo::kSize, bytes) == 0 && info.Decode(bytes);
}

uint16_t THudsonMsgBase::OpenBase() {
  Status = 0;
  if (!open_) {
    if (!AreaExists() || OpenFiles() != 0) {
      CloseFiles();
      Status = mbOpenError;
      return Status;
    }
  }
  // A short or unreadable msginfo.bbs gets one repair attempt and one more read before the open
  // fails.
  if (!ReadInfo(info_) && !(CompleteCutInfo() && ReadInfo(info_))) {
    CloseFiles();
    Status = mbOpenError;
    return Status;
  }
  open_ = true;
  return Status;
}

// A creator killed before it wrote msginfo.bbs leaves it short. With no
// message header in the base it gets the counters of an empty base, under
// the lock, which the creator holds until it has written them (one that
// grew meanwhile is read again). With headers it is damage, left as it is.
bool THudsonMsgBase::CompleteCutInfo() {
  // The same lock byte as writers use, so the check and the write cannot interleave with a creator
  // still writing.
  if (LockBytesRetry(info_file_, kHmbLockOffset, 1) != 0) return false;
  uint64_t size = 0;
  bool ok = DosFileBytes(info_file_, size) == 0;
  if (ok && size < THmbInfo::kSize) {
    // The empty counters are written only when msghdr.bbs is empty, that is, when SizeOfFile gives
    // 0.
    ok = SizeOfFile(FileName(kHdrName)) == 0 && DosWriteAt(info_file_, 0, THmbInfo().Encode()) == 0;
    if (ok) MsgOut(1, "Hudson " + Path + ": counters of a base left half created written", 1);
  }
  UnlockBytes(info_file_, kHmbLockOffset, 1);
  return ok;
}

uint16_t THudsonMsgBase::CloseBase() {
  if (open_) {
    if (locked_) Unlock();
    CloseFiles();
  }
  return 0;
}

uint16_t THudsonMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  // The base class handles the folder first; its failure status is returned as it is.
  if (TAbsMsgBase::CreateArea(MaxMsgs, KeepDays) != 0) return Status;
  // A base of other boards may already be there: only missing files are made.
  for (const char* name : {kIdxName, kToIdxName, kHdrName, kTxtName, kInfoName}) {
    TDosFile f;
    DosAssign(f, FileName(name));
    // CreateNew fails with kDosFileExists on an existing file, which leaves files shared with
    // other boards untouched.
    uint16_t rc = f.CreateNew(1);
    if (rc == platform::kDosFileExists) continue;
    // The counters go in under the lock, where an opener waits for them.
    uint64_t size = 0;
    // Only a new, still empty msginfo.bbs gets empty counters. One that another creator filled in
    // meanwhile is left as it is.
    if (rc == 0 && name == kInfoName && (rc = LockBytesRetry(f, kHmbLockOffset, 1)) == 0 &&
        (rc = DosFileBytes(f, size)) == 0 && size == 0)
      rc = DosWriteAt(f, 0, THmbInfo().Encode());
    uint16_t close_rc = f.Close();
    if (rc == 0) rc = close_rc;
    if (rc != 0) {
      Status = mbCreateError;
      return Status;
    }
  }
  // The new base is handed back open; a base that cannot be opened is no base.
  return OpenBase();
}

bool THudsonMsgBase::AreaExists() {
  if (Path.empty()) return false;
  // All five files must exist; msglast-read data is not needed for the area to count as present.
  for (const char* name : {kInfoName, kIdxName, kToIdxName, kHdrName, kTxtName}) {
    if (!FileExists(FileName(name))) return false;
  }
  return true;
}

int32_t THudsonMsgBase::GetReplyTo() {
  return hdr_.PrevReply;
}

int32_t THudsonMsgBase::GetNextReply() {
  return hdr_.NextReply;
}

int32_t THudsonMsgBase::GetMsgNum() {
  return cur_num_;
}

// ---- walking the index ----

void THudsonMsgBase::LoadWindow(int32_t first) {
  // The window starts at index record first; a read error leaves it empty, which makes seeks end.
  window_first_ = first;
  window_.clear();
  std::string bytes;
  uint16_t rc = DosReadAt(idx_, uint64_t{static_cast<uint32_t>(first)} * THmbIdx::kSize,
                          kWindowRecords * THmbIdx::kSize, bytes);
  if (rc != 0) {
    inner_ = hmbIndexReadError;
    return;
  }
  DecodeIdx(bytes, window_);
}

void THudsonMsgBase::SetCurrentFromWindow() {
  // window_pos_ is 1-based, so window_first_ 250 and position 3 give file record 252.
  cur_rec_ = window_first_ + window_pos_ - 1;
  cur_num_ = last_num_;
}

void THudsonMsgBase::SeekMsg(int32_t N) {
  // Every seek scans from index record 0, because index records are not assumed to be ordered by
  // number.
  window_pos_ = 0;
  at_end_ = false;
  LoadWindow(0);
  // SeekNext looks for numbers above last_num_, so N-1 makes N itself the first candidate.
  last_num_ = N - 1;
  SeekNext();
}

int32_t THudsonMsgBase::SeekEnd() {
  // Every handle except msginfo.bbs is moved to its end; errors are skipped, and the result is
  // always 0.
  for (TDosFile* f : {&idx_, &toidx_, &txt_, &hdrf_}) {
    uint64_t size = 0;
    if (DosFileBytes(*f, size) == 0 && f->Handle() != nullptr) f->Handle()->Seek(size);
  }
  return 0;
}

void THudsonMsgBase::SeekNext() {
  auto count = static_cast<int32_t>(window_.size());
  for (;;) {
    if (++window_pos_ > count) {
      // The next window follows directly. An empty window at the start is not reloaded, so the
      // walk ends at once.
      if (count > 0) LoadWindow(window_first_ + count);
      count = static_cast<int32_t>(window_.size());
      window_pos_ = 1;
      if (count == 0) {
        // Nothing at or above the wanted number: a step back finds what lies below it.
        if (!at_end_) ++last_num_;
        at_end_ = true;
        return;
      }
    }
    const THmbIdx& r = window_[window_pos_ - 1];
    // Deleted records carry kHmbDeletedNum in place of their number and are skipped.
    if (r.MsgNum > last_num_ && r.MsgNum != kHmbDeletedNum && (board_ == 0 || r.Board == board_)) {
      last_num_ = r.MsgNum;
      SetCurrentFromWindow();
      return;
    }
  }
}

void THudsonMsgBase::SeekPrior() {
  at_end_ = false;
  auto count = static_cast<int32_t>(window_.size());
  // After an end found by SeekNext, the position can be past the window; the clamp makes the first
  // decrement land on its last record.
  window_pos_ = std::min(window_pos_, count + 1);
  for (;;) {
    if (--window_pos_ < 1) {
      if (window_first_ == 0) {
        at_end_ = true;
        return;
      }
      // Steps back a whole window, stopping at record 0.
      LoadWindow(window_first_ - std::min(window_first_, kWindowRecords));
      count = static_cast<int32_t>(window_.size());
      window_pos_ = count;
      if (count == 0) {
        at_end_ = true;
        return;
      }
    }
    const THmbIdx& r = window_[window_pos_ - 1];
    // Without a board every board counts, as in the forward walk.
    if (r.MsgNum < last_num_ && r.MsgNum != kHmbDeletedNum && (board_ == 0 || r.Board == board_)) {
      last_num_ = r.MsgNum;
      SetCurrentFromWindow();
      return;
    }
  }
}

bool THudsonMsgBase::SeekFound() {
  return !at_end_;
}

int32_t THudsonMsgBase::GetHighMsgNum() {
  return info_.HighMsg;
}

uint16_t THudsonMsgBase::GetBoard() {
  return board_;
}

// ---- headers ----

uint16_t THudsonMsgBase::PositionAt(int32_t Rec) {
  // Index, to-index and header records are parallel, so one record number positions all three.
  if (Rec < 0) return platform::kDosSeekError;
  uint16_t rc = idx_.Seek(Rec);
  if (rc == 0) rc = toidx_.Seek(Rec);
  if (rc == 0) rc = hdrf_.Seek(Rec);
  return rc;
}

void THudsonMsgBase::ReadHeader() {
  Status = 0;
  uint16_t rc = PositionAt(cur_rec_);
  std::string bytes;
  if (rc == 0) {
    rc = DosReadAt(hdrf_, uint64_t{static_cast<uint32_t>(cur_rec_)} * THmbHeader::kSize,
                   THmbHeader::kSize, bytes);
  }
  // A header too short to decode counts as a read fault.
  if (rc == 0 && !hdr_.Decode(bytes)) rc = platform::kDosReadFault;
  if (rc == 0) cur_num_ = hdr_.MsgNum;
  if (rc != 0) {
    inner_ = rc;
    Status = mbReadError;
  }
}

void THudsonMsgBase::HeaderToMsg(TMemMsg& Msg) {
  Msg.Attr = 0;
  Msg.From = hdr_.WhoFrom;
  Msg.To = hdr_.WhoTo;
  Msg.Subject = hdr_.Subject;
  Msg.OrigAddr = TNetAddr{hdr_.OrigZone, hdr_.OrigNet, hdr_.OrigNode, 0};
  Msg.DestAddr = TNetAddr{hdr_.DestZone, hdr_.DestNet, hdr_.DestNode, 0};
  // The year comes from "MM-DD-YY": "95" gives 1995, and "05" gives 1905 and then 2005. An
  // unreadable year gives 0, which becomes 2000.
  uint16_t year = TwoDigits(hdr_.PostDate, 6);
  if (year < 1900) year += 1900;
  if (year < 1980) year += 100;
  Msg.DateWritten = TDateTime16{year,
                                TwoDigits(hdr_.PostDate, 0),
                                TwoDigits(hdr_.PostDate, 3),
                                TwoDigits(hdr_.PostTime, 0),
                                TwoDigits(hdr_.PostTime, 3),
                                0};
  Msg.ReplyTo = hdr_.PrevReply;
  Msg.NextReply = hdr_.NextReply;
  // Reading a header also switches board_ to that message's board, which changes what later seeks
  // and counts filter on.
  SetBoard(hdr_.Board);
  Msg.Kind = (hdr_.MsgAttr & hmaNetmail) ? mkNet : mkEcho;
  Msg.Attr |= AttrFromBits(hdr_.MsgAttr, kMsgAttrBits);
  Msg.Attr |= AttrFromBits(hdr_.NetAttr, kNetAttrBits);
  // A message flagged for neither net nor echo export is taken as already scanned.
  if ((hdr_.MsgAttr & (hmaNetToExport | hmaEchoToExport)) == 0) Msg.Attr |= maScanned;
}

void THudsonMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  hdr_.MsgAttr = Hdr.Kind == mkNet ? hmaNetmail : 0;
  hdr_.NetAttr = 0;
  // Strings are cut to the lengths the header record stores: 35, 35 and 72 characters.
  hdr_.WhoTo = Hdr.To.substr(0, 35);
  hdr_.WhoFrom = Hdr.From.substr(0, 35);
  hdr_.Subject = Hdr.Subject.substr(0, 72);
  hdr_.OrigZone = static_cast<uint8_t>(Hdr.OrigAddr.Zone);
  hdr_.OrigNet = Hdr.OrigAddr.Net;
  hdr_.OrigNode = Hdr.OrigAddr.Node;
  hdr_.DestZone = static_cast<uint8_t>(Hdr.DestAddr.Zone);
  hdr_.DestNet = Hdr.DestAddr.Net;
  hdr_.DestNode = Hdr.DestAddr.Node;
  hdr_.PostDate = FormattedDate(Hdr.DateWritten, "MM-DD-YY");
  hdr_.PostTime = FormattedDate(Hdr.DateWritten, "HH:II");
  hdr_.PrevReply = static_cast<uint16_t>(Hdr.ReplyTo);
  hdr_.NextReply = static_cast<uint16_t>(Hdr.NextReply);
  hdr_.MsgAttr |= static_cast<uint8_t>(BitsFromAttr(Hdr.Attr, kMsgAttrBits));
  // The reverse of HeaderToMsg: unscanned echomail is flagged for echo export, netmail for net
  // export, and any other kind for both.
  if ((Hdr.Attr & maScanned) == 0) {
    if (Hdr.Kind == mkEcho) {
      hdr_.MsgAttr |= hmaEchoToExport;
    } else if (Hdr.Kind == mkNet) {
      hdr_.MsgAttr |= hmaNetmail | hmaNetToExport;
    } else {
      hdr_.MsgAttr |= hmaNetToExport | hmaEchoToExport;
    }
  }
  hdr_.NetAttr |= static_cast<uint8_t>(BitsFromAttr(Hdr.Attr, kNetAttrBits));
}

void THudsonMsgBase::ReadMsgText(TMemMsg& Msg) {
  if (Msg.TextStart == nullptr || Msg.BufSize <= 0) return;
  Msg.LineComplete = 1;
  // A block holds at most kBlockText bytes of text; one byte of the buffer
  // stays for the closing NUL.
  size_t want = Msg.RoomFor(size_t{hdr_.NumBlocks} * kBlockText) / kBlockText;
  if (want < hdr_.NumBlocks) Status = mbTextTooLong;
  std::string bytes;
  if (DosReadAt(txt_, uint64_t{hdr_.StartBlock} * kBlockSize, want * kBlockSize, bytes) != 0) {
    inner_ = hmbTextSeekError;
  } else if (bytes.size() < want * kBlockSize) {
    inner_ = hmbMissingBlocks;  // the text file ends early: what is there is kept
  }
  char* out = Msg.TextStart;
  // Each 256-byte block is a length byte followed by text. Only complete blocks are copied, so a
  // cut block at the file's end is dropped.
  for (size_t at = 0; at + kBlockSize <= bytes.size(); at += kBlockSize) {
    size_t len = static_cast<unsigned char>(bytes[at]);
    std::memcpy(out, &bytes[at + 1], len);
    out += len;
  }
  // The text ends at the first NUL within what was copied.
  Msg.TextEnd = Msg.TextStart + strnlen(Msg.TextStart, static_cast<size_t>(out - Msg.TextStart));
  *Msg.TextEnd = '\0';
  Msg.Cursor = Msg.TextStart;
  // The kludges fill in zones and points; the kind is the header's, as stored
  // echomail has no AREA line to tell it by.
  uint8_t kind = Msg.Kind;
  Msg.ParseKludges();
  Msg.Kind = kind;
}

// ---- writing ----

uint16_t THudsonMsgBase::WriteRecords(int32_t rec, bool deleted, bool mark_received) {
  auto r = uint64_t{static_cast<uint32_t>(rec)};
  // Only header rewrites pass mark_received; appends never store "* Received *" in the to-index.
  bool received = mark_received && (hdr_.MsgAttr & hmaReceived) != 0;
  std::string to = deleted ? kDeletedTo : received ? kReceivedTo : hdr_.WhoTo;
  uint16_t rc = DosWriteAt(hdrf_, r * THmbHeader::kSize, hdr_.Encode());
  if (rc == 0) rc = DosWriteAt(toidx_, r * kToIdxSize, ToIdxRecord(to));
  // The index record goes last: it is what makes the message visible.
  if (rc == 0) {
    // A deleted message keeps its header but shows kHmbDeletedNum in the index, so seeks skip it.
    rc = DosWriteAt(idx_, r * THmbIdx::kSize,
                    IdxRecord(deleted ? kHmbDeletedNum : hdr_.MsgNum, hdr_.Board));
  }
  return rc;
}

uint16_t THudsonMsgBase::AppendMessage(std::string_view text) {
  uint64_t txt_size = 0, hdr_size = 0;
  if (DosFileBytes(txt_, txt_size) != 0 || DosFileBytes(hdrf_, hdr_size) != 0) return mbWriteError;
  // Text starts on the first whole block after the data; for example, a 1000-byte file gives block
  // 4, at offset 1024.
  uint64_t start = (txt_size + kBlockSize - 1) / kBlockSize;
  uint64_t rec = hdr_size / THmbHeader::kSize;
  // Both tested under the lock: a full text file, and numbers that would
  // reach the deleted marker.
  if (start >= kHmbMaxBlocks || info_.HighMsg >= kHmbMaxMsgNum || rec >= INT32_MAX) {
    return mbWriteError;
  }
  std::string blocks;
  blocks.reserve(hdr_.NumBlocks * kBlockSize);
  for (size_t at = 0; at < text.size(); at += kBlockText) {
    size_t len = std::min(kBlockText, text.size() - at);
    // Each piece of up to kBlockText bytes becomes one block; for example, 600 bytes give blocks
    // of 255, 255 and 90.
    coding::PutShortString(&blocks, text.substr(at, len), kBlockText);
  }
  hdr_.StartBlock = static_cast<uint16_t>(start);
  bool deleted = (hdr_.MsgAttr & hmaDeleted) != 0;
  // The counters change on a copy and are committed to info_ only after every write succeeds; they
  // reach the disk when the lock is released.
  THmbInfo info = info_;
  ++info.HighMsg;
  hdr_.MsgNum = info.HighMsg;
  if (!deleted) {
    ++info.TotalMsgs;
    // WriteNewMsg has already checked the board with ValidBoard, so the index Board-1 is in range.
    ++info.ActiveMsgs[hdr_.Board - 1];
  }
  // The text goes first, so no index record ever points at missing blocks.
  uint16_t rc = DosWriteAt(txt_, start * kBlockSize, blocks);
  if (rc == 0) rc = WriteRecords(static_cast<int32_t>(rec), deleted, false);
  if (rc != 0) return mbWriteError;
  info_ = info;
  cur_rec_ = static_cast<int32_t>(rec);
  cur_num_ = hdr_.MsgNum;
  return 0;
}

uint16_t THudsonMsgBase::WriteNewMsg(TMemMsg& Msg) {
  Status = 0;
  inner_ = 0;
  // A new message starts from a fresh header.
  hdr_ = THmbHeader();
  MsgToHeader(Msg);
  hdr_.Board = static_cast<uint8_t>(board_);
  std::string_view text = Msg.Text();
  // For example, 600 bytes of text need 3 blocks; NumBlocks is 16 bits, so more than 65535 blocks
  // is refused.
  size_t blocks = (text.size() + kBlockText - 1) / kBlockText;
  if (!open_ || !ValidBoard(hdr_.Board) || blocks > UINT16_MAX) {
    Status = mbWriteError;
    return Status;
  }
  hdr_.NumBlocks = static_cast<uint16_t>(blocks);
  // A caller that already holds the lock keeps it, and its counters are written at its own Unlock.
  bool took_lock = !locked_;
  if (took_lock && !Lock()) {
    Status = mbLockFailed;
    return Status;
  }
  Status = AppendMessage(text);
  // Unlock writes the counters, so a failure there is reported unless an earlier error already
  // was.
  if (took_lock && !Unlock() && Status == 0) Status = mbLockFailed;
  return Status;
}

void THudsonMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  Status = 0;
  SeekMsg(N);
  // SeekMsg can land on a higher number, so an exact match is required.
  if (!SeekFound() || last_num_ != N) return;
  // The stored header of N first: number, blocks and board stay its own.
  ReadHeader();
  if (Status != 0) return;
  MsgToHeader(Hdr);
  // Deleted messages stay deleted in the index, and received ones get "* Received *" in the
  // to-index.
  if (WriteRecords(cur_rec_, (hdr_.MsgAttr & hmaDeleted) != 0, true) != 0) Status = mbWriteError;
}

bool THudsonMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  SeekMsg(N);
  if (!SeekFound() || last_num_ != N) return false;
  if (!Lock()) {
    Status = platform::kDosAccessDenied;
    return false;
  }
  ReadHeader();
  // The counters drop only on the first delete, so deleting twice does not count twice.
  if (Status == 0 && hdr_.MsgNum == N && (hdr_.MsgAttr & hmaDeleted) == 0) {
    if (info_.TotalMsgs > 0) --info_.TotalMsgs;
    if (ValidBoard(hdr_.Board) && info_.ActiveMsgs[hdr_.Board - 1] > 0) {
      --info_.ActiveMsgs[hdr_.Board - 1];
    }
    hdr_.MsgAttr |= hmaDeleted;
  }
  // The records are rewritten even for an already deleted message, provided its header matches N.
  if (Status == 0 && hdr_.MsgNum == N && WriteRecords(cur_rec_, true, false) != 0) {
    Status = mbWriteError;
  }
  if (!Unlock() && Status == 0) Status = platform::kDosAccessDenied;
  return Status == 0;
}

// ---- counters and last-read records ----

int32_t THudsonMsgBase::GetMsgCount() {
  std::string bytes;
  THmbInfo info;
  // Reads the counters from disk rather than info_, so writes by others show up without a lock.
  if (!ReadFileBytesAt(FileName(kInfoName), 0, THmbInfo::kSize, bytes) || !info.Decode(bytes)) {
    return 0;
  }
  // With no board selected, the total of all boards is given.
  return ValidBoard(board_) ? info.ActiveMsgs[board_ - 1] : info.TotalMsgs;
}

int32_t THudsonMsgBase::GetLastRead(int32_t User) {
  std::array<uint16_t, kHmbBoards> rec{};
  ReadLastReadRecord(User, rec);
  return ValidBoard(board_) ? rec[board_ - 1] : 0;
}

void THudsonMsgBase::SetLastRead(int32_t User, int32_t N) {
  if (User < 0 || !ValidBoard(board_)) return;
  std::string name = FileName(kLastReadName);
  // Each user has one record of a 16-bit word per board; for example, board 3 is bytes 4 and 5 of
  // that record.
  uint64_t offset = uint64_t{static_cast<uint32_t>(User)} * kLastReadSize;
  if (offset + kLastReadSize > INT32_MAX) return;
  // The file is first extended so the user's record exists, and then that record is read, changed
  // in one word and written back.
  Status = ExtendFile(name, static_cast<int32_t>(offset + kLastReadSize));
  std::string rec;
  if (Status != 0 || !ReadFileBytesAt(name, offset, kLastReadSize, rec)) return;
  coding::EncodeFixed16(&rec[2 * (board_ - 1)], static_cast<uint16_t>(N));
  Status = WriteBlockAt(name, rec.data(), kLastReadSize, static_cast<int32_t>(offset));
}

TMsgBaseType THudsonMsgBase::BaseType() {
  return 'H';
}

bool THudsonMsgBase::Lock() {
  if (locked_) return true;
  // Waits for the byte lock that writers and creators share, then reads the counters fresh.
  if (!open_ || LockBytesRetry(info_file_, kHmbLockOffset, 1) != 0) return false;
  // Another writer may have changed the counters since they were read.
  if (!ReadInfo(info_)) {
    UnlockBytes(info_file_, kHmbLockOffset, 1);
    return false;
  }
  locked_ = true;
  return true;
}

bool THudsonMsgBase::Unlock() {
  if (!locked_) return true;
  // The counters are written before the lock is released, so the next holder reads them.
  bool written = DosWriteAt(info_file_, 0, info_.Encode()) == 0;
  UnlockBytes(info_file_, kHmbLockOffset, 1);
  locked_ = false;
  return written;
}

int32_t THudsonMsgBase::IndexCount() {
  uint64_t size = 0;
  if (Path.empty() || DosFileBytes(idx_, size) != 0) return 0;
  // A count that would not fit in int32_t is capped at INT32_MAX.
  return static_cast<int32_t>(std::min<uint64_t>(size / THmbIdx::kSize, INT32_MAX));
}

int32_t THudsonMsgBase::TotalMsgs() {
  return info_.TotalMsgs;
}

int32_t THudsonMsgBase::LowMsg() {
  return info_.LowMsg;
}

int32_t THudsonMsgBase::GetCurRecord() {
  return cur_rec_;
}

void THudsonMsgBase::SetCurRecord(int32_t Rec) {
  cur_rec_ = Rec;
}

void THudsonMsgBase::ReadLastReadRecord(int32_t User, std::array<uint16_t, kHmbBoards>& Rec) {
  Rec.fill(0);
  std::string bytes;
  if (User < 0 || !ReadFileBytesAt(FileName(kLastReadName),
                                   uint64_t{static_cast<uint32_t>(User)} * kLastReadSize,
                                   kLastReadSize, bytes)) {
    return;
  }
  // A short read returns false above, so all 2*kHmbBoards bytes are present here.
  for (size_t i = 0; i < Rec.size(); ++i) Rec[i] = coding::DecodeFixed16(&bytes[2 * i]);
}

void THudsonMsgBase::HighestPerBoard(std::array<uint16_t, kHmbBoards>& High) {
  High.fill(0);
  TDosFile f;
  DosAssign(f, FileName(kIdxName));
  FileMode = fmReadShared;
  // A separate read-shared handle, so this works without the base being open and leaves the window
  // alone.
  if (!DosReset(f, THmbIdx::kSize)) return;
  std::string bytes;
  std::vector<THmbIdx> records;
  for (uint64_t offset = 0;; offset += bytes.size()) {
    if (DosReadAt(f, offset, kWindowRecords * THmbIdx::kSize, bytes) != 0) return;
    DecodeIdx(bytes, records);
    for (const THmbIdx& r : records) {
      if (r.MsgNum != kHmbDeletedNum && ValidBoard(r.Board)) {
        High[r.Board - 1] = std::max(High[r.Board - 1], r.MsgNum);
      }
    }
    // A read shorter than a full window means the end of the index.
    if (bytes.size() < kWindowRecords * THmbIdx::kSize) return;
  }
}

bool THudsonMsgBase::AuditRequested() {
  return (hdr_.NetAttr & hnaAuditReq) != 0;
}
