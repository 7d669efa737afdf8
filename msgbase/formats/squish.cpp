#include "msgbase/formats/squish.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "msgbase/packet.h"
#include "platform/coding.h"
#include "support/durable_writes.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr size_t kNameLen = 35;
constexpr size_t kSubjectLen = 72;

// Squish attribute bits and the common attributes they stand for.
struct AttrPair {
  uint32_t sq;
  TMsgAttr ma;
};
constexpr AttrPair kAttrMap[] = {
    {sqaPrivate, maPrivate},
    {sqaCrash, maCrash},
    {sqaRead, maReceived},
    {sqaSent, maSent},
    {sqaFileAttach, maFileAttach},
    {sqaForwarded, maInTransit},
    {sqaOrphan, maOrphan},
    {sqaKillSent, maKillSent},
    {sqaLocal, maLocal},
    {sqaHold, maHold},
    {sqaFileRequest, maFileRequest},
    {sqaReceiptReq, maReceiptReq},
    {sqaIsReceipt, maIsReceipt},
    {sqaScanned, maScanned},
};

constexpr uint32_t MappedSqBits() {
  uint32_t bits = 0;
  for (const auto& p : kAttrMap) bits |= p.sq;
  return bits;
}

// The message header keeps the date word before the time word: the packed file
// date with its two halves swapped.
uint32_t Swap16(uint32_t v) {
  return (v >> 16) | (v << 16);
}

uint32_t PackSquishDate(const TDateTime16& dt) {
  int32_t packed = 0;
  PackFileDate(dt, packed);
  return Swap16(static_cast<uint32_t>(packed));
}

TDateTime16 UnpackSquishDate(uint32_t v) {
  TDateTime16 dt;
  UnpackFileDate(static_cast<int32_t>(Swap16(v)), dt);
  return dt;
}

// Puts `text` into the message's buffer, grown for it; the cursor goes to the
// start. False when the buffer cannot hold it all: what fits is there.
bool LoadText(TMemMsg& msg, std::string_view text) {
  msg.TextEnd = msg.TextStart;
  size_t n = msg.RoomFor(text.size());
  if (n > 0) std::memcpy(msg.TextStart, text.data(), n);
  msg.TextEnd = msg.TextStart + n;
  *msg.TextEnd = '\0';
  msg.Cursor = msg.TextStart;
  msg.LineComplete = 1;
  return n == text.size();
}

// Kludges packed one after the other ("^AMSGID: ...^APID: ...") become one line
// each: a CR goes before every ^A in [0, limit) that does not begin a line.
std::string SplitPackedKludges(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i < limit && i > 0 && text[i] == '\x01' && text[i - 1] != '\r' && text[i - 1] != '\n')
      out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// ---- records ----

std::string TSqBaseHeader::Encode() const {
  std::string out;
  coding::PutFixed16(&out, Len);
  coding::PutFixed16(&out, Reserved);
  for (uint32_t v : {NumMsg, HighMsg, SkipMsg, HighWater, Uid}) coding::PutFixed32(&out, v);
  coding::PutPadded(&out, CutText(Base, kSqBaseNameLen), 80);
  for (uint32_t v : {BeginFrame, LastFrame, FreeFrame, LastFreeFrame, EndFrame, MaxMsg})
    coding::PutFixed32(&out, v);
  coding::PutFixed16(&out, KeepDays);
  coding::PutFixed16(&out, SzSqhdr);
  if (Len > kSqBaseFieldsLen) {
    std::string tail = Tail;
    tail.resize(Len - kSqBaseFieldsLen, '\0');
    out += tail;
  }
  return out;
}

bool TSqBaseHeader::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TSqBaseHeader h;
  bool ok = r.U16(&h.Len) && r.U16(&h.Reserved) && r.U32(&h.NumMsg) && r.U32(&h.HighMsg) &&
            r.U32(&h.SkipMsg) && r.U32(&h.HighWater) && r.U32(&h.Uid) && r.Padded(80, &h.Base) &&
            r.U32(&h.BeginFrame) && r.U32(&h.LastFrame) && r.U32(&h.FreeFrame) &&
            r.U32(&h.LastFreeFrame) && r.U32(&h.EndFrame) && r.U32(&h.MaxMsg) &&
            r.U16(&h.KeepDays) && r.U16(&h.SzSqhdr) && r.Bytes(r.remaining(), &h.Tail);
  if (ok) *this = std::move(h);
  return ok;
}

std::string TSqFrameHeader::Encode() const {
  std::string out;
  for (uint32_t v : {Id, NextFrame, PrevFrame, FrameLength, MsgLength, CLen})
    coding::PutFixed32(&out, v);
  coding::PutFixed16(&out, FrameType);
  coding::PutFixed16(&out, Reserved);
  return out;
}

bool TSqFrameHeader::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TSqFrameHeader f;
  bool ok = r.U32(&f.Id) && r.U32(&f.NextFrame) && r.U32(&f.PrevFrame) && r.U32(&f.FrameLength) &&
            r.U32(&f.MsgLength) && r.U32(&f.CLen) && r.U16(&f.FrameType) && r.U16(&f.Reserved);
  if (ok) *this = f;
  return ok;
}

std::string TSqMsgHeader::Encode() const {
  std::string out;
  coding::PutFixed32(&out, Attr);
  coding::PutPadded(&out, From, 36);
  coding::PutPadded(&out, To, 36);
  coding::PutPadded(&out, Subject, 72, /*keep_nul=*/false);
  PutNetAddr(&out, Orig);
  PutNetAddr(&out, Dest);
  coding::PutFixed32(&out, DateWritten);
  coding::PutFixed32(&out, DateArrived);
  coding::PutFixed16(&out, static_cast<uint16_t>(UtcOfs));
  coding::PutFixed32(&out, ReplyTo);
  for (uint32_t r : Replies) coding::PutFixed32(&out, r);
  coding::PutFixed32(&out, Umsgid);
  coding::PutPadded(&out, FtscDate, 20);
  return out;
}

bool TSqMsgHeader::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TSqMsgHeader h;
  bool ok = r.U32(&h.Attr) && r.Padded(36, &h.From) && r.Padded(36, &h.To) &&
            r.Padded(72, &h.Subject) && GetNetAddr(r, h.Orig) && GetNetAddr(r, h.Dest) &&
            r.U32(&h.DateWritten) && r.U32(&h.DateArrived) && r.I16(&h.UtcOfs) && r.U32(&h.ReplyTo);
  for (uint32_t& reply : h.Replies) ok = ok && r.U32(&reply);
  ok = ok && r.U32(&h.Umsgid) && r.Padded(20, &h.FtscDate);
  if (ok) *this = std::move(h);
  return ok;
}

void TSqIndexRec::EncodeTo(char* dst) const {
  coding::EncodeFixed32(dst, Ofs);
  coding::EncodeFixed32(dst + 4, Umsgid);
  coding::EncodeFixed32(dst + 8, Hash);
}

TSqIndexRec TSqIndexRec::DecodeFrom(const char* src) {
  return {coding::DecodeFixed32(src), coding::DecodeFixed32(src + 4),
          coding::DecodeFixed32(src + 8)};
}

