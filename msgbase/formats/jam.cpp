#include "msgbase/formats/jam.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/coding.h"
#include "support/durable_writes.h"
#include "utils/crc32.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr size_t kWindowRecords = 500;  // index records read at once
constexpr int64_t kWindowLead = 30;     // records read before the one wanted
// The first read of a header takes the subfields of most messages along; a
// longer header is read on from there.
constexpr size_t kHeaderRead = TJamMsgHdr::kSize + 1024;
constexpr size_t kHeaderAhead = 32768;  // header bytes read at once for a walk
// Subfields of other writers may exceed what we write; beyond this a header is
// taken as damaged rather than read into memory.
constexpr uint32_t kMaxSubfieldRead = 1u << 20;
constexpr size_t kKludgeValueMax = 240;
constexpr size_t kLastReadBlock = 100;    // records searched at once
constexpr uint32_t kBaseFieldsSize = 24;  // the base header without its reserved part

// Attribute bits kept under the same value in TMsgAttr.
constexpr uint32_t kSameBits = maLocal | maInTransit | maPrivate | maReceived | maKillSent |
                               maHold | maCrash | jamImmediate | maDirect | maFileRequest |
                               maFileAttach | jamTruncFile | jamKillFile | maReceiptReq |
                               jamConfirmReq | maOrphan | maDeleted;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Subfield data as text: up to its first NUL (some writers leave one, and
// bytes after it), at most max bytes.
std::string_view DataText(std::string_view data, size_t max) {
  return data.substr(0, std::min(data.find('\0'), max));
}

uint32_t UnixOf(const TDateTime16& dt) {
  return dt.Year == 0 ? 0 : DTToUnixDate(dt);
}

TDateTime16 DateOfUnix(uint32_t secs) {
  TDateTime16 dt{};
  if (secs != 0) UnixToDt(secs, dt);
  return dt;
}

// One CR-ended line of a text: [begin, end) without its CR; next is where the
// following line begins (past the CR and an LF after it).
struct Line {
  size_t begin, end, next;
};

bool NextLine(std::string_view text, size_t pos, Line& line) {
  if (pos >= text.size()) return false;
  size_t cr = text.find('\r', pos);
  line.begin = pos;
  line.end = cr == std::string_view::npos ? text.size() : cr;
  line.next = cr == std::string_view::npos ? text.size() : cr + 1;
  if (line.next < text.size() && text[line.next] == '\n') ++line.next;
  return true;
}

bool IsControlLine(std::string_view line) {
  return (!line.empty() && line[0] == '\x01') || StartsWith(line, "SEEN-BY:");
}

// Where the unbroken run of kludge and SEEN-BY lines that ends the text
// begins (the text's size when its last line is another), with the lines cut
// as NextLine cuts them from `from` on. Walked from the end: the run is a
// few lines, the body before it many.
size_t TrailingControlRun(std::string_view text, size_t from) {
  size_t run = text.size();
  if (from >= text.size()) return run;
  // The last line ends at the text's last CR (before a closing LF), or at
  // the end of a text whose last line has no CR.
  size_t end = text.size();
  if (text.back() == '\n' && end - from >= 2 && text[end - 2] == '\r')
    end -= 2;
  else if (text.back() == '\r')
    end -= 1;
  for (;;) {
    const size_t cr = end > from ? text.rfind('\r', end - 1) : std::string_view::npos;
    size_t begin = cr == std::string_view::npos || cr < from ? from : cr + 1;
    if (begin > from && begin < end && text[begin] == '\n') ++begin;
    if (!IsControlLine(text.substr(begin, end - begin))) return run;
    run = begin;
    if (begin == from) return run;
    end = text[begin - 1] == '\n' ? begin - 2 : begin - 1;
  }
}

platform::OpenOptions Options(platform::Access access, platform::Disposition disposition) {
  platform::OpenOptions o;
  o.access = access;
  o.share = platform::Share::kDenyNone;
  o.disposition = disposition;
  return o;
}

}  // namespace

// ---- records ----

std::string TJamBaseHeader::Encode() const {
  std::string out;
  out.reserve(kSize);
  for (uint32_t v : {Signature, DateCreated, ModCounter, ActiveMsgs, PasswordCRC, BaseMsgNum}) {
    coding::PutFixed32(&out, v);
  }
  out.resize(kSize, '\0');
  return out;
}

bool TJamBaseHeader::Decode(std::string_view bytes) {
  if (bytes.size() < kSize) return false;
  coding::Reader r(bytes);
  TJamBaseHeader h;
  for (uint32_t* v : {&h.Signature, &h.DateCreated, &h.ModCounter, &h.ActiveMsgs, &h.PasswordCRC,
                      &h.BaseMsgNum}) {
    r.U32(v);
  }
  *this = h;
  return r.ok();
}

std::string TJamMsgHdr::Encode() const {
  std::string out;
  out.reserve(kSize);
  coding::PutFixed32(&out, Signature);
  coding::PutFixed16(&out, Revision);
  coding::PutFixed16(&out, ReservedWord);
  for (uint32_t v : {SubfieldLen, TimesRead, MSGIDcrc, REPLYcrc, ReplyTo, Reply1st, Replynext,
                     DateWritten, DateReceived, DateProcessed, MessageNumber, Attribute, Attribute2,
                     Offset, TxtLen, PasswordCRC, Cost}) {
    coding::PutFixed32(&out, v);
  }
  return out;
}

bool TJamMsgHdr::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TJamMsgHdr h;
  r.U32(&h.Signature);
  r.U16(&h.Revision);
  r.U16(&h.ReservedWord);
  for (uint32_t* v :
       {&h.SubfieldLen, &h.TimesRead, &h.MSGIDcrc, &h.REPLYcrc, &h.ReplyTo, &h.Reply1st,
        &h.Replynext, &h.DateWritten, &h.DateReceived, &h.DateProcessed, &h.MessageNumber,
        &h.Attribute, &h.Attribute2, &h.Offset, &h.TxtLen, &h.PasswordCRC, &h.Cost}) {
    r.U32(v);
  }
  if (!r.ok()) return false;
  *this = h;
  return true;
}

std::string TJamIndexRec::Encode() const {
  std::string out;
  coding::PutFixed32(&out, UserCRC);
  coding::PutFixed32(&out, HdrOffset);
  return out;
}

bool TJamIndexRec::Decode(std::string_view bytes) {
  if (bytes.size() < kSize) return false;
  UserCRC = coding::DecodeFixed32(bytes.data());
  HdrOffset = coding::DecodeFixed32(bytes.data() + 4);
  return true;
}

std::string TJamLastRead::Encode() const {
  std::string out;
  for (uint32_t v : {UserCRC, UserID, LastReadMsg, HighReadMsg}) coding::PutFixed32(&out, v);
  return out;
}

bool TJamLastRead::Decode(std::string_view bytes) {
  coding::Reader r(bytes);
  TJamLastRead l;
  for (uint32_t* v : {&l.UserCRC, &l.UserID, &l.LastReadMsg, &l.HighReadMsg}) r.U32(v);
  if (!r.ok()) return false;
  *this = l;
  return true;
}

