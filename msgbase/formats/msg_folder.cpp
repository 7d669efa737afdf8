/*
 * Reads and writes a folder base where each message is one file holding the 190-byte stored header
 * and then NUL-terminated text. TNumberedFiles keeps a sorted map from message number to the file
 * name as found on disk. BuildNumberMap fills it from a directory listing, and its current entry
 * is the cursor used by seeking, reading, WriteHeader and DeleteMsg. A new message is written
 * under a scratch name and then renamed to the first free number above the highest one listed, so
 * the map must be built (OpenBase) before writing. Attributes are converted through one table plus
 * special cases, and last-read numbers live in a separate file of 16-bit words.
 */
#include "msgbase/formats/msg_folder.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "msgbase/packet.h"
#include "platform/coding.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

// Stored attribute bits and the TMsgAttr bits they carry. Hold and crash are
// handled apart: both together mean direct.
struct AttrPair {
  uint16_t stored;
  TMsgAttr attr;
};
// Each pair converts in both directions; sent, hold and crash are not in the table because they do
// not map one bit to one bit.
constexpr AttrPair kAttrPairs[] = {
    {msgLocal, maLocal},           {msgInTransit, maInTransit},   {msgPrivate, maPrivate},
    {msgReceived, maReceived},     {msgKillSent, maKillSent},     {msgFileRequest, maFileRequest},
    {msgFileAttach, maFileAttach}, {msgReceiptReq, maReceiptReq}, {msgIsReceipt, maIsReceipt},
    {msgOrphan, maOrphan},
};

// Stored 0x0202 (hold and crash) gives maDirect only, while 0x0200 alone gives maHold; msgSent
// sets both maSent and maScanned.
TMsgAttr AttrFromStored(uint16_t stored) {
  TMsgAttr attr = 0;
  for (const auto& p : kAttrPairs) {
    if (stored & p.stored) attr |= p.attr;
  }
  if (stored & msgSent) attr |= maSent | maScanned;
  bool hold = stored & msgHold;
  bool crash = stored & msgCrash;
  if (hold && crash) {
    attr |= maDirect;
  } else {
    if (hold) attr |= maHold;
    if (crash) attr |= maCrash;
  }
  return attr;
}

// Either maSent or maScanned sets msgSent, so maScanned alone reads back as maSent and maScanned;
// hold and crash are carried over bit by bit.
uint16_t StoredFromAttr(TMsgAttr attr) {
  uint16_t stored = 0;
  for (const auto& p : kAttrPairs) {
    if (attr & p.attr) stored |= p.stored;
  }
  if (attr & (maSent | maScanned)) stored |= msgSent;
  if (attr & maHold) stored |= msgHold;
  if (attr & maCrash) stored |= msgCrash;
  return stored;
}

// The number of a message file name: decimal digits and the extension "msg" in
// any case. 0 for every other name.
int32_t NumberOfName(std::string_view name) {
  // "00000007.MSG" gives 7; "123456789.msg" (dot at 9) and "7.msg.bak" (extension of 7 bytes) give
  // 0. Eight digits allow at most 99999999, which the range check rejects along with 0.
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8) return 0;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3 || StUpcase(ext) != "MSG") return 0;
  int64_t n = 0;
  for (size_t i = 0; i < dot; ++i) {
    char c = name[i];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kNetMsgMaxNumber ? static_cast<int32_t>(n) : 0;
}

// Other programs keep full access to the file while it is open here.
platform::OpenOptions ReadWriteShared(platform::Disposition disposition) {
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  o.share = platform::Share::kDenyNone;
  o.disposition = disposition;
  return o;
}

// A failed seek is returned without writing anything.
platform::DosError WriteAt(platform::File& f, uint64_t offset, std::string_view data) {
  platform::DosError rc = f.Seek(offset);
  return rc != platform::kDosOk ? rc : f.Write(data.data(), data.size());
}

const char kLastReadName[] = "lastread";

}  // namespace

// ---- stored header ----

std::string TNetMsgHdr::Encode() const {
  // The 13 words are written in the stored order from offset 164 on; this list and the one in
  // Decode must stay in the same order.
  std::string out;
  out.reserve(kSize);
  coding::PutPadded(&out, FromUserName, kNameSize);
  coding::PutPadded(&out, ToUserName, kNameSize);
  coding::PutPadded(&out, Subject, kSubjectSize);
  coding::PutPadded(&out, DateTime, kDateSize);
  for (uint16_t v : {TimesRead, DestNode, OrigNode, Cost, OrigNet, DestNet, DestZone, OrigZone,
                     DestPoint, OrigPoint, ReplyTo, Attribute, NextReply}) {
    coding::PutFixed16(&out, v);
  }
  return out;
}

