/*
 * Appends whole records to one file through a kept-open handle and cuts the file back to its last
 * whole record when a write fails, as TJournal does, but without a naming record.
 */
#include "support/journal_file.h"

#include <algorithm>

#include "support/durable_writes.h"
#include "support/file_helpers.h"

platform::DosError TJournalFile::Open() {
  if (file_) return platform::kDosOk;
  platform::OpenOptions options;
  options.access = platform::Access::kWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  options.mode = mode_;
  uint64_t size = 0;
  // Noted before the open, whether or not the open succeeds.
  durable::NoteJournal(path_);
  platform::DosError rc = DosEnv()->OpenFile(path_, options, &file_);
  if (rc == platform::kDosOk) rc = file_->Size(&size);
  // whole_end_ comes from SetWholeEnd or a failed append; bytes past it are cut off before the
  // first write.
  end_ = std::min(size, whole_end_);
  if (rc == platform::kDosOk) rc = file_->Seek(end_);
  if (rc == platform::kDosOk && end_ < size) rc = file_->Truncate();
  if (rc != platform::kDosOk) file_.reset();
  return rc;
}

platform::DosError TJournalFile::Append(std::string_view Record) {
  if (broken_ != platform::kDosOk) return broken_;
  platform::DosError rc = Open();
  if (rc != platform::kDosOk) return rc;
  rc = file_->Write(Record.data(), Record.size());
  if (rc == platform::kDosOk) {
    end_ += Record.size();
    return rc;
  }
  // Whatever part of it landed goes again.
  if (file_->Seek(end_) != platform::kDosOk || file_->Truncate() != platform::kDosOk) broken_ = rc;
  file_.reset();
  // The next append's reopen then cuts at end_ again.
  whole_end_ = end_;
  return rc;
}

void TJournalFile::Close() {
  if (file_) file_->Close();
  file_.reset();
  whole_end_ = UINT64_MAX;  // the file may be rewritten meanwhile
}
