// The duplicate database: per echomail area, the CRC keys of the messages seen,
// kept in blocks of 15 keys that are aged and trimmed whole, and saved in one file
// between runs. One database per process; all state is global, one thread.
//
// Every routine except getcrcstatus and getcrcstatustext first clears the status,
// so the status tells about the last operation.
//
// The file (little-endian): "PLXDUPEREC", header length 14 and keys per block 15
// (16 bits each); per area with blocks a record of AreaKey, Hits and BlockCount
// (int32 each) followed by BlockCount blocks of Count, StartDay and 15 keys (68
// bytes, oldest first); an end record of 12 zero bytes; the 14-byte header again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dupedb/exports.h"

// Status values.
constexpr int32_t crcStatusOk = 0;
constexpr int32_t crcFormatError = -1;     // "Fileformat Error <file>": not a duplicate file
constexpr int32_t crcFileIncomplete = -2;  // "File uncomplete <file>": damaged or cut short
constexpr int32_t crcReadError = -3;       // the file exists but could not be read
constexpr int32_t crcWriteError = -4;      // the file could not be written; the old one is kept
constexpr int32_t crcNoMemory = -5;        // an operation ran out of memory

// Sets the file name and, when nothing is loaded, loads that file. A loaded
// database is kept and will be saved under the new name.
PLXLIB32_EXPORT void crcinit(std::string_view FileName);
// Saves (when anything is loaded) and releases the database.
PLXLIB32_EXPORT void crcdone();
// Whether the message keyed by Key1 followed by Key2 (cut to 255 characters) was
// seen in the area before; an unseen key is stored. Letter case of "a".."z" does not
// count, in the key or the area tag. An empty area tag or key gives false and
// stores nothing.
PLXLIB32_EXPORT bool dllcrcdupecheck(std::string_view Area, std::string_view Key2,
                                     std::string_view Key1);
// The two numbers dllcrcdupecheck keys a message by: the area's and the
// message's. A caller that must remember what it stored (a journal) keeps
// these; an empty area tag or key gives the key 0, which is never stored.
PLXLIB32_EXPORT uint32_t crcareakey(std::string_view Area);
PLXLIB32_EXPORT uint32_t crcmsgkey(std::string_view Key2, std::string_view Key1);
// Whether Key was seen in the area before; an unseen key is stored. The look-up
// costs the same however many keys the area holds.
PLXLIB32_EXPORT bool crccheckkey(uint32_t AreaKey, uint32_t Key);
// Forgets the newest copy of Key in the area: a message whose key was stored
// but that was then not stored itself must not count as seen.
PLXLIB32_EXPORT void crcforgetkey(uint32_t AreaKey, uint32_t Key);
// Trims the database (crccrunch) and saves it: a new file is written beside the old
// one and renamed over it. Keys that another process saved into the file since it
// was loaded are taken over first, so no run drops another's keys. A file that
// holds keys the last load could not read is never replaced; that is reported as
// crcWriteError.
PLXLIB32_EXPORT void crcwritedata();
// Loads the file in place of what is loaded. A missing file leaves the database
// empty with status 0; a damaged one gives crcFormatError or crcFileIncomplete (the
// areas read up to the damage stay loaded), an unreadable one crcReadError.
PLXLIB32_EXPORT void crcreaddata();
// Forgets an area with all its keys.
PLXLIB32_EXPORT void crcdelarea(std::string_view Area);
// Kind 0 or 1: bytes in use (20 per area, 76 per block); 2: keys stored; 3: areas;
// any other kind 0.
PLXLIB32_EXPORT int32_t crcmemcalc(uint8_t Kind);
// Drops empty areas, then per area the oldest blocks while the area holds more
// than the key limit or the oldest block is as old as the age limit. True when any
// block was dropped.
PLXLIB32_EXPORT bool crccrunch();
// The age limit in days: negative is ignored, 0 or above 1000 means 1000.
PLXLIB32_EXPORT void setcrcagelimit(int32_t Days);
// The keys kept per area: 0 or less, or above 1000000, means 1000000; at least 15.
PLXLIB32_EXPORT void setcrcmaxareamsgs(int32_t N);
// Whether the index of every loaded area holds exactly the keys of its blocks,
// each as often as they hold it: a self-check for tests and the fuzzer.
PLXLIB32_EXPORT bool crcindexagrees();
// The status of the last operation and its text (empty while the status is 0).
PLXLIB32_EXPORT int32_t getcrcstatus();
PLXLIB32_EXPORT std::string getcrcstatustext();