uint32_t SquishHash(std::string_view Name) {
  uint32_t h = 0;
  for (char c : Name) {
    h = (h << 4) + static_cast<unsigned char>(LoCase(c));
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

// ---- life ----

TSquishMsgBase::TSquishMsgBase() {
  try {
    FreeList.resize(kSqFreeListSize);
  } catch (const std::bad_alloc&) {
    Status = mbNoMemory;
  }
}

TSquishMsgBase::~TSquishMsgBase() {
  CloseBase();
}

// The file of this base with the extension Ext, as DiskFileName finds or names it.
std::string TSquishMsgBase::FileName(std::string_view Ext) {
  return DiskFileName(Spelled(Ext));
}

void TSquishMsgBase::SetPath(std::string_view S) {
  ExpandPath(S, Path);
  BaseHdr.Base = CutText(Path, kSqBaseNameLen);
}

void TSquishMsgBase::SetBaseName(std::string_view S) {
  bool was_locked = Locked;
  if (!was_locked && !Lock()) return;
  BaseHdr.Base = CutText(S, kSqBaseNameLen);
  if (!was_locked) {
    Unlock();
  } else if (FlushIndex() != 0 || WriteBaseHeader() != 0) {
    Status = mbWriteError;
  }
}

// ---- files ----

uint16_t TSquishMsgBase::ReadAt(uint64_t Offset, void* Buf, size_t N) {
  int32_t done = 0;
  if (DataFile.Seek(static_cast<int64_t>(Offset)) != 0) return mbReadError;
  if (DosBlockRead(DataFile, Buf, static_cast<int32_t>(N), done) != 0) return mbReadError;
  return static_cast<size_t>(done) == N ? 0 : mbReadError;
}

uint16_t TSquishMsgBase::WriteAt(uint64_t Offset, const void* Buf, size_t N) {
  if (Offset + N > std::numeric_limits<uint32_t>::max() || !CreationDurable()) return mbWriteError;
  if (DataFile.Seek(static_cast<int64_t>(Offset)) != 0) return mbWriteError;
  if (DosBlockWrite(DataFile, Buf, static_cast<int32_t>(N)) != 0) return mbWriteError;
  DataBytes = std::max<uint64_t>(DataBytes, Offset + N);
  return 0;
}

// The size of the .sqd as of the last header read, grown by our own writes: while
// we hold the lock, nobody else changes the file.
uint64_t TSquishMsgBase::DataSize() {
  return DataBytes;
}

void TSquishMsgBase::MeasureData() {
  int64_t size = 0;
  DataBytes = DataFile.FileSize(size) == 0 && size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint16_t TSquishMsgBase::OpenIndex() {
  if (IndexOpen) return 0;
  const std::string name = IndexName.For(Spelled("sqi"));
  try {
    Index = std::make_unique<TRecFile>(name, kSqIndexRecLen);
  } catch (const std::bad_alloc&) {
    return mbLockFailed;
  }
  if (Index->Status != 0) {
    Index.reset();
    return mbOpenError;
  }
  IndexName.Opened(Spelled("sqi"), name);
  IndexOpen = true;
  return 0;
}

uint16_t TSquishMsgBase::OpenData() {
  if (DataOpen) return 0;
  FileMode = fmReadWriteShared;
  DosAssign(DataFile, DataName.For(Spelled("sqd")));
  if (!DosReset(DataFile, 1)) return mbLockFailed;
  DataName.Opened(Spelled("sqd"), DataFile.Name());
  DataOpen = true;
  uint16_t rc = ReadBaseHeader();
  if (rc != 0 && CompleteCutHeader()) rc = ReadBaseHeader();
  if (rc != 0) CloseData();
  return rc;
}

// A creator killed before the base header went in leaves a data file too
// short for any header. It holds no message then: it gets the header of an
// empty base. The creator holds the lock until its base is whole, so one
// still short under the lock is one nobody works on (and one that has grown
// meanwhile is read again). With records in the index it is damage instead,
// left as it is for the sysop.
bool TSquishMsgBase::CompleteCutHeader() {
  if (LockBytesRetry(DataFile, 0, 1) != 0) return false;
  uint64_t size = 0;
  bool ok = DosFileBytes(DataFile, size) == 0;
  if (ok && size < kSqBaseFieldsLen) {
    ok = SizeOfFile(FileName("sqi")) <= 0 &&
         DosWriteAt(DataFile, 0, NewBaseHeader(0, 0).Encode()) == 0 && MakeNewBaseDurable(DataFile);
    if (ok) MsgOut(1, "Squish " + Path + ": header of a base left half created written", 1);
  }
  UnlockBytes(DataFile, 0, 1);
  return ok;
}

TSqBaseHeader TSquishMsgBase::NewBaseHeader(uint16_t MaxMsgs, uint16_t KeepDays) {
  TSqBaseHeader h;
  h.Base = CutText(Path, kSqBaseNameLen);
  h.MaxMsg = MaxMsgs;
  h.KeepDays = KeepDays;
  return h;
}

uint16_t TSquishMsgBase::CloseData() {
  CreationDurable();
  if (DataOpen) DosClose(DataFile);
  DataOpen = false;
  Locked = false;  // closing drops the lock with the file
  return 0;
}

uint16_t TSquishMsgBase::CloseIndex() {
  uint16_t rc = 0;
  if (Index && Index->Flush() != 0) rc = InnerError = sqIndexFlushFailed;
  Index.reset();
  IndexOpen = false;
  return rc;
}

// ---- base header ----

uint16_t TSquishMsgBase::ReadBaseHeader() {
  MeasureData();
  char word[2];
  if (ReadAt(0, word, 2) != 0) return mbReadError;
  uint16_t len = coding::DecodeFixed16(word);
  if (len == 0) len = HdrLen;
  if (len > kSqMaxBaseHeaderLen) return InnerError = sqHeaderTooLong;
  if (len < kSqBaseFieldsLen) return mbBadFormat;
  std::string raw(len, '\0');
  if (ReadAt(0, raw.data(), len) != 0) return mbReadError;
  TSqBaseHeader h;
  h.Decode(raw);
  h.Len = len;
  if (h.SzSqhdr == 0) h.SzSqhdr = FrameHdrLen;
  if (h.SzSqhdr < kSqFrameHeaderLen || h.SzSqhdr > kSqMaxFrameHeaderLen) return mbBadFormat;
  HdrLen = len;
  FrameHdrLen = h.SzSqhdr;
  BaseHdr = std::move(h);
  return CheckBaseHeader();
}

// Frames live between the header and EndFrame, which lies within the file; a
// header that says otherwise would make a new message overwrite the header or
// another frame, or land far beyond the data.
uint16_t TSquishMsgBase::CheckBaseHeader() {
  const TSqBaseHeader& h = BaseHdr;
  if (h.EndFrame < HdrLen || h.EndFrame > DataSize()) return mbBadFormat;
  for (uint32_t ofs : {h.BeginFrame, h.LastFrame, h.FreeFrame, h.LastFreeFrame})
    if (ofs != 0 && (ofs < HdrLen || ofs >= h.EndFrame)) return mbBadFormat;
  if ((h.BeginFrame == 0) != (h.LastFrame == 0)) return mbBadFormat;
  if (!Index) return 0;
  // The index must hold a record for every message, and numbers must not repeat.
  TSqIndexRec last;
  if (h.NumMsg > 0 && (!ReadIndexRec(static_cast<int32_t>(h.NumMsg), last) || last.Umsgid >= h.Uid))
    return mbBadFormat;
  return 0;
}

uint16_t TSquishMsgBase::WriteBaseHeader() {
  BaseHdr.Len = HdrLen;
  HdrWritten = true;
  std::string raw = BaseHdr.Encode();
  return WriteAt(0, raw.data(), raw.size());
}

// ---- lock ----

bool TSquishMsgBase::Lock() {
  if (Locked) return true;
  if (!DataOpen) return false;
  if (LockBytesRetry(DataFile, 0, 1) != 0) {
    Status = mbLockFailed;
    return false;
  }
  Locked = true;
  FreeListLoaded = false;
  // Another program may have changed header and index while we did not hold
  // the lock: read both again.
  uint16_t rc = Index && Index->LoadWindow(std::max(CurPos, 1)) != 0 ? mbReadError : 0;
  if (rc == 0) rc = ReadBaseHeader();
  if (rc != 0) {
    Status = rc;
    ReleaseLock();
    return false;
  }
  LockedHdr = BaseHdr.Encode();
  HdrWritten = false;
  return true;
}

void TSquishMsgBase::ReleaseLock() {
  CreationDurable();
  UnlockBytes(DataFile, 0, 1);
  Locked = false;
}

// The index goes to disk before the header that counts its records, so that a
// crash between the two never leaves a header counting missing records.
bool TSquishMsgBase::Unlock() {
  if (!Locked) return true;
  uint16_t flushed = FlushIndex();
  TSqBaseHeader now = BaseHdr;
  now.Len = HdrLen;
  const bool same = !HdrWritten && now.Encode() == LockedHdr;
  if (flushed != 0 || (!same && WriteBaseHeader() != 0)) Status = mbWriteError;
  ReleaseLock();
  return true;
}

uint16_t TSquishMsgBase::FlushIndex() {
  if (!Index) return InnerError = sqNoIndex;
  if (!CreationDurable()) return InnerError = sqIndexFlushFailed;
  if (Index->Flush() != 0) return InnerError = sqIndexFlushFailed;
  return 0;
}

// ---- open and close ----

uint16_t TSquishMsgBase::OpenBase() {
  // Without its data file there is no base: no index is made for it.
  if (!AreaExists()) return Status = mbLockFailed;
  Status = OpenIndex();
  if (Status == 0) Status = OpenData();
  if (Status == 0 && !Lock() && Status == 0) Status = mbLockFailed;
  if (Status == 0 && FilesReleased && !PlaceGathered()) {
    BatchLost = true;
    GatheredBlock = std::string();
    GatheredRecs = std::vector<TSqIndexRec>();
  }
  // A base that could not be opened whole is left closed, nothing written.
  if (Status != 0) CloseFiles();
  return Status;
}

void TSquishMsgBase::CloseFiles() {
  if (Locked) ReleaseLock();
  CloseData();
  CloseIndex();
}

uint16_t TSquishMsgBase::CloseBase() {
  const uint16_t lost = EndBatch();
  Batching = false;
  Status = 0;
  if (DataOpen) PurgeToMaxMsg();
  if (Locked) {
    // Cut the index to the messages while the lock still keeps others out.
    if (FlushIndex() == 0 && Index) Index->Truncate(static_cast<int32_t>(BaseHdr.NumMsg));
    Unlock();
  }
  CloseData();
  CloseIndex();
  if (lost != 0) Status = lost;
  return Status;
}

uint16_t TSquishMsgBase::DeleteBase() {
  CloseBase();
  for (const char* ext : {"sqd", "sqi", "sql"}) {
    std::string name = FileName(ext);
    if (FileExists(name) && !EraseFile(name)) Status = mbWriteError;
  }
  return Status;
}

uint16_t TSquishMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  if (!DataOpen) {
    if (TAbsMsgBase::CreateArea(MaxMsgs, KeepDays) != 0) return Status = mbCreateError;
    const uint16_t rc = WriteEmptyBase(MaxMsgs, KeepDays);
    if (rc != 0 && rc != platform::kDosFileExists) return Status = mbCreateError;
    // The base made here is open and locked already.
    if (DataOpen) return Status = TakeUpNewBase();
  }
  return OpenBase();
}

// An existing file is a base another process made meanwhile: kept as it is.
// The data file is made first, locked at once and gets its header last, so
// that one without a header is always a creation that did not finish (see
// CompleteCutHeader), and is durable, names and header, before a message
// goes in and before its lock goes. A base made while others are made
// together keeps its data file open and locked, and waits for their sync
// (WaitForNewBaseSync): CreationDurable before the first write.
uint16_t TSquishMsgBase::WriteEmptyBase(uint16_t MaxMsgs, uint16_t KeepDays) {
  DosAssign(DataFile, FileName("sqd"));
  uint16_t rc = DataFile.CreateNew(1);
  if (rc == 0) rc = LockBytesRetry(DataFile, 0, 1);
  uint64_t size = 0;
  if (rc == 0) rc = DosFileBytes(DataFile, size);
  if (rc == 0 && size == 0) {
    for (const char* ext : {"sqi", "sql"}) {
      TDosFile f;
      DosAssign(f, FileName(ext));
      uint16_t made = f.CreateNew(1);
      if (made != 0 && made != platform::kDosFileExists) rc = made;
    }
    if (rc == 0) rc = DosWriteAt(DataFile, 0, NewBaseHeader(MaxMsgs, KeepDays).Encode());
    CreationWaits = rc == 0 && WaitForNewBaseSync(DataFile.Name());
    if (rc == 0 && !CreationWaits && !MakeNewBaseDurable(DataFile)) rc = mbCreateError;
    if (rc == 0) {
      DataOpen = Locked = true;
      return 0;
    }
  }
  DosClose(DataFile);
  return rc;
}

// The rest of OpenBase for the base WriteEmptyBase made and locked.
uint16_t TSquishMsgBase::TakeUpNewBase() {
  uint16_t rc = OpenIndex();
  if (rc == 0) rc = ReadBaseHeader();
  if (rc == 0) {
    FreeListLoaded = false;
    LockedHdr = BaseHdr.Encode();
    HdrWritten = false;
    return 0;
  }
  CloseFiles();
  return rc;
}

bool TSquishMsgBase::CreationDurable() {
  if (!CreationWaits) return true;
  CreationWaits = false;
  return SyncWaitingBases(DataFile.Name());
}

bool TSquishMsgBase::AreaExists() {
  return FileExists(DataName.For(Spelled("sqd")));
}

// ---- index ----

bool TSquishMsgBase::ReadIndexRec(int32_t Pos, TSqIndexRec& Rec) {
  char buf[kSqIndexRecLen];
  if (!Index || Pos < 1 || Index->ReadRec(Pos, buf) != 0) return false;
  Rec = TSqIndexRec::DecodeFrom(buf);
  return true;
}

bool TSquishMsgBase::WriteIndexRec(int32_t Pos, const TSqIndexRec& Rec) {
  char buf[kSqIndexRecLen];
  Rec.EncodeTo(buf);
  return Index && Index->WriteRec(Pos, buf) == 0;
}

// ---- walking ----

int32_t TSquishMsgBase::GetMsgNum() {
  TSqIndexRec rec;
  if (CurPos < 1 || static_cast<uint32_t>(CurPos) > BaseHdr.NumMsg || !ReadIndexRec(CurPos, rec))
    return -1;
  return rec.Umsgid > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? -1
             : static_cast<int32_t>(rec.Umsgid);
}

// UMSGIDs grow along the index, so the first record at or above N is found by
// halving the range; an unreadable record ends the range like a higher one.
void TSquishMsgBase::SeekMsg(int32_t N) {
  int64_t lo = 1;
  int64_t hi = std::min<int64_t>(BaseHdr.NumMsg, std::numeric_limits<int32_t>::max()) + 1;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    TSqIndexRec rec;
    if (ReadIndexRec(static_cast<int32_t>(mid), rec) && static_cast<int64_t>(rec.Umsgid) < N)
      lo = mid + 1;
    else
      hi = mid;
  }
  CurPos = static_cast<int32_t>(lo);
}

void TSquishMsgBase::SeekNext() {
  if (CurPos < std::numeric_limits<int32_t>::max()) ++CurPos;
}

void TSquishMsgBase::SeekPrior() {
  CurPos = CurPos < 2 ? 0 : CurPos - 1;
}
bool TSquishMsgBase::SeekFound() {
  return GetMsgNum() >= 0;
}
int32_t TSquishMsgBase::GetHighMsgNum() {
  return static_cast<int32_t>(BaseHdr.Uid - 1);
}
uint16_t TSquishMsgBase::GetBoard() {
  return 0;
}
TMsgBaseType TSquishMsgBase::BaseType() {
  return 'S';
}
int32_t TSquishMsgBase::GetReplyTo() {
  return static_cast<int32_t>(MsgHdr.ReplyTo);
}
int32_t TSquishMsgBase::GetNextReply() {
  return static_cast<int32_t>(MsgHdr.Replies[0]);
}

uint32_t TSquishMsgBase::HighWater() {
  return BaseHdr.HighWater;
}
int32_t TSquishMsgBase::CurUmsgid() {
  return GetMsgNum();
}
void TSquishMsgBase::SeekUmsgid(int32_t N) {
  SeekMsg(N);
}
int32_t TSquishMsgBase::CurIndexPos() {
  return CurPos;
}

int32_t TSquishMsgBase::CurFrameOffset() {
  TSqIndexRec rec;
  if (GetMsgNum() < 0 || !ReadIndexRec(CurPos, rec)) return -1;
  return static_cast<int32_t>(rec.Ofs);
}

uint32_t TSquishMsgBase::CurHash() {
  TSqIndexRec rec;
  return GetMsgNum() >= 0 && ReadIndexRec(CurPos, rec) ? rec.Hash : 0;
}

uint32_t TSquishMsgBase::SquishHash(std::string_view Name) {
  return ::SquishHash(Name);
}

// ---- frames ----

uint16_t TSquishMsgBase::ReadFrame(TSqFrameHeader& Frame, uint32_t Offset) {
  if (Offset < HdrLen || static_cast<uint64_t>(Offset) + FrameHdrLen > DataSize())
    return mbBadFormat;
  char buf[kSqFrameHeaderLen];
  if (ReadAt(Offset, buf, sizeof buf) != 0) return mbReadError;
  TSqFrameHeader f;
  f.Decode(std::string_view(buf, sizeof buf));
  if (f.Id != kSqFrameId) return mbBadFormat;
  Frame = f;
  return 0;
}

uint16_t TSquishMsgBase::ReadCurFrame(uint32_t Offset) {
  return ReadFrame(FrameHdr, Offset);
}

uint16_t TSquishMsgBase::WriteFrame(const TSqFrameHeader& Frame, uint32_t Offset) {
  std::string raw = Frame.Encode();
  return WriteAt(Offset, raw.data(), raw.size());
}

uint16_t TSquishMsgBase::WriteCurFrame(uint32_t Offset) {
  return WriteFrame(FrameHdr, Offset);
}

// A message frame whose lengths fit each other and the file.
uint16_t TSquishMsgBase::CheckMsgFrame(uint32_t Offset, const TSqFrameHeader& Frame) {
  if (Frame.FrameType != sqFrameMsg || Frame.MsgLength < kSqMsgHeaderLen ||
      Frame.MsgLength > Frame.FrameLength ||
      static_cast<uint64_t>(Offset) + FrameHdrLen + Frame.MsgLength > DataSize() ||
      Frame.CLen > Frame.MsgLength - kSqMsgHeaderLen)
    return mbBadFormat;
  return 0;
}

uint16_t TSquishMsgBase::ReadMsgHeader(uint32_t Offset) {
  char buf[kSqMsgHeaderLen];
  if (ReadAt(static_cast<uint64_t>(Offset) + FrameHdrLen, buf, sizeof buf) != 0) return mbReadError;
  MsgHdr.Decode(std::string_view(buf, sizeof buf));
  return 0;
}

uint16_t TSquishMsgBase::WriteMsgHeader(uint32_t Offset) {
  std::string raw = MsgHdr.Encode();
  return WriteAt(static_cast<uint64_t>(Offset) + FrameHdrLen, raw.data(), raw.size());
}

// Joins the neighbours of a frame to each other, taking it out of its chain.
uint16_t TSquishMsgBase::UnlinkFrame(const TSqFrameHeader& Frame) {
  TSqFrameHeader other;
  uint16_t rc = 0;
  if (Frame.PrevFrame != 0 && (rc = ReadFrame(other, Frame.PrevFrame)) == 0) {
    other.NextFrame = Frame.NextFrame;
    rc = WriteFrame(other, Frame.PrevFrame);
  }
  if (rc == 0 && Frame.NextFrame != 0 && (rc = ReadFrame(other, Frame.NextFrame)) == 0) {
    other.PrevFrame = Frame.PrevFrame;
    rc = WriteFrame(other, Frame.NextFrame);
  }
  return rc;
}

// ---- free frames ----

// A damaged free chain (a frame that is not free, reaches past the used file or
// comes round a second time, or a chain that does not end at LastFreeFrame) is
// dropped: its space is never reused, so no frame can be handed out twice or
// while it holds a message.
uint16_t TSquishMsgBase::LoadFreeList() {
  std::fill(FreeList.begin(), FreeList.end(), TSqFreeEntry{});
  FreeCount = 0;
  FreeListLoaded = true;
  const auto limit = static_cast<int32_t>(FreeList.size());
  uint32_t ofs = BaseHdr.FreeFrame;
  uint32_t last = 0;
  while (ofs != 0 && FreeCount < limit) {
    TSqFrameHeader f;
    bool seen = std::any_of(FreeList.begin(), FreeList.begin() + FreeCount,
                            [ofs](const TSqFreeEntry& e) { return e.Ofs == ofs; });
    if (seen || ReadFrame(f, ofs) != 0 || f.FrameType != sqFrameFree || f.PrevFrame != last ||
        static_cast<uint64_t>(ofs) + FrameHdrLen + f.FrameLength > BaseHdr.EndFrame) {
      DropFreeChain();
      return 0;
    }
    FreeList[FreeCount++] = {ofs, f.FrameLength};
    last = ofs;
    ofs = f.NextFrame;
  }
  if (ofs == 0 && last != BaseHdr.LastFreeFrame) DropFreeChain();
  return 0;
}

void TSquishMsgBase::DropFreeChain() {
  std::fill(FreeList.begin(), FreeList.end(), TSqFreeEntry{});
  FreeCount = 0;
  BaseHdr.FreeFrame = BaseHdr.LastFreeFrame = 0;
}

uint16_t TSquishMsgBase::FindFreeFrame(uint32_t& Length, uint32_t& Offset) {
  if (!FreeListLoaded) LoadFreeList();
  for (;;) {
    int best = -1;
    for (int i = 0; i < FreeCount; ++i) {
      const TSqFreeEntry& e = FreeList[i];
      if (e.Ofs != 0 && e.Length > Length && (best < 0 || e.Length < FreeList[best].Length))
        best = i;
    }
    if (best < 0) {
      Length = 0;
      Offset = BaseHdr.EndFrame;
      return 0;
    }
    TSqFreeEntry e = FreeList[best];
    FreeList[best] = {};
    TSqFrameHeader f;
    if (ReadFrame(f, e.Ofs) != 0 || f.FrameType != sqFrameFree || f.FrameLength != e.Length)
      continue;  // no longer the free frame we saw: not used
    uint16_t rc = UnlinkFrame(f);
    if (rc != 0) return rc;
    if (f.PrevFrame == 0) BaseHdr.FreeFrame = f.NextFrame;
    if (f.NextFrame == 0) BaseHdr.LastFreeFrame = f.PrevFrame;
    Length = f.FrameLength;
    Offset = e.Ofs;
    return 0;
  }
}

uint16_t TSquishMsgBase::AppendToFreeChain(TSqFrameHeader& Frame, uint32_t Offset) {
  if (BaseHdr.FreeFrame != 0 && BaseHdr.LastFreeFrame != 0 && BaseHdr.LastFreeFrame != Offset) {
    TSqFrameHeader last;
    uint16_t rc = ReadFrame(last, BaseHdr.LastFreeFrame);
    if (rc == 0 && last.FrameType != sqFrameFree) rc = mbBadFormat;
    if (rc != 0) return rc;
    last.NextFrame = Offset;
    if ((rc = WriteFrame(last, BaseHdr.LastFreeFrame)) != 0) return rc;
    Frame.PrevFrame = BaseHdr.LastFreeFrame;
  } else {
    BaseHdr.FreeFrame = Offset;
    Frame.PrevFrame = 0;
  }
  Frame.NextFrame = 0;
  BaseHdr.LastFreeFrame = Offset;
  Frame.FrameType = sqFrameFree;
  return WriteFrame(Frame, Offset);
}

void TSquishMsgBase::RememberFree(uint32_t Offset, uint32_t Length) {
  for (int i = 0; i < kSqFreeListSize - 1 && i < static_cast<int>(FreeList.size()); ++i) {
    if (FreeList[i].Ofs == 0) {
      FreeList[i] = {Offset, Length};
      FreeCount = std::max(FreeCount, i + 1);
      return;
    }
  }
}

// ---- reading messages ----

void TSquishMsgBase::ReadHeader() {
  Status = 0;
  TSqIndexRec rec;
  if (GetMsgNum() < 0 || !ReadIndexRec(CurPos, rec)) {
    Status = mbReadError;
    return;
  }
  CurFrame = rec.Ofs;
  CurUid = rec.Umsgid;
  FrameHdr.Id = 0;  // not a frame until this one has been read
  uint16_t rc = ReadCurFrame(CurFrame);
  if (rc == 0) rc = CheckMsgFrame(CurFrame, FrameHdr);
  if (rc == 0) rc = ReadMsgHeader(CurFrame);
  Status = rc;
}

void TSquishMsgBase::HeaderToMsg(TMemMsg& Msg) {
  TMsgHeader& h = Msg.Header();
  h.Attr = 0;
  h.From = CutText(MsgHdr.From, kNameLen);
  h.To = CutText(MsgHdr.To, kNameLen);
  h.Subject = CutText(MsgHdr.Subject, kSubjectLen);
  h.OrigAddr = MsgHdr.Orig;
  h.DestAddr = MsgHdr.Dest;
  h.DateWritten = UnpackSquishDate(MsgHdr.DateWritten);
  h.DateArrived = UnpackSquishDate(MsgHdr.DateArrived);
  h.ReplyTo = static_cast<int32_t>(MsgHdr.ReplyTo);
  h.NextReply = static_cast<int32_t>(MsgHdr.Replies[0]);
  for (const auto& p : kAttrMap)
    if (MsgHdr.Attr & p.sq) h.Attr |= p.ma;
}

void TSquishMsgBase::ReadMsgText(TMemMsg& Msg) {
  uint16_t rc = ReadText(CurFrame, Msg);
  if (rc == mbTextTooLong && Status == 0)
    Status = rc;
  else if (rc != 0)
    InnerError = rc;
  TAbsMsgBase::ReadMsgText(Msg);
}

// The text follows the message header: MsgLength counts the header, the text and
// its 0 byte, so no more than MsgLength - 238 bytes belong to it.
uint16_t TSquishMsgBase::ReadText(uint32_t Offset, TMemMsg& Msg) {
  if (Msg.TextStart == nullptr || Msg.BufSize < 1) return 0;
  LoadText(Msg, {});
  TSqFrameHeader f = FrameHdr;  // the current message's frame, read by ReadHeader
  uint16_t rc = Offset == CurFrame && f.Id == kSqFrameId ? 0 : ReadFrame(f, Offset);
  if (rc == 0) rc = CheckMsgFrame(Offset, f);
  if (rc != 0) return rc;
  const size_t stored = f.MsgLength - kSqMsgHeaderLen;
  size_t n = std::min<size_t>(stored, static_cast<size_t>(MsgBufferCeiling()));
  std::string text(n, '\0');
  rc = ReadAt(static_cast<uint64_t>(Offset) + FrameHdrLen + kSqMsgHeaderLen, text.data(), n);
  if (rc != 0) return rc;
  size_t clen = std::min<size_t>(f.CLen, n);
  size_t end = text.find('\0', clen);
  if (end != std::string::npos) text.resize(end);
  // The control information ends with its last kludge, whether a 0 byte
  // closes it or the text follows at once: either way the text starts on a
  // line of its own.
  if (clen > 0 && text[clen - 1] == '\0')
    text[clen - 1] = '\r';
  else if (clen > 0 && text[clen - 1] != '\r' && text[clen - 1] != '\n')
    text.insert(clen++, 1, '\r');
  size_t limit = clen;
  if (clen == 0) {
    LoadText(Msg, text);
    limit = static_cast<size_t>(Msg.BodyStart() - Msg.TextStart);
  }
  return LoadText(Msg, SplitPackedKludges(text, limit)) && n == stored ? 0 : mbTextTooLong;
}

// ---- writing messages ----

void TSquishMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  // Bits without a common attribute (audit request and others) stay as found.
  MsgHdr.Attr &= ~MappedSqBits();
  for (const auto& p : kAttrMap)
    if (Hdr.Attr & p.ma) MsgHdr.Attr |= p.sq;
  MsgHdr.Orig = Hdr.OrigAddr;
  MsgHdr.Dest = Hdr.DestAddr;
  MsgHdr.From = CutText(Hdr.From, kNameLen);
  MsgHdr.To = CutText(Hdr.To, kNameLen);
  MsgHdr.Subject = CutText(Hdr.Subject, kSubjectLen);
  MsgHdr.DateWritten = PackSquishDate(Hdr.DateWritten);
  MsgHdr.DateArrived = PackSquishDate(Hdr.DateArrived);
  // The packed date, with the seconds left at "00".
  TFtsDate fts;
  EncodeFtsDate(Hdr.DateWritten, fts);
  MsgHdr.FtscDate.assign(fts.data(), kFtsDateSize - 1).replace(17, 2, "00");
  MsgHdr.ReplyTo = static_cast<uint32_t>(Hdr.ReplyTo);
  // Reading gives NextReply := Replies[0]: a header written back with that
  // value keeps the replies and the stored UMSGID.
  if (Hdr.NextReply == 0 && MsgHdr.Replies[0] != 0) {
    std::fill(std::begin(MsgHdr.Replies), std::end(MsgHdr.Replies), 0u);
    MsgHdr.Umsgid = 0;
    return;
  }
  auto reply = static_cast<uint32_t>(Hdr.NextReply);
  if (reply == 0 || std::find(std::begin(MsgHdr.Replies), std::end(MsgHdr.Replies), reply) !=
                        std::end(MsgHdr.Replies))
    return;
  auto empty = std::find(std::begin(MsgHdr.Replies), std::end(MsgHdr.Replies), 0u);
  if (empty != std::end(MsgHdr.Replies)) *empty = reply;
}

