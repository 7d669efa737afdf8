#include "msgbase/message.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

#include "msgbase/abstract_base.h"
#include "msgbase/msgid_serial.h"
#include "platform/coding.h"
#include "support/file_helpers.h"

int32_t MsgSizeLimit = kDefaultMsgSizeLimit;

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char kSoftCR = static_cast<char>(0x8D);
constexpr char kKludge = '\x01';
constexpr size_t kShortString = 255;

void PutDate(std::string* dst, const TDateTime16& d) {
  for (uint16_t v : {d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second})
    coding::PutFixed16(dst, v);
}

bool GetDate(coding::Reader& r, TDateTime16& d) {
  return r.U16(&d.Year) && r.U16(&d.Month) && r.U16(&d.Day) && r.U16(&d.Hour) && r.U16(&d.Minute) &&
         r.U16(&d.Second);
}

bool StartsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// At the start of a line: the text start or right after a control character.
bool AtLineStart(const char* p, const char* start) {
  return p == start || static_cast<unsigned char>(p[-1]) < 14;
}

std::string Word(uint8_t n, std::string_view s) {
  return ExtractWord(n, s, TCharSet::Of(" "));
}

// The blank-separated words of a line, however many there are.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t b = s.find_first_not_of(' ', i);
    if (b == std::string_view::npos) break;
    size_t e = std::min(s.find(' ', b), s.size());
    out.push_back(s.substr(b, e - b));
    i = e;
  }
  return out;
}

// Blanks at both ends removed (kludge values keep other characters).
std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string TrimTrailBlanks(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

}  // namespace

void PutNetAddr(std::string* Dst, const TNetAddr& Addr) {
  coding::PutFixed16(Dst, Addr.Zone);
  coding::PutFixed16(Dst, Addr.Net);
  coding::PutFixed16(Dst, Addr.Node);
  coding::PutFixed16(Dst, Addr.Point);
}

bool GetNetAddr(coding::Reader& R, TNetAddr& Addr) {
  return R.U16(&Addr.Zone) && R.U16(&Addr.Net) && R.U16(&Addr.Node) && R.U16(&Addr.Point);
}

// ---- header record ----

void TMsgHeader::EncodeTo(char* dst) const {
  std::string bytes = Encode();
  std::memcpy(dst, bytes.data(), kSize);
}

std::string TMsgHeader::Encode() const {
  std::string out;
  out.reserve(kSize);
  PutNetAddr(&out, OrigAddr);
  PutNetAddr(&out, DestAddr);
  coding::PutShortString(&out, From, kShortString);
  coding::PutShortString(&out, To, kShortString);
  coding::PutShortString(&out, Subject, kShortString);
  PutDate(&out, DateWritten);
  PutDate(&out, DateArrived);
  coding::PutFixed32(&out, Attr);
  coding::PutFixed8(&out, Kind);
  coding::PutFixed32(&out, static_cast<uint32_t>(ReplyTo));
  coding::PutFixed32(&out, static_cast<uint32_t>(NextReply));
  return out;
}

bool TMsgHeader::Decode(std::string_view bytes) {
  TMsgHeader h;
  coding::Reader r(bytes);
  bool ok = GetNetAddr(r, h.OrigAddr) && GetNetAddr(r, h.DestAddr) &&
            r.ShortString(kShortString, &h.From) && r.ShortString(kShortString, &h.To) &&
            r.ShortString(kShortString, &h.Subject) && GetDate(r, h.DateWritten) &&
            GetDate(r, h.DateArrived) && r.U32(&h.Attr) && r.U8(&h.Kind) && r.I32(&h.ReplyTo) &&
            r.I32(&h.NextReply);
  if (!ok) return false;
  *this = std::move(h);
  return true;
}

// ---- construction and buffer ----

TMemMsg::TMemMsg(int32_t Size) {
  GetActDateTime16(DateWritten);
  AllocText(Size);
}

TMemMsg::TMemMsg(const TMemMsg* Source) {
  GetActDateTime16(DateWritten);
  if (Source == nullptr) {
    AllocText(0);
    return;
  }
  Header() = Source->Header();
  AllocText(Source->BufSize);
  fixed_size_ = Source->fixed_size_;
  if (HasText() && Source->HasText()) {
    std::memcpy(TextStart, Source->TextStart, Source->Text().size() + 1);
    TextEnd = TextStart + (Source->TextEnd - Source->TextStart);
    Cursor = TextStart;
  }
}

TMemMsg::~TMemMsg() {
  FreeText();
}

void TMemMsg::FreeText() {
  if (BufSize > 0 && TextStart != nullptr) delete[] TextStart;
  TextStart = TextEnd = Cursor = LastUsable = nullptr;
  BufSize = 0;
}

void TMemMsg::EmptyText() {
  if (HasText()) *TextStart = '\0';
  TextEnd = Cursor = TextStart;
}

std::string_view TMemMsg::Text() const {
  if (!HasText()) return {};
  return std::string_view(TextStart, static_cast<size_t>(TextEnd - TextStart));
}

void TMemMsg::ClearStatus() {
  Status = 0;
}

size_t MeasuredTextSize(std::string_view Text) {
  TTextMeasure m;
  m.Feed(Text);
  return m.Total();
}

namespace {
constexpr size_t kKindBytes = 8;  // "SEEN-BY:"
}  // namespace

bool TTextMeasure::LineGrows() const {
  const std::string_view head = head_;
  return head.starts_with('\x01') || head.starts_with("SEEN-BY:") ||
         (first_ && head.starts_with("AREA:"));
}

