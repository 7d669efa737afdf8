// The packers: each rewrites one message base without the messages it drops,
// numbering the kept ones from 1 again, and maps the readers' last-read
// numbers to the new numbers.
//
// JAM and Squish bases and the Hudson base are copied message by message into
// a temporary base ("plx_tmp" beside the base; for Hudson the folder plx_tmp
// in the Hudson directory), which takes the old base's place in one journaled
// step (msgbase/base_replace.h) only when every read and write of the copy
// worked; otherwise the temporary files are removed and the old base stays as
// it was. Writers are kept out of the old base from the first read to the
// replacement by the base's own lock; once the new files are in place the
// old header is cut to nothing, so a writer that still holds the old files
// open and waited for the lock is refused instead of writing into files
// nobody reads any more.
//
// *.MSG folders are renumbered by renaming their files, following a plan
// written beside them first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cleaner/renumber_map.h"
#include "utils/dates.h"

class TReplyLinker;
class TAbsMsgBase;
class TMemMsg;

// What a packer did to one base.
struct TPackCounts {
  int32_t Before = 0;  // messages the base held
  int32_t Kept = 0;    // messages it holds now
  bool Replaced = false;
};

// The temporary base name of a JAM or Squish base: its directory + "plx_tmp".
std::string TempBaseOf(const std::string& Path);

// Whether Msg was written on or before Cutoff (a day number; 0: no limit). A
// message whose date cannot be read is never old.
bool MessageExpired(const TMemMsg& Msg, TDayNumber Cutoff);

// JAM ('J') or Squish ('S') base Path: keeps the messages numbered First or
// higher whose date is after Cutoff (a day number; 0 for no age limit; a
// message whose date cannot be read is kept). With Linker, the reply chains
// of the new base are rebuilt from the kept messages' kludges. Without
// Always, a base that would come out unchanged is left alone. False when the
// base could not be packed (reported); it is then unchanged.
bool PackJamSquishBase(char Letter, const std::string& Path, int32_t First, TDayNumber Cutoff,
                       bool Always, TReplyLinker* Linker, TRenumberMap& Map, TPackCounts& Counts);

// *.MSG folder Path (ending in "/"): erases the messages numbered below First
// and renumbers the others from 1 in their order; the lastread file's
// numbers follow. The pack is planned whole before its first step, so a pack
// a kill cut short is finished by FinishFolderPack.
bool PackMsgFolderBase(const std::string& Path, int32_t First, TRenumberMap& Map,
                       TPackCounts& Counts);
// Finishes a pack of the *.MSG folder Path that a killed run left; true when
// there was none or it is done now.
bool FinishFolderPack(const std::string& Path);

// Decides which messages of the open Hudson base go: Drop[n] for message n.
// Called while the base is locked; false stops the pack.
using THudsonDropProc = std::function<bool(TAbsMsgBase& Base, std::vector<bool>& Drop)>;

// The Hudson base in directory Dir: the messages that Decide drops, and those
// marked deleted, are left out; the previous files are kept with the
// extension bak. Nothing is written when Decide drops nothing.
bool PackHudsonBase(const std::string& Dir, const THudsonDropProc& Decide, TRenumberMap& Map,
                    TPackCounts& Counts);

// The last-read files rewritten through Map, into a new file: JAM records of
// 16 bytes (last read at 8, highest read at 12); Squish lists of 32-bit
// numbers; *.MSG and Hudson lists of 16-bit numbers (a Hudson record is 200
// of them). False when From cannot be read or To cannot be written.
bool RewriteJamLastRead(const std::string& From, const std::string& To, const TRenumberMap& Map);
bool RewriteSquishLastRead(const std::string& From, const std::string& To, const TRenumberMap& Map);
bool RewriteWordLastRead(const std::string& From, const std::string& To, const TRenumberMap& Map);
