// The serials of the MSGIDs this node makes. A MSGID must not repeat for
// years, whichever program of the node makes it and however many run in the
// same second, or peers drop the later messages as duplicates. The serial is
// therefore kept for the whole node in a small file of the work folder and
// advanced under a lock; each new serial is above the one before it and never
// below a floor that rises with the clock, 32 a second: faster than a node
// posts, so a counter put back from a backup (or another node folder's copy)
// starts above every serial handed out since. The floor wraps after about
// four years, past the three in which a MSGID must not come back; serials
// are compared as points on that circle.
//
// The file holds the last serial (4 bytes) and its complement (4 bytes), so
// that damage is seen; a file of the 4 bytes alone is read as well. A file
// that is missing, damaged, or holds a serial no clock can have reached was
// lost, and so was one that holds a serial below where the counter last
// started again (kept in plxmsgid.rst beside it): the counter starts again
// well above the floor of now, above that point and above the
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

// The floor of now: the Unix time in 1/32 seconds, put on the circle so
// that it lay above the serials of the time-based counting before it.
uint32_t MsgIdSerialFloor();

// The next serial, above the last one and not below the floor; false
// (reported once) when the node's serial file cannot be read, advanced and
// written: no serial is handed out.
bool NextMsgIdSerial(uint32_t& Serial);
