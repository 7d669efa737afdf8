/*
 * Reads and writes one Ezycom board. Fixed 186-byte header records in the board's header file
 * point at NUL-ended texts in its text file. OpenBase opens both files of the selected board. The
 * record cursor pos_ picks a message, ReadHeader decodes record Cur - 1 into hdr_, and HeaderToMsg
 * and ReadMsgText turn hdr_ and its text into the shared message form. WriteNewMsg goes through
 * AppendMsg: MsgToHeader fills hdr_, the text and then the header are appended while the text file
 * is held against other writers, and the status files of the base path are patched last. Last-read
 * words are read and written by offset in lastcomb.bbs, whether or not the base is open.
 */
#include "msgbase/formats/ezycom.h"

#include <algorithm>
#include <cstring>

#include "platform/coding.h"
#include "utils/crc32.h"

std::string EzySystemPath;
// One word for each of the 1536 boards and one before each group of 16.
uint32_t EzyLastCombRecLen = 2 * (kEzyBoards + kEzyBoards / 16);

namespace {

// Put between the pieces of a body line that AppendText cuts at kEzyLineWidth; a line's real end
// gets a CR instead.
constexpr char kSoftBreak = '\x8D';
// A body line starting with this gets a ^A in front when stored; ReadMsgText searches for the ^A
// form and deletes a character at each place found.
constexpr std::string_view kSeenBy = "SEEN-BY:";
// Caps the removals ReadMsgText makes on one text at 2000.
constexpr int kSeenByUnmarkLimit = 2000;

// Names relative to the base path, or to EzySystemPath for lastcomb.bbs when that is set; each
// passes through DiskFileName before use.
constexpr char kFastName[] = "msgfast.bbs";
constexpr char kExportName[] = "msgexprt.bbs";
constexpr char kReplyName[] = "msgreply.bbs";
constexpr char kCountName[] = "msgcount.bbs";
constexpr char kLastCombName[] = "lastcomb.bbs";

// Used both ways, by AttrFromBits and BitsFromAttr; the two export bits are not listed, as they
// map to maScanned separately.
constexpr TAttrBit kMsgAttrBits[] = {{emaPrivate, maPrivate},
                                     {emaReceived, maReceived},
                                     {emaLocal, maLocal},
                                     {emaDeleted, maDeleted}};
// enaAuditReq has no pair, so it is neither read into nor written from the shared attributes;
// MsgToHeader writes these bits only for netmail.
constexpr TAttrBit kNetAttrBits[] = {{enaKillSent, maKillSent},       {enaSent, maSent},
                                     {enaFileAttach, maFileAttach},   {enaCrash, maCrash},
                                     {enaFileRequest, maFileRequest}, {enaReceiptReq, maReceiptReq},
                                     {enaIsReceipt, maIsReceipt}};

// Pads the board number with leading zeros to five digits, e.g. 7 gives "00007"; a uint16_t never
// has more than five digits.
std::string Digits5(uint16_t n) {
  std::string s = std::to_string(n);
  return std::string(5 - std::min<size_t>(5, s.size()), '0') + s;
}

// Writes Data at Offset of a status file that exists; one that does not is
// left to the bulletin-board program.
void PatchExisting(const std::string& name, int32_t offset, std::string_view data) {
  if (FileExists(name)) WriteBlockAt(name, data.data(), static_cast<uint16_t>(data.size()), offset);
}

// Makes an empty file only where none exists. Returns 0 when the file was made or was already
// there, otherwise the error from creating or closing it.
uint16_t CreateMissing(const std::string& name) {
  TDosFile f;
  DosAssign(f, name);
  uint16_t rc = f.CreateNew(1);
  if (rc == platform::kDosFileExists) return 0;
  uint16_t close_rc = f.Close();
  return rc != 0 ? rc : close_rc;
}

}  // namespace

// ---- header record ----

std::string TEzyHeader::Encode() const {
  std::string out;
  out.reserve(kSize);
  coding::PutFixed16(&out, ReplyTo);
  coding::PutFixed16(&out, SeeAlso);
  coding::PutFixed32(&out, static_cast<uint32_t>(TextStart));
  coding::PutFixed32(&out, TextLength);
  PutNetAddr(&out, Dest);
  PutNetAddr(&out, Orig);
  coding::PutFixed16(&out, Cost);
  coding::PutFixed8(&out, MsgAttr);
  coding::PutFixed8(&out, NetAttr);
  coding::PutFixed8(&out, ExtAttr);
  coding::PutFixed32(&out, static_cast<uint32_t>(DateWritten));
  coding::PutFixed32(&out, static_cast<uint32_t>(DateReceived));
  coding::PutShortString(&out, WhoTo, 35);
  coding::PutShortString(&out, WhoFrom, 35);
  coding::PutShortString(&out, Subject, 72);
  return out;
}