uint16_t TSquishMsgBase::WriteText(uint32_t Offset, TMemMsg& Msg) {
  std::string data(Msg.Text());
  data.push_back('\0');
  return WriteAt(static_cast<uint64_t>(Offset) + FrameHdrLen + kSqMsgHeaderLen, data.data(),
                 data.size());
}

uint16_t TSquishMsgBase::WriteNewFrame(uint32_t Offset, TMemMsg& Msg) {
  // Frame header, message header and text lie one after the other: one write.
  std::string block = FrameHdr.Encode();
  block.resize(FrameHdrLen, '\0');
  block += MsgHdr.Encode();
  block += Msg.Text();
  block.push_back('\0');
  return WriteAt(Offset, block.data(), block.size());
}

uint16_t TSquishMsgBase::WriteNewMsg(TMemMsg& Msg) {
  if (Msg.TextStart == nullptr) return Status = mbNilMsg;
  // A batch kept over released files gathers on without them.
  const bool files = !(FilesReleased && Batching);
  if (files && (!IndexOpen || !DataOpen)) Status = OpenBase();
  bool took_lock = false;
  if (files && !Locked) {
    if (!Lock()) {
      if (Status == 0) Status = mbLockFailed;
      return sqLockRefused;
    }
    took_lock = true;
  }
  Status = 0;
  uint16_t rc = Batching ? GatherNewMsg(Msg) : StoreNewMsg(Msg);
  if (rc != 0) Status = rc == sqNoIndex || rc == mbBatchLost ? rc : mbWriteError;
  // A batch keeps the lock it was gathered under until it is written.
  if (took_lock && !Batching) Unlock();
  return rc;
}

