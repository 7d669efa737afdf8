/*
 * Stores each message as its own UTF-8 HTML page in the area folder and keeps a running index of
 * links to those pages. Numbering, seeking and counting go through files_, a map of page numbers
 * to file names that is built from a folder scan on open and on delete, and again when WriteNewMsg
 * finds its next number already taken. WriteNewMsg claims a free number by exclusive creation,
 * writes the whole page, enters it in the map and only then appends to the index. A page read back
 * becomes the message text, with fixed attributes and empty addresses.
 */
#include "msgbase/formats/html_pages.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "support/file_helpers.h"
#include "platform/coding.h"
#include "utils/strings.h"
#include "utils/cp437.h"

namespace {

// Both names are joined to Path, so the index and the last-read file sit beside the pages.
constexpr char kIndexName[] = "areaidx.htm";
constexpr char kLastReadName[] = "lastread";
// A relative link, which resolves only because every page is written into the same folder as the
// index.
constexpr char kBackLink[] = "<A HREF=\"areaidx.htm\">Back to Index</A> ";

// The head of every page and of every block of the index.
constexpr char kHead[] =
    "<HTML>\n"
    "<HEAD>\n"
    "   <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n"
    "   <META NAME=\"GENERATOR\" CONTENT=\"Pellix\">\n"
    "</HEAD>\n";

// Message bytes (code page 437) as text of a page.
std::string PageText(std::string_view text) {
  // Conversion comes first, so the escaping works on UTF-8 text; for example, the bytes "a<b" come
  // out as "a&lt;b".
  return HtmlEscape(Cp437ToUtf8(text));
}

// The number of a page name: up to 8 digits and the extension "htm" in any
// case; 0 for every other name.
int32_t NumberOfName(std::string_view name) {
  // Traced cases: "00000012.htm" and "12.HTM" both give 12. "areaidx.htm" gives 0 at the letter
  // 'a'. "123456789.htm" gives 0 because its dot is at position 9. ".htm" gives 0 because its dot
  // is at position 0. "99999999.htm" gives 0 because it is above kHtmlMaxNumber. A result of 0
  // keeps the file out of the map.
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8) return 0;
  if (StUpcase(name.substr(dot + 1)) != "HTM") return 0;
  int32_t n = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= kHtmlMaxNumber ? n : 0;
}

// Pages are opened with kCreateNew so that an existing page is never overwritten; the index is
// opened with kOpenAlways so that the first message creates it.
platform::OpenOptions WriteOptions(platform::Disposition disposition) {
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  o.disposition = disposition;
  return o;
}

}  // namespace

// The reserve covers only the unescaped length; every entity makes the string grow past it.
std::string HtmlEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

THtmlMsgBase::THtmlMsgBase() = default;
THtmlMsgBase::~THtmlMsgBase() = default;

// Pads to eight digits, so 12 gives "00000012.htm". Every number up to kHtmlMaxNumber fits in
// eight digits, so nothing is cut.
std::string THtmlMsgBase::PageName(int32_t N) {
  std::string digits = std::to_string(N);
  return std::string(digits.size() < 8 ? 8 - digits.size() : 0, '0') + digits + ".htm";
}

std::string THtmlMsgBase::IndexName() const {
  return DiskFileName(Path + kIndexName);
}

std::string THtmlMsgBase::LastReadName() const {
  return DiskFileName(Path + kLastReadName);
}

void THtmlMsgBase::SetPath(std::string_view S) {
  Path = AddBackslash(S);
}

// The map is rebuilt on each open, so pages written by other programs while the base was closed
// are counted.
uint16_t THtmlMsgBase::OpenBase() {
  Status = 0;
  if (AreaExists()) {
    BuildNumberMap();
  } else {
    Status = mbNoArea;
  }
  return Status;
}

// The map is rebuilt before erasing, so pages added since the base was opened are erased too. Only
// numbered pages, the index and the last-read file are removed, and the folder itself stays.
uint16_t THtmlMsgBase::DeleteBase() {
  uint16_t rc = CloseBase();
  BuildNumberMap();
  for (const auto& [number, name] : files_.Files()) EraseFile(Path + name);
  for (const std::string& name : {IndexName(), LastReadName()}) {
    if (FileExists(name)) EraseFile(name);
  }
  files_.Clear();
  return rc;
}