uint32_t JamNameCrc(std::string_view Name) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : Name) crc = UpdCrc32(static_cast<uint8_t>(LoCase(c)), crc);
  return crc;
}

void AppendJamSubfield(std::string& Out, uint16_t LoID, std::string_view Data) {
  coding::PutFixed16(&Out, LoID);
  coding::PutFixed16(&Out, 0);
  coding::PutFixed32(&Out, static_cast<uint32_t>(Data.size()));
  Out.append(Data);
}

bool DecodeJamSubfields(std::string_view Bytes, std::vector<TJamSubfield>& Out) {
  coding::Reader r(Bytes);
  while (r.remaining() >= 8) {
    TJamSubfield sf;
    uint16_t hi_id;
    uint32_t len;
    r.U16(&sf.LoID);
    r.U16(&hi_id);
    r.U32(&len);
    if (!r.Bytes(len, &sf.Data)) return false;
    Out.push_back(std::move(sf));
  }
  return true;
}

// ---- opening and closing ----

TJamMsgBase::TJamMsgBase() = default;

TJamMsgBase::~TJamMsgBase() {
  // A batch kept over released files is stored, or reported lost, not dropped.
  if (open_ || !gathered_.empty()) CloseBase();
}

std::string TJamMsgBase::FileName(std::string_view ext) const {
  return DiskFileName(Path + std::string(ext));
}

uint16_t TJamMsgBase::OpenFile(TDosFile& f, std::string_view ext, TKnownFileName& known) {
  const std::string spelled = Path + std::string(ext);
  const std::string name = known.For(spelled);
  if (!DosAssign(f, name)) return LastDosError;
  FileMode = fmReadWriteShared;
  if (!DosReset(f, 1)) return LastDosError;
  known.Opened(spelled, name);
  return 0;
}

void TJamMsgBase::CloseFiles() {
  ahead_.clear();
  DosClose(jhr_);
  DosClose(jdt_);
  DosClose(jdx_);
  open_ = false;
  locked_ = false;
  index_count_ = 0;
  ends_known_ = false;
}

bool TJamMsgBase::FileSize(TDosFile& f, uint64_t& size) {
  return f.Handle() != nullptr && f.Handle()->Size(&size) == 0;
}

bool TJamMsgBase::ReadAt(TDosFile& f, uint64_t offset, size_t n, std::string& out) {
  out.resize(n);
  size_t done = 0;
  platform::File* h = f.Handle();
  bool ok = h != nullptr && h->Seek(offset) == 0 && h->Read(out.data(), n, &done) == 0;
  out.resize(ok ? done : 0);
  return ok;
}

bool TJamMsgBase::WriteAt(TDosFile& f, uint64_t offset, std::string_view data) {
  if (&f == &jhr_) ahead_.clear();
  platform::File* h = f.Handle();
  return h != nullptr && h->Seek(offset) == 0 && h->Write(data.data(), data.size()) == 0;
}

uint16_t TJamMsgBase::OpenBase() {
  Status = 0;
  if (open_) return Status;
  TJamBaseHeader header;
  bool read = OpenFile(jhr_, ".jhr", jhr_name_) == 0 && ReadBaseHeader(header);
  // A base this object made is whole: its maker was not killed half way.
  if (read && header.Signature == kJamSignature && made_here_ != Path) read = CompleteEmptyBase();
  if (!read || OpenFile(jdt_, ".jdt", jdt_name_) != 0 || OpenFile(jdx_, ".jdx", jdx_name_) != 0) {
    Status = mbOpenError;
  } else if (header.Signature != kJamSignature || header.BaseMsgNum == 0 ||
             header.BaseMsgNum > INT32_MAX) {
    Status = mbBadFormat;  // message numbers are signed 32-bit values from 1 on
  }
  if (Status != 0) {
    CloseFiles();
    return Status;
  }
  base_hdr_ = header;
  window_.clear();
  window_first_ = -10;
  current_ = 0;
  inner_error_ = 0;
  open_ = true;
  released_ = false;
  count_known_ = false;
  RefreshIndexCount();
  CheckCountAtOpen();
  return Status;
}

// The base header of the open header file. A header file too short to hold it
// holds no message either: its creator was killed before the header went in.
bool TJamMsgBase::ReadBaseHeader(TJamBaseHeader& header) {
  std::string bytes;
  if (!ReadAt(jhr_, 0, TJamBaseHeader::kSize, bytes)) return false;
  if (bytes.size() < TJamBaseHeader::kSize &&
      (!CompleteCutHeader() || !ReadAt(jhr_, 0, TJamBaseHeader::kSize, bytes))) {
    return false;
  }
  return header.Decode(bytes);
}

// Writes the header of a base whose creator was killed before it. The creator
// holds the lock until its base is whole, so a header file still short under
// the lock is one nobody works on. Only a base whose text and index files are
// missing or empty is taken for a cut creation: one with data there is
// damaged, and stays closed for the sysop to look at.
bool TJamMsgBase::CompleteCutHeader() {
  if (LockBytesRetry(jhr_, 0, 1) != 0) return false;
  uint64_t size = 0;
  bool ok = FileSize(jhr_, size);
  if (ok && size < TJamBaseHeader::kSize) {
    ok = SizeOfFile(FileName(".jdt")) <= 0 && SizeOfFile(FileName(".jdx")) <= 0 &&
         WriteAt(jhr_, 0, NewBaseHeader().Encode()) && MakeNewBaseDurable(jhr_);
    if (ok) MsgOut(1, "JAM " + Path + ": header of a base left half created written", 1);
  }
  return UnlockBytes(jhr_, 0, 1) == 0 && ok;
}

TJamBaseHeader TJamMsgBase::NewBaseHeader() {
  TJamBaseHeader h;
  TDateTime16 now;
  GetActDateTime16(now);
  h.DateCreated = DTToUnixDate(now);
  return h;
}

// A creator that wrote the header before making the other files, killed in
// between, leaves a base without them, which CreateArea will not make over an
// existing header. A
// header file that holds the base header alone has no messages, so the
// missing files are made, empty; an existing file is never replaced. Their
// names are durable before a message goes in (false when they cannot be made
// so).
bool TJamMsgBase::CompleteEmptyBase() {
  uint64_t size = 0;
  if (!FileSize(jhr_, size) || size != TJamBaseHeader::kSize) return true;
  auto create_new = Options(platform::Access::kReadWrite, platform::Disposition::kCreateNew);
  bool made = false;
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    std::unique_ptr<platform::File> f;
    if (FileExists(FileName(ext)) || DosEnv()->OpenFile(FileName(ext), create_new, &f) != 0) {
      continue;
    }
    f->Close();
    made = true;
    MsgOut(1, "JAM " + Path + ": missing " + ext + " of an empty base created", 1);
  }
  return !made || MakeNewBaseDurable(jhr_);
}