// ---- batches ----

void TSquishMsgBase::BeginBatch() {
  Batching = true;
}

// A frame on the free list that StoreNewMsg could take for Length bytes.
bool TSquishMsgBase::FreeFrameFor(uint32_t Length) {
  if (!FreeListLoaded) LoadFreeList();
  return std::any_of(FreeList.begin(), FreeList.begin() + FreeCount,
                     [Length](const TSqFreeEntry& e) { return e.Ofs != 0 && e.Length > Length; });
}

// The frame StoreNewMsg would append at EndFrame, kept in memory with its index
// record while the header counts it. A message that may reuse a free frame,
// or does not fit the file, is stored the usual way after the batch.
uint16_t TSquishMsgBase::GatherNewMsg(TMemMsg& Msg) {
  if (!Index && !FilesReleased) return InnerError = sqNoIndex;
  const uint64_t msg_len = kSqMsgHeaderLen + Msg.Text().size() + 1;
  const uint32_t offset = BaseHdr.EndFrame;
  // Without its files the batch goes on at the end of the data file.
  if (msg_len > std::numeric_limits<uint32_t>::max() ||
      (!FilesReleased && FreeFrameFor(static_cast<uint32_t>(msg_len))) ||
      offset + FrameHdrLen + msg_len > std::numeric_limits<uint32_t>::max()) {
    const uint16_t rc = EndBatch();
    return rc != 0 ? rc : StoreNewMsg(Msg);
  }
  if (GatheredRecs.empty()) {
    GatherSaved = BaseHdr;
    GatherLink = BaseHdr.LastFrame;
    if (BaseHdr.LastFrame == 0) BaseHdr.BeginFrame = offset;
    // Room for a whole batch at once: a block grown step by step is copied
    // again at every step.
    if (GatheredBlock.capacity() < kBatchMaxBytes) GatheredBlock = TakeBatchRoom();
  } else {
    // The frame before this one leads on to it.
    LastGathered.NextFrame = offset;
    const std::string linked = LastGathered.Encode();
    GatheredBlock.replace(LastGatheredAt, std::min<size_t>(linked.size(), FrameHdrLen),
                          linked.data(), std::min<size_t>(linked.size(), FrameHdrLen));
  }
  FrameHdr = TSqFrameHeader{};
  FrameHdr.PrevFrame = BaseHdr.LastFrame;
  FrameHdr.FrameLength = FrameHdr.MsgLength = static_cast<uint32_t>(msg_len);
  MsgHdr = TSqMsgHeader{};
  MsgToHeader(Msg.Header());
  LastGathered = FrameHdr;
  LastGatheredAt = GatheredBlock.size();
  GatheredBlock += FrameHdr.Encode();
  GatheredBlock.resize(LastGatheredAt + FrameHdrLen, '\0');
  GatheredBlock += MsgHdr.Encode();
  GatheredBlock += Msg.Text();
  GatheredBlock.push_back('\0');
  GatheredRecs.push_back(TSqIndexRec{offset, BaseHdr.Uid, ::SquishHash(MsgHdr.To)});
  BaseHdr.LastFrame = offset;
  BaseHdr.EndFrame = static_cast<uint32_t>(offset + FrameHdrLen + msg_len);
  BaseHdr.NumMsg += 1;
  BaseHdr.HighMsg = BaseHdr.NumMsg;
  CurPos = static_cast<int32_t>(BaseHdr.NumMsg);
  CurFrame = offset;
  CurUid = BaseHdr.Uid;
  ++BaseHdr.Uid;
  if (GatheredRecs.size() >= kBatchMaxMsgs || GatheredBlock.size() >= kBatchMaxBytes)
    return EndBatch();
  return 0;
}

