// Areas taken over from the area lists of other mail tools: an AREAS.BBS
// list and a Squish area configuration. Each area line creates the area when
// the configuration lacks it and sets its base, path, own address and links;
// what changes stays in the configuration's lists, to be written back like
// any other change.
//
// The files come from elsewhere, so nothing in them is cut to fit or taken
// on trust: a line longer than 255 characters, a tag longer than 60 or one
// holding a control character or "]", a tag an earlier line of the file
// took, and a path that is too long for the area record, not absolute, or
// climbs with ".." are reported with the line number, and the line changes
// nothing. A path on a DOS drive (C:\JAM\FIDOGER) is taken where BbsDrive
// and BbsRoot of pellix.ini put that drive, as the bulletin-board export
// does; without them it is refused.
#pragma once

#include <cstdint>
#include <string_view>

class TCfgBase;

struct TImportResult {
  bool Read = false;    // the file was found and read to its end
  int32_t Areas = 0;    // area lines taken
  int32_t Refused = 0;  // lines left out, each reported
};

// Lines "<base> <tag> <links>", where <base> is a board number (Hudson),
// "!" and a JAM base, "$" and a Squish base, "P" (passthrough) or a folder
// (which changes no base). A first line in the form of an origin line names
// no area. What a line cannot say (Hudson or Ezycom, the board number of a
// JAM or Squish area) an area already in the list keeps. Nothing happens
// without Cfg.
TImportResult ImportAreasBbs(TCfgBase* Cfg, std::string_view FileName);

// Lines "EchoArea|NetArea|BadArea|DupeArea <tag> <path> [-$] [-p<own> <links>]";
// the other lines of the file are passed over. The address after -p is the
// area's own when it is one of the system's (a netmail area takes it in any
// case), else the first link. A line without -p keeps the area's links.
// Nothing happens without Cfg.
TImportResult ImportSquishCfg(TCfgBase* Cfg, std::string_view FileName);