void TTextMeasure::Feed(std::string_view Part) {
  for (size_t at = 0; at < Part.size();) {
    // A plain loop: find_first_of calls memchr on its set for every byte.
    const auto brk =
        std::find_if(Part.begin() + at, Part.end(), [](char c) { return c == '\r' || c == '\n'; });
    const size_t end =
        brk == Part.end() ? Part.size() : static_cast<size_t>(brk - Part.begin()) + 1;
    if (head_.size() < kKindBytes)
      head_.append(Part.substr(at, std::min(end - at, kKindBytes - head_.size())));
    line_ += end - at;
    at = end;
    if (brk == Part.end()) break;
    if (!LineGrows()) measured_ += line_;
    line_ = 0;
    head_.clear();
    first_ = false;
  }
}

size_t TTextMeasure::Total() const {
  return measured_ + (line_ > 0 && !LineGrows() ? line_ : 0);
}

int32_t MsgBufferCeiling() {
  return MsgSizeLimit + kTextSlack;
}

void TMemMsg::AllocText(int32_t Size) {
  FreeText();
  fixed_size_ = Size != 0;
  if (Size == 0) Size = std::min(MsgSizeLimit, kMsgBufferStart);
  if (Size > 0) {
    TextStart = new (std::nothrow) char[static_cast<size_t>(Size)];
    if (TextStart == nullptr) MsgOut(-1, "Out of Memory", 4);
  }
  if (TextStart == nullptr) {
    Status = mbNoMemory;
    return;
  }
  BufSize = Size;
  LastUsable = TextStart + Size - 1;
  EmptyText();
}

bool TMemMsg::GrowText(int32_t Size) {
  if (!HasText() || Size <= BufSize) return false;
  char* buf = new (std::nothrow) char[static_cast<size_t>(Size)];
  if (buf == nullptr) return false;
  const ptrdiff_t len = TextEnd - TextStart;
  const ptrdiff_t cursor = Cursor - TextStart;
  std::memcpy(buf, TextStart, static_cast<size_t>(len) + 1);
  delete[] TextStart;
  TextStart = buf;
  TextEnd = buf + len;
  Cursor = buf + cursor;
  BufSize = Size;
  LastUsable = buf + Size - 1;
  return true;
}

bool TMemMsg::MakeRoom(size_t Need) {
  if (!HasText()) return false;
  if (static_cast<size_t>(LastUsable - TextEnd) > Need) return true;
  const size_t want = static_cast<size_t>(TextEnd - TextStart) + Need + 2;
  if (fixed_size_) return false;
  const size_t ceiling = static_cast<size_t>(std::max(MsgBufferCeiling(), BufSize));
  if (want > ceiling) return false;
  // Doubling keeps a text built line by line from copying itself per line.
  const size_t size = std::max(want, std::min(2 * static_cast<size_t>(BufSize), ceiling));
  return GrowText(static_cast<int32_t>(size));
}

size_t TMemMsg::RoomFor(size_t Len) {
  if (!HasText()) return 0;
  const bool fixed = fixed_size_;
  const int32_t size = BufSize;
  fixed_size_ = false;
  if (!MakeRoom(Len)) GrowText(std::max(MsgBufferCeiling(), BufSize));
  // A buffer that had to grow for a text is one that grows from now on.
  fixed_size_ = fixed && BufSize == size;
  return std::min(Len, static_cast<size_t>(LastUsable - TextEnd));
}

// ---- attributes and header accessors ----

void TMemMsg::SetFlag(TMsgAttr Mask, bool On) {
  Attr = On ? (Attr | Mask) : (Attr & ~Mask);
}
bool TMemMsg::TestFlag(TMsgAttr Mask) const {
  return (Attr & Mask) != 0;
}
bool TMemMsg::IsDeletedOrScanned() const {
  return TestFlag(maDeleted) || TestFlag(maScanned);
}

void TMemMsg::GetOrig(TNetAddr& Addr) const {
  Addr = OrigAddr;
}
void TMemMsg::GetDest(TNetAddr& Addr) const {
  Addr = DestAddr;
}
void TMemMsg::GetFrom(std::string& S) const {
  S = From;
}
void TMemMsg::GetTo(std::string& S) const {
  S = To;
}
void TMemMsg::GetSubject(std::string& S) const {
  S = Subject;
}
void TMemMsg::SetFrom(std::string_view S) {
  From = CutText(S, kShortString);
}
void TMemMsg::SetTo(std::string_view S) {
  To = CutText(S, kShortString);
}
void TMemMsg::SetSubject(std::string_view S) {
  Subject = CutText(S, kShortString);
}
void TMemMsg::SetReplyTo(int32_t N) {
  ReplyTo = N;
}
void TMemMsg::SetNextReply(int32_t N) {
  NextReply = N;
}
void TMemMsg::SetDest(const TNetAddr& Addr) {
  DestAddr = Addr;
}
void TMemMsg::SetOrig(const TNetAddr& Addr) {
  OrigAddr = Addr;
}
void TMemMsg::SetDate(const TDateTime16& DT) {
  DateWritten = DT;
}
void TMemMsg::SetKind(uint8_t NewKind) {
  Kind = NewKind;
}

void TMemMsg::SetDestStr(std::string_view S) {
  TNetAddr a;
  ParseAddr(S, TNetAddr{}, a);
  SetDest(a);
}

void TMemMsg::SetOrigStr(std::string_view S) {
  TNetAddr a;
  ParseAddr(S, TNetAddr{}, a);
  SetOrig(a);
}

void TMemMsg::Clear(uint8_t NewKind) {
  Header() = TMsgHeader{};
  Status = 0;
  EmptyText();
  GetActDateTime16(DateWritten);
  DateArrived = DateWritten;
  Kind = NewKind;
}