// An existing folder counts as success, and the base class is not called for it.
uint16_t THtmlMsgBase::CreateArea(uint16_t MaxMsgs, uint16_t KeepDays) {
  if (AreaExists()) {
    Status = 0;
    return Status;
  }
  return TAbsMsgBase::CreateArea(MaxMsgs, KeepDays);
}

bool THtmlMsgBase::AreaExists() {
  return !Path.empty() && DirExists(Path);
}

int32_t THtmlMsgBase::GetMsgNum() {
  return files_.Num();
}

void THtmlMsgBase::SeekMsg(int32_t N) {
  files_.SeekMsg(N);
}

void THtmlMsgBase::SeekNext() {
  files_.SeekNext();
}

void THtmlMsgBase::SeekPrior() {
  files_.SeekPrior();
}

bool THtmlMsgBase::SeekFound() {
  return files_.Found();
}

int32_t THtmlMsgBase::GetHighMsgNum() {
  return files_.High();
}

int32_t THtmlMsgBase::GetLowMsgNum() {
  return files_.Low();
}

// The header is dropped; only the position changes.
void THtmlMsgBase::WriteHeader(int32_t N, const TMsgHeader&) {
  Status = 0;
  SeekMsg(N);
}

// The map can hold a spelling other than the eight-digit one, so the name comes from the map. The
// map entry goes only when the file was really erased.
bool THtmlMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  bool erased = EraseFile(Path + files_.NameOf(N, PageName(N)));
  if (erased) files_.Erase(N);
  return erased;
}

int32_t THtmlMsgBase::GetMsgCount() {
  return files_.Count();
}

int32_t THtmlMsgBase::GetLastRead(int32_t User) {
  std::string word;
  // Each user has a 16-bit word at offset 2*User. A negative user, a missing file or a short file
  // all read as 0.
  if (User < 0 || !ReadFileBytesAt(LastReadName(), 2 * uint64_t(User), 2, word)) return 0;
  return coding::DecodeFixed16(word.data());
}

void THtmlMsgBase::SetLastRead(int32_t User, int32_t N) {
  // The upper bound keeps 2*User inside int32_t for ExtendFile and WriteBlockAt.
  if (User < 0 || User > INT32_MAX / 2 - 1) return;
  char word[2];
  coding::EncodeFixed16(word, static_cast<uint16_t>(static_cast<uint32_t>(N) % 65535));
  // The users before get zero words.
  if (ExtendFile(LastReadName(), 2 * User) == 0) WriteBlockAt(LastReadName(), word, 2, 2 * User);
}

TMsgBaseType THtmlMsgBase::BaseType() {
  return 'L';
}

// Pages store no attributes or addresses, so every message read back looks sent and already
// scanned.
void THtmlMsgBase::HeaderToMsg(TMemMsg& Msg) {
  Msg.Attr = maSent | maScanned;
  Msg.OrigAddr = TNetAddr{};
  Msg.DestAddr = TNetAddr{};
}

void THtmlMsgBase::MsgToHeader(const TMsgHeader&) {}

void THtmlMsgBase::ReadMsgHeader(TMemMsg& Msg) {
  Status = 0;
  // The message is cleared as local before anything is read, so a failed read still leaves a reset
  // message.
  Msg.Clear(mkLocal);
  if (!files_.Found()) {
    Status = mbReadError;
    return;
  }
  if (Msg.TextStart != nullptr && Msg.BufSize > 0) {
    TDosFile f;
    DosAssign(f, Path + files_.File());
    FileMode = fmReadShared;
    std::string bytes;
    if (!DosReset(f, 1)) {
      Status = LastDosError == platform::kDosAccessDenied ? mbLockFailed : mbReadError;
      return;
    }
    // One byte of the buffer stays for the closing NUL.
    if (DosReadAt(f, 0, static_cast<size_t>(Msg.BufSize - 1), bytes) != 0) Status = mbReadError;
    // The text is cut at the first NUL byte in the page, because the rest of the code treats the
    // buffer as a C string.
    size_t n = strnlen(bytes.data(), bytes.size());
    std::memcpy(Msg.TextStart, bytes.data(), n);
    Msg.TextEnd = Msg.TextStart + n;
    *Msg.TextEnd = '\0';
    Msg.Cursor = Msg.TextStart;
  }
  HeaderToMsg(Msg);
  if (Msg.TextStart != nullptr) Msg.ParseKludges();
}

