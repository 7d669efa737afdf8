// Outbound conventions shared by the configuration object and the links:
// flow-file line types and the test whether a flow file lists a file.
#pragma once

#include <cstdint>
#include <string_view>

// Flow-file line types of TCfgBase::AddToFlowFile.
inline constexpr uint8_t flPlain = 0;     // the mailer leaves the file alone
inline constexpr uint8_t flTruncate = 1;  // "#": the mailer truncates it after sending
inline constexpr uint8_t flErase = 2;     // "^": the mailer erases it after sending

// The flow file's extension for a flavour (the ArcMail status nibble):
// ".hlo" hold, ".dlo" direct, ".clo" crash, ".flo" for any other value.
const char* FlowExtension(uint8_t Flavour);

// Whether a line of the flow file Text names FileName (with any prefix); a
// line that the mailer marked sent ("~") names nothing any more.
bool FlowTextLists(std::string_view Text, std::string_view FileName);