void TMemMsg::ClearAll() {
  LineComplete = 1;
  EmptyText();
  Status = 0;
  Header() = TMsgHeader{};
}

void TMemMsg::DebugDump(std::string& S) const {
  S = "MsgDebug: ";
  S += Kind == mkEcho ? " Typ:Echo  " : Kind == mkNet ? " Typ:Netmsg" : " Typ:Local ";
  S += " Flags:";
  static constexpr struct {
    TMsgAttr mask;
    const char* name;
  } kFlags[] = {{maLocal, " loc"}, {maPrivate, " priv"},    {maDirect, " dir"},
                {maHold, " hold"}, {maFileAttach, " Fatt"}, {maReceived, " rcvd"},
                {maSent, " sent"}, {maScanned, " scanned"}, {maDeleted, " del"}};
  for (const auto& f : kFlags)
    if (TestFlag(f.mask)) S += f.name;
}

// ---- writing ----

void TMemMsg::WriteChar(char C) {
  if (!HasText() || (Cursor >= LastUsable && !MakeRoom(1))) return;
  *Cursor++ = C;
  LineComplete = C == CR;
  if (Cursor > TextEnd) {
    TextEnd = Cursor;
    *TextEnd = '\0';
  }
}

void TMemMsg::WriteStr(std::string_view S) {
  // In one copy where the buffer has room for all of it; otherwise char by
  // char, so that the buffer grows, or the text is cut where it cannot.
  if (HasText() && !S.empty() && static_cast<size_t>(LastUsable - Cursor) >= S.size()) {
    std::memcpy(Cursor, S.data(), S.size());
    Cursor += S.size();
    LineComplete = S.back() == CR;
    if (Cursor > TextEnd) {
      TextEnd = Cursor;
      *TextEnd = '\0';
    }
    return;
  }
  for (char c : S) WriteChar(c);
}

void TMemMsg::WriteLine(std::string_view S) {
  WriteStr(S);
  WriteChar(CR);
}

void TMemMsg::AppendLine(std::string_view S) {
  bool needCR = TextStart != TextEnd && TextEnd[-1] != CR;
  Cursor = TextEnd;
  if (needCR) WriteChar(CR);
  WriteLine(S);
}

bool TMemMsg::InsertLine(std::string_view S) {
  if (!MakeRoom(S.size() + 1)) {
    MsgOut(-1, LangFormat(1631), 1);
    if (DebugMode) {
      size_t tail = HasText() ? std::strlen(Cursor) : 0;
      MsgOut(
          -1,
          LangFormat(1676, {std::to_string(BufSize),
                            std::to_string((TextEnd - TextStart) + static_cast<ptrdiff_t>(tail))}),
          1);
      MsgOut(-1, S.empty() ? LangFormat(1678) : LangFormat(1677, {CutText(S, 60)}), 1);
    }
    return false;
  }
  size_t gap = S.size() + 1;
  std::memmove(Cursor + gap, Cursor, static_cast<size_t>(TextEnd - Cursor) + 1);
  TextEnd += gap;
  WriteLine(S);
  return true;
}

bool TMemMsg::InsertText(std::string_view S) {
  return InsertLine(S);
}

void TMemMsg::DeleteChar() {
  if (Cursor >= TextEnd) return;
  std::memmove(Cursor, Cursor + 1, static_cast<size_t>(TextEnd - Cursor));
  --TextEnd;
}

void TMemMsg::DeleteLine() {
  if (!HasText()) return;
  char* start = Cursor;
  std::string ignored;
  ReadLine(255, ignored);
  RemoveRange(start, Cursor);
}

void TMemMsg::RemoveRange(char* from, char* to) {
  std::memmove(from, to, static_cast<size_t>(TextEnd - to) + 1);
  TextEnd = from + std::strlen(from);
  Cursor = from;
}

// ---- reading ----

char TMemMsg::NextChar() {
  return Cursor < TextEnd ? *Cursor++ : '\0';
}

bool TMemMsg::AtEnd() const {
  return !(Cursor < TextEnd && *Cursor != '\0');
}

bool TMemMsg::LineIncomplete() const {
  return !LineComplete;
}

void TMemMsg::ReadLine(uint16_t Max, std::string& S) {
  // Up to the CR or a NUL, at most Max bytes, taken in one step.
  char* end = Cursor;
  if (Cursor < TextEnd) {
    end += std::min<size_t>(static_cast<size_t>(TextEnd - Cursor), Max);
    if (char* cr = static_cast<char*>(std::memchr(Cursor, CR, static_cast<size_t>(end - Cursor))))
      end = cr;
    if (char* nul =
            static_cast<char*>(std::memchr(Cursor, '\0', static_cast<size_t>(end - Cursor))))
      end = nul;
  }
  S.assign(Cursor, end);
  Cursor = end;
  if (Cursor < TextEnd) {
    if (*Cursor == CR) {
      ++Cursor;
      if (Cursor < TextEnd && *Cursor == LF) ++Cursor;
    } else if (*Cursor == '\0') {
      *Cursor = CR;
    }
  }
  LineComplete = 1;
}

void TMemMsg::PrevLine(uint16_t Max, std::string& S) {
  S.clear();
  if (Cursor == TextStart) return;
  char* p = Cursor;
  if (p > TextStart && p[-1] == LF) --p;
  if (p > TextStart && p[-1] == CR) --p;
  for (uint16_t n = 0; p > TextStart && p[-1] != CR && p[-1] != LF && n < Max; ++n) --p;
  Cursor = p;
  ReadLine(Max, S);
  Cursor = p;
}

