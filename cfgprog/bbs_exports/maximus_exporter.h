// Maximus 3.0: the export leaves the BBS's own files alone and writes
// plxmarea.ctl in the Maximus folder, one MsgArea block per Squish or *.MSG
// area in the order of the area list, for the sysop to include in the
// message-area control file.
#pragma once

#include "cfgprog/bbs_exports/area_exporter.h"

class TMaxExporter : public TAreaExporter {
 public:
  TMaxExporter(std::string_view SystemPath, const TDosPathMap& Paths);

  bool UserOnline() override { return false; }
  bool IsAreaRecord(TAreaRec*) override { return false; }
  // There are no records to find: every accepted area gets its block.
  bool ReadRecord(int32_t) override { return false; }
  bool WriteRecord(int32_t N) override;
  bool AcceptArea(TAreaRec* Area) override;
  void ConvertName(TAreaRec* Area) override { CurrentArea = Area; }
  // The block of CurrentArea; nothing without one.
  virtual bool WriteAreaBlock();

  TAreaRec* CurrentArea = nullptr;

 private:
  TBbsFile* ctl_ = nullptr;
};
