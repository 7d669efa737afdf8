/*
 * Loads BBS files whole through the DOS environment. Each TBbsFile keeps the contents it read and
 * a working copy that every change goes to. The record helpers place record N of size S at
 * (N-1)*S. Commit and Revert write one copy or the other atomically.
 */
#include "cfgprog/bbs_exports/bbs_file.h"

#include "support/file_helpers.h"

// Out starts empty; a file larger than kMaxSize is refused before anything is read, and a short
// read leaves Out at the bytes actually read.
uint16_t ReadWholeFile(std::string_view Name, std::string& Out) {
  Out.clear();
  platform::Env* env = DosEnv();
  std::unique_ptr<platform::File> file;
  platform::OpenOptions options;
  options.access = platform::Access::kRead;
  if (platform::DosError err = env->OpenFile(DiskFileName(Name), options, &file)) return err;
  uint64_t size = 0;
  if (platform::DosError err = file->Size(&size)) return err;
  if (size > TBbsFile::kMaxSize) return platform::kDosNotEnoughMemory;
  Out.resize(size);
  size_t done = 0;
  if (platform::DosError err = file->Read(Out.data(), Out.size(), &done)) return err;
  Out.resize(done);
  return 0;
}

uint16_t TBbsFile::Open(std::string_view Name, Mode OpenMode, std::unique_ptr<TBbsFile>* Result) {
  std::unique_ptr<TBbsFile> f(new TBbsFile);
  f->name_ = DiskFileName(Name);
  uint16_t err = ReadWholeFile(f->name_, f->original_);
  // A missing file is an error only in kExisting mode; existed_ is set only when the read
  // succeeded.
  if (err == platform::kDosFileNotFound && OpenMode != Mode::kExisting)
    err = 0;
  else if (!err)
    f->existed_ = true;
  if (err) return err;
  // In kAnew mode the working copy starts empty, but the old contents are still kept for Revert.
  if (OpenMode != Mode::kAnew) f->data_ = f->original_;
  *Result = std::move(f);
  return 0;
}

bool TBbsFile::Read(uint64_t Offset, size_t N, std::string& Out) const {
  Out.clear();
  // Checking Offset against the size first keeps the subtraction from wrapping.
  if (Offset > data_.size() || data_.size() - Offset < N) return false;
  Out.assign(data_, Offset, N);
  return true;
}

void TBbsFile::Write(uint64_t Offset, std::string_view Data) {
  if (data_.size() < Offset + Data.size()) data_.resize(Offset + Data.size(), '\0');
  data_.replace(Offset, Data.size(), Data);
}

bool TBbsFile::ReadRecord(int64_t N, std::string& Rec) const {
  std::string r;
  // Rec's size on entry is the record size: with 100 bytes, record 3 is read from offset 200.
  if (N < 1 || !Read(uint64_t(N - 1) * Rec.size(), Rec.size(), r)) return false;
  Rec = r;
  return true;
}

void TBbsFile::WriteRecord(int64_t N, std::string_view Rec) {
  if (N < 1 || Rec.empty()) return;
  // With 250 bytes and 100-byte records, whole is 2; writing record 4 cuts the data to 200 bytes,
  // then Write zero-fills 200..299 and puts the record at 300.
  uint64_t whole = data_.size() / Rec.size();
  if (whole < uint64_t(N)) data_.resize(whole * Rec.size());
  Write(uint64_t(N - 1) * Rec.size(), Rec);
}

uint16_t TBbsFile::Commit() {
  // An unchanged file is not written and stays uncommitted.
  if (!Changed()) return 0;
  uint16_t err = platform::WriteFileAtomic(DosEnv(), name_, data_);
  if (!err) committed_ = true;
  return err;
}

uint16_t TBbsFile::Revert() {
  // Without an earlier successful Commit there is nothing to undo.
  if (!committed_) return 0;
  uint16_t err = existed_ ? platform::WriteFileAtomic(DosEnv(), name_, original_)
                          : DosEnv()->RemoveFile(name_);
  if (!err) committed_ = false;
  return err;
}