// Shared by both wrapped-line readers; `raw` keeps leading characters, eats the
// LF after a CR and marks a soft break with one trailing blank.
void TMemMsg::ReadWrapped(uint16_t Width, std::string& S, bool raw) {
  S.clear();
  LineComplete = 0;
  if (AtEnd()) return;
  if (!raw) {
    while (Cursor < TextEnd && (*Cursor == LF || *Cursor == ' ' || *Cursor == kSoftCR)) ++Cursor;
    if (AtEnd()) return;
    if (*Cursor == CR) {
      ++Cursor;
      LineComplete = 1;
      return;
    }
  }
  bool ended = false;
  size_t breakLen = 0;
  char* breakCursor = nullptr;
  while (S.size() < Width) {
    char c = Cursor < TextEnd ? *Cursor : '\0';
    if (c == '\0') {
      ended = true;
      break;
    }
    ++Cursor;
    if (c == LF) continue;
    if (c == CR) {
      if (raw && Cursor < TextEnd && *Cursor == LF) ++Cursor;
      LineComplete = 1;
      ended = true;
      break;
    }
    if (c == kSoftCR) {
      if (!S.empty() && S.back() == ' ') continue;
      c = ' ';
    }
    if (c == ' ') {
      breakLen = S.size();
      breakCursor = Cursor;
    }
    S += c;
  }
  if (ended || AtEnd() || breakCursor == nullptr) return;
  Cursor = breakCursor;
  if (!raw) {
    S = TrimTrailBlanks(S.substr(0, breakLen));
    return;
  }
  S = TrimTrailBlanks(S.substr(0, breakLen + 1));
  if (S.size() + 1 < Width) S += ' ';
}

void TMemMsg::ReadWrapLine(uint16_t Width, std::string& S) {
  ReadWrapped(Width, S, false);
}

void TMemMsg::ReadWrapLineRaw(uint16_t Width, std::string& S) {
  ReadWrapped(Width, S, true);
}

void TMemMsg::ReadBodyLine(uint16_t Width, std::string& S) {
  ReadWrapLine(Width, S);
  while (!S.empty() && S[0] == kKludge && !AtEnd()) ReadWrapLine(Width, S);
  if (S.size() >= 2 && S[0] == kKludge) S.clear();
}

// ---- search and body ----

namespace {

// Where the pattern holds a byte that is rare in a text (a kludge's ^A, the
// origin's asterisk, a keyword's colon); npos when it holds none.
size_t RareByteOf(std::string_view S) {
  for (char mark : {'\x01', '*', ':'})
    if (size_t at = S.find(mark); at != std::string_view::npos) return at;
  return std::string_view::npos;
}

}  // namespace

char* TMemMsg::Search(char* from, std::string_view S) const {
  if (!HasText() || S.empty() || from >= TextEnd) return nullptr;
  size_t len = strnlen(from, static_cast<size_t>(TextEnd - from));
  // The patterns looked for in a toss hold a rare byte: memchr finds its
  // places, few, and each is compared whole. Other patterns go to memmem,
  // which skips ahead by the whole pattern: one that begins with a blank
  // would stop a first-character scan at every word.
  const size_t rare = RareByteOf(S);
  if (rare == std::string_view::npos)
    return static_cast<char*>(memmem(from, len, S.data(), S.size()));
  char* const end = from + len;
  for (char* p = from + rare; p < end; ++p) {
    p = static_cast<char*>(std::memchr(p, S[rare], static_cast<size_t>(end - p)));
    if (p == nullptr) return nullptr;
    char* start = p - rare;
    if (static_cast<size_t>(end - start) < S.size()) return nullptr;
    if (std::memcmp(start, S.data(), S.size()) == 0) return start;
  }
  return nullptr;
}

char* TMemMsg::SearchLast(char* from, std::string_view S) const {
  if (!HasText() || S.empty() || from >= TextEnd) return nullptr;
  // From the end: the lines looked for (origin, PATH) stand near it.
  std::string_view hay(from, strnlen(from, static_cast<size_t>(TextEnd - from)));
  if (S.size() > hay.size()) return nullptr;
  // The last byte of the pattern (a colon, mostly) is looked at first: rfind
  // calls memcmp at every position.
  const size_t last = S.size() - 1;
  for (size_t pos = hay.size() - S.size() + 1; pos-- > 0;) {
    if (hay[pos + last] == S[last] && std::memcmp(hay.data() + pos, S.data(), last) == 0)
      return from + pos;
  }
  return nullptr;
}

char* TMemMsg::LineEnd(char* p) const {
  if (p >= TextEnd) return p;
  // The CR, or a NUL before it: two memchr calls, not three tests a byte.
  char* cr = static_cast<char*>(std::memchr(p, CR, static_cast<size_t>(TextEnd - p)));
  char* stop = cr != nullptr ? cr : TextEnd;
  char* nul = static_cast<char*>(std::memchr(p, '\0', static_cast<size_t>(stop - p)));
  return nul != nullptr ? nul : stop;
}

char* TMemMsg::NextLine(char* p) const {
  p = LineEnd(p);
  if (p < TextEnd && *p == CR) {
    ++p;
    if (p < TextEnd && *p == LF) ++p;
  }
  return p;
}

bool TMemMsg::FindText(std::string_view S) {
  char* p = Search(TextStart, S);
  if (p == nullptr) return false;
  Cursor = p;
  return true;
}

bool TMemMsg::FindNext(std::string_view S) {
  char* p = Search(Cursor, S);
  if (p != nullptr && p == Cursor) p = Search(Cursor + 1, S);
  if (p == nullptr) return false;
  Cursor = p;
  return true;
}