uint16_t TSquishMsgBase::EndBatch() {
  if (!GatheredRecs.empty()) {
    // Released files are opened again for the batch; OpenBase places it
    // (or drops it when it no longer fits).
    const bool opened = !FilesReleased || OpenBase() == 0;
    FilesReleased = false;
    if (!opened)
      BatchLost = true;
    else if (!GatheredRecs.empty())
      WriteGathered();
    GiveBatchRoom(std::move(GatheredBlock));
    GatheredBlock = std::string();
    GatheredRecs = std::vector<TSqIndexRec>();
  }
  if (!BatchLost) return 0;
  BatchLost = false;
  return Status = mbBatchLost;
}

bool TSquishMsgBase::ReleaseFiles() {
  // Only while the files hold just what the lock found: nothing of this
  // lock is left unwritten but the batch. A batch handed to an append group
  // is no longer gathered here; it holds the lock until the group's end.
  if (!Locked || GatheredRecs.empty() || HdrWritten || LockedHdr != GatherSaved.Encode())
    return false;
  CloseFiles();
  // Many bases may be released at once: each keeps only what it gathered,
  // and its room goes to the next batch.
  std::string kept(GatheredBlock);
  GiveBatchRoom(std::move(GatheredBlock));
  GatheredBlock = std::move(kept);
  FilesReleased = true;
  return true;
}

