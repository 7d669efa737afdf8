// The check of a configuration file against the keys the programs read.
//
// A key with a typo is otherwise ignored without a word, and the setting
// keeps its default: the node runs another configuration than the one
// written. Each unknown key and section is reported with the file, the line
// and the nearest known name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/strings.h"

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

// ---- values ----
//
// A value the programs cannot use as written (an address without its zone, a
// letter no program knows, a word where a number belongs) is named once per
// run with the file, the line, what it may be and what it is read as; the
// value then has the meaning the readers give it, which touches only its link
// or area. Only a value without which the node has no own address stops the
// run.

// What one key may hold. An empty Section stands for every section whose name
// the file's user chooses; an empty Key for the section's name itself (the
// address of a link). Usable tells whether the programs can use a value; What
// says what it may be, ReadAs what the readers make of one that is not usable;
// Stops marks a value the run cannot go on without.
struct TValueRule {
  std::string_view Section;
  std::string_view Key;
  std::function<bool(std::string_view Value)> Usable;
  std::string What;
  std::function<std::string(std::string_view Value)> ReadAs;
  bool Stops = false;
};

// True for a whole address: zone:net/node or zone:net/node.point, each a
// number, the zone not 0 (a domain after "@" is allowed).
bool WholeAddress(std::string_view Text);
// Reports every value of FileName that Rules refuse; the number of reports of
// values that stop the run.
int ReportBadValues(std::string_view FileName, const std::vector<TValueRule>& Rules);

// The name of the message-base kind of a base-type letter ("JAM" for J),
// empty for a letter that names none.
std::string BaseKindName(char Letter);

// The rules of pellix.ini, plxlink.ini and plxarea.ini; IsOwn tells an own
// address of the node.
using TOwnAddressTest = std::function<bool(const TNetAddr&)>;
std::vector<TValueRule> MainIniValues();
std::vector<TValueRule> LinkIniValues(const TOwnAddressTest& IsOwn);
std::vector<TValueRule> AreaIniValues(const TOwnAddressTest& IsOwn);

// Names each key of Keys that FileName gives the value 0 (in Section, or in
// any section when Section is empty): these keys switch their setting on
// whatever their value, "0" too, which surprises. A notice with the way out
// (remove the line); the run goes on. The number of notices.
int ReportZeroSwitches(std::string_view FileName, std::string_view Section,
                       const std::vector<std::string_view>& Keys);
// The keys of pellix.ini and plxlink.ini that any value switches on.
const std::vector<std::string_view>& MainIniSwitches();
const std::vector<std::string_view>& LinkIniSwitches();