// A writer killed inside a write may leave ActiveMsgs one off the index. A
// count that agrees is taken as it is; one that does not is mended under the
// lock (or, while another writer holds it, at our first write).
void TJamMsgBase::CheckCountAtOpen() {
  int64_t live = CountLiveRecords();
  if (live < 0) return;
  if (live == base_hdr_.ActiveMsgs) {
    RememberCount();
  } else if (Lock()) {
    Unlock();
  } else {
    base_hdr_.ActiveMsgs = static_cast<uint32_t>(live);
    Status = 0;
  }
}

uint16_t TJamMsgBase::CloseBase() {
  uint16_t rc = EndBatch();
  batching_ = false;
  released_ = false;
  if (open_) CloseFiles();
  return rc;
}

uint16_t TJamMsgBase::DeleteBase() {
  Status = CloseBase();
  made_here_.clear();
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    if (!EraseFile(FileName(ext))) Status = mbWriteError;
  }
  return Status;
}

// The header file is made first and only when new: an existing base is never
// written over. It is locked at once and gets its header last, when the other
// files are there and empty, so that a header file without its header always
// means a creation that did not finish (see CompleteCutHeader). The new base
// is durable before the lock goes: a power cut after it never leaves the
// texts of a later append beside a header file without its header, nor
// headers whose text file has no name. Bases made together wait for one
// sync (WaitForNewBaseSync).
uint16_t TJamMsgBase::WriteEmptyBase() {
  auto jhr = std::make_unique<TDosFile>();
  DosAssign(*jhr, NewFileName(Path + ".jhr"));
  uint16_t rc = jhr->CreateNew(1);
  // One left without its header is finished by the open that follows.
  if (rc == platform::kDosFileExists && !AreaExists()) return 0;
  if (rc != 0 || LockBytesRetry(*jhr, 0, 1) != 0) return mbCreateError;
  uint64_t size = 0;
  if (DosFileBytes(*jhr, size) != 0) return mbCreateError;
  if (size != 0) return 0;  // an opener finished it while we waited for the lock
  auto create = Options(platform::Access::kReadWrite, platform::Disposition::kCreateAlways);
  std::unique_ptr<platform::File> f;
  // The opens that follow take the files by the names they were made under.
  jhr_name_.Opened(Path + ".jhr", jhr->Handle()->Name());
  const std::pair<const char*, TKnownFileName*> files[] = {
      {".jlr", nullptr}, {".jdt", &jdt_name_}, {".jdx", &jdx_name_}};
  for (const auto& [ext, known] : files) {
    if (DosEnv()->OpenFile(NewFileName(Path + ext), create, &f) != 0 || f->Close() != 0) {
      return mbCreateError;
    }
    if (known) known->Opened(Path + ext, f->Name());
  }
  if (DosWriteAt(*jhr, 0, NewBaseHeader().Encode()) != 0) return mbCreateError;
  if (!WaitForNewBaseSync(jhr) && !(MakeNewBaseDurable(*jhr) && jhr->Close() == 0))
    return mbCreateError;
  made_here_ = Path;
  return 0;
}

uint16_t TJamMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  Status = TAbsMsgBase::CreateArea(MaxMsgs, KeepDays);
  if (Status == 0) Status = WriteEmptyBase();
  if (Status != 0) return Status;
  // A base made here for a batch is opened when the batch is stored; one
  // found there (a creation another finished, or cut short) is opened now.
  released_ = batching_ && made_here_ == Path;
  return released_ ? 0 : OpenBase();
}

uint16_t TJamMsgBase::CheckBase() {
  int32_t jdx = SizeOfFile(FileName(".jdx"));
  int32_t jhr = SizeOfFile(FileName(".jhr"));
  if (jdx < 0 || jhr < 0) return 2;
  uint64_t c = static_cast<uint64_t>(jdx) / TJamIndexRec::kSize;
  uint64_t least = c * TJamMsgHdr::kSize + TJamBaseHeader::kSize;
  uint64_t most = least + c * kJamMaxSubfieldLen;
  uint16_t result = 0;
  if (static_cast<uint64_t>(jhr) < least || static_cast<uint64_t>(jhr) > most) result = 1;
  if (c < base_hdr_.ActiveMsgs) result = 2;
  return result;
}

bool TJamMsgBase::AreaExists() {
  platform::DirEntry e;
  return DosEnv()->Stat(Path + ".jhr", &e) == 0 && !e.is_dir() && e.size >= TJamBaseHeader::kSize;
}

// ---- the index ----

int64_t TJamMsgBase::RefreshIndexCount() {
  uint64_t size = 0;
  index_count_ =
      open_ && FileSize(jdx_, size) ? static_cast<int64_t>(size / TJamIndexRec::kSize) : 0;
  return index_count_;
}

// Index records that hold a message, of the index_count_ records; -1 when the
// index cannot be read.
int64_t TJamMsgBase::CountLiveRecords() {
  constexpr size_t kBlock = 8192;
  int64_t live = 0;
  std::string bytes;
  for (int64_t done = 0; done < index_count_;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, index_count_ - done));
    if (!ReadAt(jdx_, static_cast<uint64_t>(done) * TJamIndexRec::kSize, n * TJamIndexRec::kSize,
                bytes) ||
        bytes.size() != n * TJamIndexRec::kSize) {
      return -1;
    }
    for (size_t i = 0; i < bytes.size(); i += TJamIndexRec::kSize) {
      TJamIndexRec rec;
      rec.Decode(std::string_view(bytes).substr(i));
      if (!rec.IsFree()) ++live;
    }
    done += static_cast<int64_t>(n);
  }
  return live;
}

// Under the lock: index records at the end whose bytes a power cut lost (the
// size of the index reached the disk, its data did not) are cut off, so that
// the next message takes their place. The headers they were to point at were
// durable before them: the messages are not there.
void TJamMsgBase::DropLostIndexTail() {
  int64_t keep = index_count_;
  std::string bytes;
  TJamIndexRec rec;
  while (keep > 0 &&
         ReadAt(jdx_, static_cast<uint64_t>(keep - 1) * TJamIndexRec::kSize, TJamIndexRec::kSize,
                bytes) &&
         rec.Decode(bytes) && rec.IsLost()) {
    --keep;
  }
  platform::File* h = jdx_.Handle();
  if (keep == index_count_ || h == nullptr ||
      h->Seek(static_cast<uint64_t>(keep) * TJamIndexRec::kSize) != 0 || h->Truncate() != 0) {
    return;
  }
  MsgOut(1,
         "JAM " + Path + ": " + std::to_string(index_count_ - keep) +
             " index records a power cut left empty dropped",
         1);
  index_count_ = keep;
  window_.clear();
  window_first_ = -10;
}

// Under the lock: ActiveMsgs set to the live index records, with a report,
// when it disagrees, and written at once.
void TJamMsgBase::RepairCount() {
  RefreshIndexCount();
  DropLostIndexTail();
  int64_t live = CountLiveRecords();
  if (live < 0 || live > UINT32_MAX) return;
  if (live != base_hdr_.ActiveMsgs) {
    MsgOut(1,
           "JAM " + Path + ": ActiveMsgs " + std::to_string(base_hdr_.ActiveMsgs) +
               " corrected to " + std::to_string(live),
           1);
    base_hdr_.ActiveMsgs = static_cast<uint32_t>(live);
    ++base_hdr_.ModCounter;
    if (!WriteBaseFields()) return;
  }
  RememberCount();
}

