// RemoteAccess: the Hudson and JAM areas in messages.ra (224-byte records),
// in the folder that config.ra names. 2.0x keeps area N as record N; 2.50
// finds an area's record through messages.rdx, a table of 16-bit record
// numbers by area number (0: none). Text fields are length-prefixed.
#pragma once

#include <vector>

#include "cfgprog/bbs_exports/area_exporter.h"

class TRaExporter : public TAreaExporter {
 public:
  static constexpr size_t kRecSize = 224;
  static constexpr size_t kConfigSize = 6335;

  // A file named rabusy.* in the semaphore folder of config.ra.
  bool UserOnline() override;
  bool IsAreaRecord(TAreaRec* Area) override;
  // Hudson and JAM areas numbered up to 65534.
  bool AcceptArea(TAreaRec* Area) override;
  void ConvertName(TAreaRec* Area) override;
  void ConvertBase(TAreaRec* Area) override;
  void ConvertKind(TAreaRec* Area) override;
  void ConvertLevels(TAreaRec* Area) override;
  void ConvertOriginAka(TAreaRec* Area) override;
  void ConvertLimits(TAreaRec* Area) override;
  void NewRecord() override;

  std::string Record;  // the record buffer
  std::string Config;  // config.ra

 protected:
  TRaExporter(std::string_view SystemPath, const TDosPathMap& Paths, bool Numbered);
  // Reads config.ra and sets TargetFile; false with Status set when it is
  // missing, unreadable, short or of another version (WrongVersion).
  bool ReadConfig(uint16_t Version, int32_t Missing, int32_t WrongVersion);
  // The last steps, once the files are open: no user online, the backup.
  void FinishSetup();
  // The folder of messages.ra, with a trailing "/".
  std::string MessagesDir() const;
  // A record that is not a JAM record belongs to the area's board.
  virtual bool SameBoard(TAreaRec* Area) = 0;
  // The name and JAM path emptied: what stays of a record moved away.
  std::string BlankedRecord() const;

  TBbsFile* Messages = nullptr;

 private:
  bool numbered_;  // the record's first word holds its area number
};

class TRa200Exporter : public TRaExporter {
 public:
  TRa200Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
  bool ReadRecord(int32_t N) override;
  bool WriteRecord(int32_t N) override;
  void ClearRecord(int32_t N) override;

 protected:
  bool SameBoard(TAreaRec* Area) override;
};

class TRa250Exporter : public TRaExporter {
 public:
  TRa250Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
  ~TRa250Exporter() override;
  bool ReadRecord(int32_t N) override;
  bool WriteRecord(int32_t N) override;
  void ClearRecord(int32_t N) override;
  // messages.rdx gets the index table.
  void SaveState() override;

  // Entry N - 1: the record number of area N; the size is the entry count.
  std::vector<uint16_t> Index;

 protected:
  bool SameBoard(TAreaRec* Area) override;

 private:
  uint16_t Entry(int32_t N) const;
  void SetEntry(int32_t N, uint16_t Value);

  TBbsFile* rdx_ = nullptr;
};