bool TNetMsgHdr::Decode(std::string_view bytes) {
  // The fields are decoded into a scratch header, and the reader's state is checked once at the
  // end, so a short input leaves *this untouched.
  coding::Reader r(bytes);
  TNetMsgHdr h;
  r.Padded(kNameSize, &h.FromUserName);
  r.Padded(kNameSize, &h.ToUserName);
  r.Padded(kSubjectSize, &h.Subject);
  r.Padded(kDateSize, &h.DateTime);
  for (uint16_t* v :
       {&h.TimesRead, &h.DestNode, &h.OrigNode, &h.Cost, &h.OrigNet, &h.DestNet, &h.DestZone,
        &h.OrigZone, &h.DestPoint, &h.OrigPoint, &h.ReplyTo, &h.Attribute, &h.NextReply}) {
    r.U16(v);
  }
  if (!r.ok()) return false;
  *this = std::move(h);
  return true;
}

// ---- the base ----

TNetMsgBase::TNetMsgBase() = default;
TNetMsgBase::~TNetMsgBase() = default;

void TNetMsgBase::SetPath(std::string_view S) {
  Path = AddBackslash(S);
}

// The number map is built only when the directory exists; otherwise the old map stays as it was.
uint16_t TNetMsgBase::OpenBase() {
  Status = 0;
  if (AreaExists()) {
    BuildNumberMap();
  } else {
    Status = mbNoArea;
  }
  return Status;
}

// The map is rebuilt after closing so that files other programs have added since are erased too.
// Erase failures are not reported; the result is CloseBase's.
uint16_t TNetMsgBase::DeleteBase() {
  uint16_t rc = CloseBase();
  BuildNumberMap();
  for (const auto& [number, name] : files_.Files()) EraseFile(Path + name);
  EraseFile(Path + kLastReadName);
  files_.Clear();
  return rc;
}

// An existing directory counts as success and is left as it is.
uint16_t TNetMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  if (AreaExists()) {
    Status = 0;
    return Status;
  }
  return TAbsMsgBase::CreateArea(MaxMsgs, KeepDays);
}

bool TNetMsgBase::AreaExists() {
  return !Path.empty() && DirExists(Path);
}

int32_t TNetMsgBase::GetMsgNum() {
  return files_.Num();
}

void TNetMsgBase::SeekMsg(int32_t N) {
  files_.SeekMsg(N);
}

void TNetMsgBase::SeekNext() {
  files_.SeekNext();
}

void TNetMsgBase::SeekPrior() {
  files_.SeekPrior();
}

// A current entry with number 0 does not count as found.
bool TNetMsgBase::SeekFound() {
  return files_.Found() && files_.Num() != 0;
}

int32_t TNetMsgBase::GetHighMsgNum() {
  return files_.High();
}

int32_t TNetMsgBase::GetLowMsgNum() {
  return files_.Low();
}

void TNetMsgBase::WriteHeader(int32_t N, const TMsgHeader& Hdr) {
  Status = 0;
  SeekMsg(N);
  // SeekMsg lands on N or the next number above it, so a missing N returns here with Status 0.
  if (!SeekFound() || files_.Num() != N) return;
  std::unique_ptr<platform::File> f;
  if (DosEnv()->OpenFile(Path + files_.File(),
                         ReadWriteShared(platform::Disposition::kOpenExisting), &f) != 0) {
    Status = mbWriteError;
    return;
  }
  // Fields the common header does not carry (times read, cost, zones and
  // points) stay as the file holds them, and so do the reply links, which
  // reading leaves at 0: only a link the caller sets is written.
  std::string stored(TNetMsgHdr::kSize, '\0');
  size_t done = 0;
  if (f->Read(stored.data(), stored.size(), &done) == 0 && done == stored.size()) {
    msg_hdr_.Decode(stored);
  }
  // These links are saved before MsgToHeader overwrites them with the caller's values.
  const uint16_t reply_to = msg_hdr_.ReplyTo, next_reply = msg_hdr_.NextReply;
  MsgToHeader(Hdr);
  if (Hdr.ReplyTo == 0) msg_hdr_.ReplyTo = reply_to;
  if (Hdr.NextReply == 0) msg_hdr_.NextReply = next_reply;
  // Only the first 190 bytes are rewritten; the text after them stays as it is.
  if (WriteAt(*f, 0, msg_hdr_.Encode()) != 0 || f->Close() != 0) Status = mbWriteError;
}