// Under the lock taken again, with the header as the files now hold it
// (another writer may have appended meanwhile): the kept frames placed at
// its end, linked on from its last frame, numbered on from its next UMSGID,
// and counted by the header in memory, as if gathered just now. False when
// the frames no longer fit the file.
bool TSquishMsgBase::PlaceGathered() {
  FilesReleased = false;
  const uint64_t first = BaseHdr.EndFrame;
  if (first + GatheredBlock.size() > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t was_first = GatheredRecs.front().Ofs;
  GatherSaved = BaseHdr;
  GatherLink = BaseHdr.LastFrame;
  if (BaseHdr.LastFrame == 0) BaseHdr.BeginFrame = static_cast<uint32_t>(first);
  for (size_t i = 0; i < GatheredRecs.size(); ++i) {
    TSqIndexRec& rec = GatheredRecs[i];
    const size_t at = rec.Ofs - was_first;
    const uint32_t next = i + 1 < GatheredRecs.size() ? GatheredRecs[i + 1].Ofs - was_first : 0;
    TSqFrameHeader frame;
    frame.Decode(std::string_view(GatheredBlock).substr(at, kSqFrameHeaderLen));
    frame.PrevFrame = BaseHdr.LastFrame;
    frame.NextFrame = next != 0 ? static_cast<uint32_t>(first + next) : 0;
    const std::string placed = frame.Encode();
    GatheredBlock.replace(at, std::min<size_t>(placed.size(), FrameHdrLen), placed.data(),
                          std::min<size_t>(placed.size(), FrameHdrLen));
    rec.Ofs = static_cast<uint32_t>(first + at);
    rec.Umsgid = BaseHdr.Uid++;
    LastGathered = frame;
    LastGatheredAt = at;
    BaseHdr.LastFrame = rec.Ofs;
  }
  BaseHdr.EndFrame = static_cast<uint32_t>(first + GatheredBlock.size());
  BaseHdr.NumMsg += static_cast<uint32_t>(GatheredRecs.size());
  BaseHdr.HighMsg = BaseHdr.NumMsg;
  CurPos = static_cast<int32_t>(BaseHdr.NumMsg);
  CurFrame = BaseHdr.LastFrame;
  CurUid = BaseHdr.Uid - 1;
  return true;
}

// In StoreNewMsg's order, one barrier per step for the whole batch: the
// frames; the link from the frame before them and the index records; the
// header. Under an append group it is written at the group's end.
void TSquishMsgBase::WriteGathered() {
  auto batch = std::make_shared<TBatchWrite>();
  batch->Block = std::move(GatheredBlock);
  batch->Recs = std::move(GatheredRecs);
  batch->Saved = GatherSaved;
  batch->Link = GatherLink;
  durable::Append(
      {{{[this, batch] {
           return WriteAt(batch->Recs.front().Ofs, batch->Block.data(), batch->Block.size()) == 0;
         },
         {DataFile.Handle()}},
        {[this, batch] { return LinkGathered(*batch); }, {DataFile.Handle(), IndexHandle()}},
        {[this] { return WriteBaseHeader() == 0; }, {}}},
       [this, batch](bool Written) {
         if (Written) return;
         // The header again as the files have it: what went out of the batch
         // is past its end, where the next append writes over it.
         BaseHdr = batch->Saved;
         FreeListLoaded = false;
         BatchLost = true;
       }});
}

// The second step of a batch: the frame before it linked on to its first,
// and its index records.
bool TSquishMsgBase::LinkGathered(const TBatchWrite& Batch) {
  const uint32_t first = Batch.Recs.front().Ofs;
  if (Batch.Link != 0 && LinkFrameTo(Batch.Link, first) != 0) return false;
  auto pos = static_cast<int32_t>(Batch.Saved.NumMsg);
  for (const TSqIndexRec& rec : Batch.Recs)
    if (!WriteIndexRec(++pos, rec)) return false;
  return FlushIndex() == 0;
}

// Points the frame at Frame on to the frame at Next.
uint16_t TSquishMsgBase::LinkFrameTo(uint32_t Frame, uint32_t Next) {
  TSqFrameHeader frame;
  if (uint16_t rc = ReadFrame(frame, Frame)) return rc;
  frame.NextFrame = Next;
  return WriteFrame(frame, Frame);
}

platform::File* TSquishMsgBase::IndexHandle() const {
  return Index ? Index->F.Handle() : nullptr;
}

// Writes the frame first and links it in afterwards; on a failure the header
// copy is restored, so the base still describes what is on disk.
uint16_t TSquishMsgBase::StoreNewMsg(TMemMsg& Msg) {
  if (!Index) return InnerError = sqNoIndex;
  const TSqBaseHeader saved = BaseHdr;
  auto fail = [&](uint16_t rc) {
    BaseHdr = saved;
    FreeListLoaded = false;
    return rc;
  };
  uint64_t msg_len = kSqMsgHeaderLen + Msg.Text().size() + 1;
  uint32_t length = static_cast<uint32_t>(msg_len);
  uint32_t offset = 0;
  uint16_t rc = FindFreeFrame(length, offset);
  if (rc != 0) return fail(rc);
  bool fresh = length == 0;
  if (static_cast<uint64_t>(offset) + FrameHdrLen + msg_len > std::numeric_limits<uint32_t>::max())
    return fail(mbWriteError);

  FrameHdr = TSqFrameHeader{};
  FrameHdr.PrevFrame = BaseHdr.LastFrame;
  FrameHdr.FrameLength = fresh ? static_cast<uint32_t>(msg_len) : length;
  FrameHdr.MsgLength = static_cast<uint32_t>(msg_len);
  MsgHdr = TSqMsgHeader{};
  MsgToHeader(Msg.Header());
  const TSqIndexRec rec{offset, BaseHdr.Uid, ::SquishHash(MsgHdr.To)};
  const int32_t pos = static_cast<int32_t>(BaseHdr.NumMsg + 1);
  // The order of every append (durable_writes.h): the frame; the link to
  // it and its index record; the header.
  const bool written = durable::AppendInOrder(
      {{[&] { return (rc = WriteNewFrame(offset, Msg)) == 0; }, {DataFile.Handle()}},
       {[&] {
          if (BaseHdr.LastFrame != 0 && (rc = LinkFrameTo(BaseHdr.LastFrame, offset)) != 0)
            return false;
          if (!WriteIndexRec(pos, rec)) {
            rc = mbWriteError;
            return false;
          }
          return (rc = FlushIndex()) == 0;
        },
        {DataFile.Handle(), IndexHandle()}},
       {[&] {
          if (BaseHdr.LastFrame == 0) BaseHdr.BeginFrame = offset;
          BaseHdr.LastFrame = offset;
          if (fresh) BaseHdr.EndFrame = static_cast<uint32_t>(offset + FrameHdrLen + msg_len);
          BaseHdr.NumMsg = pos;
          BaseHdr.HighMsg = BaseHdr.NumMsg;
          CurPos = pos;
          CurFrame = offset;
          CurUid = BaseHdr.Uid;
          ++BaseHdr.Uid;
          return (rc = WriteBaseHeader()) == 0;
        },
        {}}});
  return written ? 0 : fail(rc != 0 ? rc : mbWriteError);
}

void TSquishMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  if (EndBatch() != 0) return;
  SeekMsg(N);
  if (GetMsgNum() != N) return;
  // The message's own stored headers, so that only what Hdr gives changes.
  ReadHeader();
  if (Status != 0) return;
  MsgToHeader(Hdr);
  bool took_lock = !Locked;
  if (took_lock && !Lock()) return;
  TSqIndexRec rec;
  bool ok = WriteCurFrame(CurFrame) == 0 && WriteMsgHeader(CurFrame) == 0 &&
            ReadIndexRec(CurPos, rec) && rec.Ofs == CurFrame;
  if (ok) {
    rec.Hash = (Hdr.Attr & maReceived) ? 0 : ::SquishHash(MsgHdr.To);
    ok = WriteIndexRec(CurPos, rec) && FlushIndex() == 0;
  }
  if (!ok) Status = mbWriteError;
  if (took_lock) Unlock();
}

