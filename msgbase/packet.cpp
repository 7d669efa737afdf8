#include "msgbase/packet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

using coding::DecodeFixed16;
using coding::EncodeFixed16;

constexpr uint16_t kPacketType = 2;
constexpr uint16_t kMessageType = 2;
constexpr size_t kReadChunk = 32768;
// CreateUniquePkt gives up after this many names that were all taken.
constexpr int kMaxNameTries = 65536;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Packed-message attribute bits and the common attributes they stand for.
// Reading a Sent bit also marks the message as scanned.
struct AttrPair {
  uint16_t pkt;
  TMsgAttr attr;
};
constexpr AttrPair kAttrMap[] = {
    {0x0001, maPrivate},    {0x0002, maCrash},     {0x0004, maReceived},    {0x0008, maSent},
    {0x0010, maFileAttach}, {0x0020, maInTransit}, {0x0040, maOrphan},      {0x0080, maKillSent},
    {0x0100, maLocal},      {0x0200, maHold},      {0x0800, maFileRequest}, {0x1000, maReceiptReq},
};

TMsgAttr AttrFromPacked(uint16_t bits) {
  TMsgAttr attr = 0;
  for (const auto& p : kAttrMap)
    if (bits & p.pkt) attr |= p.attr;
  if (bits & 0x0008) attr |= maScanned;
  return attr;
}

uint16_t AttrToPacked(TMsgAttr attr) {
  uint16_t bits = 0;
  for (const auto& p : kAttrMap)
    if (attr & p.attr) bits |= p.pkt;
  return bits;
}

// The value CreateUniquePkt tries first: past the last name this process made.
uint32_t next_name_value = 0;

std::string FieldText(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// Appends a name or subject field: its text and NUL, or the full width when
// the text fills it.
void PutField(std::string& out, const char* field, size_t width) {
  size_t n = strnlen(field, width);
  out.append(field, n);
  if (n < width) out.push_back('\0');
}

}  // namespace

TPktMsgBase::TPktMsgBase() {
  SetPktHeader(pkType2Plus, TNetAddr{}, TNetAddr{}, " ", false);
}

TPktMsgBase::~TPktMsgBase() {
  CloseBase();
  Status = 0;
}

// ---- opening and closing ----

void TPktMsgBase::CloseStream() {
  if (Stream) Stream->Close();
  Stream.reset();
  IsOpen = 0;
  read_pos_ = 0;
  read_buf_.clear();
  read_buf_pos_ = 0;
  read_ended_ = false;
  read_error_ = false;
  write_pos_known_ = false;
  detached_ = false;
}

uint16_t TPktMsgBase::OpenBase() {
  MsgCount = 0;
  if (Stream) CloseBase();
  Status = mbOpenError;
  if (Path.empty()) return Status;
  platform::OpenOptions options;
  options.access = LookOnly ? platform::Access::kRead : platform::Access::kReadWrite;
  options.share = LookOnly ? platform::Share::kDenyNone : platform::Share::kDenyWrite;
  if (platform::DosError rc = DosEnv()->OpenFile(Path, options, &Stream)) {
    Stream.reset();
    ReportFileError(1620, Path, rc);
    return Status;
  }
  uint64_t size = 0;
  if (Stream->Size(&size) != 0) {
    CloseStream();
    Status = mbReadError;
    return Status;
  }
  if (size < kPktHeaderSize) {
    Status = mbPktTooShort;  // left open for DeleteBase or CloseBase
    return Status;
  }
  if (!ReadExact(PktHeader.data(), kPktHeaderSize)) {
    CloseStream();
    Status = mbReadError;
    return Status;
  }
  IsOpen = 1;
  DecodeHeader();
  Status = 0;
  TermOwed = 0;
  return Status;
}

uint16_t TPktMsgBase::CloseBase() {
  uint16_t result = Flush();
  if (Stream) {
    if (IsOpen && TermOwed) {
      static const char kEnd[2] = {0, 0};
      uint64_t size = write_pos_;
      if ((!write_pos_known_ && Stream->Size(&size) != 0) || Stream->Seek(size) != 0 ||
          Stream->Write(kEnd, 2) != 0)
        result = mbWriteError;
      TermOwed = 0;
    }
    if (Stream->Close() != 0) result = mbWriteError;
    if (result != 0) MsgOut(-1, "Error Packet " + Path + " not closed properly", 1);
  }
  CloseStream();
  Status = result;
  return result;
}

