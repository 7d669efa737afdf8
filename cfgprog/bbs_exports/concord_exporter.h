// Concord message areas: MAREAS.DAT holds one record per area at (N - 1) times
// the record size that the header of CONFIG.DAT gives; of each record the
// export reads and writes the first 405 bytes. Hudson, JAM, *.MSG and Squish
// areas go there, and the header's area count follows the highest area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgprog/bbs_exports/area_exporter.h"
#include "utils/strings.h"

class TConcordExporter : public TAreaExporter {
 public:
  static constexpr size_t kRecSize = 405;
  static constexpr uint32_t kRecordMark = 0x05031A9E;
  static constexpr size_t kAkaCount = 30;

  // Record fields.
  static constexpr size_t kMark = 0;
  static constexpr size_t kFlags = 4;
  static constexpr size_t kBaseType = 8;
  static constexpr size_t kPath = 9;         // string[79]
  static constexpr size_t kName = 89;        // string[60]
  static constexpr size_t kShortName = 150;  // string[12]
  static constexpr size_t kGroup = 163;      // string[3]
  static constexpr size_t kLevelByte = 167;
  static constexpr size_t kBoard = 183;
  static constexpr size_t kKind = 184;
  static constexpr size_t kNetKind = 185;
  static constexpr size_t kReadLevel = 216;
  static constexpr size_t kWriteLevel = 241;
  static constexpr size_t kDaysOld = 263;
  static constexpr size_t kReserved = 265;
  static constexpr size_t kMaxMsgs = 267;
  static constexpr size_t kAka = 271;
  static constexpr size_t kOrigin = 273;   // string[60]
  static constexpr size_t kEchoTag = 344;  // string[60]
  static constexpr uint32_t kActive = 0x1;
  static constexpr uint32_t kAnyGroup = 0x4000;
  // CONFIG.DAT: a header, the configuration, n 64-byte records, m address records.
  static constexpr size_t kHeaderSize = 66;
  static constexpr size_t kHeaderRecSize = 16;
  static constexpr size_t kHeaderAreaCount = 38;
  static constexpr size_t kSetupSize = 10373;
  static constexpr size_t kSetupSkipCount = 787;
  static constexpr size_t kSetupAkaCount = 10372;
  static constexpr size_t kSkipRecSize = 64;
  static constexpr size_t kAkaRecSize = 28;
  static constexpr size_t kAkaAddr = 16;

  TConcordExporter(std::string_view SystemPath, const TDosPathMap& Paths);

  bool UserOnline() override { return false; }
  bool IsAreaRecord(TAreaRec* Area) override;
  bool ReadRecord(int32_t N) override;
  bool WriteRecord(int32_t N) override;
  void ClearRecord(int32_t N) override;
  bool AcceptArea(TAreaRec* Area) override;
  void ConvertName(TAreaRec* Area) override;
  void ConvertBase(TAreaRec* Area) override;
  void ConvertKind(TAreaRec* Area) override;
  void ConvertLevels(TAreaRec* Area) override;
  void ConvertOriginAka(TAreaRec* Area) override;
  void ConvertLimits(TAreaRec* Area) override;
  void ConvertExtra(TAreaRec* Area) override;
  void NewRecord() override;

 private:
  void ReadConfig();
  // N bytes of CONFIG.DAT at Offset, zero where the file ends before.
  std::string ReadOrZero(uint64_t Offset, size_t N) const;
  uint64_t RecordOffset(int32_t N) const;
  static std::string MarkedBlank();

  std::string Rec = std::string(kRecSize, '\0');
  TBbsFile* Areas = nullptr;   // MAREAS.DAT
  TBbsFile* Config = nullptr;  // CONFIG.DAT; only its header changes
  uint32_t AreaRecSize = 0;
  TNetAddr Akas[kAkaCount]{};
};
