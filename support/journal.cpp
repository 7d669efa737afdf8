/*
 * Writes and reads checked record journals. EncodeJournalRecord frames each record with a CRC-32
 * over its length, type and payload, and Header builds the naming record that must come first.
 * Read and ReadPlan load the whole file through Load, match the naming record and walk the records
 * with NextRecord until one does not check. Read moves a foreign file or a damaged tail aside,
 * while ReadPlan only refuses it. Appends share one open handle through Open, which cuts the file
 * back to whole_end_; Rewrite, WritePlan and Erase close that handle and replace or remove the
 * file whole.
 */
#include "support/journal.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/coding.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "utils/crc32.h"

namespace {

constexpr char kSignature[] = "PLXJNL";
constexpr size_t kSignatureSize = sizeof kSignature - 1;
constexpr char kNaming = 0;
// Last record of a plan: its count of records (the naming record not
// counted), the bytes before it and their CRC-32, 4 bytes each.
constexpr char kClosing = 1;
// ReadPlan refuses a closing record of any other size.
constexpr size_t kClosingSize = 12;
// The bytes before every payload: 4 of check, 4 of length, 1 of type. Read cuts this many off
// Header() to get the naming payload alone.
constexpr size_t kRecordHead = 4 + 4 + 1;

constexpr int kTxtForeign = 3700;
constexpr int kTxtUnreadable = 3701;
constexpr int kTxtTail = 3702;
constexpr int kTxtNotSetAside = 3703;

// A function-local static, built empty on first call and shared by SetJournalNode, JournalNode and
// so by every Header.
std::string& NodeAddress() {
  static std::string node;
  return node;
}

// One seed for every check, so EncodeJournalRecord, NextRecord and the closing record's CRC agree.
uint32_t RecordCrc(std::string_view Bytes) {
  return jcrc32(Bytes.data(), Bytes.size(), 0xFFFFFFFF);
}

// A 16-bit length, then the bytes. A longer string is cut to 65535 bytes (a 70000-byte folder
// keeps its first 65535), the same on every call, so Header still compares equal.
void PutShort(std::string* Out, std::string_view S) {
  const size_t n = std::min<size_t>(S.size(), 0xFFFF);
  coding::PutFixed16(Out, static_cast<uint16_t>(n));
  Out->append(S.substr(0, n));
}

bool GetShort(coding::Reader& In, std::string* S) {
  uint16_t n = 0;
  return In.U16(&n) && In.Bytes(n, S);
}

// The next whole record of In; false at the end or where a record is cut
// short or does not check.
bool NextRecord(coding::Reader& In, TJournalRecord& R) {
  // Fewer than 9 bytes left cannot hold a record head, so they count as cut short.
  if (In.remaining() < kRecordHead) return false;
  const char* at = In.position();
  uint32_t crc = 0, len = 0;
  uint8_t type = 0;
  if (!In.U32(&crc) || !In.U32(&len) || !In.U8(&type) || len > In.remaining()) return false;
  // The check covers the 4-byte length, the type byte and len payload bytes, starting 4 bytes
  // after the record's start.
  if (RecordCrc(std::string_view(at + 4, 4 + 1 + len)) != crc) return false;
  R.Type = static_cast<char>(type);
  return In.Bytes(len, &R.Payload);
}

// The first free name <Path>.bad.<n>.
std::string AsideName(std::string_view Path) {
  // Counts up from 1. With x.bad.1 and x.bad.2 present the name is x.bad.3, so an earlier copy is
  // never overwritten.
  for (int n = 1;; ++n) {
    std::string name = std::string(Path) + ".bad." + std::to_string(n);
    if (!FileExists(name)) return name;
  }
}

}  // namespace

void SetJournalNode(std::string_view Address) {
  NodeAddress() = Address;
}

const std::string& JournalNode() {
  return NodeAddress();
}