uint16_t THtmlMsgBase::WriteNewMsg(TMemMsg& Msg) {
  Status = 0;
  // The new number follows the highest in the map, not the count, so gaps left by deleted pages
  // are not reused.
  int32_t number = GetHighMsgNum() + 1;
  if (FileExists(Path + PageName(number))) {
    BuildNumberMap();  // another program wrote pages since the base was opened
    number = GetHighMsgNum() + 1;
  }
  std::unique_ptr<platform::File> f;
  // rc starts as "exists" so that a map already at kHtmlMaxNumber skips the loop and is reported
  // as mbWriteError.
  platform::DosError rc = platform::kDosFileExists;
  // Exclusive creation makes a number taken by another writer move the loop to the next number.
  // Any error other than "exists" stops the loop.
  for (; number <= kHtmlMaxNumber; ++number) {
    rc = DosEnv()->OpenFile(Path + PageName(number),
                            WriteOptions(platform::Disposition::kCreateNew), &f);
    if (rc != platform::kDosFileExists) break;
  }
  if (rc != 0) {
    Status = mbWriteError;
    return Status;
  }
  std::string page = kHead;
  page += "<BODY>\n<B>From:</B> " + PageText(Msg.From) + "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; " +
          kBackLink + "\n<BR><B>To&nbsp;&nbsp;:</B> " + PageText(Msg.To) +
          "\n<HR WIDTH=\"100%\">\n<BR><B>Subject: " + PageText(Msg.Subject) +
          "</B>\n<HR WIDTH=\"100%\">\n";
  std::string_view body(Msg.BodyStart(), static_cast<size_t>(Msg.TextEnd - Msg.BodyStart()));
  // Each CR-terminated line becomes one <BR> line. For example, "a\r\rb" gives the lines "a", ""
  // and "b", while a final CR adds no empty line.
  while (!body.empty()) {
    size_t cr = body.find('\r');
    std::string_view line = body.substr(0, cr);
    page += "<BR>" + PageText(line) + "\n";
    body.remove_prefix(cr == std::string_view::npos ? body.size() : cr + 1);
  }
  page += std::string("<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; ") + kBackLink + "\n</BODY>\n</HTML>\n";
  if (f->Write(page.data(), page.size()) != 0 || f->Close() != 0) {
    // The handle is released before the erase, so the file is no longer open when it is removed.
    f.reset();
    EraseFile(Path + PageName(number));  // no half-written page stays behind
    Status = mbWriteError;
    return Status;
  }
  // The map learns of the new page without a folder rescan.
  files_.Select(number, PageName(number));
  // The index is written only after the page is complete, and a failure there does not fail the
  // message.
  AppendToIndex(number, Msg);
  return Status;
}

// Opens or creates the index and seeks to its end. Each block repeats the full head and closes
// with </HTML>, and the link text is the page name without ".htm", such as "00000012". Open errors
// end the call quietly, and the write result is not checked.
void THtmlMsgBase::AppendToIndex(int32_t N, const TMemMsg& Msg) {
  std::unique_ptr<platform::File> f;
  uint64_t size = 0;
  if (DosEnv()->OpenFile(IndexName(), WriteOptions(platform::Disposition::kOpenAlways), &f) != 0 ||
      f->Size(&size) != 0 || f->Seek(size) != 0) {
    return;  // the pages stand without the index
  }
  std::string name = PageName(N);
  std::string block = std::string(kHead) + "<BR><A HREF=\"" + name + "\">" +
                      name.substr(0, name.size() - 4) + "</A> " + PageText(Msg.From) +
                      "&nbsp;-&gt;" + PageText(Msg.Subject) + "\n</HTML>\n";
  f->Write(block.data(), block.size());
}

bool THtmlMsgBase::MsgExists(int32_t N) {
  return files_.Has(N);
}

void THtmlMsgBase::BuildNumberMap() {
  // The eight-digit spelling wins over another of the same number.
  files_.Build(Path + "*.htm", NumberOfName, PageName);
}

bool THtmlMsgBase::AuditRequested() {
  return false;
}