uint16_t TPktMsgBase::DeleteBase() {
  Status = 0;
  CloseStream();
  TermOwed = 0;
  if (!EraseFile(Path)) return platform::kDosAccessDenied;
  Path.clear();
  return 0;
}

platform::DosError TPktMsgBase::CreatePacketFile() {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.share = platform::Share::kDenyWrite;
  options.disposition = platform::Disposition::kCreateNew;
  options.exact_name = static_cast<bool>(names_taken_);
  platform::DosError err = DosEnv()->OpenFile(Path, options, &Stream);
  if (err != 0) {
    Stream.reset();
    return err;
  }
  err = Stream->Write(PktHeader.data(), kPktHeaderSize);
  if (err != 0) {
    // The file is ours alone (it was created new): take it away again.
    CloseStream();
    DosEnv()->RemoveFile(Path);
  }
  return err;
}

uint16_t TPktMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  if (Stream) CloseBase();
  TAbsMsgBase::CreateArea(MaxMsgs, KeepDays);
  if (Status != 0) return Status;
  MsgCount = 0;
  CreateError = Path.empty() ? platform::kDosPathNotFound : CreatePacketFile();
  if (CreateError != 0) {
    Status = mbCreateError;
    return Status;
  }
  IsOpen = 1;
  TermOwed = 1;
  read_pos_ = kPktHeaderSize;
  write_pos_ = kPktHeaderSize;
  write_pos_known_ = true;
  Status = 0;
  return Status;
}

void TPktMsgBase::CreateUniquePkt(uint16_t Kind, std::string_view Dir, const TNetAddr& Orig,
                                  const TNetAddr& Dest, std::string_view Password,
                                  std::string& Name) {
  MsgCount = 0;
  Name.clear();
  if (Stream) CloseBase();
  // The full Unix time: a name from the time of day alone comes back the
  // next day, and a pending archive would take the new packet in place of
  // the old one of that name. The names of a run count on from there, so
  // no name is looked for first: the exclusive create meets a taken one.
  uint32_t value = NextNameValue();
  for (int tries = 0; tries < kMaxNameTries; ++tries, ++value) {
    std::string file = NameOfValue(value);
    if (names_taken_ && names_taken_(file)) continue;
    std::string candidate = std::string(Dir) + file;
    SetPath(candidate);
    SetPktHeader(Kind, Orig, Dest, Password, false);
    if (CreateArea(0, 0) == 0) {
      next_name_value = value + 1;
      Name = candidate;
      return;
    }
    // Another process may have taken the name since it was checked.
    if (!FileExists(candidate)) return;
  }
  Status = mbCreateError;  // every name tried was taken
}

uint32_t TPktMsgBase::NextNameValue() {
  return std::max(next_name_value, static_cast<uint32_t>(DosEnv()->NowMicros() / 1000000));
}

void TPktMsgBase::NamesFrom(uint32_t Value) {
  next_name_value = std::max(next_name_value, Value);
}

std::string TPktMsgBase::NameOfValue(uint32_t Value) {
  return StLocase(HexL(Value)) + ".pkt";
}