// The state of a base whose count is known to match its index; a base header
// or index that differs from it at the next lock was written by someone else.
void TJamMsgBase::RememberCount() {
  known_mod_counter_ = base_hdr_.ModCounter;
  known_active_ = base_hdr_.ActiveMsgs;
  known_index_count_ = index_count_;
  count_known_ = true;
}

bool TJamMsgBase::WriteBaseFields() {
  // Only the fields: the reserved part stays as the file has it.
  base_written_ = WriteAt(jhr_, 0, base_hdr_.Encode().substr(0, kBaseFieldsSize));
  return base_written_;
}

int64_t TJamMsgBase::HighNum() const {
  return int64_t{base_hdr_.BaseMsgNum} + index_count_ - 1;
}

bool TJamMsgBase::LoadWindow(int64_t pos) {
  window_first_ = std::max<int64_t>(pos - kWindowLead, 0);
  window_.clear();
  std::string bytes;
  if (!ReadAt(jdx_, static_cast<uint64_t>(window_first_) * TJamIndexRec::kSize,
              kWindowRecords * TJamIndexRec::kSize, bytes)) {
    return false;
  }
  for (size_t i = 0; i + TJamIndexRec::kSize <= bytes.size(); i += TJamIndexRec::kSize) {
    TJamIndexRec rec;
    rec.Decode(std::string_view(bytes).substr(i));
    window_.push_back(rec);
  }
  return true;
}

bool TJamMsgBase::IndexRecord(int64_t number, TJamIndexRec& rec) {
  int64_t pos = number - base_hdr_.BaseMsgNum;
  if (!open_ || pos < 0) return false;
  auto in_window = [&] {
    return pos >= window_first_ && pos < window_first_ + static_cast<int64_t>(window_.size());
  };
  if (!in_window() &&
      ((pos >= index_count_ && pos >= RefreshIndexCount()) || !LoadWindow(pos) || !in_window())) {
    return false;
  }
  rec = window_[static_cast<size_t>(pos - window_first_)];
  return true;
}

bool TJamMsgBase::RecordIsLive(int64_t number) {
  TJamIndexRec rec;
  return IndexRecord(number, rec) && !rec.IsFree();
}

// ---- walking ----

int32_t TJamMsgBase::GetHighMsgNum() {
  RefreshIndexCount();  // other programs may have added messages
  return static_cast<int32_t>(std::min<int64_t>(HighNum(), INT32_MAX));
}

int32_t TJamMsgBase::GetLowMsgNum() {
  return static_cast<int32_t>(base_hdr_.BaseMsgNum);
}

int32_t TJamMsgBase::GetMsgNum() {
  return static_cast<int32_t>(current_);
}

void TJamMsgBase::SeekMsg(int32_t N) {
  current_ = std::max<int64_t>(int64_t{N} - 1, int64_t{base_hdr_.BaseMsgNum} - 1);
  SeekNext();
}

void TJamMsgBase::SeekNext() {
  current_ = std::max<int64_t>(current_, int64_t{base_hdr_.BaseMsgNum} - 1);
  if (current_ >= HighNum()) RefreshIndexCount();  // other programs may have added messages
  if (HighNum() >= current_) ++current_;
  while (current_ <= HighNum() && !RecordIsLive(current_)) ++current_;
}

void TJamMsgBase::SeekPrior() {
  int64_t base = base_hdr_.BaseMsgNum;
  current_ = std::min<int64_t>(current_, HighNum() + 1);
  if (current_ >= base) --current_;
  while (current_ >= base && !RecordIsLive(current_)) --current_;
}

bool TJamMsgBase::SeekFound() {
  return open_ && current_ >= base_hdr_.BaseMsgNum &&
         current_ <= std::min<int64_t>(HighNum(), INT32_MAX) && inner_error_ == 0;
}

// ---- reading ----

void TJamMsgBase::ClearHeaderState() {
  hdr_.SubfieldLen = 0;
  hdr_.MSGIDcrc = kJamNoCrc;
  hdr_.REPLYcrc = kJamNoCrc;
  hdr_.PasswordCRC = kJamNoCrc;
  hdr_.Cost = 0;
  subfield_bytes_.clear();
  subfields_.clear();
  sender_.clear();
  receiver_.clear();
  subject_.clear();
  orig_ = TNetAddr{};
  dest_ = TNetAddr{};
}

bool TJamMsgBase::ReadCurrentHeader(uint32_t offset) {
  auto fail = [this](uint16_t inner, uint16_t status) {
    inner_error_ = inner;
    Status = status;
    return false;
  };
  // Every length is checked against the bytes the file gave.
  std::string bytes;
  TJamMsgHdr hdr;
  if (offset < TJamBaseHeader::kSize || !ReadHeaderBytes(offset, kHeaderRead, bytes) ||
      !hdr.Decode(bytes)) {
    return fail(kErrShortHeader, mbReadError);
  }
  if (hdr.Signature != kJamSignature) return fail(kErrForeignHeader, mbBadFormat);
  size_t need = TJamMsgHdr::kSize + size_t{hdr.SubfieldLen};
  if (hdr.SubfieldLen > kMaxSubfieldRead) {
    uint64_t size = 0;
    bool past_end = FileSize(jhr_, size) && uint64_t{offset} + need > size;
    return past_end ? fail(kErrShortHeader, mbReadError) : fail(kErrForeignHeader, mbBadFormat);
  }
  if (bytes.size() < need) {
    std::string rest;
    if (!ReadAt(jhr_, offset + bytes.size(), need - bytes.size(), rest)) {
      return fail(kErrShortHeader, mbReadError);
    }
    bytes += rest;
  }
  if (bytes.size() < need) return fail(kErrShortHeader, mbReadError);
  hdr_ = hdr;
  hdr_offset_ = offset;
  subfield_bytes_ = bytes.substr(TJamMsgHdr::kSize, hdr.SubfieldLen);
  if (!DecodeJamSubfields(subfield_bytes_, subfields_)) {
    return fail(kErrForeignHeader, mbBadFormat);
  }
  TakeSubfields();
  return true;
}

bool TJamMsgBase::ReadHeaderBytes(uint64_t offset, size_t n, std::string& out) {
  if (offset < ahead_pos_ || offset + n > ahead_pos_ + ahead_.size()) {
    // The headers of a walk follow each other: the next ones come along.
    if (!ReadAt(jhr_, offset, std::max(n, kHeaderAhead), ahead_)) {
      ahead_.clear();
      return false;
    }
    ahead_pos_ = offset;
  }
  out.assign(ahead_, offset - ahead_pos_, n);
  return true;
}

