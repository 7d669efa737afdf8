// The check of a configuration file against the keys the programs read.
//
// A key with a typo is otherwise ignored without a word, and the setting
// keeps its default: the node runs another configuration than the one
// written. Each unknown key and section is reported with the file, the line
// and the nearest known name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The keys one kind of section may hold. An empty Section stands for every
// section whose name the file's user chooses (a link's address, an area's
// tag); Keys are upper case.
struct TKnownSection {
  std::string_view Section;
  std::vector<std::string_view> Keys;
};

// The known name nearest to Name (without regard to case), or empty when
// none is near enough to be a likely typo.
std::string NearestName(std::string_view Name, const std::vector<std::string_view>& Known);

// Reads FileName (an ini file: [section] lines, key=value lines, ";"
// comments) and reports every section and key that Known does not list, as
// an error with the file name, the line and the nearest known name. Known
// holds either named sections or one unnamed entry for sections of any name.
// The number of reports, which are counted in UnknownKeyCount as well.
int ReportUnknownKeys(std::string_view FileName, const std::vector<TKnownSection>& Known);
// Unknown keys and sections reported since the program started: a run that
// reports one ends with a failing exit code, since the node does not run the
// configuration that was written.
extern uint32_t UnknownKeyCount;

// What pellix.ini, plxlink.ini and plxarea.ini may hold.
const std::vector<TKnownSection>& MainIniKeys();
const std::vector<TKnownSection>& LinkIniKeys();
const std::vector<TKnownSection>& AreaIniKeys();