// Decodes into a temporary and takes it over only when the reader stayed ok, so a short record
// leaves the current header as it was.
bool TEzyHeader::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TEzyHeader h;
  r.U16(&h.ReplyTo);
  r.U16(&h.SeeAlso);
  r.I32(&h.TextStart);
  r.U32(&h.TextLength);
  GetNetAddr(r, h.Dest);
  GetNetAddr(r, h.Orig);
  r.U16(&h.Cost);
  r.U8(&h.MsgAttr);
  r.U8(&h.NetAttr);
  r.U8(&h.ExtAttr);
  r.I32(&h.DateWritten);
  r.I32(&h.DateReceived);
  r.ShortString(35, &h.WhoTo);
  r.ShortString(35, &h.WhoFrom);
  r.ShortString(72, &h.Subject);
  if (!r.ok()) return false;
  *this = std::move(h);
  return true;
}

// ---- the base ----

TEzycomMsgBase::TEzycomMsgBase() = default;

TEzycomMsgBase::~TEzycomMsgBase() {
  if (open_) CloseBase();
}

// A status file of the base path, not of the board folder.
std::string TEzycomMsgBase::BaseFile(std::string_view name) const {
  return DiskFileName(Path + std::string(name));
}

// board_dir_ already holds the area folder, so board 123 gives area2/mh00123.bbs under the base
// path.
std::string TEzycomMsgBase::HeaderFileName() const {
  return DiskFileName(board_dir_ + "mh" + Digits5(board_) + ".bbs");
}

std::string TEzycomMsgBase::TextFileName() const {
  return DiskFileName(board_dir_ + "mt" + Digits5(board_) + ".bbs");
}

// Selecting the board again makes board_dir_ follow the new path; SetBoard does not return early,
// because the folder differs.
void TEzycomMsgBase::SetPath(std::string_view S) {
  Path = AddBackslash(S);
  if (board_ != 0) SetBoard(board_);
}

// Boards 1 to 100 lie in area1/, 101 to 200 in area2/, and so on; board 0 means no board and an
// empty folder. Nothing happens when neither the board nor its folder changes.
void TEzycomMsgBase::SetBoard(uint16_t Board) {
  std::string dir =
      Board == 0 ? std::string() : Path + "area" + std::to_string((Board - 1) / 100 + 1) + "/";
  if (Board == board_ && dir == board_dir_) return;
  bool was_open = open_;
  // Every board has files of its own: the previous board's are never written again.
  if (was_open) CloseBase();
  board_ = Board;
  // The folder name is passed to DiskFileName without its slash, and the slash is added back
  // after.
  board_dir_ = dir.empty() ? dir : DiskFileName(dir.substr(0, dir.size() - 1)) + "/";
  if (was_open) OpenBase();
}

// An already open base returns at once with Status 0. Otherwise a missing board or header file, or
// a failed open, gives mbOpenError, with the reason in inner_.
uint16_t TEzycomMsgBase::OpenBase() {
  Status = 0;
  inner_ = 0;
  if (open_) return Status;
  if (board_ == 0) {
    inner_ = ezyNoBoard;
  } else if (!AreaExists()) {
    inner_ = ezyNoHeaders;
  } else {
    DosAssign(hdr_file_, HeaderFileName());
    DosAssign(txt_file_, TextFileName());
    FileMode = fmReadWriteShared;
    // FileMode applies to the next DosReset: the header file opens read-write, because WriteHeader
    // and AppendMsg write through it; the text file opens read-only, and AppendMsg opens a second
    // handle of its own to write.
    bool ok = DosReset(hdr_file_, TEzyHeader::kSize);
    FileMode = fmReadShared;
    ok = ok && DosReset(txt_file_, 1);
    if (ok) {
      open_ = true;
      pos_ = TRecordCursor();
      return Status;
    }
    inner_ = LastDosError;
    // Either file may have opened before the other failed, so both are closed.
    DosClose(hdr_file_);
    DosClose(txt_file_);
  }
  Status = mbOpenError;
  return Status;
}