void TJamMsgBase::TakeSubfields() {
  for (const auto& sf : subfields_) {
    switch (sf.LoID) {
      case jsfOAddress:
      case jsfDAddress:
        ParseAddr(DataText(sf.Data, 128), TNetAddr{}, sf.LoID == jsfOAddress ? orig_ : dest_);
        break;
      case jsfSenderName:
        sender_ = DataText(sf.Data, MaxShortString);
        break;
      case jsfReceiverName:
        receiver_ = DataText(sf.Data, MaxShortString);
        break;
      case jsfSubject:
        subject_ = DataText(sf.Data, MaxShortString);
        break;
      case jsfEnclosedFile:
        if (hdr_.Attribute & maFileAttach) subject_ = DataText(sf.Data, 100);
        break;
      case jsfEnclosedFreq:
        if (hdr_.Attribute & maFileRequest) subject_ = DataText(sf.Data, 100);
        break;
      default:
        break;
    }
  }
}

void TJamMsgBase::ReadHeader() {
  inner_error_ = 0;
  ClearHeaderState();
  if (!SeekFound()) return;
  TJamIndexRec rec;
  if (!IndexRecord(current_, rec) || rec.IsFree()) {
    inner_error_ = kErrShortHeader;
    Status = mbReadError;
    return;
  }
  ReadCurrentHeader(rec.HdrOffset);
}

void TJamMsgBase::HeaderToMsg(TMemMsg& Msg) {
  Msg.Attr = hdr_.Attribute & kSameBits;
  if (hdr_.Attribute & maSent) Msg.Attr |= maSent | maScanned;
  Msg.OrigAddr = orig_;
  Msg.DestAddr = dest_;
  Msg.From = sender_;
  Msg.To = receiver_;
  Msg.Subject = subject_;
  if (hdr_.Attribute & jamTypeEcho) {
    Msg.Kind = mkEcho;
  } else if (hdr_.Attribute & jamTypeNet) {
    Msg.Kind = mkNet;
  } else if (hdr_.Attribute & jamTypeLocal) {
    Msg.Kind = mkLocal;
  }
  Msg.DateWritten = DateOfUnix(hdr_.DateWritten);
  Msg.DateArrived = DateOfUnix(hdr_.DateProcessed);
  Msg.ReplyTo = static_cast<int32_t>(hdr_.ReplyTo);
  Msg.NextReply = static_cast<int32_t>(hdr_.Reply1st);
}

void TJamMsgBase::SubfieldsToKludges(TMemMsg& Msg) {
  // The kludge name of each subfield that stands for one; FTS kludges carry
  // their name in their data.
  struct Kludge {
    uint16_t id;
    const char* name;
  };
  static constexpr Kludge kKludges[] = {
      {jsfMsgId, "MSGID: "}, {jsfReplyId, "REPLY: "},   {jsfPid, "PID: "},
      {jsfFlags, "FLAGS "},  {jsfTzUtcInfo, "TZUTC: "}, {jsfFtsKludge, ""},
  };
  for (const auto& sf : subfields_) {
    for (const Kludge& k : kKludges) {
      if (k.id != sf.LoID) continue;
      Msg.AppendLine(std::string(1, '\x01') + k.name +
                     std::string(DataText(sf.Data, kKludgeValueMax)));
    }
  }
}

// The stored text, up to the longest a message may grow to; false when it
// runs past the end of the text file.
bool TJamMsgBase::ReadStoredText(std::string& text) {
  size_t n = std::min<size_t>(hdr_.TxtLen, static_cast<size_t>(MsgBufferCeiling()));
  uint64_t size = 0;
  text.clear();
  if ((n < hdr_.TxtLen && (!FileSize(jdt_, size) || uint64_t{hdr_.Offset} + hdr_.TxtLen > size)) ||
      !ReadAt(jdt_, hdr_.Offset, n, text) || text.size() != n) {
    text.clear();
    return false;
  }
  text.resize(strnlen(text.data(), n));
  return true;
}

void TJamMsgBase::ReadMsgText(TMemMsg& Msg) {
  if (Msg.TextStart == nullptr || Msg.BufSize <= 0) return;
  Msg.LineComplete = 1;
  std::string stored;
  if (!ReadStoredText(stored)) Status = mbReadError;
  std::string_view text = stored;
  // An AREA line that another tosser left in the text stays the first line,
  // ahead of the kludges, where every format has it.
  Line area;
  if (StartsWith(text, "AREA:") && NextLine(text, 0, area)) {
    Msg.AppendLine(text.substr(0, area.end));
    text.remove_prefix(area.next);
  }
  SubfieldsToKludges(Msg);
  // The text goes after what the message holds; one byte stays for the NUL.
  size_t n = Msg.RoomFor(text.size());
  if (Status == 0 && (n < text.size() || hdr_.TxtLen > static_cast<uint32_t>(MsgBufferCeiling())))
    Status = mbTextTooLong;
  std::memcpy(Msg.TextEnd, text.data(), n);
  Msg.TextEnd += n;
  *Msg.TextEnd = '\0';
  if (Msg.OrigAddr.Zone == 0 || Msg.DestAddr.Zone == 0) {
    // The kind comes from the header; the kludges only fill in addresses.
    uint8_t kind = Msg.Kind;
    Msg.ParseKludges();
    Msg.Kind = kind;
  }
  for (const auto& sf : subfields_) {
    std::string_view v = DataText(sf.Data, kKludgeValueMax);
    if (sf.LoID == jsfTrace) Msg.AppendLine("\x01Via " + std::string(v));
    if (sf.LoID == jsfSeenBy2D) Msg.AppendLine("SEEN-BY: " + std::string(v));
    if (sf.LoID == jsfPath2D) Msg.AppendLine("\x01PATH: " + std::string(v));
  }
  Msg.Cursor = Msg.TextStart;
}

// ---- writing ----

void TJamMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  hdr_.SubfieldLen = 0;
  hdr_.MSGIDcrc = kJamNoCrc;
  hdr_.REPLYcrc = kJamNoCrc;
  hdr_.PasswordCRC = kJamNoCrc;
  hdr_.Cost = 0;
  FillFixedHeader(Hdr);
}

void TJamMsgBase::FillFixedHeader(const TMsgHeader& Msg) {
  hdr_.Signature = kJamSignature;
  hdr_.Revision = 1;
  hdr_.ReservedWord = 0;
  // A new message starts from a zeroed header; a rewritten one keeps what the
  // common header does not carry: Attribute2, Cost, DateReceived and the
  // archive-sent and gate bits.
  hdr_.Attribute &= jamArchiveSent | jamGate;
  hdr_.Attribute |= Msg.Kind == mkEcho  ? jamTypeEcho
                    : Msg.Kind == mkNet ? jamTypeNet
                                        : jamTypeLocal;
  hdr_.Attribute |= Msg.Attr & (kSameBits | maSent);
  if (Msg.Attr & maScanned) hdr_.Attribute |= maSent;
  receiver_ = Msg.To;
  sender_ = Msg.From;
  dest_ = Msg.DestAddr;
  orig_ = Msg.OrigAddr;
  subject_ = Msg.Subject;
  hdr_.DateProcessed = UnixOf(Msg.DateArrived);
  hdr_.DateWritten = UnixOf(Msg.DateWritten);
  hdr_.ReplyTo = static_cast<uint32_t>(Msg.ReplyTo);
  // Reading gives NextReply := Reply1st; a header written back with that
  // value keeps both stored links, the sibling link included.
  uint32_t next = static_cast<uint32_t>(Msg.NextReply);
  if (next == hdr_.Reply1st) {
  } else if (next == 0) {
    hdr_.Reply1st = 0;
    hdr_.Replynext = 0;
  } else if (hdr_.Reply1st == 0) {
    hdr_.Reply1st = next;
    hdr_.Replynext = 0;
  } else if (hdr_.Replynext == 0) {
    hdr_.Replynext = next;
  }
}