char* TMemMsg::BodyStart() {
  Cursor = TextStart;
  if (!HasText()) return Cursor;
  char* p = TextStart;
  if (StartsWith(p, TextEnd, "AREA:")) p = NextLine(p);
  while (p < TextEnd && *p == kKludge) p = NextLine(p);
  Cursor = p;
  return p;
}

int32_t TMemMsg::BodySize() {
  char* body = BodyStart();
  return static_cast<int32_t>(TextEnd - body);
}

// ---- kludge and control lines ----

bool TMemMsg::DeleteLineStarting(std::string_view Prefix) {
  char* p = Search(TextStart, Prefix);
  if (p == nullptr || !AtLineStart(p, TextStart)) return false;
  RemoveRange(p, NextLine(p));
  return true;
}

void TMemMsg::DeleteLines(std::string_view Prefix) {
  // Nothing before a removed line can match afterwards: the search goes on
  // from there. As for a single line, the first match must start a line.
  // Lines that follow one another go in one step.
  char* from = TextStart;
  for (char* p; (p = Search(from, Prefix)) != nullptr && AtLineStart(p, TextStart); from = p) {
    char* to = NextLine(p);
    while (to < TextEnd && StartsWith(to, TextEnd, Prefix)) to = NextLine(to);
    RemoveRange(p, to);
  }
}

void TMemMsg::StripKludges() {
  for (char* p = Search(TextStart, "\x01"); p != nullptr; p = Search(TextStart, "\x01"))
    RemoveRange(p, NextLine(p));
  DeleteLines("SEEN-BY:");
  DeleteLines("\x01PATH:");
}

void TMemMsg::GetKludge(std::string_view Name, std::string& Value) {
  Value.clear();
  char* p = Search(TextStart, Name);
  if (p == nullptr || !AtLineStart(p, TextStart)) return;
  char* v = p + Name.size();
  Value = TrimBlanks(std::string_view(v, static_cast<size_t>(LineEnd(v) - v)));
}

void TMemMsg::SetKludge(std::string_view Name, std::string_view Value) {
  std::string line(Name);
  line += ' ';
  line += Value;
  // An old line is replaced in place, and kept when the new one does not fit.
  char* old = Search(TextStart, Name);
  if (old != nullptr && AtLineStart(old, TextStart)) {
    ReplaceLines(old, NextLine(old), line);
    return;
  }
  BodyStart();
  InsertText(line);
}

void TMemMsg::SetArea(std::string_view Tag) {
  if (HasText() && StartsWith(TextStart, TextEnd, "AREA:"))
    RemoveRange(TextStart, NextLine(TextStart));
  Cursor = TextStart;
  InsertLine("AREA:" + std::string(Tag));
  Kind = mkEcho;
}

void TMemMsg::GetArea(std::string& Tag) {
  char* saved = Cursor;
  Cursor = TextStart;
  std::string line;
  ReadWrapLine(255, line);
  Tag.clear();
  if (line.starts_with("AREA:")) Tag = StUpcase(Trim(ExtractWord(2, line, TCharSet::Of(" :"))));
  Cursor = saved;
}

void TMemMsg::ParseKludges() {
  Cursor = TextStart;
  std::string line;
  ReadLine(255, line);
  if (line.find("AREA:") != std::string::npos) {
    Kind = mkEcho;
    ReadLine(255, line);
  } else {
    Kind = mkNet;
  }
  bool destKnown = DestAddr.Zone != 0 && DestAddr.Point != 0;
  bool origKnown = OrigAddr.Zone != 0 && OrigAddr.Point != 0;
  uint16_t fmpt = 0, topt = 0;
  while (line.size() > 1 && line[0] == kKludge) {
    if (line.starts_with("\x01"
                         "FLAGS") &&
        line.find("DIR") != std::string::npos)
      SetFlag(maDirect, true);
    if (!origKnown && line.starts_with("\x01MSGID:")) {
      std::string w = Word(2, line);
      size_t colon = w.find(':');
      size_t slash = colon == std::string::npos ? colon : w.find('/', colon);
      // 1-based: ":" at 1..6, "/" after it below 12.
      if (w.size() >= 5 && IsDigit(w[0]) && colon != std::string::npos && colon < 6 &&
          slash != std::string::npos && slash + 1 < 12) {
        AddrStrToAddr(w, OrigAddr);
        origKnown = true;
        if (!destKnown) DestAddr.Zone = OrigAddr.Zone;
      }
    }
    if (line.starts_with("\x01INTL")) {
      if (Kind != mkEcho) Kind = mkNet;
      if (!destKnown) {
        AddrStrToAddr(Word(2, line), DestAddr);
        destKnown = true;
      }
      if (!origKnown) {
        AddrStrToAddr(Word(3, line), OrigAddr);
        origKnown = true;
      }
    }
    if (line.starts_with("\x01TOPT")) Str2Word(Word(2, line), topt);
    if (line.starts_with("\x01"
                         "FMPT"))
      Str2Word(Word(2, line), fmpt);
    if (!destKnown && line.starts_with("\x01REPLYTO") && DestAddr.Zone == 0) {
      std::string w = Word(2, line);
      size_t colon = w.find(':');
      if (colon != std::string::npos && colon >= 1) Str2Word(w.substr(0, colon), DestAddr.Zone);
    }
    ReadLine(255, line);
  }
  if (!origKnown) {
    char* origin = SearchLast(Cursor, " * Origin:");
    if (origin != nullptr) {
      Cursor = origin;
      ReadLine(255, line);
      if (line.starts_with(" * Origin:")) {
        size_t open = line.rfind('(');
        if (open != std::string::npos) line.erase(0, open + 1);
        size_t close = line.find(')');
        if (close != std::string::npos) line.erase(close);
        ParseAddr(line, TNetAddr{}, OrigAddr);
        origKnown = true;
      }
    }
  }
  if (!destKnown && DestAddr.Zone == 0 && OrigAddr.Zone != 0 &&
      (DestAddr.Net != 0 || DestAddr.Node != 0))
    DestAddr.Zone = OrigAddr.Zone;
  if (!origKnown && OrigAddr.Zone == 0 && DestAddr.Zone != 0 &&
      (OrigAddr.Net != 0 || OrigAddr.Node != 0))
    OrigAddr.Zone = DestAddr.Zone;
  if (fmpt > 0) OrigAddr.Point = fmpt;
  if (topt > 0) DestAddr.Point = topt;
  Cursor = TextStart;
}