uint16_t TEzycomMsgBase::CloseBase() {
  DosClose(hdr_file_);
  DosClose(txt_file_);
  open_ = false;
  return 0;
}

// Only this board's two files are erased; the status files and other boards stay.
uint16_t TEzycomMsgBase::DeleteBase() {
  uint16_t rc = CloseBase();
  if (board_ != 0) {
    EraseFile(HeaderFileName());
    EraseFile(TextFileName());
  }
  return rc;
}

// A missing board, folder, header file or text file is a create error. The status files are made
// only when missing: msgexprt.bbs and msgreply.bbs at one byte a board (1536), msgcount.bbs at two
// (3072); existing files keep their contents.
uint16_t TEzycomMsgBase::CreateArea(uint16_t, uint16_t) {
  Status = 0;
  if (board_ == 0 || !MakeDirTree(board_dir_) || CreateMissing(HeaderFileName()) != 0 ||
      CreateMissing(TextFileName()) != 0) {
    Status = mbCreateError;
    return Status;
  }
  CreateMissing(BaseFile(kFastName));
  struct StatusFile {
    const char* name;
    int32_t size;
  };
  for (StatusFile f : {StatusFile{kExportName, kEzyBoards}, StatusFile{kCountName, 2 * kEzyBoards},
                       StatusFile{kReplyName, kEzyBoards}}) {
    if (!FileExists(BaseFile(f.name))) ExtendFile(BaseFile(f.name), f.size);
  }
  // The new base is handed back open; a base that cannot be opened is no base.
  return OpenBase();
}

// Only the header file is checked.
bool TEzycomMsgBase::AreaExists() {
  return board_ != 0 && FileExists(HeaderFileName());
}

int32_t TEzycomMsgBase::GetReplyTo() {
  return hdr_.ReplyTo;
}

int32_t TEzycomMsgBase::GetNextReply() {
  return hdr_.SeeAlso;
}

int32_t TEzycomMsgBase::GetMsgNum() {
  return pos_.Cur;
}

// Measured through the open handle, or by name when closed; any failure counts as 0. A trailing
// partial record is not counted, e.g. 1000 bytes / 186 = 5.
int32_t TEzycomMsgBase::HeaderCount() {
  uint64_t size = 0;
  if (open_) {
    if (DosFileBytes(hdr_file_, size) != 0) return 0;
  } else {
    int32_t bytes = board_ == 0 ? -1 : SizeOfFile(HeaderFileName());
    size = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
  }
  return static_cast<int32_t>(std::min<uint64_t>(size / TEzyHeader::kSize, INT32_MAX));
}

void TEzycomMsgBase::SeekMsg(int32_t N) {
  pos_.Seek(N, HeaderCount());
}

void TEzycomMsgBase::SeekNext() {
  pos_.Next(HeaderCount());
}

void TEzycomMsgBase::SeekPrior() {
  pos_.Prior();
}

bool TEzycomMsgBase::SeekFound() {
  return pos_.Found;
}

// Message numbers are record numbers, so the highest equals the count.
int32_t TEzycomMsgBase::GetHighMsgNum() {
  return HeaderCount();
}

uint16_t TEzycomMsgBase::GetBoard() {
  return board_;
}

void TEzycomMsgBase::ReadHeader() {
  Status = 0;
  // A position outside the file leaves Status 0 and hdr_ unchanged.
  if (pos_.Cur < 1 || pos_.Cur > HeaderCount()) return;
  std::string bytes;
  // 64-bit offset of record Cur - 1, e.g. message 3 starts at 2 * 186 = 372.
  if (DosReadAt(hdr_file_, uint64_t{static_cast<uint32_t>(pos_.Cur - 1)} * TEzyHeader::kSize,
                TEzyHeader::kSize, bytes) != 0 ||
      !hdr_.Decode(bytes)) {
    Status = mbReadError;
  }
}

// The record is rewritten in place only when N is the current, in-range message. MsgToHeader does
// not set TextStart, TextLength, Cost or ExtAttr, so these come from hdr_ as last read; the record
// should be read before it is rewritten.
void TEzycomMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  TAbsMsgBase::WriteHeader(N, Hdr);
  if (Status != 0 || pos_.Cur != N || pos_.Cur < 1 || pos_.Cur > HeaderCount()) return;
  MsgToHeader(Hdr);
  if (DosWriteAt(hdr_file_, uint64_t{static_cast<uint32_t>(pos_.Cur - 1)} * TEzyHeader::kSize,
                 hdr_.Encode()) != 0) {
    Status = mbWriteError;
  }
}

