/*
 * Writes one Maximus MsgArea text block per accepted area into PLXMAREA.CTL. The shared exporter
 * calls ConvertName, which only stores CurrentArea, and then WriteRecord, which appends that
 * area's block. There are no records to read or compare.
 */
#include "cfgprog/bbs_exports/maximus_exporter.h"

#include "config/areas.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

TMaxExporter::TMaxExporter(std::string_view SystemPath, const TDosPathMap& Paths)
    : TAreaExporter("", std::string(SystemPath) + "PLXMAREA.CTL", Paths) {
  uint16_t err = 0;
  // The file is opened only when the base set-up succeeded; a failed open becomes exFileError.
  if (Status == exOk) ctl_ = OpenBbsFile(TargetFile, TBbsFile::Mode::kAnew, &err);
  if (Status == exOk && !ctl_) Status = exFileError;
}

bool TMaxExporter::WriteRecord(int32_t) {
  if (Status != exOk) return false;
  return WriteAreaBlock();
}

bool TMaxExporter::AcceptArea(TAreaRec* Area) {
  // Base letters are compared as stored, so only an upper-case 'S' or 'N' passes.
  return TAreaExporter::AcceptArea(Area) && (Area->BaseTyp == 'S' || Area->BaseTyp == 'N');
}

bool TMaxExporter::WriteAreaBlock() {
  TAreaRec* a = CurrentArea;
  if (!a) return true;
  const std::string indent = "     ";
  std::string style = a->BaseTyp == 'S' ? "Squish " : "*.MSG ";
  // Any other kind letter keeps just the base word.
  switch (a->Typ) {
    case 'E':
      style += "Echo Pub Realname ";
      break;
    case 'L':
      style += "Local Pub Pvt ";
      break;
    case 'N':
      style += "Net Pvt Realname ";
      break;
  }
  // Lines end in CR LF. For echo area 5 with read level 10, the block begins "MsgArea 5" followed
  // by "     ACS   PLXLevel10".
  std::string block = "\r\nMsgArea " + std::to_string(a->Nr) + "\r\n";
  auto line = [&](const std::string& Text) { block += indent + Text + "\r\n"; };
  line("ACS   PLXLevel" + std::to_string(a->ReadLevel));
  line("Desc  " + (a->Desc.empty() ? a->GetTag() : a->Desc));
  line("Style " + style);
  if (a->Typ == 'E') line("Tag   " + a->GetTag());
  // A *.MSG area is its folder, written without the closing separator; a
  // Squish base is named without extension.
  if (a->BaseTyp == 'N')
    line("Path  " + ToDosPath(JustPathname(AddBackslash(a->Path))));
  else
    line("Path " + ToDosPath(a->Path));
  // The Renum lines are written only for positive limits, and the Origin line only when the main
  // address has a non-zero zone.
  if (a->MaxMsgs > 0) line("Renum Max " + std::to_string(a->MaxMsgs));
  if (a->DaysOld > 0) line("Renum Days " + std::to_string(a->DaysOld));
  if (a->MainAka.Zone != 0) line("Origin " + AddrToAddrStr(a->MainAka) + " . " + a->Origin);
  block += "End MsgArea\r\n";
  ctl_->Append(block);
  return true;
}