void TMemMsg::MsgIdText(std::string& S) {
  // The node's next serial (see msgbase/msgid_serial.h). Without one (the
  // node's counter cannot be used, reported) S is empty.
  uint32_t serial = 0;
  S = NextMsgIdSerial(serial) ? AddrToAddrStr(OrigAddr) + " " + HexL(serial) : "";
}

bool TMemMsg::AddMsgId() {
  if (OrigAddr.Zone == 0) return false;
  std::string id;
  MsgIdText(id);
  if (id.empty()) return false;
  DeleteLineStarting("\x01MSGID:");
  SetKludge("\x01MSGID:", id);
  return true;
}

void TMemMsg::AddIntl() {
  if (DestAddr.Zone == 0 || OrigAddr.Zone == 0) return;
  TNetAddr dest = DestAddr, orig = OrigAddr;
  dest.Point = orig.Point = 0;
  SetKludge("\x01INTL", CutText(AddrToAddrStr(dest) + " " + AddrToAddrStr(orig), 80));
}

bool TMemMsg::AddVia(const TNetAddr& Addr, std::string_view Text) {
  TDateTime16 now;
  GetActDateTime16(now);
  AppendLine("\x01Via " + AddrToAddrStr(Addr) + " @" + FormattedDate(now, "yyyymmdd.HHIISS") + " " +
             std::string(Text));
  return true;
}

// A line inserted at the cursor; when the cursor is not at a line start (a text
// whose last line lacks its CR), the line is put on a line of its own.
bool TMemMsg::InsertOwnLine(std::string_view S) {
  if (Cursor > TextStart && Cursor[-1] != CR && Cursor[-1] != LF)
    return InsertLine("\r" + std::string(S));
  return InsertLine(S);
}

void TMemMsg::AddTearOrigin(std::string_view OriginText, const TNetAddr& Addr) {
  if (!HasText() || Kind != mkEcho || OriginText.empty()) return;
  if (Search(TextStart, " * Origin:") != nullptr) return;
  char* place = Search(TextStart, "SEEN-BY:");
  if (place == nullptr) place = FindText("\x01PATH:") ? Cursor : TextEnd;
  if (Addr.Zone == 0) return;
  std::string addrPart = CutText(" (" + AddrToAddrStr(Addr) + ")", 78);
  size_t n = addrPart.size() + 12;
  std::string text(OriginText);
  if (text.size() + n > 78) text = CutText(text, n < 77 ? 77 - n : 0);
  Cursor = place;
  InsertOwnLine("---\r * Origin: " + text + addrPart);
}

void TMemMsg::AddPath(const TNetAddr& Addr) {
  if (!HasText()) return;
  std::string full = std::to_string(Addr.Net) + "/" + std::to_string(Addr.Node);
  char* lineStart = SearchLast(TextStart, "\x01PATH:");
  if (lineStart == nullptr) {
    Cursor = TextEnd;
    InsertOwnLine("\x01PATH: " + full);
    return;
  }
  std::string line = TrimTrailBlanks(std::string_view(lineStart, LineEnd(lineStart) - lineStart));
  // The net in force at the end of the line is the last one written in full;
  // the last node is the last word's, which may stand alone.
  std::vector<std::string_view> words = Words(line);
  TNetAddr last{};
  uint16_t lastNode = 0;
  for (size_t i = words.size(); i >= 2; --i) {
    AddrStrToAddr(CutText(words[i - 1], 15), last);
    if (i == words.size()) lastNode = last.Node;
    if (last.Net != 0) break;
  }
  std::string entry = full;
  if (last.Net == Addr.Net) {
    if (lastNode == Addr.Node) return;
    entry = std::to_string(Addr.Node);
  }
  if (line.size() + entry.size() <= 70) {
    ReplaceLines(lineStart, NextLine(lineStart), line + " " + entry);
    return;
  }
  Cursor = NextLine(lineStart);
  InsertOwnLine("\x01PATH: " + full);
}

bool TMemMsg::ReplaceLines(char* from, char* to, std::string_view S) {
  Cursor = from;
  // A refused InsertLine reports and changes nothing, so the old lines stay.
  const size_t freed = static_cast<size_t>(to - from);
  if (S.size() + 1 > freed && !MakeRoom(S.size() + 1 - freed)) return InsertLine(S);
  // The buffer may have moved: the lines are found again by their offsets.
  from = Cursor;
  RemoveRange(from, from + freed);
  return InsertLine(S);
}

bool TMemMsg::InsertAt(char* at, std::string_view S) {
  const ptrdiff_t offset = at - TextStart;
  if (!MakeRoom(S.size())) {
    MsgOut(-1, LangFormat(1631), 1);
    return false;
  }
  at = TextStart + offset;
  std::memmove(at + S.size(), at, static_cast<size_t>(TextEnd - at) + 1);
  std::memcpy(at, S.data(), S.size());
  TextEnd += S.size();
  Cursor = at + S.size();
  return true;
}