// Unlike HeaderCount, a closed base counts 0.
int32_t TEzycomMsgBase::GetMsgCount() {
  return open_ ? HeaderCount() : 0;
}

// ---- last-read words ----

int64_t TEzycomMsgBase::LastReadOffset(int32_t User) const {
  // Gives -1 for a negative user or no board. Each user record holds a word per board plus one
  // before each group of 16, so board b is word b + (b - 1) / 16. For example, user 2, board 17: 2
  // * 3264 + 2 * (17 + 1) = 6564. Word 0 of a record is the group word before boards 1 to 16.
  if (User < 0 || board_ == 0) return -1;
  return int64_t{User} * EzyLastCombRecLen + 2 * (board_ + (board_ - 1) / 16);
}

int32_t TEzycomMsgBase::GetLastRead(int32_t User) {
  int64_t offset = LastReadOffset(User);
  std::string word;
  std::string dir = EzySystemPath.empty() ? Path : AddBackslash(EzySystemPath);
  if (offset < 0 || !ReadFileBytesAt(DiskFileName(dir + kLastCombName), offset, 2, word)) return 0;
  uint16_t stored = coding::DecodeFixed16(word.data());
  // Words hold the number plus one, and 0 means none; stored 5 gives 4, and both 0 and 1 give 0. A
  // failed read also gives 0.
  return stored == 0 ? 0 : stored - 1;
}

void TEzycomMsgBase::SetLastRead(int32_t User, int32_t N) {
  int64_t offset = LastReadOffset(User);
  // The offset must fit the int32_t that WriteBlockAt takes, with room for the two bytes.
  if (offset < 0 || offset > INT32_MAX - 2) return;
  std::string dir = EzySystemPath.empty() ? Path : AddBackslash(EzySystemPath);
  char word[2];
  coding::EncodeFixed16(word, static_cast<uint16_t>(N + 1));
  // Status is the write's own result.
  Status = WriteBlockAt(DiskFileName(dir + kLastCombName), word, 2, static_cast<int32_t>(offset));
}

TMsgBaseType TEzycomMsgBase::BaseType() {
  return 'E';
}

// ---- header mapping ----

void TEzycomMsgBase::HeaderToMsg(TMemMsg& Msg) {
  // Attr is built anew here, not added to what Msg held.
  Msg.Attr = 0;
  Msg.OrigAddr = hdr_.Orig;
  Msg.DestAddr = hdr_.Dest;
  Msg.Subject = hdr_.Subject;
  Msg.From = hdr_.WhoFrom;
  Msg.To = hdr_.WhoTo;
  UnpackFileDate(hdr_.DateWritten, Msg.DateWritten);
  UnpackFileDate(hdr_.DateReceived, Msg.DateArrived);
  Msg.NextReply = hdr_.SeeAlso;
  Msg.ReplyTo = hdr_.ReplyTo;
  Msg.Attr |= AttrFromBits(hdr_.MsgAttr, kMsgAttrBits);
  // A message marked for neither export counts as scanned.
  if ((hdr_.MsgAttr & (emaNetToExport | emaEchoToExport)) == 0) Msg.Attr |= maScanned;
  Msg.Attr |= AttrFromBits(hdr_.NetAttr, kNetAttrBits);
}

