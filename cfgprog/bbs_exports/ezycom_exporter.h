// Ezycom message areas: MESSAGES.EZY holds one 272-byte record per board, the
// board number being the record's position (board N is record N - 1), for at
// most 1536 boards. Ezycom's own bases (type E) and passthrough areas (P) go
// there. CONFIG.EZY gives the version and the folder of the MESSNODE.* files
// that mark a user online; CONSTANT.EZY the node's addresses. The three
// versions differ only in the version test and the size of CONSTANT.EZY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgprog/bbs_exports/area_exporter.h"

class TEzyExporter : public TAreaExporter {
 public:
  static constexpr size_t kRecSize = 272;
  static constexpr int32_t kMaxBoards = 1536;
  static constexpr size_t kConfigSize = 6144;
  static constexpr size_t kAkaCount = 32;

  // Record fields.
  static constexpr size_t kName = 0;         // string[30]
  static constexpr size_t kEchoTag = 31;     // string[75]
  static constexpr size_t kShortName = 107;  // string[12]
  static constexpr size_t kKind = 120;
  static constexpr size_t kNetmailKind = 121;
  static constexpr size_t kFlags = 123;
  static constexpr size_t kDaysOld = 125;
  static constexpr size_t kReserved = 126;
  static constexpr size_t kMaxMsgs = 127;
  static constexpr size_t kReadLevel = 141;
  static constexpr size_t kWriteLevel = 151;
  static constexpr size_t kOrigin = 162;  // string[50]
  static constexpr size_t kAka = 213;
  static constexpr size_t kGroup = 218;
  // CONFIG.EZY and CONSTANT.EZY.
  static constexpr size_t kVersionText = 0;
  static constexpr size_t kSemaphoreDir = 1550;
  static constexpr size_t kAkaTable = 423;

  bool UserOnline() override;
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
  void NewRecord() override;

 protected:
  // VersionOk tells whether CONFIG.EZY is of the exporter's version.
  using TVersionTest = bool (*)(std::string_view VersionText);
  TEzyExporter(std::string_view SystemPath, const TDosPathMap& Paths, size_t ConstantSize,
               TVersionTest VersionOk);

 private:
  std::string Rec = std::string(kRecSize, '\0');
  TBbsFile* Messages = nullptr;  // MESSAGES.EZY
  std::string Config;            // CONFIG.EZY
  std::string Constant;          // CONSTANT.EZY
};

// Ezycom 1.10 (mailbox type 4).
class TEzy110Exporter : public TEzyExporter {
 public:
  TEzy110Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
};

// Ezycom 1.20 (mailbox type 7): any CONFIG.EZY.
class TEzy120Exporter : public TEzyExporter {
 public:
  TEzy120Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
};

// Ezycom 1.48 (mailbox type 8).
class TEzy148Exporter : public TEzyExporter {
 public:
  TEzy148Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
};