namespace {

// One net/node entry of the SEEN-BY lines and where its text stands.
struct SeenByEntry {
  uint32_t net = 0;
  uint32_t node = 0;
  char* start = nullptr;      // first character (the net's when written in full)
  char* nodeStart = nullptr;  // first character of the node
  bool withNet = false;       // written as net/node

  bool Less(uint32_t n, uint32_t d) const { return net < n || (net == n && node < d); }
};

uint32_t ReadNumber(char*& p, const char* end) {
  uint32_t v = 0;
  for (; p < end && IsDigit(*p); ++p) v = std::min<uint32_t>(v * 10 + (*p - '0'), 1000000);
  return v;
}

}  // namespace

bool TMemMsg::AddSeenBy(const TNetAddr& Addr) {
  if (!HasText()) return true;
  char* from = SearchLast(TextStart, " * Origin:");
  char* sb = Search(from != nullptr ? from : TextStart, "SEEN-BY:");
  if (sb == nullptr) {
    if (!FindText("\x01PATH:")) Cursor = TextEnd;
    if (!InsertOwnLine("SEEN-BY: ")) return true;
    sb = Cursor - 10;
  }
  // Entries begin after the blank that follows the keyword.
  char* p = sb + 8;
  char* eol = LineEnd(p);
  char* blank = std::find(p, eol, ' ');
  p = blank < eol ? blank + 1 : p;

  // Walk the entries in order across the SEEN-BY lines up to the first one that
  // is not below the new address; a node alone belongs to the net before it.
  SeenByEntry prev, stop;
  bool havePrev = false, haveStop = false;
  uint32_t net = 0;
  char* netStart = nullptr;
  for (;;) {
    while (p < TextEnd && !IsDigit(*p) && static_cast<unsigned char>(*p) >= 2) ++p;
    if (p >= TextEnd || !IsDigit(*p)) break;
    char* runStart = p;
    uint32_t v = ReadNumber(p, TextEnd);
    if (p < TextEnd && *p == '/') {
      net = v;
      netStart = runStart;
      ++p;
      continue;
    }
    SeenByEntry e{net, v, runStart, runStart, false};
    if (netStart != nullptr && runStart > netStart && runStart[-1] == '/') {
      e.start = netStart;
      e.withNet = true;
    }
    if (!e.Less(Addr.Net, Addr.Node)) {
      stop = e;
      haveStop = true;
      break;
    }
    prev = e;
    havePrev = true;
  }
  if (haveStop && stop.net == Addr.Net && stop.node == Addr.Node) return false;

  // A node alone right after its own "net/", or after an entry of the same net
  // on the same line; otherwise written in full, so no line starts with a node
  // whose net stands on the line before.
  char* at = haveStop ? stop.start : p;
  bool nodeOnly = false;
  if (haveStop && stop.withNet && stop.net == Addr.Net) {
    at = stop.nodeStart;
    nodeOnly = true;
  }
  if (AtLineStart(at, TextStart))
    while (at > TextStart && (at[-1] == CR || at[-1] == LF)) --at;
  if (!nodeOnly && havePrev && prev.net == Addr.Net)
    nodeOnly = std::find(prev.nodeStart, at, CR) == at;
  std::string text = nodeOnly ? std::to_string(Addr.Node)
                              : std::to_string(Addr.Net) + "/" + std::to_string(Addr.Node);
  text += ' ';
  if (at > TextStart && at[-1] != ' ' && at[-1] != '/') text.insert(text.begin(), ' ');
  InsertAt(at, text);
  return true;
}

namespace {

// A number as SEEN-BY writes it: digits without a leading zero, at most 65535.
bool PlainNumber(std::string_view S, uint32_t& V) {
  if (S.empty() || S.size() > 5 || S[0] == '0') return false;
  V = 0;
  for (char c : S) {
    if (!IsDigit(c)) return false;
    V = V * 10 + static_cast<uint32_t>(c - '0');
  }
  return V <= 0xFFFF;
}

uint32_t SeenByKey(uint32_t Net, uint32_t Node) {
  return Net << 16 | Node;
}

// Entries in ascending order as SEEN-BY lines of at most Width characters
// (one longer entry stands alone), joined by CR: each line begins with a
// net/node, and a node of the net before it is written alone.
std::string WrappedSeenBy(const std::vector<uint32_t>& Entries, uint16_t Width) {
  constexpr std::string_view kHead = "SEEN-BY:";
  std::string lines, out(kHead);
  lines.reserve(Entries.size() * 5 + 16);
  uint32_t lastNet = 0;
  char net[8], node[8];
  for (uint32_t key : Entries) {
    const auto netEnd = std::to_chars(net, net + sizeof net, key >> 16).ptr;
    const auto nodeEnd = std::to_chars(node, node + sizeof node, key & 0xFFFF).ptr;
    const std::string_view netText(net, netEnd - net), nodeText(node, nodeEnd - node);
    const bool atHead = out.size() == kHead.size();
    const bool full = atHead || (key >> 16) != lastNet;
    const size_t piece = 1 + nodeText.size() + (full ? netText.size() + 1 : 0);
    if (out.size() + piece > Width && !atHead) {
      lines += out;
      lines += CR;
      out = kHead;
    }
    out += ' ';
    if (full || out.size() == kHead.size() + 1) {
      out += netText;
      out += '/';
    }
    out += nodeText;
    lastNet = key >> 16;
  }
  return lines + out;
}

}  // namespace