void TJamMsgBase::AddSubfield(uint16_t LoID, std::string_view Data) {
  if (subfield_bytes_.size() + 8 + Data.size() >= kJamMaxSubfieldLen) return;
  AppendJamSubfield(subfield_bytes_, LoID, Data);
  subfields_.push_back(TJamSubfield{LoID, std::string(Data)});
  hdr_.SubfieldLen = static_cast<uint32_t>(subfield_bytes_.size());
}

void TJamMsgBase::BuildSubfields(const TMsgHeader& Msg) {
  subfield_bytes_.clear();
  subfields_.clear();
  hdr_.SubfieldLen = 0;
  if (Msg.OrigAddr != TNetAddr{}) AddSubfield(jsfOAddress, AddrToAddrStr(Msg.OrigAddr));
  if (Msg.DestAddr != TNetAddr{}) AddSubfield(jsfDAddress, AddrToAddrStr(Msg.DestAddr));
  if (!Msg.From.empty()) AddSubfield(jsfSenderName, Msg.From);
  if (!Msg.To.empty()) AddSubfield(jsfReceiverName, Msg.To);
  if (Msg.Subject.empty()) return;
  if (Msg.Attr & maFileAttach) {
    AddSubfield(jsfEnclosedFile, Msg.Subject);
  } else if (hdr_.Attribute & maFileRequest) {
    AddSubfield(jsfEnclosedFreq, Msg.Subject);
  } else {
    AddSubfield(jsfSubject, Msg.Subject);
  }
}

void TJamMsgBase::LineToSubfield(std::string_view line) {
  if (StartsWith(line, "SEEN-BY:")) {
    AddSubfield(jsfSeenBy2D, TrimView(line.substr(8)));
  } else if (line.empty() || line[0] != '\x01') {
    return;
  } else if (StartsWith(line, "\x01PID:")) {
    AddSubfield(jsfPid, TrimView(line.substr(5)).substr(0, 40));
  } else if (StartsWith(line, "\x01MSGID:")) {
    std::string_view v = TrimView(line.substr(7)).substr(0, 100);
    hdr_.MSGIDcrc = JamNameCrc(v);
    AddSubfield(jsfMsgId, v);
  } else if (StartsWith(line, "\x01REPLY:")) {
    std::string_view v = TrimView(line.substr(7)).substr(0, 100);
    hdr_.REPLYcrc = JamNameCrc(v);
    AddSubfield(jsfReplyId, v);
  } else if (StartsWith(line, "\x01INTL") || StartsWith(line, "\x01TOPT") ||
             StartsWith(line, "\001FMPT")) {
    return;  // the address subfields carry zones and points
  } else if (StartsWith(line, "\x01PATH:")) {
    AddSubfield(jsfPath2D, TrimView(line.substr(6)));
  } else if (StartsWith(line, "\x01Via")) {
    AddSubfield(jsfTrace, TrimView(line.substr(4)));
  } else {
    AddSubfield(jsfFtsKludge, TrimView(line));
  }
}

void TJamMsgBase::SplitTextToSubfields(TMemMsg& Msg, size_t& body_start, size_t& body_len) {
  std::string_view text = Msg.Text();
  body_start = Msg.TextStart ? static_cast<size_t>(Msg.BodyStart() - Msg.TextStart) : 0;
  Line line;
  // The AREA line and the leading kludges.
  for (size_t pos = 0; pos < body_start && NextLine(text, pos, line); pos = line.next) {
    LineToSubfield(text.substr(line.begin, line.end - line.begin));
  }
  const size_t run = TrailingControlRun(text, body_start);
  body_len = run - body_start;
  for (size_t pos = run; NextLine(text, pos, line); pos = line.next) {
    LineToSubfield(text.substr(line.begin, line.end - line.begin));
  }
}

// Under the lock: the ends of the three files, from the files when another
// writer may have moved them since our last write.
bool TJamMsgBase::KnowEnds() {
  if (ends_known_) return true;
  ends_known_ = FileSize(jdt_, jdt_end_) && FileSize(jhr_, jhr_end_);
  return ends_known_;
}

bool TJamMsgBase::AppendMessage(std::string_view body) {
  if (!KnowEnds()) return false;
  int64_t number = HighNum() + 1;
  std::string header = hdr_.Encode() + subfield_bytes_;
  if (number > INT32_MAX || jdt_end_ + body.size() > UINT32_MAX ||
      jhr_end_ + header.size() > UINT32_MAX) {
    return false;
  }
  bool deleted = hdr_.Attribute & maDeleted;
  hdr_.MessageNumber = static_cast<uint32_t>(number);
  hdr_.Offset = static_cast<uint32_t>(jdt_end_);
  hdr_.TxtLen = static_cast<uint32_t>(body.size());
  header.replace(0, TJamMsgHdr::kSize, hdr_.Encode());
  current_ = number;
  TJamIndexRec rec;
  if (!deleted) rec = TJamIndexRec{JamNameCrc(receiver_), static_cast<uint32_t>(jhr_end_)};
  uint64_t index_pos = static_cast<uint64_t>(number - base_hdr_.BaseMsgNum) * TJamIndexRec::kSize;
  // The count follows the index at once, in the same lock: a writer killed
  // between the two leaves a longer index, which the next lock notices.
  count_known_ = false;
  ends_known_ = false;
  const bool written =
      durable::AppendInOrder({{[&] { return WriteAt(jdt_, jdt_end_, body); }, {jdt_.Handle()}},
                              {[&] { return WriteAt(jhr_, jhr_end_, header); }, {jhr_.Handle()}},
                              {[&] {
                                 if (!WriteAt(jdx_, index_pos, rec.Encode())) return false;
                                 hdr_offset_ = static_cast<uint32_t>(jhr_end_);
                                 index_count_ = number - base_hdr_.BaseMsgNum + 1;
                                 if (!deleted) ++base_hdr_.ActiveMsgs;
                                 ++base_hdr_.ModCounter;
                                 return WriteBaseFields();
                               },
                               {}}});
  if (!written) return false;
  jdt_end_ += body.size();
  jhr_end_ += header.size();
  ends_known_ = true;
  RememberCount();
  return true;
}