// Both attribute bytes are rebuilt from scratch. Names and the subject are cut to their field
// capacities, and the reply links to 16 bits.
void TEzycomMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  hdr_.MsgAttr = 0;
  hdr_.NetAttr = 0;
  PackFileDate(Hdr.DateWritten, hdr_.DateWritten);
  PackFileDate(Hdr.DateArrived, hdr_.DateReceived);
  hdr_.Dest = Hdr.DestAddr;
  hdr_.Orig = Hdr.OrigAddr;
  hdr_.WhoTo = Hdr.To.substr(0, 35);
  hdr_.WhoFrom = Hdr.From.substr(0, 35);
  hdr_.Subject = Hdr.Subject.substr(0, 72);
  hdr_.SeeAlso = static_cast<uint16_t>(Hdr.NextReply);
  hdr_.ReplyTo = static_cast<uint16_t>(Hdr.ReplyTo);
  hdr_.MsgAttr |= static_cast<uint8_t>(BitsFromAttr(Hdr.Attr, kMsgAttrBits));
  // An unscanned message is marked for echomail export unless it is netmail, and for netmail
  // export unless it is echomail, so a kind that is neither gets both marks.
  if ((Hdr.Attr & maScanned) == 0) {
    if (Hdr.Kind != mkNet) hdr_.MsgAttr |= emaEchoToExport;
    if (Hdr.Kind != mkEcho) hdr_.MsgAttr |= emaNetToExport;
  }
  // Only netmail keeps net attributes; other kinds store NetAttr 0.
  if (Hdr.Kind != mkNet) return;
  hdr_.NetAttr |= static_cast<uint8_t>(BitsFromAttr(Hdr.Attr, kNetAttrBits));
}

// ---- texts ----

void TEzycomMsgBase::ReadMsgText(TMemMsg& Msg) {
  if (Msg.TextStart == nullptr || Msg.BufSize <= 0) return;
  uint64_t size = 0;
  // A negative start or one past the file's end is a bad text. A start exactly at the end passes
  // and reads nothing.
  if (hdr_.TextStart < 0 || DosFileBytes(txt_file_, size) != 0 ||
      static_cast<uint64_t>(hdr_.TextStart) > size) {
    inner_ = ezyBadText;
    Status = mbReadError;
    return;
  }
  // One byte of the buffer stays for the closing NUL.
  size_t want = Msg.RoomFor(hdr_.TextLength);
  std::string bytes;
  if (DosReadAt(txt_file_, static_cast<uint64_t>(hdr_.TextStart), want, bytes) != 0 ||
      bytes.size() < want) {
    inner_ = ezyBadText;  // the text runs past the end of the file: what is there is kept
    Status = mbReadError;
  } else if (want < hdr_.TextLength && strnlen(bytes.data(), want) == want) {
    Status = mbTextTooLong;
  }
  // Copies up to the first NUL, so the stored terminator and anything after it stay out of the
  // buffer.
  size_t n = strnlen(bytes.data(), bytes.size());
  std::memcpy(Msg.TextStart, bytes.data(), n);
  Msg.TextEnd = Msg.TextStart + n;
  *Msg.TextEnd = '\0';
  Msg.Cursor = Msg.TextStart;
  for (int i = 0; i < kSeenByUnmarkLimit && Msg.FindText("\x01SEEN-BY"); ++i) Msg.DeleteChar();
  Msg.Cursor = Msg.TextStart;
  Msg.LineComplete = 1;
}

uint16_t TEzycomMsgBase::AppendText(TDosFile& txt, TMemMsg& Msg) {
  // Bytes before BodyStart are copied unchanged; only the body is rewrapped.
  char* body = Msg.BodyStart();
  std::string out(Msg.TextStart, static_cast<size_t>(body - Msg.TextStart));
  Msg.Cursor = body;
  std::string line;
  while (!Msg.AtEnd()) {
    Msg.ReadWrapLineRaw(kEzyLineWidth, line);
    // Marks a stored SEEN-BY line with ^A; ReadMsgText removes the mark again.
    if (line.starts_with(kSeenBy)) out += '\x01';
    out += line;
    if (Msg.LineComplete) {
      out += '\r';
    } else if (!Msg.AtEnd()) {
      out += kSoftBreak;
    }
  }
  // The closing NUL is counted in TextLength.
  out += '\0';
  uint64_t size = 0;
  uint16_t rc = DosFileBytes(txt, size);
  // The text goes at the file's end, and TextStart must still fit int32_t; otherwise the append is
  // refused as disk full.
  if (rc == 0 && size > INT32_MAX - out.size()) rc = platform::kDosDiskFull;
  if (rc == 0) rc = DosWriteAt(txt, size, out);
  if (rc != 0) return rc;
  // hdr_ gets the text's place only after a successful write.
  hdr_.TextStart = static_cast<int32_t>(size);
  hdr_.TextLength = static_cast<uint32_t>(out.size());
  return 0;
}

