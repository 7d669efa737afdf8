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
// lost, and so was one that holds a serial below where the counter last
// started again (kept in plxmsgid.rst beside it): the counter starts again
// well above the time-based value of now, above that point and above the
// highest serial of the node's own messages in its bases, above every serial
// the node can have handed out before. A new node's file is simply made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Name of the serial file in the work folder.
inline constexpr char MsgIdSerialFileName[] = "plxmsgid.dat";

// The highest serial of the node's own MSGIDs that its bases hold (0: none),
// asked only when the counter starts again.
using TOwnSerialFinder = std::function<uint32_t()>;

// The file that holds the node's last serial; empty: serials are unique
// within this program only (a program without a configuration). Finder looks
// in the node's bases when the counter was lost.
void SetMsgIdSerialFile(std::string Path, TOwnSerialFinder Finder = {});

// The next serial, at least Base; false (reported once) when the node's
// serial file cannot be read, advanced and written: no serial is handed out.
bool NextMsgIdSerial(uint32_t Base, uint32_t& Serial);
