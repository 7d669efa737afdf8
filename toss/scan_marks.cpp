#include "toss/scan_marks.h"

#include <memory>
#include <utility>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

constexpr char kSignature[] = "PLXSCANMRK1";
constexpr size_t kSignatureLen = sizeof(kSignature) - 1;
// A change this close to the look may hide a second one in the same tick of
// the file system's clock (or of a slower one: two seconds on FAT).
constexpr int64_t kSettledNs = int64_t{5} * 1000000000;
// More than a node's areas could ever give: a larger count is damage.
constexpr uint32_t kMostMarks = 1u << 20;

uint32_t CheckSum(std::string_view Bytes) {
  return jcrc32(Bytes.data(), Bytes.size(), 0xFFFFFFFF);
}

}  // namespace

TScanMarks::TScanMarks(std::string Path) : path_(std::move(Path)) {
  std::unique_ptr<platform::File> file;
  uint64_t size = 0;
  if (DosEnv()->OpenFile(path_, {}, &file) != 0 || file->Size(&size) != 0 ||
      size < kSignatureLen + 8 || size > (uint64_t{64} << 20))
    return;
  std::string bytes(size, '\0');
  size_t done = 0;
  if (file->Read(bytes.data(), bytes.size(), &done) != 0 || done != bytes.size()) return;
  const std::string_view body(bytes.data(), bytes.size() - 4);
  if (bytes.compare(0, kSignatureLen, kSignature) != 0 ||
      coding::DecodeFixed32(bytes.data() + body.size()) != CheckSum(body))
    return;
  coding::Reader r(body.substr(kSignatureLen));
  uint32_t count = 0;
  if (!r.U32(&count) || count > kMostMarks) return;
  std::map<std::string, std::array<platform::DirEntry, 2>> marks;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    uint8_t length = 0;
    if (!r.U8(&length) || !r.Bytes(length, &key)) return;
    std::array<platform::DirEntry, 2>& files = marks[key];
    for (platform::DirEntry& e : files) {
      uint64_t mtime = 0, ctime = 0;
      if (!r.U64(&e.device) || !r.U64(&e.inode) || !r.U64(&e.size) || !r.U64(&mtime) ||
          !r.U64(&ctime))
        return;
      e.mtime_ns = static_cast<int64_t>(mtime);
      e.ctime_ns = static_cast<int64_t>(ctime);
    }
  }
  if (!r.ok()) return;
  marks_ = std::move(marks);
}

std::string TScanMarks::KeyOf(TAreaRec& Area) {
  // Short strings: a base path has at most 255 characters with its letter.
  return CutText(std::string(1, StUpcase(std::string(1, Area.BaseTyp))[0]) +
                     StUpcase(Area.GetBasePath()),
                 255);
}

bool TScanMarks::Look(TAreaRec& Area, TLook& Now) const {
  const char letter = StUpcase(std::string(1, Area.BaseTyp))[0];
  const char* ext[2];
  if (letter == 'J') {
    ext[0] = ".jhr";
    ext[1] = ".jdx";
  } else if (letter == 'S') {
    ext[0] = ".sqd";
    ext[1] = ".sqi";
  } else {
    return false;
  }
  const std::string base = Area.GetBasePath();
  if (base.empty()) return false;
  const int64_t now = DosEnv()->NowMicros() * 1000;
  Now.Settled = true;
  for (int i = 0; i < 2; ++i) {
    platform::DirEntry& e = Now.Files[i];
    // The name as this system makes it first; another program's spelling
    // is looked for only when that is not there.
    const std::string name = base + ext[i];
    if ((DosEnv()->StatExact(name, &e) != 0 && DosEnv()->Stat(name, &e) != 0) || e.is_dir())
      return false;
    if (now - e.mtime_ns < kSettledNs || now - e.ctime_ns < kSettledNs) Now.Settled = false;
  }
  return true;
}

bool TScanMarks::Unchanged(TAreaRec& Area, const TLook& Now) const {
  auto found = marks_.find(KeyOf(Area));
  return found != marks_.end() && Now.Files[0].UnchangedSince(found->second[0]) &&
         Now.Files[1].UnchangedSince(found->second[1]);
}

void TScanMarks::Remember(TAreaRec& Area, const TLook& Then) {
  if (!Then.Settled) return Forget(Area);
  auto& files = marks_[KeyOf(Area)];
  if (files[0].UnchangedSince(Then.Files[0]) && files[1].UnchangedSince(Then.Files[1])) return;
  files = Then.Files;
  changed_ = true;
}

void TScanMarks::Forget(TAreaRec& Area) {
  if (marks_.erase(KeyOf(Area)) > 0) changed_ = true;
}

void TScanMarks::Save() {
  if (!changed_) return;
  std::string out(kSignature);
  coding::PutFixed32(&out, static_cast<uint32_t>(marks_.size()));
  for (const auto& [key, files] : marks_) {
    coding::PutFixed8(&out, static_cast<uint8_t>(key.size()));
    out += key;
    for (const platform::DirEntry& e : files) {
      coding::PutFixed64(&out, e.device);
      coding::PutFixed64(&out, e.inode);
      coding::PutFixed64(&out, e.size);
      coding::PutFixed64(&out, static_cast<uint64_t>(e.mtime_ns));
      coding::PutFixed64(&out, static_cast<uint64_t>(e.ctime_ns));
    }
  }
  coding::PutFixed32(&out, CheckSum(out));
  // Written over in place and never synced: a torn file fails its check sum.
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kCreateAlways;
  options.durable = false;
  std::unique_ptr<platform::File> file;
  if (DosEnv()->OpenFile(path_, options, &file) != 0) return;
  if (file->Write(out.data(), out.size()) == 0) changed_ = false;
  file->Close();
}
