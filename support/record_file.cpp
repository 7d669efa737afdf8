#include "support/record_file.h"

#include <algorithm>
#include <cstring>

TRecFile::TRecFile(std::string_view FileName, int32_t ARecSize)
    : RecSize(ARecSize < 0 ? 0 : ARecSize), Buffer(kWindowBytes, '\0') {
  Capacity = RecSize > 0 ? kWindowBytes / RecSize : 0;
  Lead = Capacity / 10;
  Status = Open(FileName);
  if (Status == 0) LoadWindow(1);
}

TRecFile::~TRecFile() {
  Flush();
  DosClose(F);
}

// Read-write, denying other writers; a missing file is created with an
// exclusive create, so two openers never both make it.
uint16_t TRecFile::Open(std::string_view FileName) {
  FileMode = fmReadWriteDenyWrite;
  DosAssign(F, FileName);
  if (!FileExists(FileName)) {
    uint16_t rc = F.CreateNew(1);
    if (rc != platform::kDosFileExists) return rc;
  }
  return DosReset(F, 1) ? 0 : platform::kDosAccessDenied;
}

int64_t TRecFile::FileRecords() {
  int64_t bytes = 0;
  if (RecSize <= 0 || F.FileSize(bytes) != 0) return -1;
  return bytes / RecSize;
}

int32_t TRecFile::LoadWindow(int32_t N) {
  if (N <= 0 || Capacity <= 0 || Status != 0) return -1;
  if (Dirty && Flush() != 0) return -1;
  int32_t start = N <= Lead ? 1 : N - Lead;
  // Read beside the window, so that a failed read leaves it as it was.
  std::vector<char> fresh(kWindowBytes, '\0');
  int32_t done = 0;
  if (F.Seek(static_cast<int64_t>(start - 1) * RecSize) != 0) return -1;
  if (DosBlockRead(F, fresh.data(), Capacity * RecSize, done) != 0) return -1;
  Buffer.swap(fresh);
  First = start;
  Count = done / RecSize;
  Dirty = false;
  DirtyLo = DirtyHi = 0;
  return 0;
}

int32_t TRecFile::ReadRec(int32_t N, void* Rec) {
  if (N <= 0) return -1;
  if (!InWindow(N, Count)) LoadWindow(N);
  if (!InWindow(N, Count)) return -1;
  std::memcpy(Rec, Buffer.data() + static_cast<size_t>(N - First) * RecSize, RecSize);
  return 0;
}

int32_t TRecFile::WriteRec(int32_t N, const void* Rec) {
  if (N <= 0) return -1;
  if (!InWindow(N, Capacity)) LoadWindow(N);
  if (!InWindow(N, Capacity)) return -1;
  int32_t index = N - First;
  std::memcpy(Buffer.data() + static_cast<size_t>(index) * RecSize, Rec, RecSize);
  if (index >= Count) Count = index + 1;
  DirtyLo = Dirty ? std::min(DirtyLo, index) : index;
  DirtyHi = Dirty ? std::max(DirtyHi, index + 1) : index + 1;
  Dirty = true;
  return 0;
}

// Only the span from the first to the last changed record goes back to the file:
// no rewrite of 64000 bytes for one appended record, and records beyond the span
// that another program changed meanwhile are left alone.
int32_t TRecFile::Flush() {
  if (Count <= 0 || !Dirty) return 0;
  int64_t at = static_cast<int64_t>(First - 1 + DirtyLo) * RecSize;
  if (F.Seek(at) != 0) return -1;
  if (DosBlockWrite(F, Buffer.data() + static_cast<size_t>(DirtyLo) * RecSize,
                    (DirtyHi - DirtyLo) * RecSize) != 0)
    return -1;
  Dirty = false;
  DirtyLo = DirtyHi = 0;
  return 0;
}

int32_t TRecFile::Truncate(int32_t N) {
  if (N < 0 || N >= FileRecords()) return -1;
  uint16_t rc = F.Seek(static_cast<int64_t>(N) * RecSize);
  if (rc == 0) rc = F.Truncate();
  return rc;
}
