// ProBoard: the message areas in msgareas.pb (2.00, 312-byte records) or
// messages.pb (2.12 and 2.15, 500-byte records), area N as record N. Text
// fields end with a zero byte.
#pragma once

#include <vector>

#include "cfgprog/bbs_exports/area_exporter.h"
#include "utils/strings.h"

// Where the fields of one ProBoard version lie in its record.
struct TPbLayout {
  size_t RecSize;
  size_t NumberWidth;  // of the area number, AKA index, purge days and limit
  size_t HudsonBoard;  // 0: none
  size_t Name, NameWidth;
  size_t Kind, Kind2, BaseType;
  size_t Path, PathWidth;
  size_t LevelA, LevelB;
  size_t Origin, OriginWidth;
  size_t AkaIndex, PurgeDays, MsgLimit;
  size_t EchoTag, EchoTagWidth;
  size_t GroupMark;
};

// msgareas.pb
inline constexpr TPbLayout kPb200Layout{.RecSize = 312,
                                        .NumberWidth = 4,
                                        .HudsonBoard = 0,
                                        .Name = 4,
                                        .NameWidth = 31,
                                        .Kind = 35,
                                        .Kind2 = 36,
                                        .BaseType = 37,
                                        .Path = 38,
                                        .PathWidth = 80,
                                        .LevelA = 125,
                                        .LevelB = 131,
                                        .Origin = 137,
                                        .OriginWidth = 62,
                                        .AkaIndex = 199,
                                        .PurgeDays = 207,
                                        .MsgLimit = 211,
                                        .EchoTag = 255,
                                        .EchoTagWidth = 21,
                                        .GroupMark = 293};
// messages.pb
inline constexpr TPbLayout kPb212Layout{.RecSize = 500,
                                        .NumberWidth = 2,
                                        .HudsonBoard = 2,
                                        .Name = 4,
                                        .NameWidth = 80,
                                        .Kind = 85,
                                        .Kind2 = 86,
                                        .BaseType = 87,
                                        .Path = 88,
                                        .PathWidth = 81,
                                        .LevelA = 180,
                                        .LevelB = 190,
                                        .Origin = 200,
                                        .OriginWidth = 61,
                                        .AkaIndex = 262,
                                        .PurgeDays = 266,
                                        .MsgLimit = 268,
                                        .EchoTag = 308,
                                        .EchoTagWidth = 61,
                                        .GroupMark = 386};

// What the two versions share: everything but the files and the limits.
class TPbExporter : public TAreaExporter {
 public:
  bool UserOnline() override { return false; }
  bool IsAreaRecord(TAreaRec* Area) override;
  bool ReadRecord(int32_t N) override;
  bool WriteRecord(int32_t N) override;
  // The area's number and the texts that name it are blanked.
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

  std::string Record;            // the record buffer
  std::vector<TNetAddr> AkaTab;  // the BBS's addresses, in file order

 protected:
  TPbExporter(std::string_view SystemPath, std::string_view AreaFile, const TPbLayout& Layout,
              const TDosPathMap& Paths);
  // Reads up to Max addresses of the AKA file; false when it is missing.
  bool ReadAkaFile(const std::string& Name, size_t Max);

  const TPbLayout& L;

 private:
  TBbsFile* areas_ = nullptr;
};

class TPb200Exporter : public TPbExporter {
 public:
  TPb200Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
};

class TPb212Exporter : public TPbExporter {
 public:
  TPb212Exporter(std::string_view SystemPath, const TDosPathMap& Paths);
  bool AcceptArea(TAreaRec* Area) override;
};
