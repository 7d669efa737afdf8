#include "dupedb/dupe_database.h"

#include "dupedb/key_index.h"

#include <algorithm>
#include <array>
#include <climits>
#include <deque>
#include <map>
#include <new>

#include "platform/coding.h"
#include "platform/env.h"
#include "utils/crc32.h"
#include "utils/dates.h"

namespace {

constexpr int32_t kKeysPerBlock = 15;
constexpr std::string_view kMagic = "PLXDUPEREC";
constexpr uint16_t kHeaderSize = 14;
constexpr size_t kBlockRecordSize = 8 + 4 * kKeysPerBlock;
static_assert(kBlockRecordSize == 68);
constexpr size_t kEndRecordSize = 12;

// What crcmemcalc counts per area node and per block.
constexpr int64_t kAreaNodeBytes = 20;
constexpr int64_t kBlockBytes = 76;

constexpr int32_t kDefaultAgeLimit = 1000;
constexpr int32_t kDefaultMaxMsgs = 1000000;

struct TDupeBlock {
  int32_t Count = 0;  // keys in use, 1..15
  TDayNumber StartDay = 0;
  std::array<uint32_t, kKeysPerBlock> Crcs{};  // slots from Count on hold 0
};

struct TDupeArea {
  int32_t Hits = 0;
  std::deque<TDupeBlock> Blocks;  // oldest first; only the newest may be partly filled
  // Every key in use in Blocks, as often as the blocks hold it; kept in step with
  // them by Store, DropOldest and Forget, the only places that change Blocks.
  dupedb::TKeyIndex Index;
};

// Areas by AreaKey (the StrCRC of the tag), ascending as signed numbers.
using TAreaMap = std::map<int32_t, TDupeArea>;
TAreaMap Areas;

// The file as the last load or save left it: when it differs at the next save,
// another process saved keys into it meanwhile.
struct TFileStamp {
  bool Exists = false;
  uint64_t Size = 0;
  int64_t MTimeNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp Loaded;
// Whether Areas differ from the file as loaded or saved last: a toss that
// changed nothing leaves the file as it is.
bool Changed = false;

TFileStamp StampOf(const std::string& Name) {
  platform::DirEntry e;
  if (Name.empty() || platform::Env::Default()->Stat(Name, &e) != platform::kDosOk) return {};
  return {true, e.size, e.mtime_ns};
}

std::string FileName = "PLXDUPE.PLX";
int32_t AgeLimit = kDefaultAgeLimit;
int32_t MaxMsgs = kDefaultMaxMsgs;
// New blocks begin on the day the library was loaded, and blocks age against it.
const TDayNumber LibToday = Today();

int32_t Status = crcStatusOk;
std::string StatusText;

// A file that holds keys the last load could not read. Writing over it would lose
// them, so it is kept until someone looks at it.
std::string KeptFile;

void ClearStatus() {
  Status = crcStatusOk;
  StatusText.clear();
}

void SetStatus(int32_t status, std::string text) {
  Status = status;
  StatusText = std::move(text);
}

void SetNoMemory() {
  SetStatus(crcNoMemory, "Out of memory");
}

std::string ErrorText(platform::DosError rc) {
  switch (rc) {
    case platform::kDosPathNotFound:
      return "path not found";
    case platform::kDosAccessDenied:
      return "access denied";
    case platform::kDosSharingViolation:
      return "sharing violation";
    case platform::kDosDiskFull:
      return "disk full";
    default:
      return "error " + std::to_string(rc);
  }
}

// ---- the file ----

void PutHeader(std::string* out) {
  out->append(kMagic);
  coding::PutFixed16(out, kHeaderSize);
  coding::PutFixed16(out, kKeysPerBlock);
}

// The header, or the trailer that repeats it: only the magic counts.
bool ReadHeader(coding::Reader& in) {
  std::string magic;
  return in.Bytes(kMagic.size(), &magic) && magic == kMagic && in.Skip(kHeaderSize - kMagic.size());
}

// The caller has checked that the whole record is there. A count outside 1..15
// is cut to the slots that exist; the slots beyond it are cleared.
TDupeBlock ReadBlock(coding::Reader& in) {
  TDupeBlock block;
  int32_t count = 0;
  in.I32(&count);
  in.I32(&block.StartDay);
  for (uint32_t& key : block.Crcs) in.U32(&key);
  block.Count = std::clamp(count, 0, kKeysPerBlock);
  std::fill(block.Crcs.begin() + block.Count, block.Crcs.end(), 0);
  return block;
}

// Reads the area records into Areas up to the end record. False when the list is
// cut short or damaged: a block count that the rest of the file cannot hold, or
// an area that appears twice.
bool ReadAreas(coding::Reader& in, TAreaMap& Into) {
  for (;;) {
    int32_t key = 0, hits = 0, count = 0;
    if (!in.I32(&key) || !in.I32(&hits) || !in.I32(&count)) return false;
    if (count == 0) return true;
    if (count < 0 || static_cast<size_t>(count) > in.remaining() / kBlockRecordSize) return false;
    TDupeArea area;
    area.Hits = hits;
    area.Index.Reserve(static_cast<size_t>(count) * kKeysPerBlock);
    for (int32_t i = 0; i < count; ++i) {
      TDupeBlock block = ReadBlock(in);
      if (block.Count == 0) continue;
      area.Blocks.push_back(block);
      for (int32_t k = 0; k < block.Count; ++k) area.Index.Add(block.Crcs[k]);
    }
    if (!Into.emplace(key, std::move(area)).second) return false;
  }
}

size_t EncodedSize() {
  size_t size = 2 * kHeaderSize + kEndRecordSize;
  for (const auto& [key, area] : Areas)
    if (!area.Blocks.empty()) size += 12 + area.Blocks.size() * kBlockRecordSize;
  return size;
}

void ReadDupeFile() {
  KeptFile.clear();
  Changed = false;
  Loaded = StampOf(FileName);
  if (FileName.empty()) return;
  std::string data;
  platform::DosError rc = platform::ReadFileToString(platform::Env::Default(), FileName, &data);
  if (rc == platform::kDosFileNotFound || rc == platform::kDosPathNotFound) return;
  if (rc != platform::kDosOk) {
    KeptFile = FileName;
    SetStatus(crcReadError, "Cannot read " + FileName + ": " + ErrorText(rc));
    return;
  }
  coding::Reader in(data);
  if (!ReadHeader(in)) {
    if (data.size() > kHeaderSize) KeptFile = FileName;
    SetStatus(crcFormatError, "Fileformat Error " + FileName);
    return;
  }
  Areas.clear();
  if (!ReadAreas(in, Areas) || !ReadHeader(in)) {
    if (Areas.empty() && data.size() > kHeaderSize) KeptFile = FileName;
    SetStatus(crcFileIncomplete, "File uncomplete " + FileName);
  }
  // A file not in the form a save gives (cut short, empty blocks) is saved
  // whole again.
  Changed = EncodedSize() != data.size();
}

std::string EncodeDupeFile() {
  std::string out;
  PutHeader(&out);
  for (const auto& [key, area] : Areas) {
    if (area.Blocks.empty()) continue;
    coding::PutFixed32(&out, static_cast<uint32_t>(key));
    coding::PutFixed32(&out, static_cast<uint32_t>(area.Hits));
    coding::PutFixed32(&out, static_cast<uint32_t>(area.Blocks.size()));
    for (const TDupeBlock& block : area.Blocks) {
      coding::PutFixed32(&out, static_cast<uint32_t>(block.Count));
      coding::PutFixed32(&out, static_cast<uint32_t>(block.StartDay));
      for (uint32_t key : block.Crcs) coding::PutFixed32(&out, key);
    }
  }
  out.append(kEndRecordSize, '\0');
  PutHeader(&out);
  return out;
}

// ---- keys ----

bool Contains(const TDupeArea& area, uint32_t key) {
  return area.Index.Contains(key);
}

// The index grows first: when memory runs out there, nothing has changed.
void Store(TDupeArea& area, uint32_t key) {
  if (!area.Blocks.empty() && area.Blocks.back().Count < kKeysPerBlock) {
    area.Index.Add(key);
    TDupeBlock& newest = area.Blocks.back();
    newest.Crcs[newest.Count++] = key;
    Changed = true;
    return;
  }
  TDupeBlock block;
  block.Count = 1;
  block.StartDay = LibToday;
  block.Crcs[0] = key;
  area.Index.Add(key);
  try {
    area.Blocks.push_back(block);
  } catch (...) {
    area.Index.Remove(key);
    throw;
  }
  if (area.Blocks.size() > 1 && area.Hits > 0) --area.Hits;
  Changed = true;
}

void DropOldest(TDupeArea& area) {
  const TDupeBlock& oldest = area.Blocks.front();
  for (int32_t i = 0; i < oldest.Count; ++i) area.Index.Remove(oldest.Crcs[i]);
  area.Blocks.pop_front();
}

// Drops the newest copy of `key`; false when the area holds none.
bool Forget(TDupeArea& area, uint32_t key) {
  if (!area.Index.Contains(key)) return false;
  std::deque<TDupeBlock>& blocks = area.Blocks;
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    for (int32_t i = b->Count - 1; i >= 0; --i) {
      if (b->Crcs[i] != key) continue;
      std::copy(b->Crcs.begin() + i + 1, b->Crcs.begin() + b->Count, b->Crcs.begin() + i);
      b->Crcs[--b->Count] = 0;
      if (b->Count == 0) blocks.erase(std::next(b).base());
      area.Index.Remove(key);
      return true;
    }
  }
  return false;
}

// Takes over the keys another process saved into the file since this one
// loaded or saved it. A file that does not read whole adds what it holds.
void MergeSavedKeys() {
  TFileStamp now = StampOf(FileName);
  if (!now.Exists || now == Loaded) return;
  std::string data;
  if (platform::ReadFileToString(platform::Env::Default(), FileName, &data) != platform::kDosOk)
    return;
  coding::Reader in(data);
  TAreaMap saved;
  if (!ReadHeader(in)) return;
  ReadAreas(in, saved);
  for (const auto& [key, area] : saved) {
    TDupeArea& ours = Areas[key];
    for (const TDupeBlock& block : area.Blocks)
      for (int32_t i = 0; i < block.Count; ++i)
        if (!Contains(ours, block.Crcs[i])) Store(ours, block.Crcs[i]);
  }
}

void WriteDupeFile() {
  if (FileName == KeptFile) {
    SetStatus(crcWriteError, "Not saved: " + FileName + " could not be read and is kept");
    return;
  }
  MergeSavedKeys();
  platform::DosError rc =
      platform::WriteFileAtomic(platform::Env::Default(), FileName, EncodeDupeFile());
  if (rc != platform::kDosOk) {
    SetStatus(crcWriteError, "Cannot write " + FileName + ": " + ErrorText(rc));
    return;
  }
  Loaded = StampOf(FileName);
  Changed = false;
}

bool Crunch() {
  bool dropped = false;
  for (auto it = Areas.begin(); it != Areas.end();) {
    TDupeArea& area = it->second;
    std::deque<TDupeBlock>& blocks = area.Blocks;
    if (blocks.empty()) {
      // Not in the file either: it is written without areas that hold nothing.
      it = Areas.erase(it);
      continue;
    }
    auto too_many = [&] { return static_cast<int64_t>(blocks.size()) * kKeysPerBlock > MaxMsgs; };
    auto too_old = [&] { return blocks.front().StartDay <= LibToday - AgeLimit; };
    while (!blocks.empty() && (too_many() || too_old())) {
      DropOldest(area);
      dropped = true;
      Changed = true;
    }
    ++it;
  }
  return dropped;
}

}  // namespace