bool TNetMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  // The fallback name "N.msg" lets an unlisted N still be erased; the map entry goes only when the
  // erase succeeded.
  bool erased = EraseFile(Path + files_.NameOf(N, MsgFileName(N)));
  if (erased) files_.Erase(N);
  return erased;
}

int32_t TNetMsgBase::GetMsgCount() {
  return files_.Count();
}

// User 3 reads bytes 6 and 7. Any failure to open, seek or read both bytes gives 0.
int32_t TNetMsgBase::GetLastRead(int32_t User) {
  if (User < 0) return 0;
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;  // reading, others may read and write
  if (DosEnv()->OpenFile(Path + kLastReadName, o, &f) != 0) return 0;
  char word[2];
  size_t done = 0;
  if (f->Seek(uint64_t{2} * static_cast<uint32_t>(User)) != 0 || f->Read(word, 2, &done) != 0 ||
      done != 2) {
    return 0;
  }
  return coding::DecodeFixed16(word);
}

void TNetMsgBase::SetLastRead(int32_t User, int32_t N) {
  if (User < 0) return;
  std::unique_ptr<platform::File> f;
  if (DosEnv()->OpenFile(Path + kLastReadName, ReadWriteShared(platform::Disposition::kOpenAlways),
                         &f) != 0) {
    return;
  }
  uint64_t size = 0;
  // With a 4-byte file and User 5, the offset is 10: six zero bytes and then the word are written
  // from offset 4.
  uint64_t offset = uint64_t{2} * static_cast<uint32_t>(User);
  if (f->Size(&size) != 0) return;
  std::string data;
  if (size < offset) {
    data.assign(offset - size, '\0');  // zero words for the users before
    offset = size;
  }
  // N is reduced modulo 65535 to fit the word: 70000 is stored as 4465 and 65535 as 0.
  coding::PutFixed16(&data, static_cast<uint16_t>(static_cast<uint32_t>(N) % 65535));
  WriteAt(*f, offset, data);
}

TMsgBaseType TNetMsgBase::BaseType() {
  return 'N';
}

// Zones and points are set to 0 here. The arrival date is the current time, not a stored value.
void TNetMsgBase::HeaderToMsg(TMemMsg& Msg) {
  Msg.Attr = AttrFromStored(msg_hdr_.Attribute);
  Msg.OrigAddr = TNetAddr{0, msg_hdr_.OrigNet, msg_hdr_.OrigNode, 0};
  Msg.DestAddr = TNetAddr{0, msg_hdr_.DestNet, msg_hdr_.DestNode, 0};
  Msg.From = msg_hdr_.FromUserName;
  Msg.To = msg_hdr_.ToUserName;
  Msg.Subject = msg_hdr_.Subject;
  TFtsDate field{};
  // At most size - 1 bytes go into the zeroed field, so the date always ends in a NUL.
  std::memcpy(field.data(), msg_hdr_.DateTime.data(),
              std::min(msg_hdr_.DateTime.size(), field.size() - 1));
  DecodeFtsDate(field, Msg.DateWritten);
  GetActDateTime16(Msg.DateArrived);
}

// Names are cut to 35 bytes and the subject to 71, so a NUL always fits. Reply numbers are cut to
// 16 bits. Cost, times read, zones and points are left as msg_hdr_ holds them.
void TNetMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  msg_hdr_.FromUserName = Hdr.From.substr(0, TNetMsgHdr::kNameSize - 1);
  msg_hdr_.ToUserName = Hdr.To.substr(0, TNetMsgHdr::kNameSize - 1);
  msg_hdr_.Subject = Hdr.Subject.substr(0, TNetMsgHdr::kSubjectSize - 1);
  TFtsDate field{};
  EncodeFtsDate(Hdr.DateWritten, field);
  msg_hdr_.DateTime.assign(field.data(), strnlen(field.data(), field.size()));
  msg_hdr_.OrigNode = Hdr.OrigAddr.Node;
  msg_hdr_.OrigNet = Hdr.OrigAddr.Net;
  msg_hdr_.DestNode = Hdr.DestAddr.Node;
  msg_hdr_.DestNet = Hdr.DestAddr.Net;
  msg_hdr_.ReplyTo = static_cast<uint16_t>(Hdr.ReplyTo);
  msg_hdr_.NextReply = static_cast<uint16_t>(Hdr.NextReply);
  msg_hdr_.Attribute = StoredFromAttr(Hdr.Attr);
}

