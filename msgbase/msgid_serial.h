// The serials of the MSGIDs this node makes. A MSGID must not repeat for
// years, whichever program of the node makes it and however many run in the
// same second, or peers drop the later messages as duplicates. The serial is
// therefore kept for the whole node in a small file of the work folder and
// advanced under a lock; each new serial is above the one before it and never
// below the time-based value the message itself gives.
#pragma once

#include <cstdint>
#include <string>

// Name of the serial file in the work folder.
inline constexpr char MsgIdSerialFileName[] = "plxmsgid.dat";

// The file that holds the node's last serial; empty: serials are unique
// within this program only (a program without a configuration).
void SetMsgIdSerialFile(std::string Path);

// The next serial, at least Base. Without a usable serial file (reported once)
// it is only above the last one of this program.
uint32_t NextMsgIdSerial(uint32_t Base);