std::string AbsoluteFolder(std::string_view Folder) {
  std::string full(Folder);
  std::string cwd;
  // A relative folder is joined to the current one; when that cannot be read it stays relative.
  if (!Folder.starts_with('/') && DosEnv()->GetCurrentDir(&cwd) == platform::kDosOk)
    full = PathJoin(cwd, Folder);
  // One spelling of the folder, however the configuration writes it.
  std::string normal = std::filesystem::path(full).lexically_normal().string();
  // lexically_normal keeps a trailing '/' ("/a/b/" stays "/a/b/"), so it is dropped here, except
  // for the root "/" itself.
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

std::string EncodeJournalRecord(char Type, std::string_view Payload) {
  std::string r;
  r.reserve(kRecordHead + Payload.size());
  coding::PutFixed32(&r, 0);
  coding::PutFixed32(&r, static_cast<uint32_t>(Payload.size()));
  coding::PutFixed8(&r, static_cast<uint8_t>(Type));
  r += Payload;
  const uint32_t crc = RecordCrc(std::string_view(r).substr(4));
  std::string head;
  coding::PutFixed32(&head, crc);
  r.replace(0, 4, head);
  return r;
}

TJournal::TJournal(std::string Path, std::string Kind, uint8_t Version, unsigned Mode)
    : path_(std::move(Path)), kind_(std::move(Kind)), version_(Version), mode_(Mode) {}

TJournal::~TJournal() {
  Close();
}

std::string TJournal::Header() const {
  // Node and folder are part of the naming payload, so the same file read from another folder or
  // by another node no longer matches in Read.
  std::string p(kSignature, kSignatureSize);
  coding::PutFixed8(&p, version_);
  PutShort(&p, kind_);
  PutShort(&p, JournalNode());
  PutShort(&p, AbsoluteFolder(platform::FolderOf(path_)));
  std::string dir, name, ext;
  SplitPath(path_, dir, name, ext);
  PutShort(&p, name);
  return EncodeJournalRecord(kNaming, p);
}

void TJournal::SetAsideAs(int Text, const std::string& Detail) {
  const std::string aside = AsideName(path_);
  // When the rename fails, the file stays where it is and only kTxtNotSetAside is reported.
  if (DosEnv()->RenameFile(path_, aside, false) != platform::kDosOk) {
    MsgOut(-1, LangFormat(kTxtNotSetAside, {path_, aside}), 255);
    return;
  }
  MsgOut(-1, LangFormat(Text, {path_, Detail, aside}), 255);
}

void TJournal::SetAside() {
  // Closes first, so the next append opens a new file at path_ and, finding it empty, writes a
  // fresh naming record.
  Close();
  SetAsideAs(kTxtUnreadable, "");
}

void TJournal::SetTailAside(std::string_view Tail) {
  const std::string aside = AsideName(path_);
  // The tail is copied rather than renamed, because the whole records before it stay in the
  // journal.
  if (platform::WriteFileAtomic(DosEnv(), aside, Tail, mode_) != platform::kDosOk) {
    MsgOut(-1, LangFormat(kTxtNotSetAside, {path_, aside}), 255);
    return;
  }
  MsgOut(-1, LangFormat(kTxtTail, {path_, std::to_string(whole_end_), aside}), 255);
  // Cut off at once: a reader that appends nothing must not copy it again.
  Open();
}

// The journal's bytes, closed first: kNone without a file, kFailed when it
// cannot be read.
TJournal::TRead TJournal::Load(std::string& Data) {
  Close();
  platform::DosError rc = platform::ReadFileToString(DosEnv(), path_, &Data);
  // Only a missing file or folder counts as no journal; any other error is kFailed.
  if (rc == platform::kDosFileNotFound || rc == platform::kDosPathNotFound) return TRead::kNone;
  return rc == platform::kDosOk ? TRead::kRead : TRead::kFailed;
}

TJournal::TRead TJournal::Read(std::vector<TJournalRecord>& Records) {
  Records.clear();
  // Cleared first, so TailSetAside tells only of this Read, even one that returns early.
  tail_set_aside_ = false;
  std::string data;
  if (TRead got = Load(data); got != TRead::kRead) return got;
  coding::Reader in(data);
  TJournalRecord head;
  // An empty file, or one whose first record does not check or is not a naming record, is set
  // aside as unreadable.
  if (!NextRecord(in, head) || head.Type != kNaming) {
    SetAsideAs(kTxtUnreadable, "");
    return TRead::kSetAside;
  }
  // Compared with the payload this journal would write, so any other version, kind, node, folder
  // or name sets the file aside.
  if (head.Payload != Header().substr(kRecordHead)) {
    // Whose it is, for the report.
    coding::Reader h(head.Payload);
    std::string kind, node, folder;
    uint8_t version = 0;
    h.Skip(kSignatureSize);
    const bool named = head.Payload.starts_with(kSignature) && h.U8(&version) &&
                       GetShort(h, &kind) && GetShort(h, &node) && GetShort(h, &folder);
    SetAsideAs(named ? kTxtForeign : kTxtUnreadable,
               named ? kind + " " + std::to_string(version) + ", " + node + ", " + folder : "");
    return TRead::kSetAside;
  }
  TJournalRecord r;
  // whole is the end of the last record that checked, starting right after the naming record.
  size_t whole = static_cast<size_t>(in.position() - data.data());
  while (NextRecord(in, r)) {
    Records.push_back(std::move(r));
    whole = static_cast<size_t>(in.position() - data.data());
  }
  whole_end_ = whole;
  // Example: three whole records end at byte 200 of a 230-byte file. The 30 bytes after them are
  // copied aside, whole_end_ is 200 and the file is cut there, while Records keeps the three.
  tail_set_aside_ = whole < data.size();
  if (tail_set_aside_) SetTailAside(std::string_view(data).substr(whole));
  return TRead::kRead;
}

TJournal::TRead TJournal::ReadPlan(std::vector<TJournalRecord>& Records, TOrigin& Origin) {
  Records.clear();
  std::string data;
  if (TRead got = Load(data); got != TRead::kRead) return got;
  coding::Reader in(data);
  TJournalRecord head;
  // Nothing is set aside here: a bad first record, no signature or another kind is just kFailed.
  if (!NextRecord(in, head) || head.Type != kNaming || !head.Payload.starts_with(kSignature))
    return TRead::kFailed;
  coding::Reader h(head.Payload);
  std::string kind;
  h.Skip(kSignatureSize);
  // Version, node and folder are passed back unchecked, so a plan opens wherever its folder now
  // lies; only the kind must match.
  if (!h.U8(&Origin.Version) || !GetShort(h, &kind) || kind != kind_ ||
      !GetShort(h, &Origin.Node) || !GetShort(h, &Origin.Folder)) {
    return TRead::kFailed;
  }
  size_t whole = static_cast<size_t>(in.position() - data.data());
  Origin.Closed = false;
  for (TJournalRecord r; NextRecord(in, r);) {
    // Nothing may follow the closing record.
    if (Origin.Closed) return TRead::kFailed;
    // Example: a 40-byte naming record and two 20-byte records need count 2, length 80 and the CRC
    // of bytes 0 to 79.
    if (r.Type == kClosing) {
      coding::Reader c(r.Payload);
      uint32_t count = 0, length = 0, crc = 0;
      if (r.Payload.size() != kClosingSize || !c.U32(&count) || !c.U32(&length) || !c.U32(&crc) ||
          count != Records.size() || length != whole ||
          crc != RecordCrc(std::string_view(data).substr(0, whole))) {
        return TRead::kFailed;
      }
      Origin.Closed = true;
    } else {
      Records.push_back(std::move(r));
    }
    whole = static_cast<size_t>(in.position() - data.data());
  }
  // A record that does not check or is cut short leaves bytes after whole, so the plan is not
  // whole.
  return whole == data.size() ? TRead::kRead : TRead::kFailed;
}

platform::DosError TJournal::Open() {
  if (file_) return platform::kDosOk;
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  // Creates the file when missing; at 0 bytes the first append then writes the naming record.
  options.disposition = platform::Disposition::kOpenAlways;
  options.mode = mode_;
  uint64_t size = 0;
  platform::DosError rc = DosEnv()->OpenFile(path_, options, &file_);
  if (rc == platform::kDosOk) rc = file_->Size(&size);
  // whole_end_ is UINT64_MAX unless Read found a damaged tail or an append failed, so end_ is
  // usually the file's size. Otherwise the bytes after the whole records are cut off before
  // anything is written.
  end_ = std::min(size, whole_end_);
  if (rc == platform::kDosOk) rc = file_->Seek(end_);
  if (rc == platform::kDosOk && end_ < size) rc = file_->Truncate();
  if (rc != platform::kDosOk) file_.reset();
  durable::NoteJournal(path_);
  return rc;
}

platform::DosError TJournal::Append(char Type, std::string_view Payload) {
  return AppendEncoded(EncodeJournalRecord(Type, Payload));
}

platform::DosError TJournal::AppendEncoded(std::string_view Records) {
  // Once a failed write could not be cut back, every later append returns that same error.
  if (broken_ != platform::kDosOk) return broken_;
  platform::DosError rc = Open();
  if (rc != platform::kDosOk) return rc;
  std::string first;
  // An empty file gets the naming record in the same write. Records then views first, which lives
  // until the write is done.
  if (end_ == 0) {
    first = Header();
    first += Records;
    Records = first;
  }
  rc = file_->Write(Records.data(), Records.size());
  if (rc == platform::kDosOk) {
    // end_ moves only after a full write, so it always marks the last whole record.
    end_ += Records.size();
    return rc;
  }
  // Whatever part of it landed goes again.
  if (file_->Seek(end_) != platform::kDosOk || file_->Truncate() != platform::kDosOk) broken_ = rc;
  file_.reset();
  // With the handle dropped, the next append reopens and cuts at end_ again. When the failed write
  // was the first, end_ is still 0, so the naming record is written again.
  whole_end_ = end_;
  return rc;
}

platform::DosError TJournal::Sync() {
  if (file_) {
    if (platform::DosError rc = file_->Sync()) return rc;
  } else if (platform::DosError rc = platform::SyncFile(DosEnv(), path_);
             rc != platform::kDosOk && rc != platform::kDosFileNotFound) {
    return rc;
  }
  // The folder is synced too, so a newly created journal's entry survives.
  return DosEnv()->SyncDir(platform::FolderOf(path_));
}

platform::DosError TJournal::Rewrite(const std::vector<TJournalRecord>& Records) {
  // No records means no journal at all, not a file holding only its naming record.
  if (Records.empty()) return Erase();
  Close();
  std::string out = Header();
  for (const TJournalRecord& r : Records) out += EncodeJournalRecord(r.Type, r.Payload);
  durable::NoteJournal(path_);
  return platform::WriteFileAtomic(DosEnv(), path_, out, mode_);
}

platform::DosError TJournal::WritePlan(const std::vector<TJournalRecord>& Records) {
  Close();
  std::string out = Header();
  for (const TJournalRecord& r : Records) out += EncodeJournalRecord(r.Type, r.Payload);
  // The closing record holds the length in 32 bits, so a longer plan is refused before anything is
  // written.
  if (out.size() > UINT32_MAX) return platform::kDosAccessDenied;
  std::string closing;
  coding::PutFixed32(&closing, static_cast<uint32_t>(Records.size()));
  coding::PutFixed32(&closing, static_cast<uint32_t>(out.size()));
  // Covers every byte before the closing record, the naming record included, as ReadPlan checks.
  coding::PutFixed32(&closing, RecordCrc(out));
  out += EncodeJournalRecord(kClosing, closing);
  durable::NoteJournal(path_);
  return platform::WriteFileAtomic(DosEnv(), path_, out, mode_);
}

platform::DosError TJournal::Erase() {
  Close();
  platform::DosError rc = DosEnv()->RemoveFile(path_);
  // A journal already gone counts as erased.
  return rc == platform::kDosFileNotFound || rc == platform::kDosPathNotFound ? platform::kDosOk
                                                                              : rc;
}

void TJournal::Close() {
  if (file_) file_->Close();
  file_.reset();
  whole_end_ = UINT64_MAX;  // the file may be rewritten meanwhile
}

bool ReadLineJournal(std::string_view Data, uint32_t (*Check)(std::string_view),
                     std::vector<TJournalRecord>& Records) {
  Records.clear();
  bool first = true;
  // Only lines ending in '\n' are read, so a last line without one counts as cut short.
  for (size_t at = 0, end; (end = Data.find('\n', at)) != std::string_view::npos; at = end + 1) {
    const std::string_view line = Data.substr(at, end - at);
    uint32_t check = 0;
    const std::string hex(line.substr(0, 8));
    char* stop = nullptr;
    // A line under 10 characters or without a blank at 8 leaves stop null and ends the loop;
    // otherwise all eight characters must parse as hex.
    if (line.size() >= 10 && line[8] == ' ') check = std::strtoul(hex.c_str(), &stop, 16);
    // Example: "1A2B3C4D T text" needs Check("T text") to equal 0x1A2B3C4D and gives type 'T' with
    // payload "text".
    if (!stop || *stop != 0 || Check(line.substr(9)) != check) break;
    first = false;
    std::string_view payload = line.substr(10);
    if (!payload.empty() && payload[0] == ' ') payload.remove_prefix(1);
    Records.push_back({line[9], std::string(payload)});
  }
  // True once at least one line has read; empty Data or a bad first line gives false.
  return !first;
}
