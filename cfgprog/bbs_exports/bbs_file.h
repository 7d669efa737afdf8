// One file of a bulletin-board program that an export reads or changes.
//
// The file is read whole when it is opened and every change is made to that
// copy in memory. Commit writes the new contents under a name of its own
// beside the file, syncs it and renames it over the file, so the BBS sees
// either its old file or the complete new one, never a half-written one.
// Revert puts the contents that were read back the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBbsFile {
 public:
  enum class Mode {
    kExisting,    // the file must exist (2 otherwise)
    kOpenAlways,  // a missing file starts empty and is created on Commit
    kAnew,        // starts empty whatever the file holds
  };

  // The largest file taken into memory; a larger one is refused with 8.
  static constexpr uint64_t kMaxSize = 64u << 20;

  // 0 with *Result, or a DOS error number. Name is looked up without regard
  // to case; a new file gets its name in lower case.
  static uint16_t Open(std::string_view Name, Mode OpenMode, std::unique_ptr<TBbsFile>* Result);

  const std::string& Name() const { return name_; }
  const std::string& Data() const { return data_; }
  uint64_t Size() const { return data_.size(); }
  // Whether the file was there when it was opened.
  bool Existed() const { return existed_; }
  // Whether Commit has something to write.
  bool Changed() const { return !existed_ || data_ != original_; }
  bool Committed() const { return committed_; }

  // Exactly N bytes at Offset; false (Out empty) when the file is shorter.
  bool Read(uint64_t Offset, size_t N, std::string& Out) const;
  // Data at Offset; a gap past the end is filled with zero bytes.
  void Write(uint64_t Offset, std::string_view Data);
  void Append(std::string_view Data) { data_.append(Data); }
  // Cuts or zero-extends the contents to Size bytes.
  void Resize(uint64_t Size) { data_.resize(Size, '\0'); }

  // For files of fixed-size records: record N (from 1) of Rec.size() bytes.
  // Reading fails for a record that is not whole in the file. Writing past
  // the last whole record first cuts a damaged short tail; records between
  // are zero bytes.
  bool ReadRecord(int64_t N, std::string& Rec) const;
  void WriteRecord(int64_t N, std::string_view Rec);

  // Writes the contents in place (nothing when unchanged): 0 or the DOS error.
  uint16_t Commit();
  // After a Commit: the contents that were read go back in place (a file
  // that did not exist is erased). 0 or the DOS error.
  uint16_t Revert();

 private:
  TBbsFile() = default;

  std::string name_;
  std::string original_;
  std::string data_;
  bool existed_ = false;
  bool committed_ = false;
};

// The whole file Name (found without regard to case): 0, 2 when missing, 8
// when larger than TBbsFile::kMaxSize, or another DOS error.
uint16_t ReadWholeFile(std::string_view Name, std::string& Out);
