/*
 * Reads and writes an 'R' base of two files: Path + ".hdr" holds fixed records of kRgRecSize
 * bytes, and Path + ".dat" holds the texts. Each record names its text by start and length in the
 * .dat file, and message numbers are record numbers counted from 1. ReadHeader keeps the raw
 * record in rec_ besides decoding it into hdr_. WriteHeader encodes hdr_ over that raw record, so
 * bytes the decoder does not know survive a rewrite. AppendMsg writes the text, then a record
 * built from zeros, each at its file's end.
 */
#include "msgbase/formats/hdr_dat.h"

#include <algorithm>
#include <cstring>

#include "platform/coding.h"

namespace {

constexpr char kHdrExt[] = ".hdr";
constexpr char kDatExt[] = ".dat";

// Used both ways, by AttrFromBits and BitsFromAttr, for every kind of message.
constexpr TAttrBit kNetAttrBits[] = {{rgaPrivate, maPrivate},       {rgaCrash, maCrash},
                                     {rgaReceived, maReceived},     {rgaSent, maSent},
                                     {rgaFileAttach, maFileAttach}, {rgaInTransit, maInTransit},
                                     {rgaOrphan, maOrphan},         {rgaKillSent, maKillSent}};

// Overwrites in place; the record was already sized to kRgRecSize, so its length stays.
void PutAt(std::string& rec, size_t at, std::string_view bytes) {
  rec.replace(at, bytes.size(), bytes);
}

std::string ShortString(std::string_view text, size_t capacity) {
  std::string out;
  coding::PutShortString(&out, text, capacity);
  return out;
}

std::string Addr(const TNetAddr& a) {
  std::string out;
  PutNetAddr(&out, a);
  return out;
}

// A short-string field at `at` of the record.
std::string FieldAt(std::string_view rec, size_t at, size_t capacity) {
  std::string out;
  coding::Reader r(rec.substr(at));
  r.ShortString(capacity, &out);
  return out;
}

}  // namespace

// ---- header record ----

void TRgHeader::EncodeInto(std::string& rec) const {
  // Resizing pads only a short record; the bytes outside the fields written below keep their
  // values. From and To go to two fields each, and Decode reads the first of each.
  rec.resize(kRgRecSize, '\0');
  PutAt(rec, 40, ShortString(From, 36));
  PutAt(rec, 77, ShortString(From, 36));
  PutAt(rec, 114, Addr(Orig));
  PutAt(rec, 162, ShortString(To, 36));
  PutAt(rec, 199, ShortString(To, 36));
  PutAt(rec, 236, Addr(Dest));
  // Start in 32 bits at 244, length in 16 at 248, and reply link in 16 at 250.
  coding::EncodeFixed32(&rec[244], TextStart);
  coding::EncodeFixed16(&rec[248], TextLength);
  coding::EncodeFixed16(&rec[250], ReplyTo);
  rec[257] = static_cast<char>(StatusByte);
  PutAt(rec, 260, ShortString(Subject, 40));
  rec[322] = static_cast<char>(NetAttr);
}

bool TRgHeader::Decode(std::string_view rec) {
  // A short record is refused with hdr_ left unchanged; otherwise every decoded field is
  // overwritten.
  if (rec.size() < kRgRecSize) return false;
  From = FieldAt(rec, 40, 36);
  To = FieldAt(rec, 162, 36);
  Subject = FieldAt(rec, 260, 40);
  coding::Reader orig(rec.substr(114)), dest(rec.substr(236));
  GetNetAddr(orig, Orig);
  GetNetAddr(dest, Dest);
  TextStart = coding::DecodeFixed32(&rec[244]);
  TextLength = coding::DecodeFixed16(&rec[248]);
  ReplyTo = coding::DecodeFixed16(&rec[250]);
  StatusByte = static_cast<uint8_t>(rec[257]);
  NetAttr = static_cast<uint8_t>(rec[322]);
  return true;
}

// ---- the base ----

TRgMsgBase::TRgMsgBase() = default;

TRgMsgBase::~TRgMsgBase() {
  if (open_) CloseBase();
}

// Path is a stem: the extension is appended to it before DiskFileName.
std::string TRgMsgBase::FileName(std::string_view ext) const {
  return DiskFileName(Path + std::string(ext));
}

uint16_t TRgMsgBase::OpenBase() {
  Status = 0;
  if (open_) return Status;
  // Both files must exist. Both open shared read-write, the header file in records of kRgRecSize.
  if (FileExists(FileName(kHdrExt)) && FileExists(FileName(kDatExt))) {
    DosAssign(hdr_file_, FileName(kHdrExt));
    DosAssign(dat_file_, FileName(kDatExt));
    FileMode = fmReadWriteShared;
    if (DosReset(hdr_file_, kRgRecSize) && DosReset(dat_file_, 1)) {
      open_ = true;
      pos_ = TRecordCursor();
      return Status;
    }
  }
  // Closes whichever file did open before reporting the error.
  CloseBase();
  Status = mbOpenError;
  return Status;
}

