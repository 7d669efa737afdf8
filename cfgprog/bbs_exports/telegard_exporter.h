// Telegard message areas: MAREAS.DAT in Telegard's data folder (named in
// CONFIG.TG) holds 380-byte records, area N at position N counted from 0, so
// the file's first record is never an area of ours. MAREAS.IDX keeps the
// position of each base name; NETWORK.DAT gives the node's addresses and the
// defaults an area of that address gets. JAM and Squish areas go there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgprog/bbs_exports/area_exporter.h"

class TTg310Exporter : public TAreaExporter {
 public:
  static constexpr size_t kRecSize = 380;
  static constexpr size_t kConfigSize = 8612;
  static constexpr size_t kNetworkSize = 1076;
  static constexpr size_t kIndexRecSize = 11;
  static constexpr size_t kAkaCount = 20;
  static constexpr int32_t kMaxPosition = 32767;

  // Record fields.
  static constexpr size_t kName = 0;       // string[40]
  static constexpr size_t kPath = 41;      // string[40]
  static constexpr size_t kBaseName = 82;  // string[8]
  static constexpr size_t kText1 = 100;    // string[40] each
  static constexpr size_t kText2 = 141;
  static constexpr size_t kText3 = 182;
  static constexpr size_t kMaxMsgs = 264;
  static constexpr size_t kReserved = 266;
  static constexpr size_t kBaseType = 270;
  static constexpr size_t kKind = 271;
  static constexpr size_t kOrigin = 274;    // string[50]
  static constexpr size_t kNetBytes = 325;  // four bytes
  static constexpr size_t kAka = 329;
  static constexpr size_t kNetByte = 339;
  // CONFIG.TG and NETWORK.DAT.
  static constexpr size_t kDataDir = 2;
  static constexpr size_t kAkaEntrySize = 39;
  static constexpr size_t kDefaultBytes = 831;
  static constexpr size_t kDefaultText1 = 836;
  static constexpr size_t kDefaultText2 = 877;
  static constexpr size_t kDefaultByte = 918;
  static constexpr size_t kDefaultText3 = 1009;

  TTg310Exporter(std::string_view SystemPath, const TDosPathMap& Paths);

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
  // Points the index entry of base name Name at Position, or adds one;
  // false for an empty name.
  virtual bool UpdateIndex(std::string_view Name, int32_t Position);

 private:
  bool ReadConfig(std::string_view SystemPath, std::string& DataDir);
  // Offset of the live index entry of Name (upper case), or -1.
  int64_t FindIndexEntry(std::string_view Name) const;
  void FillNetworkDefaults(const std::string& Network);

  std::string Rec = std::string(kRecSize, '\0');
  TBbsFile* Areas = nullptr;  // MAREAS.DAT
  TBbsFile* Index = nullptr;  // MAREAS.IDX, when there is one
  std::string DataDir;
  std::string IndexName;
};
