// The scan of locally written mail: what the walks over the areas' bases and
// over the message editors' export lists share.
//
// A message counts as exported when it carries Deleted, Scanned or Sent.
// The toss stores every message it receives as Scanned (JAM and *.MSG keep
// that as their Sent bit), and an export marks the message Scanned and Sent,
// so nothing that arrived, nothing exported before and nothing another
// program sent itself goes out again.
#pragma once

#include <cstdint>
#include <string>

#include "toss/tosser.h"

// How a walk reports and treats echomail: the walk over a base's areas, the
// walk over the Hudson boards, and the Hudson export lists.
enum class TScanWalk : uint8_t { Base, HudsonBoards, HudsonList };

// What became of one message of a walk.
enum class TScanResult : uint8_t {
  Skipped,   // exported before, or an area whose mail is not sent
  Exported,  // sent on and marked
  Failed,    // not sent (or not marked): offered again by the next scan
};

// Whether the message counts as exported already.
bool IsExported(const TMemMsg& Msg);

// Whether SCAN walks Area at all: linked nodes (or a netmail area) and a base.
bool IsScanArea(TAreaRec& Area);

// The per-message steps on message N of Base, read into Msg: identity (main
// address, MSGID, TID), export by the area's type, and the marks written back
// (during a scan at the group's sync point, see FinishScanGroup).
TScanResult ExportScannedMsg(TTossBase& Toss, TAreaRec& Area, TAbsMsgBase& Base, TMemMsg& Msg,
                             int32_t N, TScanWalk Walk);

// The sync point of the exports under way: their copies are made durable,
// then their marks written (the bases they came from must still be open).
// False when a message could not be marked or the group not finished.
bool FinishScanGroup();

// Walks the base of Area from message From, visiting at most To - From + 1
// messages, and exports what was not exported; closes the link packets after.
// False when the base could not be opened or a message could not be exported:
// the caller keeps an export-list entry that named it. Clean, when given, is
// set when the whole walk found every message exported before.
bool ScanArea(TTossBase& Toss, TAreaRec* Area, int32_t From, int32_t To, bool* Clean = nullptr);

// The TID kludge of what this program sends.
std::string ScanTid();