void TSquishMsgBase::SetAttr(bool On, uint32_t Mask) {
  MsgHdr.Attr = On ? (MsgHdr.Attr | Mask) : (MsgHdr.Attr & ~Mask);
}

bool TSquishMsgBase::AuditRequested() {
  return (MsgHdr.Attr & sqaAuditReq) != 0;
}

// ---- deleting ----

bool TSquishMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  return DeleteUmsgid(static_cast<uint32_t>(N));
}

bool TSquishMsgBase::DeleteUmsgid(uint32_t U) {
  if (EndBatch() != 0) return false;
  bool was_locked = Locked;
  if (!was_locked && !Lock()) return false;
  uint16_t rc = 0;
  if (!Index) {
    rc = InnerError = sqNoIndex;
  } else {
    TSqIndexRec rec;
    for (int32_t pos = 1; static_cast<uint32_t>(pos) <= BaseHdr.NumMsg; ++pos) {
      if (!ReadIndexRec(pos, rec)) {
        rc = mbReadError;
        break;
      }
      if (rec.Umsgid == U) {
        rc = RemoveAt(pos, rec.Ofs);
        break;
      }
    }
  }
  if (rc != 0) Status = rc;
  if (!was_locked) {
    Unlock();
  } else if (FlushIndex() != 0 || WriteBaseHeader() != 0) {
    Status = mbWriteError;
  }
  return Status == 0;
}