bool TMemMsg::ReadPlainSeenBy(char*& Start, char*& End, std::vector<uint32_t>& Entries) {
  // One origin line, so that AddSeenBy and WrapSeenBy find the same lines.
  char* origin = SearchLast(TextStart, " * Origin:");
  if (origin == nullptr || Search(TextStart, "* Origin") != origin + 1) return false;
  Start = Search(origin, "SEEN-BY:");
  if (Start == nullptr || Start[-1] != CR) return false;
  Entries.clear();
  uint32_t net = 0;
  char* p = Start;
  for (; StartsWith(p, TextEnd, "SEEN-BY: "); p = LineEnd(p) + 1) {
    char* eol = LineEnd(p);
    if (eol >= TextEnd || *eol != CR) return false;
    for (char* w = p + 9; w < eol;) {
      if (*w == ' ') {
        ++w;
        continue;
      }
      // "net/node", or a node of the net before it.
      char* wordEnd = std::find(w, eol, ' ');
      char* slash = std::find(w, wordEnd, '/');
      const bool full = slash != wordEnd;
      char* nodeStart = full ? slash + 1 : w;
      uint32_t node = 0;
      if (full ? !PlainNumber(std::string_view(w, slash - w), net) : Entries.empty()) return false;
      if (!PlainNumber(std::string_view(nodeStart, wordEnd - nodeStart), node)) return false;
      uint32_t key = SeenByKey(net, node);
      // Entries in ascending order, each once: where AddSeenBy puts a new one.
      if (!Entries.empty() && key <= Entries.back()) return false;
      Entries.push_back(key);
      w = wordEnd;
    }
  }
  End = p;
  // Nothing after the lines that AddSeenBy would read as more entries.
  return !Entries.empty() && (p == TextEnd || *p == '\x01' || *p == '\0');
}

void TMemMsg::AddSeenByAll(const std::vector<TNetAddr>& Addrs, std::vector<bool>& New,
                           uint16_t Width) {
  New.assign(Addrs.size(), true);
  if (!HasText()) return;
  char* start = nullptr;
  char* end = nullptr;
  std::vector<uint32_t> entries;
  size_t first = 0;
  if (!ReadPlainSeenBy(start, end, entries)) {
    // Without SEEN-BY the first address makes the line; the others can then
    // go in together. Any other form takes them one by one.
    first = Addrs.empty() ? 0 : 1;
    if (first == 1) New[0] = AddSeenBy(Addrs[0]);
    if (first == 0 || !ReadPlainSeenBy(start, end, entries)) {
      AddEachSeenBy(Addrs, first, New, Width);
      return;
    }
  }
  for (size_t i = first; i < Addrs.size(); ++i) {
    uint32_t key = SeenByKey(Addrs[i].Net, Addrs[i].Node);
    auto at = std::lower_bound(entries.begin(), entries.end(), key);
    New[i] = at == entries.end() || *at != key;
    if (New[i]) entries.insert(at, key);
  }
  // The lines as WrapSeenBy writes them from these entries, in one step.
  std::string lines = WrappedSeenBy(entries, Width);
  const ptrdiff_t from = start - TextStart;
  const size_t freed = static_cast<size_t>(end - start);
  if (lines.size() + 1 > freed && !MakeRoom(lines.size() + 1 - freed)) {
    // No room for all of them: each goes in as far as it fits.
    AddEachSeenBy(Addrs, first, New, Width);
    return;
  }
  if (freed == lines.size() + 1 && std::memcmp(TextStart + from, lines.data(), lines.size()) == 0) {
    Cursor = TextStart + from + freed;  // where the rewritten lines would leave it
    return;
  }
  ReplaceLines(TextStart + from, TextStart + from + freed, lines);
}

void TMemMsg::AddEachSeenBy(const std::vector<TNetAddr>& Addrs, size_t First,
                            std::vector<bool>& New, uint16_t Width) {
  for (size_t i = First; i < Addrs.size(); ++i) New[i] = AddSeenBy(Addrs[i]);
  WrapSeenBy(Width);
}

void TMemMsg::WrapSeenBy(uint16_t Width) {
  Cursor = TextStart;
  char* origin = Search(TextStart, "* Origin");
  char* sb = origin != nullptr ? Search(origin, "SEEN-BY:") : nullptr;
  if (sb == nullptr) return;

  // Views into the text, which stays as it is until the lines are replaced.
  std::vector<std::string_view> words;
  char* end = sb;
  while (StartsWith(end, TextEnd, "SEEN-BY:")) {
    std::string_view line(end, static_cast<size_t>(LineEnd(end) - end));
    for (std::string_view w : Words(line))
      if (w.find("SEEN-BY:") == std::string_view::npos) words.push_back(w);
    end = NextLine(end);
  }
  auto trim = [](std::string_view S) { return TrimView(S).substr(0, MaxShortString); };

  // The new lines are built first and take the old ones' place in one step,
  // so a buffer too small for them keeps the old lines.
  std::string lines, out;
  std::string_view net, lastWritten;
  for (std::string_view w : words) {
    std::string_view node;
    size_t slash = w.find('/');
    if (slash != std::string_view::npos) {
      net = trim(w.substr(0, slash));
      node = trim(w.substr(slash + 1));
    } else {
      node = trim(w);
    }
    if (out.empty()) out = "SEEN-BY:";
    bool full = net != lastWritten || out == "SEEN-BY:";
    size_t piece = 1 + node.size() + (full ? net.size() + 1 : 0);
    if (out.size() + piece > Width && out != "SEEN-BY:") {
      lines += out;
      lines += CR;
      out = "SEEN-BY: ";
      out += net;
      out += '/';
      out += node;
    } else {
      out += ' ';
      if (full) {
        out += net;
        out += '/';
      }
      out += node;
    }
    lastWritten = net;
  }
  if (out.empty()) {
    RemoveRange(sb, end);
    return;
  }
  ReplaceLines(sb, end, lines + out);
}