bool TPktMsgBase::ValueOfName(std::string_view Name, uint32_t& Value) {
  if (Name.size() != 12 || StLocase(Name.substr(8)) != ".pkt") return false;
  Value = 0;
  for (char c : Name.substr(0, 8)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    Value = Value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

uint16_t TPktMsgBase::RenameToFreeName(std::string_view Ext) {
  std::string ext = StLocase(Ext.substr(0, 3));
  std::string target = ForceExtension(Path, ext);
  platform::DosError err = DosEnv()->RenameFile(Path, target, false);
  for (char digit = '0'; err == platform::kDosFileExists && digit <= '9'; ++digit) {
    target = ForceExtension(Path, ext.substr(0, 2) + digit);
    err = DosEnv()->RenameFile(Path, target, false);
  }
  if (err != 0) MsgOut(-1, "Error-Rename: " + Path + " >" + FailureText(err), 0);
  RenamedTo = err == 0 ? target : std::string();
  return err;
}

uint16_t TPktMsgBase::CloseRename(std::string_view Ext) {
  CloseBase();
  if (!Path.empty()) {
    uint16_t err = RenameToFreeName(Ext);
    if (err != 0) return err;
  }
  Path.clear();
  Status = 0;
  return 0;
}

uint16_t TPktMsgBase::FinishPacket() {
  CloseStream();
  TermOwed = 0;
  uint16_t err = 0;
  if (!Path.empty()) {
    if (Status != 0)
      err = RenameToFreeName("bad");
    else if (!EraseFile(Path))
      err = platform::kDosAccessDenied;
  }
  if (err == 0) Path.clear();
  Status = 0;
  return err;
}

// ---- the packet header ----

void TPktMsgBase::SetPktHeader(uint16_t Kind, const TNetAddr& Orig, const TNetAddr& Dest,
                               std::string_view Password, bool WriteNow) {
  PktOrig = Orig;
  PktDest = Dest;
  PktHeader.fill(0);
  char* h = PktHeader.data();
  TDateTime16 now = DosNow();
  EncodeFixed16(h + 0, Orig.Node);
  EncodeFixed16(h + 2, Dest.Node);
  EncodeFixed16(h + 4, now.Year);
  EncodeFixed16(h + 6, static_cast<uint16_t>(now.Month - 1));
  EncodeFixed16(h + 8, now.Day);
  EncodeFixed16(h + 10, now.Hour);
  EncodeFixed16(h + 12, now.Minute);
  EncodeFixed16(h + 14, now.Second);
  EncodeFixed16(h + 18, kPacketType);
  EncodeFixed16(h + 20, Orig.Net);
  EncodeFixed16(h + 22, Dest.Net);
  std::memcpy(h + 26, Password.data(), std::min<size_t>(Password.size(), 8));
  EncodeFixed16(h + 34, Orig.Zone);
  EncodeFixed16(h + 36, Dest.Zone);
  PktKind = pkType2;
  if (Kind == pkType2Plus) {
    h[25] = 2;  // revision major
    EncodeFixed16(h + 40, 0x0100);
    h[43] = 2;  // revision minor
    EncodeFixed16(h + 44, 0x0001);
    EncodeFixed16(h + 46, Orig.Zone);
    EncodeFixed16(h + 48, Dest.Zone);
    EncodeFixed16(h + 50, Orig.Point);
    EncodeFixed16(h + 52, Dest.Point);
    std::memcpy(h + 54, "PLX", 4);
    PktKind = pkType2Plus;
  }
  if (WriteNow) RewriteHeader();
}

void TPktMsgBase::RewriteHeader() {
  if (!IsOpen || !Stream) return;
  if (Stream->Seek(0) != 0 || Stream->Write(PktHeader.data(), kPktHeaderSize) != 0)
    Status = mbWriteError;
  read_buf_.clear();
}

void TPktMsgBase::DecodeHeader() {
  PktOrig = TNetAddr{};
  PktDest = TNetAddr{};
  const char* h = PktHeader.data();
  if (DecodeFixed16(h + 18) != kPacketType) {
    PktKind = pkInvalid;
    Status = mbBadFormat;
    if (DebugMode) MsgOut(1, LangFormat(1621), 1);
    return;
  }
  PktOrig.Node = DecodeFixed16(h + 0);
  PktDest.Node = DecodeFixed16(h + 2);
  PktOrig.Net = DecodeFixed16(h + 20);
  PktDest.Net = DecodeFixed16(h + 22);
  const bool plus = (DecodeFixed16(h + 40) & 0x7FFF) == 0x0100 && DecodeFixed16(h + 44) == 1;
  PktOrig.Zone = DecodeFixed16(h + 34);
  PktDest.Zone = DecodeFixed16(h + 36);
  if (!plus) {
    PktKind = pkType2;
    // A type 2.2 header (sub-version 2 where the baud rate stands) carries
    // the points at offsets 4 and 6.
    if (DecodeFixed16(h + 16) == 2) {
      PktOrig.Point = DecodeFixed16(h + 4);
      PktDest.Point = DecodeFixed16(h + 6);
    }
    return;
  }
  PktKind = pkType2Plus;
  // Writers of 2+ headers fill the zones at 46/48, at 34/36, or both.
  if (uint16_t z = DecodeFixed16(h + 46)) PktOrig.Zone = z;
  if (uint16_t z = DecodeFixed16(h + 48)) PktDest.Zone = z;
  PktOrig.Point = DecodeFixed16(h + 50);
  PktDest.Point = DecodeFixed16(h + 52);
  const uint16_t aux_net = DecodeFixed16(h + 38);
  if (PktOrig.Point != 0 && PktOrig.Net == 0xFFFF && aux_net != 0) PktOrig.Net = aux_net;
}

uint16_t TPktMsgBase::GetPktKind() {
  if (PktKind == pkInvalid) DecodeHeader();
  return PktKind;
}

void TPktMsgBase::GetPktPassword(std::string& S) {
  S = StUpcase(FieldText(PktHeader.data() + 26, 8));
}

void TPktMsgBase::GetPktOrig(TNetAddr& Addr) {
  Addr = PktOrig;
}
void TPktMsgBase::GetPktDest(TNetAddr& Addr) {
  Addr = PktDest;
}

void TPktMsgBase::GetPktDate(TDateTime16& DT) {
  const char* h = PktHeader.data();
  DT.Year = DecodeFixed16(h + 4);
  DT.Month = static_cast<uint16_t>(DecodeFixed16(h + 6) + 1);
  DT.Day = DecodeFixed16(h + 8);
  DT.Hour = DecodeFixed16(h + 10);
  DT.Minute = DecodeFixed16(h + 12);
  DT.Second = DecodeFixed16(h + 14);
}

int32_t TPktMsgBase::GetPktSize() {
  uint64_t size = 0;
  if ((Stream || detached_) && write_pos_known_) {
    // The messages, those held too, and the end marker.
    size = write_pos_ + held_.size() + 2;
    return static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
  }
  if (Stream) {
    if (Stream->Size(&size) != 0) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
  }
  return std::max<int32_t>(SizeOfFile(Path), 0);
}

uint16_t TPktMsgBase::GetProductCode() {
  return static_cast<uint16_t>((static_cast<uint8_t>(PktHeader[42]) << 8) |
                               static_cast<uint8_t>(PktHeader[24]));
}

uint16_t TPktMsgBase::GetRevision() {
  return static_cast<uint16_t>((static_cast<uint8_t>(PktHeader[25]) << 8) |
                               static_cast<uint8_t>(PktHeader[43]));
}

// ---- dates ----

namespace {

// A number in `width` places as the date pictures write it: zero-padded, and
// the leading digits of a longer one.
void PutPlaces(char* at, unsigned value, size_t width) {
  char digits[16];
  const size_t n =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  const size_t pad = n < width ? width - n : 0;
  for (size_t i = 0; i < width; ++i) at[i] = i < pad ? '0' : digits[i - pad];
}

// The text FormattedDate(DT, "DD NNN YY  HH:II:SS") gives, put in place
// without reading the picture for every message.
void PutFtsDateText(const TDateTime16& DT, char* text) {
  std::memcpy(text, "DD NNN YY  HH:II:SS", kFtsDateSize - 1);
  PutPlaces(text, DT.Day, 2);
  std::memcpy(text + 3, DT.Month >= 1 && DT.Month <= 12 ? kMonthNames[DT.Month - 1] : "???", 3);
  char year[4];
  PutPlaces(year, DT.Year, 4);
  std::memcpy(text + 7, year + 2, 2);
  PutPlaces(text + 11, DT.Hour, 2);
  PutPlaces(text + 14, DT.Minute, 2);
  PutPlaces(text + 17, DT.Second, 2);
}

}  // namespace

void EncodeFtsDate(const TDateTime16& DT, TFtsDate& Field) {
  // The copies of a message for each link carry one date: the last is kept.
  thread_local TDateTime16 last{};
  thread_local TFtsDate field{};
  thread_local bool known = false;
  if (!known || !(DT == last)) {
    field.fill(0);
    PutFtsDateText(DT, field.data());
    last = DT;
    known = true;
  }
  Field = field;
}

void DecodeFtsDate(const TFtsDate& Field, TDateTime16& DT) {
  auto number = [&](size_t pos, uint16_t& target) {
    uint16_t value;
    if (!Str2Word(std::string_view(Field.data() + pos, 2), value)) return false;
    target = value;
    return true;
  };
  number(0, DT.Day);
  for (uint16_t m = 0; m < 12; ++m)
    if (std::memcmp(Field.data() + 3, kMonthNames[m], 3) == 0) DT.Month = m + 1;
  if (number(7, DT.Year)) {
    if (DT.Year < 1900) DT.Year += 1900;
    if (DT.Year < 1980) DT.Year += 100;
  }
  number(11, DT.Hour);
  number(14, DT.Minute);
  number(17, DT.Second);
}

void TPktMsgBase::WriteFtsDate(const TDateTime16& DT, TFtsDate& Field) {
  EncodeFtsDate(DT, Field);
}

void TPktMsgBase::ParseFtsDate(const TFtsDate& Field, TDateTime16& DT) {
  DecodeFtsDate(Field, DT);
}

// ---- packed message header ----

void TPktMsgBase::HeaderToMsg(TMemMsg& Msg) {
  const char* h = MsgHeader.data();
  Msg.OrigAddr = TNetAddr{0, DecodeFixed16(h + 6), DecodeFixed16(h + 2), 0};
  Msg.DestAddr = TNetAddr{0, DecodeFixed16(h + 8), DecodeFixed16(h + 4), 0};
  TFtsDate date;
  std::memcpy(date.data(), h + 14, kFtsDateSize);
  ParseFtsDate(date, Msg.DateWritten);
  Msg.DateArrived = DosNow();
  Msg.SetFrom(FieldText(MsgFrom.data(), MsgFrom.size()));
  Msg.SetTo(FieldText(MsgTo.data(), MsgTo.size()));
  Msg.SetSubject(FieldText(MsgSubject.data(), MsgSubject.size()));
  Msg.Attr = AttrFromPacked(DecodeFixed16(h + 10));
}

void TPktMsgBase::MsgToHeader(const TMsgHeader& Hdr) {
  MsgHeader.fill(0);
  char* h = MsgHeader.data();
  EncodeFixed16(h + 0, kMessageType);
  EncodeFixed16(h + 2, Hdr.OrigAddr.Node);
  EncodeFixed16(h + 4, Hdr.DestAddr.Node);
  EncodeFixed16(h + 6, Hdr.OrigAddr.Net);
  EncodeFixed16(h + 8, Hdr.DestAddr.Net);
  EncodeFixed16(h + 10, AttrToPacked(Hdr.Attr));
  TFtsDate date;
  WriteFtsDate(Hdr.DateWritten, date);
  std::memcpy(h + 14, date.data(), kFtsDateSize);
  Str2Az(Hdr.To, kPackedNameSize, MsgTo.data());
  Str2Az(Hdr.From, kPackedNameSize, MsgFrom.data());
  Str2Az(Hdr.Subject, kPackedSubjectSize, MsgSubject.data());
}

void TPktMsgBase::WritePackedHeader(std::string& Out) {
  Out.append(MsgHeader.data(), MsgHeader.size());
  PutField(Out, MsgTo.data(), MsgTo.size());
  PutField(Out, MsgFrom.data(), MsgFrom.size());
  PutField(Out, MsgSubject.data(), MsgSubject.size());
}

void TPktMsgBase::WritePackedText(std::string& Out, const TMemMsg& Msg) {
  // Only up to the first NUL: a NUL inside the text would end the message
  // early for every reader and turn the rest into garbage.
  if (Msg.TextStart != nullptr && Msg.TextEnd != nullptr && Msg.TextEnd > Msg.TextStart)
    Out.append(Msg.TextStart, strnlen(Msg.TextStart, Msg.TextEnd - Msg.TextStart));
  Out.push_back('\0');
}

// ---- reading ----

bool TPktMsgBase::FillReadBuffer() {
  if (read_pos_ >= read_buf_pos_ && read_pos_ - read_buf_pos_ < read_buf_.size()) return true;
  if (read_error_ || !Stream) return false;
  read_buf_.resize(kReadChunk);
  size_t done = 0;
  if (Stream->Seek(read_pos_) != 0 || Stream->Read(read_buf_.data(), kReadChunk, &done) != 0) {
    read_error_ = true;
    done = 0;
  }
  read_buf_.resize(done);
  read_buf_pos_ = read_pos_;
  return done > 0;
}

// Copies up to n bytes; the count that came.
size_t TPktMsgBase::ReadBytes(char* dst, size_t n) {
  size_t got = 0;
  while (got < n && FillReadBuffer()) {
    size_t offset = read_pos_ - read_buf_pos_;
    size_t take = std::min(n - got, read_buf_.size() - offset);
    std::memcpy(dst + got, read_buf_.data() + offset, take);
    got += take;
    read_pos_ += take;
  }
  return got;
}

bool TPktMsgBase::ReadExact(char* dst, size_t n) {
  return ReadBytes(dst, n) == n;
}

// A name or subject field: the bytes up to and including a NUL, or `width`
// bytes when no NUL comes first.
bool TPktMsgBase::ReadField(char* dst, size_t width) {
  std::memset(dst, 0, width);
  // What the buffer holds of the field at once, up to its NUL.
  for (size_t i = 0; i < width;) {
    if (!FillReadBuffer()) return false;
    const char* avail = read_buf_.data() + (read_pos_ - read_buf_pos_);
    const size_t n = std::min(width - i, read_buf_.size() - (read_pos_ - read_buf_pos_));
    const char* nul = static_cast<const char*>(std::memchr(avail, 0, n));
    const size_t take = nul != nullptr ? static_cast<size_t>(nul - avail) : n;
    std::memcpy(dst + i, avail, take);
    i += take;
    read_pos_ += take;
    if (nul != nullptr) {
      ++read_pos_;
      return true;
    }
  }
  return true;
}

// The text is read whole while it measures up to MsgSizeLimit bytes without
// the lines every node adds to (a long log or an encoded file is mail),
// those lines within the slack beyond it; a longer one is cut at the bound
// and skipped to its end, and the messages after it are read.
TPktMsgBase::TextResult TPktMsgBase::ReadText(TMemMsg& Msg) {
  const size_t limit = static_cast<size_t>(std::max(MsgSizeLimit, 0));
  const size_t bound = static_cast<size_t>(std::max(MsgBufferCeiling(), 0));
  const bool hasBuffer = Msg.TextStart != nullptr && Msg.BufSize > 0;
  size_t len = 0;
  bool cut = false;  // the rest of the text is skipped
  TTextMeasure skipped;  // the measure of a text cut while it was read
  TextSize = 0;
  TextMeasured = 0;
  TextResult result = TextResult::kCut;
  while (true) {
    if (!FillReadBuffer()) break;
    const char* avail = read_buf_.data() + (read_pos_ - read_buf_pos_);
    size_t n = read_buf_.size() - (read_pos_ - read_buf_pos_);
    const char* nul = static_cast<const char*>(std::memchr(avail, 0, n));
    size_t text = nul != nullptr ? static_cast<size_t>(nul - avail) : n;
    size_t want = cut ? 0 : std::min(text, bound - len);
    size_t take = hasBuffer ? Msg.RoomFor(want) : 0;
    if (take > 0) {
      std::memcpy(Msg.TextEnd, avail, take);
      Msg.TextEnd += take;
    }
    len += take;
    TextSize += text;
    if (!cut && take < text && hasBuffer) skipped.Feed(Msg.Text());
    if (cut || take < text) skipped.Feed(std::string_view(avail + take, text - take));
    read_pos_ += text;
    cut = cut || take < text;
    if (nul != nullptr) {
      ++read_pos_;
      result = cut ? TextResult::kTooLong : TextResult::kComplete;
      break;
    }
  }
  if (hasBuffer) {
    // The measure counts a part of the text, so a text within the limit is
    // not measured.
    const bool over = Msg.Text().size() > limit && MeasuredTextSize(Msg.Text()) > limit;
    const bool tooLong = over || (result != TextResult::kComplete && len > limit);
    // What the report of a text that did not fit gives: the measure that the
    // bound is compared with, of the whole text.
    if (tooLong || result == TextResult::kTooLong)
      TextMeasured = cut ? skipped.Total() : MeasuredTextSize(Msg.Text());
    if (tooLong) {
      Msg.TextEnd = Msg.TextStart + std::min(len, limit);
      if (result == TextResult::kComplete) result = TextResult::kTooLong;
    }
    *Msg.TextEnd = '\0';
    Msg.Cursor = Msg.TextStart;
  }
  return result;
}

namespace {

// NUL and ^Z bytes are the padding transfer protocols leave after a file.
bool IsPadding(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0 && p[i] != 0x1A) return false;
  return true;
}

}  // namespace

// Whether everything after the end marker (of which `got` bytes of the
// message header were read) is padding.
bool TPktMsgBase::OnlyPaddingFollows(size_t got) {
  if (!IsPadding(MsgHeader.data() + 2, got - 2)) return false;
  char chunk[4096];
  for (size_t n; (n = ReadBytes(chunk, sizeof chunk)) > 0;)
    if (!IsPadding(chunk, n)) return false;
  return !read_error_;
}

// How the reading of a packet ended where a message was due. Only the end
// marker followed by nothing but padding, or a packet that is a bare header,
// is a clean end. Data after the marker (a second packet joined on, a message
// behind a zero word) gives mbTextTooLong; a missing marker or a word that
// starts no message means the packet is damaged. Either way the messages
// after the end are still in the file.
uint16_t TPktMsgBase::EndStatus(size_t got, bool header_only) {
  if (read_error_) return mbReadError;
  if (got >= 2) {
    if (DecodeFixed16(MsgHeader.data()) != 0) return mbBadFormat;
    return OnlyPaddingFollows(got) ? 0 : read_error_ ? mbReadError : mbTextTooLong;
  }
  return got == 0 && header_only ? 0 : mbReadError;
}

bool TPktMsgBase::ReadNextMsg(TMemMsg& Msg) {
  ++MsgCount;
  MsgHeader.fill(0);
  MsgTo.fill(0);
  MsgFrom.fill(0);
  MsgSubject.fill(0);
  Msg.Clear(mkNet);
  if (!IsOpen || !Stream) {
    Status = mbReadError;
    return false;
  }
  if (read_ended_) return false;
  try {
    const bool header_only = read_pos_ == kPktHeaderSize;
    size_t got = ReadBytes(MsgHeader.data(), kPackedMsgHeaderSize);
    if (got < 2 || DecodeFixed16(MsgHeader.data()) != kMessageType) {
      read_ended_ = true;
      Status = EndStatus(got, header_only);
      return false;
    }
    if (got < kPackedMsgHeaderSize || !ReadField(MsgTo.data(), MsgTo.size()) ||
        !ReadField(MsgFrom.data(), MsgFrom.size()) ||
        !ReadField(MsgSubject.data(), MsgSubject.size())) {
      read_ended_ = true;
      Status = mbReadError;
      return false;
    }
    switch (ReadText(Msg)) {
      case TextResult::kComplete:
        Status = 0;
        break;
      case TextResult::kTooLong:
        // Cut: the message is faulty, and the next one follows its NUL.
        Status = mbTextTooLong;
        break;
      case TextResult::kCut:
        // The file ended (or failed) inside the text: the message is kept as
        // far as it came, marked faulty, and the packet ends.
        Status = mbReadError;
        read_ended_ = true;
        break;
    }
  } catch (const std::bad_alloc&) {
    read_ended_ = true;
    Status = mbNoMemory;
    return false;
  }
  HeaderToMsg(Msg);
  Msg.ParseKludges();
  if (Msg.OrigAddr.Zone == 0) Msg.OrigAddr.Zone = PktOrig.Zone;
  if (Msg.DestAddr.Zone == 0 && Msg.OrigAddr.Zone != 0) Msg.DestAddr.Zone = Msg.OrigAddr.Zone;
  return true;
}

uint16_t TPktMsgBase::GetNextMsg(TMemMsg* Msg) {
  if (Msg == nullptr) return 1;
  return ReadNextMsg(*Msg) ? 0 : 1;
}

bool TPktMsgBase::ResumeAt(uint64_t Offset) {
  uint64_t size = 0;
  if (!IsOpen || !Stream || Offset < kPktHeaderSize || Stream->Size(&size) != 0 || Offset > size)
    return false;
  read_pos_ = Offset;
  read_buf_.clear();
  read_buf_pos_ = 0;
  read_ended_ = false;
  return true;
}

void TPktMsgBase::ReadMsgHeader(TMemMsg& Msg) {
  ReadNextMsg(Msg);
}

void TPktMsgBase::ReadMsgText(TMemMsg&) {}

// ---- writing ----

// Where a message appended to an opened packet goes: over the end marker, or
// right after the header of a packet that holds nothing else. Anything else
// is a damaged packet that is not written into.
uint16_t TPktMsgBase::FindAppendPos() {
  uint64_t size = 0;
  if (Stream->Size(&size) != 0) return mbWriteError;
  write_pos_known_ = true;
  if (size == kPktHeaderSize) {
    write_pos_ = kPktHeaderSize;
    TermOwed = 1;
    return 0;
  }
  char tail[2] = {1, 1};
  size_t done = 0;
  if (size >= kPktHeaderSize + 2 && Stream->Seek(size - 2) == 0 &&
      Stream->Read(tail, 2, &done) == 0 && done == 2 && tail[0] == 0 && tail[1] == 0) {
    write_pos_ = size - 2;
    return 0;
  }
  write_pos_known_ = false;
  MsgOut(-1, "Error Packet " + Path + " has no end marker, nothing appended", 1);
  return mbBadFormat;
}

// Bytes (whole messages) go at write_pos_ with the end marker after them. A
// write that fails is cut back, so the packet ends with the messages before.
uint16_t TPktMsgBase::WriteTerminated(std::string& Bytes) {
  Bytes.append(2, '\0');
  read_buf_.clear();
  if (Stream->Seek(write_pos_) != 0 || Stream->Write(Bytes.data(), Bytes.size()) != 0) {
    if (Stream->Seek(write_pos_) == 0) Stream->Truncate();
    TermOwed = 1;
    MsgOut(-1, "Error Packet " + Path + " write failed", 1);
    return mbWriteError;
  }
  write_pos_ += Bytes.size() - 2;
  TermOwed = 0;
  return 0;
}

void TPktMsgBase::ReleaseDetached(uint16_t& Result) {
  if (!detached_ || !Stream) return;
  if (Stream->Close() != 0 && Result == 0) Result = mbWriteError;
  Stream.reset();
}

uint64_t TPktMsgBase::WrittenSize() {
  uint64_t size = 0;
  if (write_pos_known_) return write_pos_ + (TermOwed ? 0 : 2);
  if (Stream && Stream->Size(&size) == 0) return size;
  return static_cast<uint64_t>(std::max<int32_t>(SizeOfFile(Path), 0));
}

uint16_t TPktMsgBase::Flush() {
  if (held_.empty()) return 0;
  uint16_t status = detached_ ? Reattach() : Stream ? 0 : mbWriteError;
  if (status == 0) status = WriteTerminated(held_);
  held_.clear();
  ReleaseDetached(status);
  return status;
}

void TPktMsgBase::Detach() {
  if (!Stream || !IsOpen || detached_) return;
  if (Flush() != 0) return;
  // Left with its end marker, so that it is whole while it waits.
  if (!write_pos_known_ && FindAppendPos() != 0) return;
  std::string none;
  if (TermOwed && WriteTerminated(none) != 0) return;
  Stream->Close();
  Stream.reset();
  detached_ = true;
}

// The file of a detached packet, open again for a write; a packet that went
// meanwhile (packed by another program) is made anew under its name.
uint16_t TPktMsgBase::Reattach() {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.share = platform::Share::kDenyWrite;
  platform::DosError err = DosEnv()->OpenFile(Path, options, &Stream);
  if (err == platform::kDosFileNotFound) {
    err = CreatePacketFile();
    write_pos_ = kPktHeaderSize;
  }
  if (err != 0) {
    Stream.reset();
    MsgOut(-1, "Error Packet " + Path + " write failed: " + FailureText(err), 1);
    return mbWriteError;
  }
  return 0;
}

uint16_t TPktMsgBase::WriteNewMsg(TMemMsg& Msg) {
  Status = 0;
  if ((!Stream && !detached_) || !IsOpen) {
    MsgOut(-1, LangFormat(1622, {Path}), 1);
    Status = mbWriteError;
    return Status;
  }
  ++MsgCount;
  if (!write_pos_known_) {
    Status = FindAppendPos();
    if (Status != 0) return Status;
  }
  const size_t held = held_.size();
  try {
    MsgToHeader(Msg);
    if (hold_) {
      WritePackedHeader(held_);
      WritePackedText(held_, Msg);
      return Status;
    }
    std::string out;
    WritePackedHeader(out);
    WritePackedText(out, Msg);
    Status = detached_ ? Reattach() : 0;
    if (Status == 0) Status = WriteTerminated(out);
  } catch (const std::bad_alloc&) {
    held_.resize(held);
    Status = mbNoMemory;
  }
  ReleaseDetached(Status);
  return Status;
}

// ---- the rest of the shared operations ----

bool TPktMsgBase::AreaExists() {
  return IsOpen != 0 || FileExists(Path);
}

int32_t TPktMsgBase::GetMsgNum() {
  return MsgCount;
}

bool TPktMsgBase::SeekFound() {
  uint64_t size = 0;
  return IsOpen && Stream && Stream->Size(&size) == 0 && size >= read_pos_ &&
         size - read_pos_ >= kPackedMsgHeaderSize;
}

TMsgBaseType TPktMsgBase::BaseType() {
  return 'K';
}