void TEzycomMsgBase::UpdateStatusFiles() {
  // Zero-based board index into the per-board status files.
  int32_t at = board_ - 1;
  if ((hdr_.MsgAttr & emaReceived) == 0) {
    std::string rec;
    coding::PutFixed32(&rec, StrCRC(hdr_.WhoTo));
    coding::PutFixed16(&rec, board_);
    coding::PutFixed16(&rec, static_cast<uint16_t>(pos_.Cur));
    std::string fast = BaseFile(kFastName);
    int32_t size = SizeOfFile(fast);
    // The eight-byte record goes at the end rounded down to a multiple of 8, e.g. a 21-byte file
    // is written at 16. Only unreceived messages get one.
    if (size >= 0) PatchExisting(fast, size - size % 8, rec);
  }
  // The export flag is set only when the message has something to export; the new-mail flag is set
  // always.
  if (!NothingToExport()) PatchExisting(BaseFile(kExportName), at, "\x01");
  PatchExisting(BaseFile(kReplyName), at, "\x01");
  std::string count_name = BaseFile(kCountName);
  std::string word;
  // A missing or short count reads as 0; the uint16_t cast wraps 65535 back to 0.
  uint16_t count = ReadFileBytesAt(count_name, 2 * uint64_t(at), 2, word)
                       ? coding::DecodeFixed16(word.data())
                       : 0;
  char bytes[2];
  coding::EncodeFixed16(bytes, static_cast<uint16_t>(count + 1));
  PatchExisting(count_name, 2 * at, std::string_view(bytes, 2));
}

uint16_t TEzycomMsgBase::WriteNewMsg(TMemMsg& Msg) {
  // The result is also the status, so that WriteMsg never reports a refused
  // write as success.
  Status = AppendMsg(Msg);
  return Status;
}

uint16_t TEzycomMsgBase::AppendMsg(TMemMsg& Msg) {
  inner_ = 0;
  // A message without a text buffer writes nothing and returns 0.
  if (Msg.TextStart == nullptr) return 0;
  if (board_ == 0) return ezyWriteNoBoard;
  if (!open_) return ezyNoHeaders;
  MsgToHeader(Msg);
  TDosFile txt;
  DosAssign(txt, TextFileName());
  // Held denying other writers until the header is in: two writers never
  // take the same place in either file.
  FileMode = fmReadWriteDenyWrite;
  // An open that fails, e.g. because another writer holds the file, is reported as ezyTextLocked.
  if (!DosReset(txt, 1)) {
    inner_ = ezyTextLocked;
    return inner_;
  }
  uint64_t hdr_size = 0;
  // The header file is measured before the text is added, and the new record goes after its last
  // whole record.
  uint16_t rc = DosFileBytes(hdr_file_, hdr_size);
  if (rc == 0) rc = AppendText(txt, Msg);
  uint64_t rec = hdr_size / TEzyHeader::kSize;
  if (rc == 0) rc = DosWriteAt(hdr_file_, rec * TEzyHeader::kSize, hdr_.Encode());
  if (rc == 0) {
    // The cursor moves to the new message, and the status files are patched, only once both text
    // and header are written.
    pos_.Cur = static_cast<int32_t>(rec + 1);
    pos_.Found = true;
    UpdateStatusFiles();
  }
  uint16_t close_rc = txt.Close();
  // The first write error wins over a close error.
  inner_ = rc != 0 ? rc : close_rc;
  return inner_;
}

// ---- own operations ----

int32_t TEzycomMsgBase::CurMsgNum() {
  return GetMsgNum();
}

void TEzycomMsgBase::SetCurMsgNum(int32_t N) {
  // Sets the position without bounds checks and without changing Found.
  pos_.Cur = N;
}

bool TEzycomMsgBase::ReceiptRequested() {
  return (hdr_.NetAttr & enaReceiptReq) != 0;
}

bool TEzycomMsgBase::NoNetAttr() {
  return false;
}

bool TEzycomMsgBase::IsReceipt() {
  return (hdr_.NetAttr & enaIsReceipt) != 0;
}

bool TEzycomMsgBase::IsFileRequest() {
  return (hdr_.NetAttr & enaFileRequest) != 0;
}

bool TEzycomMsgBase::IsReceived() {
  return (hdr_.MsgAttr & emaReceived) != 0;
}

bool TEzycomMsgBase::NothingToExport() {
  return (hdr_.MsgAttr & emaDeleted) != 0 ||
         (hdr_.MsgAttr & (emaNetToExport | emaEchoToExport)) == 0;
}