void crcinit(std::string_view Name) {
  ClearStatus();
  FileName = Name;
  if (Areas.empty()) crcreaddata();
}

void crcdone() {
  ClearStatus();
  if (Areas.empty()) return;
  crcwritedata();
  Areas.clear();
}

bool dllcrcdupecheck(std::string_view Area, std::string_view Key2, std::string_view Key1) {
  return crccheckkey(crcareakey(Area), crcmsgkey(Key2, Key1));
}

uint32_t crcareakey(std::string_view Area) {
  return Area.empty() ? 0 : StrCRC(Area);
}

uint32_t crcmsgkey(std::string_view Key2, std::string_view Key1) {
  std::string text(Key1);
  text.append(Key2);
  if (text.size() > 255) text.resize(255);
  return text.empty() ? 0 : StrCRC(text);
}

bool crccheckkey(uint32_t AreaKey, uint32_t Key) {
  ClearStatus();
  if (AreaKey == 0 || Key == 0) return false;
  try {
    TDupeArea& area = Areas[static_cast<int32_t>(AreaKey)];
    if (Contains(area, Key)) {
      if (area.Hits < INT32_MAX) ++area.Hits;
      Changed = true;
      return true;
    }
    Store(area, Key);
    return false;
  } catch (const std::bad_alloc&) {
    SetNoMemory();
    return false;
  }
}

