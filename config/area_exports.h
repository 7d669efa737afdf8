// The area list written in the forms that message editors and other tossers
// read: an AREAS.BBS list, TimEd and GoldEd area configurations (GoldEd in its
// older AREA form and the AREADEF form of 2.5 and later) and a Squish area
// configuration. Lines end with CR LF, as those programs expect.
//
// A file is written whole under a new name and renamed over the old one when
// complete: a reader never sees half a list, and a failed write is reported
// and leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

class TAreaList;
class TCfgBase;

enum class TAreaExport { AreasBbs, TimEd, GoldEd, GoldEd25, Squish };

// The whole text of the list in Form for Areas, with the settings of Cfg
// (netmail folder, Hudson, Ezycom and JAM paths) and today's date.
std::string AreaExportText(TAreaExport Form, TCfgBase& Cfg, TAreaList& Areas);

// Reports the export, then writes its text to FileName. Nothing happens for
// an empty FileName or without Areas, and AREAS.BBS is not written for an
// empty list; those count as success. False when the file could not be
// written (reported; the old file is kept).
bool ExportAreaFile(TAreaExport Form, TCfgBase& Cfg, std::string_view FileName, TAreaList* Areas);

// Rewrites the lists whose automatic export is switched on and whose file
// name is set; false when one of them could not be written.
bool AutoExportAreaFiles(TCfgBase& Cfg);