// Takes the message at index position Pos out of the message chain, puts its
// frame at the end of the free chain and closes the gap in the index.
uint16_t TSquishMsgBase::RemoveAt(int32_t Pos, uint32_t Offset) {
  TSqFrameHeader f;
  uint16_t rc = ReadFrame(f, Offset);
  if (rc == 0 && f.FrameType != sqFrameMsg) rc = mbBadFormat;
  if (rc == 0) rc = UnlinkFrame(f);
  if (rc != 0) return rc;
  if (f.PrevFrame == 0) BaseHdr.BeginFrame = f.NextFrame;
  if (f.NextFrame == 0) BaseHdr.LastFrame = f.PrevFrame;
  if ((rc = AppendToFreeChain(f, Offset)) != 0) return rc;
  RememberFree(Offset, f.FrameLength);

  --BaseHdr.NumMsg;
  BaseHdr.HighMsg = BaseHdr.NumMsg;
  TSqIndexRec next;
  for (int32_t p = Pos; static_cast<uint32_t>(p) <= BaseHdr.NumMsg; ++p) {
    if (!ReadIndexRec(p + 1, next) || !WriteIndexRec(p, next)) return mbWriteError;
  }
  return 0;
}

void TSquishMsgBase::PurgeToMaxMsg() {
  bool took_lock = !Locked;
  if (took_lock && !Lock()) return;
  if (BaseHdr.MaxMsg > 0 && BaseHdr.SkipMsg < BaseHdr.MaxMsg) {
    while (BaseHdr.NumMsg > BaseHdr.MaxMsg) {
      TSqIndexRec rec;
      auto pos = static_cast<int32_t>(BaseHdr.SkipMsg + 1);
      if (!ReadIndexRec(pos, rec) || RemoveAt(pos, rec.Ofs) != 0) break;
    }
  }
  if (took_lock) Unlock();
}

// ---- counts and last-read ----

int32_t TSquishMsgBase::GetMsgCount() {
  if (DataOpen || Locked) return static_cast<int32_t>(BaseHdr.NumMsg);
  char raw[kSqBaseHeaderLen] = {};
  if (ReadBlockAt(FileName("sqd"), raw, sizeof raw, 0) != 0) return 0;
  return static_cast<int32_t>(coding::DecodeFixed32(raw + 4));
}

int32_t TSquishMsgBase::GetLastRead(int32_t User) {
  if (User < 0 || User >= std::numeric_limits<int32_t>::max() / 4) return 0;
  std::string name = FileName("sql");
  if (SizeOfFile(name) < (User + 1) * 4) return 0;
  char raw[4];
  if (ReadBlockAt(name, raw, 4, User * 4) != 0) return 0;
  return static_cast<int32_t>(coding::DecodeFixed32(raw));
}

void TSquishMsgBase::SetLastRead(int32_t User, int32_t N) {
  if (User < 0 || User >= std::numeric_limits<int32_t>::max() / 4) return;
  std::string name = FileName("sql");
  char raw[4];
  coding::EncodeFixed32(raw, static_cast<uint32_t>(N));
  if (ExtendFile(name, (User + 1) * 4) != 0 || WriteBlockAt(name, raw, 4, User * 4) != 0)
    Status = mbWriteError;
}