bool TNetMsgBase::ReadCurrentFile(TMemMsg& Msg) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;  // reading, others may read and write
  platform::DosError rc = DosEnv()->OpenFile(Path + files_.File(), o, &f);
  if (rc != 0) {
    // A share refusal is reported as a lock failure, and any other open error as a read error.
    Status = rc == platform::kDosAccessDenied ? mbLockFailed : mbReadError;
    return false;
  }
  uint64_t size = 0;
  std::string stored(TNetMsgHdr::kSize, '\0');
  size_t done = 0;
  // Decode fails when fewer than 190 bytes could be read.
  if (f->Size(&size) != 0 || f->Read(stored.data(), stored.size(), &done) != 0 ||
      !msg_hdr_.Decode(std::string_view(stored.data(), done))) {
    Status = mbReadError;
    if (size == 0) {
      // An empty file is no message: it goes, so that no walk meets it again.
      f.reset();
      if (EraseFile(Path + files_.File())) files_.Erase(files_.Num());
    }
    return false;
  }
  // Without a text buffer only the header is read.
  if (Msg.BufSize <= 0 || Msg.TextStart == nullptr) return true;
  // The text runs to its NUL or the end of the file.
  const uint64_t length = size - TNetMsgHdr::kSize;
  // The read is capped by the buffer ceiling and then by the room Msg reports.
  const size_t most = static_cast<size_t>(std::min<uint64_t>(length, MsgBufferCeiling()));
  const size_t want = Msg.RoomFor(most);
  if (f->Read(Msg.TextStart, want, &done) != 0) {
    Status = mbReadError;
    done = 0;
  } else if (want < length && strnlen(Msg.TextStart, done) == done) {
    Status = mbTextTooLong;  // no NUL within what fits: the text goes on
  }
  // The text ends at its first NUL within the bytes read, or at the end of what was read.
  Msg.TextEnd = Msg.TextStart + strnlen(Msg.TextStart, done);
  *Msg.TextEnd = '\0';
  Msg.Cursor = Msg.TextStart;
  return true;
}

void TNetMsgBase::ReadMsgHeader(TMemMsg& Msg) {
  Status = 0;
  Msg.Clear(mkNet);
  if (!SeekFound() || !ReadCurrentFile(Msg)) {
    // Covers a failed step that set no code of its own, such as having no current message.
    if (Status == 0) Status = mbReadError;
    return;
  }
  HeaderToMsg(Msg);
  if (Msg.TextStart != nullptr) Msg.ParseKludges();
}

bool TNetMsgBase::FileOfNumberExists(int32_t N) {
  return FileExists(Path + MsgFileName(N));
}

uint16_t TNetMsgBase::WriteNewMsg(TMemMsg& Msg) {
  Status = 0;
  // A new message starts from a fresh header; only the cost word carries over.
  TNetMsgHdr fresh;
  fresh.Cost = msg_hdr_.Cost;
  msg_hdr_ = std::move(fresh);
  MsgToHeader(Msg);
  std::string data = msg_hdr_.Encode();
  data.append(Msg.Text());
  data.push_back('\0');
  // Written whole under a scratch name and made durable, then given its
  // number: neither a kill nor a power cut leaves a message's name without
  // its text (read as none, its number would go to the next message), nor a
  // later message without an earlier one.
  const std::string scratch = Path + "plxnew" + std::to_string(getpid()) + ".tmp";
  std::unique_ptr<platform::File> f;
  int32_t number = 0;
  const bool stored =
      DosEnv()->OpenFile(scratch, ReadWriteShared(platform::Disposition::kCreateAlways), &f) == 0 &&
      durable::AppendInOrder(
          {{[&] { return f->Write(data.data(), data.size()) == 0; }, {f.get()}},
           {[&] { return f->Close() == 0 && NameNewFile(scratch, &number); }, {}}});
  // On failure the scratch file is removed and no message is current.
  if (!stored) {
    f.reset();
    EraseFile(scratch);
    files_.Unselect();
    Status = mbWriteError;
    return Status;
  }
  files_.Select(number, MsgFileName(number));
  return Status;
}