uint16_t TRgMsgBase::CloseBase() {
  DosClose(hdr_file_);
  DosClose(dat_file_);
  open_ = false;
  return 0;
}

uint16_t TRgMsgBase::DeleteBase() {
  uint16_t rc = CloseBase();
  for (const char* ext : {kHdrExt, kDatExt}) {
    if (FileExists(FileName(ext))) EraseFile(FileName(ext));
  }
  return rc;
}

uint16_t TRgMsgBase::CreateArea(uint16_t, uint16_t) {
  Status = 0;
  // A missing path or folder sets the error, and then no file is created.
  if (Path.empty() || !MakeDirTree(Path)) Status = mbCreateError;
  // A file that is there keeps its messages.
  for (const char* ext : {kHdrExt, kDatExt}) {
    TDosFile f;
    DosAssign(f, FileName(ext));
    uint16_t rc = Status == 0 ? f.CreateNew(1) : 0;
    // Closed only when the create left the file open; an existing file keeps its messages.
    if (rc == 0 && f.IsOpen()) rc = f.Close();
    if (rc != 0 && rc != platform::kDosFileExists) Status = mbCreateError;
  }
  // The new base is handed back open.
  return Status != 0 ? Status : OpenBase();
}

bool TRgMsgBase::AreaExists() {
  return !Path.empty() && FileExists(FileName(kHdrExt));
}

int32_t TRgMsgBase::GetReplyTo() {
  return hdr_.ReplyTo;
}

// Records keep no forward link, so there is never a next reply.
int32_t TRgMsgBase::GetNextReply() {
  return 0;
}

int32_t TRgMsgBase::GetMsgNum() {
  return pos_.Cur;
}

// Same measure as in the Ezycom base: a trailing partial record is not counted, and any failure
// gives 0.
int32_t TRgMsgBase::RecordCount() {
  uint64_t size = 0;
  if (open_) {
    if (DosFileBytes(hdr_file_, size) != 0) return 0;
  } else {
    int32_t bytes = Path.empty() ? -1 : SizeOfFile(FileName(kHdrExt));
    size = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
  }
  return static_cast<int32_t>(std::min<uint64_t>(size / kRgRecSize, INT32_MAX));
}

void TRgMsgBase::SeekMsg(int32_t N) {
  pos_.Seek(N, RecordCount());
}

void TRgMsgBase::SeekNext() {
  pos_.Next(RecordCount());
}

void TRgMsgBase::SeekPrior() {
  pos_.Prior();
}

bool TRgMsgBase::SeekFound() {
  return pos_.Found;
}

int32_t TRgMsgBase::GetHighMsgNum() {
  return RecordCount();
}

void TRgMsgBase::ReadHeader() {
  Status = 0;
  if (pos_.Cur < 1 || pos_.Cur > RecordCount()) return;
  std::string bytes;
  if (DosReadAt(hdr_file_, uint64_t{static_cast<uint32_t>(pos_.Cur - 1)} * kRgRecSize, kRgRecSize,
                bytes) != 0 ||
      !hdr_.Decode(bytes)) {
    Status = mbReadError;
    return;
  }
  // rec_ is replaced only by a record that was read and decoded.
  rec_ = bytes;
}

// Rewrites record N only when it is the current, in-range message. rec_ and the text fields of
// hdr_ come from the last ReadHeader, since MsgToHeader sets neither TextStart, TextLength nor
// ReplyTo.
void TRgMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  TAbsMsgBase::WriteHeader(N, Hdr);
  if (Status != 0 || pos_.Cur != N || pos_.Cur < 1 || pos_.Cur > RecordCount()) return;
  MsgToHeader(Hdr);
  hdr_.EncodeInto(rec_);
  if (DosWriteAt(hdr_file_, uint64_t{static_cast<uint32_t>(pos_.Cur - 1)} * kRgRecSize, rec_) !=
      0) {
    Status = mbWriteError;
  }
}

int32_t TRgMsgBase::GetMsgCount() {
  return open_ ? RecordCount() : 0;
}

// There is no last-read store: reading gives 0 and setting does nothing.
int32_t TRgMsgBase::GetLastRead(int32_t) {
  return 0;
}

void TRgMsgBase::SetLastRead(int32_t, int32_t) {}

TMsgBaseType TRgMsgBase::BaseType() {
  return 'R';
}

void TRgMsgBase::HeaderToMsg(TMemMsg& Msg) {
  // Messages carry no dates in this mapping; a deleted or sent message counts as scanned.
  Msg.Attr = AttrFromBits(hdr_.NetAttr, kNetAttrBits);
  Msg.OrigAddr = hdr_.Orig;
  Msg.DestAddr = hdr_.Dest;
  Msg.Subject = hdr_.Subject;
  Msg.From = hdr_.From;
  Msg.To = hdr_.To;
  if (hdr_.StatusByte & rgsDeleted) Msg.Attr |= maDeleted;
  if (DeletedOrSent()) Msg.Attr |= maScanned;
}

void TRgMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  hdr_.From = Hdr.From.substr(0, 36);
  hdr_.To = Hdr.To.substr(0, 36);
  hdr_.Orig = Hdr.OrigAddr;
  hdr_.Dest = Hdr.DestAddr;
  hdr_.Subject = Hdr.Subject.substr(0, 40);
  // The status byte is rebuilt from Deleted, Sent and the netmail kind alone.
  hdr_.StatusByte = 0;
  if (Hdr.Attr & maDeleted) hdr_.StatusByte |= rgsDeleted;
  if (Hdr.Attr & maSent) hdr_.StatusByte |= rgsSent;
  if (Hdr.Kind == mkNet) hdr_.StatusByte |= rgsNetmail;
  hdr_.NetAttr = static_cast<uint8_t>(BitsFromAttr(Hdr.Attr, kNetAttrBits));
}

void TRgMsgBase::ReadMsgText(TMemMsg& Msg) {
  if (Msg.TextStart == nullptr || Msg.BufSize <= 0) return;
  uint64_t size = 0;
  // TextStart is unsigned, so only a start past the file's end is a bad text.
  if (DosFileBytes(dat_file_, size) != 0 || hdr_.TextStart > size) {
    inner_ = rgBadText;
    Status = mbReadError;
    return;
  }
  // One byte of the buffer stays for the closing NUL.
  size_t want = Msg.RoomFor(hdr_.TextLength);
  std::string bytes;
  if (DosReadAt(dat_file_, hdr_.TextStart, want, bytes) != 0 || bytes.size() < want) {
    inner_ = rgBadText;  // the text runs past the end of the file: what is there is kept
    Status = mbReadError;
  } else if (want < hdr_.TextLength && strnlen(bytes.data(), want) == want) {
    Status = mbTextTooLong;
  }
  size_t n = strnlen(bytes.data(), bytes.size());
  std::memcpy(Msg.TextStart, bytes.data(), n);
  Msg.TextEnd = Msg.TextStart + n;
  *Msg.TextEnd = '\0';
  Msg.Cursor = Msg.TextStart;
  // Unlike the Ezycom reader, SEEN-BY lines are left as stored.
  Msg.LineComplete = 1;
}

uint16_t TRgMsgBase::WriteNewMsg(TMemMsg& Msg) {
  // The result is also the status, so that WriteMsg never reports a refused
  // write as success.
  Status = AppendMsg(Msg);
  return Status;
}

uint16_t TRgMsgBase::AppendMsg(TMemMsg& Msg) {
  inner_ = 0;
  if (!open_) return rgClosed;
  if (Msg.TextStart == nullptr) return rgNoText;
  std::string text(Msg.Text());
  // The stored text always ends in a CR; an empty text becomes a single CR.
  if (text.empty() || text.back() != '\r') text += '\r';
  uint64_t dat_size = 0, hdr_size = 0;
  uint16_t rc = DosFileBytes(dat_file_, dat_size);
  if (rc == 0) rc = DosFileBytes(hdr_file_, hdr_size);
  // Both fields of the record must hold the place and the length.
  if (rc == 0 && (text.size() > UINT16_MAX || dat_size > UINT32_MAX - text.size())) {
    rc = mbWriteError;
  }
  if (rc == 0) {
    MsgToHeader(Msg);
    hdr_.TextStart = static_cast<uint32_t>(dat_size);
    hdr_.TextLength = static_cast<uint16_t>(text.size());
    hdr_.ReplyTo = static_cast<uint16_t>(Msg.ReplyTo);
    // The new record starts from zeros, so no bytes carry over from a record read earlier.
    rec_.assign(kRgRecSize, '\0');
    hdr_.EncodeInto(rec_);
    uint64_t rec = hdr_size / kRgRecSize;
    rc = DosWriteAt(dat_file_, dat_size, text);
    if (rc == 0) rc = DosWriteAt(hdr_file_, rec * kRgRecSize, rec_);
    // The cursor moves to the new record only when both writes succeeded.
    if (rc == 0) pos_ = TRecordCursor{static_cast<int32_t>(rec + 1), true};
  }
  inner_ = rc;
  return rc;
}

int32_t TRgMsgBase::CurMsgNum() {
  return GetMsgNum();
}

void TRgMsgBase::SetCurMsgNum(int32_t N) {
  pos_.Cur = N;
}

// Deleted by status, or marked sent in the net attributes.
bool TRgMsgBase::DeletedOrSent() {
  return (hdr_.StatusByte & rgsDeleted) != 0 || (hdr_.NetAttr & rgaSent) != 0;
}