uint16_t TJamMsgBase::WriteNewMsg(TMemMsg& Msg) {
  Status = 0;
  // A base whose files were released gathers on without them.
  const bool released = batching_ && (released_ || !gathered_.empty());
  if (!open_ && !released && OpenBase() != 0) {
    Status = mbWriteError;
    return Status;
  }
  // A new message starts from a zeroed header: no reply links of another.
  hdr_ = TJamMsgHdr{};
  MsgToHeader(Msg);
  BuildSubfields(Msg);
  size_t body_start = 0, body_len = 0;
  SplitTextToSubfields(Msg, body_start, body_len);
  if (batching_) {
    Gather(Msg.Text().substr(body_start, body_len));
    return Status;
  }
  if (!Lock()) {
    inner_error_ = kErrLockRefused;
    Status = mbLockFailed;
    return Status;
  }
  bool ok = AppendMessage(Msg.Text().substr(body_start, body_len));
  if (!Unlock() || !ok) Status = mbWriteError;
  return Status;
}

// ---- batches ----

void TJamMsgBase::BeginBatch() {
  batching_ = true;
}

// The header as AppendMessage would build it, kept until the batch is
// stored; a full batch is stored at once.
void TJamMsgBase::Gather(std::string_view body) {
  TGathered g{hdr_, subfield_bytes_, JamNameCrc(receiver_)};
  g.Hdr.TxtLen = static_cast<uint32_t>(std::min<size_t>(body.size(), UINT32_MAX));
  gathered_.push_back(std::move(g));
  // Grows by doubling: a base of a few messages keeps a few messages' room.
  // One that gathers more gets room for a whole batch at once, so that its
  // texts are not copied again at every step.
  if (gathered_text_.size() + body.size() > gathered_text_.capacity() &&
      gathered_text_.capacity() >= kBatchMaxBytes / 16) {
    std::string room = TakeBatchRoom();
    room += gathered_text_;
    gathered_text_.swap(room);
  }
  gathered_text_ += body;
  if (gathered_.size() >= kBatchMaxMsgs || gathered_text_.size() >= kBatchMaxBytes) EndBatch();
}

uint16_t TJamMsgBase::EndBatch() {
  if (!gathered_.empty()) {
    // Under an append group the batch is written at the group's end, and
    // keeps the lock until then. Released files are opened again for it.
    if (!((open_ || OpenBase() == 0) && Lock() && AppendBatch())) batch_lost_ = true;
    gathered_.clear();
    GiveBatchRoom(std::move(gathered_text_));
    gathered_text_ = std::string();
    gathered_.shrink_to_fit();
  }
  if (!batch_lost_) return 0;
  batch_lost_ = false;
  return Status = mbBatchLost;
}

bool TJamMsgBase::ReleaseFiles() {
  if (released_) return true;
  // A batch handed to an append group holds the lock until the group's end.
  // Between batches the files are given back too: the next batch is
  // numbered and placed only when it is stored.
  if (!open_ || locked_ || (gathered_.empty() && !batching_)) return false;
  CloseFiles();
  released_ = true;
  return true;
}

// Under the lock: the gathered messages numbered and placed exactly as one
// AppendMessage after another would, and each file written once, in the
// same order (texts, headers, index, base header), one barrier per step for
// the whole batch (durable_writes.h). Messages beyond the limits of the
// format are left out, and the batch counts as lost. The lock is given back
// once the batch is written; false when it could not be placed at all.
bool TJamMsgBase::AppendBatch() {
  if (!KnowEnds()) {
    Unlock();
    return false;
  }
  auto batch = std::make_shared<TBatchWrite>();
  batch->First = HighNum() + 1;
  batch->TextEnd = jdt_end_;
  batch->HdrEnd = jhr_end_;
  size_t& n = batch->Count;
  for (; n < gathered_.size(); ++n) {
    TGathered& g = gathered_[n];
    const int64_t number = batch->First + static_cast<int64_t>(n);
    const uint64_t hdr_size = TJamMsgHdr::kSize + g.Subfields.size();
    if (number > INT32_MAX || batch->TextEnd + g.Hdr.TxtLen > UINT32_MAX ||
        batch->HdrEnd + hdr_size > UINT32_MAX) {
      break;
    }
    g.Hdr.MessageNumber = static_cast<uint32_t>(number);
    g.Hdr.Offset = static_cast<uint32_t>(batch->TextEnd);
    TJamIndexRec rec;
    if (!(g.Hdr.Attribute & maDeleted)) {
      rec = TJamIndexRec{g.UserCrc, static_cast<uint32_t>(batch->HdrEnd)};
      ++batch->Active;
    }
    batch->Headers += g.Hdr.Encode();
    batch->Headers += g.Subfields;
    batch->Index += rec.Encode();
    batch->TextEnd += g.Hdr.TxtLen;
    batch->HdrEnd += hdr_size;
  }
  if (n == 0) {
    Unlock();
    return false;
  }
  batch->Last = gathered_[n - 1].Hdr;
  batch->LastOffset = static_cast<uint32_t>(batch->HdrEnd - TJamMsgHdr::kSize -
                                            gathered_[n - 1].Subfields.size());
  batch->Whole = n == gathered_.size();
  gathered_text_.resize(batch->TextEnd - jdt_end_);
  batch->Texts = std::move(gathered_text_);
  count_known_ = false;
  ends_known_ = false;
  durable::Append({{{[this, batch] { return WriteAt(jdt_, jdt_end_, batch->Texts); },
                     {jdt_.Handle()}},
                    {[this, batch] { return WriteAt(jhr_, jhr_end_, batch->Headers); },
                     {jhr_.Handle()}},
                    {[this, batch] { return WriteBatchIndex(*batch); }, {}}},
                   [this, batch](bool Written) { EndBatchWrite(*batch, Written); }});
  return true;
}

// The last step of a batch: the index records and the base header counting them.
bool TJamMsgBase::WriteBatchIndex(const TBatchWrite& Batch) {
  const uint64_t index_pos =
      static_cast<uint64_t>(Batch.First - base_hdr_.BaseMsgNum) * TJamIndexRec::kSize;
  if (!WriteAt(jdx_, index_pos, Batch.Index)) return false;
  current_ = Batch.First + static_cast<int64_t>(Batch.Count) - 1;
  hdr_ = Batch.Last;
  hdr_offset_ = Batch.LastOffset;
  index_count_ = current_ - base_hdr_.BaseMsgNum + 1;
  base_hdr_.ActiveMsgs += Batch.Active;
  base_hdr_.ModCounter += static_cast<uint32_t>(Batch.Count);
  return WriteBaseFields();
}

// The batch is written (or not): the ends are known again, the lock goes.
void TJamMsgBase::EndBatchWrite(const TBatchWrite& Batch, bool Written) {
  if (Written) {
    jdt_end_ = Batch.TextEnd;
    jhr_end_ = Batch.HdrEnd;
    ends_known_ = true;
    RememberCount();
  }
  const bool unlocked = Unlock();
  if (!Written || !unlocked || !Batch.Whole) batch_lost_ = true;
}

bool TJamMsgBase::SeekHeader(int32_t N, bool Fresh) {
  if (Fresh) {
    window_.clear();
    window_first_ = -10;
    ahead_.clear();
  }
  SeekMsg(N);
  if (!SeekFound() || current_ != N) return false;
  ReadHeader();
  return Status == 0 && inner_error_ == 0;
}

