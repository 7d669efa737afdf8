// The serials of the MSGIDs this node makes. A MSGID must not repeat for
// years, whichever program of the node makes it and however many run in the
// same second, or peers drop the later messages as duplicates. The serial is
// therefore kept for the whole node in a small file of the work folder and
// advanced under a lock; each new serial is above the one before it and never
// below the time-based value the message itself gives.
//
// The file holds the last serial (4 bytes) and its complement (4 bytes), so
// that damage is seen; a file of the 4 bytes alone is read as well. A file
// that is missing, damaged, or holds a serial no clock can have reached was
// lost: the counter starts again well above the time-based value of now and
// above where it last started again (kept in plxmsgid.rst beside it), above
// every serial the node can have handed out before.
#pragma once

#include <cstdint>
#include <string>

// Name of the serial file in the work folder.
inline constexpr char MsgIdSerialFileName[] = "plxmsgid.dat";

// The file that holds the node's last serial; empty: serials are unique
// within this program only (a program without a configuration).
void SetMsgIdSerialFile(std::string Path);

// The next serial, at least Base; false (reported once) when the node's
// serial file cannot be read, advanced and written: no serial is handed out.
bool NextMsgIdSerial(uint32_t Base, uint32_t& Serial);