bool TNetMsgBase::NameNewFile(const std::string& Scratch, int32_t* Number) {
  // If the next number is already taken on disk, the map is out of date, so it is rebuilt once
  // before searching.
  int32_t number = GetHighMsgNum() + 1;
  if (FileOfNumberExists(number)) {
    BuildNumberMap();  // another program wrote messages since the base was opened
    number = GetHighMsgNum() + 1;
  }
  platform::DosError rc = platform::kDosFileExists;
  // Each rename refuses to overwrite, and only a taken name moves on to the next number; any other
  // error stops the search. If every number up to the maximum is taken, the result is false.
  for (; number <= kNetMsgMaxNumber; ++number) {
    rc = DosEnv()->RenameFile(Scratch, Path + MsgFileName(number), false);
    if (rc != platform::kDosFileExists) break;
  }
  *Number = number;
  return rc == 0;
}

void TNetMsgBase::SetCost(uint16_t Cost) {
  msg_hdr_.Cost = Cost;
}

bool TNetMsgBase::MsgExists(int32_t N) {
  return files_.Has(N);
}

void TNetMsgBase::BuildNumberMap() {
  // "7.msg" wins over a spelling with leading zeros of the same number.
  files_.Build(Path + "*.msg", NumberOfName, [](int32_t N) { return std::to_string(N) + ".msg"; });
}

bool TNetMsgBase::AuditRequested() {
  return (msg_hdr_.Attribute & msgAuditReq) != 0;
}

std::string TNetMsgBase::MsgFileName(int32_t N) const {
  return std::to_string(N) + ".msg";
}

// ---- the numbered files of a folder ----

void TNumberedFiles::Build(const std::string& mask, int32_t (*NumberOf)(std::string_view),
                           std::string (*Preferred)(int32_t)) {
  // A failed listing leaves the map empty.
  files_.clear();
  std::vector<platform::DirEntry> entries;
  if (DosEnv()->FindFiles(mask, &entries) != 0) return;
  for (const auto& e : entries) {
    int32_t number = e.is_dir() ? 0 : NumberOf(e.name);
    if (number == 0) continue;
    auto [it, added] = files_.emplace(number, e.name);
    // The first spelling met is kept, and a later one replaces it only when it equals Preferred:
    // "007.msg" then "7.msg" keeps "7.msg", and the reverse order also keeps "7.msg".
    if (!added && e.name == Preferred(number)) it->second = e.name;
  }
}

void TNumberedFiles::Clear() {
  files_.clear();
  Unselect();
}

void TNumberedFiles::SeekMsg(int32_t N) {
  // With numbers {3, 5, 9}, SeekMsg(4) sets num_ to 3, and upper_bound then lands on 5.
  num_ = N - 1;
  SeekNext();
}

void TNumberedFiles::SeekNext() {
  SetCurrent(files_.upper_bound(num_));
}

void TNumberedFiles::SeekPrior() {
  // This finds the largest number below num_. When there is none, the cursor becomes not found
  // with num_ 0, so a following SeekNext starts from the lowest number.
  auto it = files_.lower_bound(num_);
  SetCurrent(it == files_.begin() ? files_.cend() : std::prev(it));
}

void TNumberedFiles::Select(int32_t N, const std::string& name) {
  // Adds N or replaces its name, then makes it current.
  files_[N] = name;
  SetCurrent(files_.find(N));
}

void TNumberedFiles::Unselect() {
  SetCurrent(files_.cend());
}

std::string TNumberedFiles::NameOf(int32_t N, const std::string& fallback) const {
  auto it = files_.find(N);
  return it != files_.end() ? it->second : fallback;
}

int32_t TNumberedFiles::Low() const {
  return files_.empty() ? INT32_MAX : files_.begin()->first;
}

// When the iterator is at the end, num_ becomes 0 and file_ empty, which SeekFound and the file
// operations treat as no current message.
void TNumberedFiles::SetCurrent(std::map<int32_t, std::string>::const_iterator it) {
  found_ = it != files_.end();
  num_ = found_ ? it->first : 0;
  file_ = found_ ? it->second : std::string();
}