bool TJamMsgBase::Deletable(int32_t N, bool Fresh) {
  return SeekHeader(N, Fresh) && hdr_.MessageNumber == static_cast<uint32_t>(N) &&
         !(hdr_.Attribute & maDeleted);
}

// Both writes below look at the message again once they hold the lock: another
// writer may have deleted it since it was first read.
void TJamMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  Status = 0;
  if (!SeekHeader(N, false)) return;
  if (!Lock()) {
    inner_error_ = kErrLockRefused;
    Status = mbLockFailed;
    return;
  }
  bool ok = true;
  if (SeekHeader(N, true)) {
    FillFixedHeader(Hdr);
    ok = WriteAt(jhr_, hdr_offset_, hdr_.Encode());
  }
  if (!Unlock() || !ok) Status = mbWriteError;
}

bool TJamMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  if (!Deletable(N, false) || !Lock()) return false;
  if (!Deletable(N, true)) {
    Unlock();
    return false;
  }
  hdr_.Attribute |= maDeleted;
  if (base_hdr_.ActiveMsgs > 0) --base_hdr_.ActiveMsgs;
  ++base_hdr_.ModCounter;
  int64_t pos = int64_t{N} - base_hdr_.BaseMsgNum;
  TJamIndexRec freed;
  // The lowered count goes before the freed record: a writer killed between
  // the two leaves a raised ModCounter, which the next lock notices.
  count_known_ = false;
  bool ok = WriteAt(jhr_, hdr_offset_, hdr_.Encode()) && WriteBaseFields() &&
            WriteAt(jdx_, static_cast<uint64_t>(pos) * TJamIndexRec::kSize, freed.Encode());
  if (ok) RememberCount();
  if (pos >= window_first_ && pos < window_first_ + static_cast<int64_t>(window_.size())) {
    window_[static_cast<size_t>(pos - window_first_)] = freed;
  }
  ok = Unlock() && ok;
  if (!ok) Status = mbWriteError;
  return ok;
}

// ---- locking ----

bool TJamMsgBase::Lock() {
  if (locked_) return true;
  ahead_.clear();
  // A base this process made may still wait for its sync under its lock.
  if (!open_ || !SyncWaitingBases(jhr_.Name()) || LockBytesRetry(jhr_, 0, 1) != 0) {
    Status = mbLockFailed;
    return false;
  }
  // Other writers may have added messages since we last looked.
  std::string bytes;
  TJamBaseHeader fresh;
  if (!ReadAt(jhr_, 0, TJamBaseHeader::kSize, bytes) || !fresh.Decode(bytes) ||
      fresh.Signature != kJamSignature || fresh.BaseMsgNum == 0 || fresh.BaseMsgNum > INT32_MAX) {
    UnlockBytes(jhr_, 0, 1);
    Status = mbLockFailed;
    return false;
  }
  base_hdr_ = fresh;
  locked_ = true;
  base_written_ = false;
  // Every other writer changes ModCounter or ActiveMsgs, or (killed before
  // it counted its message) leaves a longer index: while all three stand as
  // we left them, so do the files.
  if (count_known_ && fresh.ModCounter == known_mod_counter_ && fresh.ActiveMsgs == known_active_ &&
      RefreshIndexCount() == known_index_count_) {
    return true;
  }
  ends_known_ = false;
  RepairCount();
  return true;
}

bool TJamMsgBase::Unlock() {
  if (!locked_) return true;
  locked_ = false;
  // The base header goes back once per lock; a write that changed it has
  // written it already.
  bool ok = base_written_ || WriteBaseFields();
  return UnlockBytes(jhr_, 0, 1) == 0 && ok;
}

// ---- reply links, counts, last read ----

int32_t TJamMsgBase::GetSiblingReply() {
  return static_cast<int32_t>(hdr_.Replynext);
}

void TJamMsgBase::SetSiblingReply(int32_t N) {
  hdr_.Replynext = static_cast<uint32_t>(N);
}

int32_t TJamMsgBase::GetMsgCount() {
  return static_cast<int32_t>(std::min<uint32_t>(base_hdr_.ActiveMsgs, INT32_MAX));
}

TMsgBaseType TJamMsgBase::BaseType() {
  return 'J';
}

bool TJamMsgBase::FindLastRead(platform::File& f, uint32_t user, uint64_t& offset,
                               TJamLastRead& rec) {
  std::string block(kLastReadBlock * TJamLastRead::kSize, '\0');
  for (offset = 0;; offset += block.size()) {
    size_t done = 0;
    if (f.Seek(offset) != 0 || f.Read(block.data(), block.size(), &done) != 0) return false;
    for (size_t i = 0; i + TJamLastRead::kSize <= done; i += TJamLastRead::kSize) {
      rec.Decode(std::string_view(block).substr(i, TJamLastRead::kSize));
      if (rec.UserID == user) {
        offset += i;
        return true;
      }
    }
    if (done < block.size()) return false;
  }
}

int32_t TJamMsgBase::GetLastRead(int32_t User) {
  std::unique_ptr<platform::File> f;
  auto read = Options(platform::Access::kRead, platform::Disposition::kOpenExisting);
  if (DosEnv()->OpenFile(FileName(".jlr"), read, &f) != 0) return 0;
  uint64_t offset = 0;
  TJamLastRead rec;
  if (!FindLastRead(*f, static_cast<uint32_t>(User), offset, rec)) return 0;
  return static_cast<int32_t>(rec.HighReadMsg);
}

void TJamMsgBase::SetLastRead(int32_t User, int32_t N) {
  std::unique_ptr<platform::File> f;
  auto rw = Options(platform::Access::kReadWrite, platform::Disposition::kOpenAlways);
  platform::DosError rc = DosEnv()->OpenFile(FileName(".jlr"), rw, &f);
  if (rc != 0) {
    inner_error_ = rc;
    return;
  }
  uint64_t offset = 0, size = 0;
  TJamLastRead rec;
  if (!FindLastRead(*f, static_cast<uint32_t>(User), offset, rec)) {
    rec.UserCRC = rec.UserID = static_cast<uint32_t>(User);
    if (f->Size(&size) != 0) {
      inner_error_ = platform::kDosReadFault;
      return;
    }
    offset = size / TJamLastRead::kSize * TJamLastRead::kSize;
  }
  rec.LastReadMsg = rec.HighReadMsg = static_cast<uint32_t>(N);
  std::string bytes = rec.Encode();
  rc = f->Seek(offset);
  if (rc == 0) rc = f->Write(bytes.data(), bytes.size());
  if (rc != 0) inner_error_ = rc;
}

bool TJamMsgBase::IsReceiptReq() {
  return (hdr_.Attribute & maReceiptReq) != 0;
}
bool TJamMsgBase::IsConfirmReq() {
  return (hdr_.Attribute & jamConfirmReq) != 0;
}
bool TJamMsgBase::IsFileRequest() {
  return (hdr_.Attribute & maFileRequest) != 0;
}
