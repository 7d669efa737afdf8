// The file under a journal: records are appended whole, each with one write.
// A write that fails part-way (a full disk) is cut back at once, so the file
// always ends with its last whole record: a reader stops at the first record
// that does not check, and would never see the records appended after a torn
// one. The reader tells where the whole records end; the first append cuts
// off whatever follows there (a record a stopped run left torn).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

class TJournalFile {
 public:
  explicit TJournalFile(std::string Path, unsigned Mode = 0600)
      : path_(std::move(Path)), mode_(Mode) {}
  TJournalFile(const TJournalFile&) = delete;
  TJournalFile& operator=(const TJournalFile&) = delete;

  const std::string& Path() const { return path_; }

  // Where the records a reader found whole end; what follows is cut off by
  // the first append.
  void SetWholeEnd(uint64_t End) { whole_end_ = End; }

  // Appends Record. On a failure the file is cut back to its last whole
  // record and the error returned: the record is not in it. A file that
  // could not be cut back takes no further record.
  platform::DosError Append(std::string_view Record);

  // Closes the file; the next append opens it again, at its end.
  void Close();

 private:
  platform::DosError Open();

  std::string path_;
  unsigned mode_;
  std::unique_ptr<platform::File> file_;
  uint64_t whole_end_ = UINT64_MAX;
  uint64_t end_ = 0;  // of the last whole record, while open
  platform::DosError broken_ = 0;
};
