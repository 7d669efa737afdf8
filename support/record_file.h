// A file of fixed-size records read and written through one memory window of
// 64000 bytes, so that a walk over many small records costs few file operations.
// The Squish index (.sqi, 12-byte records) lives in one. Records are numbered
// from 1.
//
// The window is loaded a tenth of its size before the wanted record, so short
// walks backward and forward stay inside it. Changes are written back by Flush
// (and before the window moves, and on destruction).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"

class TRecFile {
 public:
  static constexpr uint16_t kWindowBytes = 64000;

  int32_t RecSize = 0;       // bytes per record; a negative size becomes 0
  bool Dirty = false;        // the window holds changes not yet written
  int32_t Status = 0;        // result of opening the file, 0 = open
  int32_t First = -1;        // number of the first record in the window, -1 while empty
  int32_t Count = -1;        // records held in the window, -1 while empty
  int32_t Capacity = 0;      // records the window holds: 64000 div RecSize
  std::vector<char> Buffer;  // the window, zeroed at creation
  uint16_t BufferSize = kWindowBytes;
  TDosFile F;        // the record file
  int32_t Lead = 0;  // records loaded before the wanted one: Capacity div 10

  // Opens FileName for reading and writing, denying other writers; a missing
  // file is created empty. Status tells whether the file is open.
  TRecFile(std::string_view FileName, int32_t ARecSize);
  TRecFile(const TRecFile&) = delete;
  TRecFile& operator=(const TRecFile&) = delete;

  // ---- virtual operations, in their fixed order ----
  virtual ~TRecFile();  // flushes and closes
  // Copies record N into Rec: 0, or -1 when N <= 0 or N lies beyond the file.
  virtual int32_t ReadRec(int32_t N, void* Rec);
  // Stores Rec as record N: 0, or -1 when N <= 0 or N cannot be placed in the
  // window. Writing the record after the last one appends it.
  virtual int32_t WriteRec(int32_t N, const void* Rec);
  // Writes the changed records of the window: 0, or -1 on a write error (the
  // window stays dirty).
  virtual int32_t Flush();
  // Cuts the file after its first N records: the platform's result, or -1 when
  // N < 0 or the file does not hold more than N records. The window is not
  // touched; truncate only a flushed window that is no longer written.
  virtual int32_t Truncate(int32_t N);
  // Loads the window around record N: 0, or -1 (N <= 0, a failed flush or read;
  // the window is then unchanged).
  virtual int32_t LoadWindow(int32_t N);

  // Records in the file (whole records only); -1 when the size cannot be read.
  int64_t FileRecords();

 private:
  bool InWindow(int32_t N, int32_t Span) const {
    return First > 0 && N >= First && static_cast<int64_t>(N) < static_cast<int64_t>(First) + Span;
  }
  uint16_t Open(std::string_view FileName);

  // The changed part of the window, as record indexes within it: [DirtyLo, DirtyHi).
  int32_t DirtyLo = 0;
  int32_t DirtyHi = 0;
};