void crcforgetkey(uint32_t AreaKey, uint32_t Key) {
  ClearStatus();
  auto it = Areas.find(static_cast<int32_t>(AreaKey));
  if (it != Areas.end() && Forget(it->second, Key)) Changed = true;
}

void crcwritedata() {
  ClearStatus();
  Crunch();
  if (Areas.empty() || FileName.empty() || !Changed) return;
  try {
    WriteDupeFile();
  } catch (const std::bad_alloc&) {
    SetNoMemory();
  }
}

void crcreaddata() {
  ClearStatus();
  try {
    ReadDupeFile();
  } catch (const std::bad_alloc&) {
    KeptFile = FileName;
    SetNoMemory();
  }
}

void crcdelarea(std::string_view Area) {
  ClearStatus();
  if (Areas.erase(static_cast<int32_t>(StrCRC(Area))) > 0) Changed = true;
}

int32_t crcmemcalc(uint8_t Kind) {
  ClearStatus();
  int64_t blocks = 0, keys = 0;
  for (const auto& [key, area] : Areas) {
    blocks += static_cast<int64_t>(area.Blocks.size());
    for (const TDupeBlock& block : area.Blocks) keys += block.Count;
  }
  int64_t result = 0;
  switch (Kind) {
    case 0:
    case 1:
      result = kAreaNodeBytes * static_cast<int64_t>(Areas.size()) + kBlockBytes * blocks;
      break;
    case 2:
      result = keys;
      break;
    case 3:
      result = static_cast<int64_t>(Areas.size());
      break;
  }
  return static_cast<int32_t>(std::min<int64_t>(result, INT32_MAX));
}

bool crccrunch() {
  ClearStatus();
  return Crunch();
}

void setcrcagelimit(int32_t Days) {
  ClearStatus();
  if (Days < 0) return;
  AgeLimit = Days == 0 || Days > kDefaultAgeLimit ? kDefaultAgeLimit : Days;
}

void setcrcmaxareamsgs(int32_t N) {
  ClearStatus();
  if (N <= 0 || N > kDefaultMaxMsgs) {
    MaxMsgs = kDefaultMaxMsgs;
  } else {
    MaxMsgs = std::max(N, kKeysPerBlock);
  }
}

bool crcindexagrees() {
  for (const auto& [key, area] : Areas) {
    std::map<uint32_t, size_t> counts;
    size_t keys = 0;
    for (const TDupeBlock& block : area.Blocks) {
      for (int32_t i = 0; i < block.Count; ++i) ++counts[block.Crcs[i]];
      keys += static_cast<size_t>(block.Count);
    }
    if (area.Index.Size() != keys) return false;
    for (const auto& [crc, n] : counts)
      if (area.Index.Count(crc) != n) return false;
  }
  return true;
}

int32_t getcrcstatus() {
  return Status;
}

std::string getcrcstatustext() {
  return Status != crcStatusOk ? StatusText : std::string();
}
