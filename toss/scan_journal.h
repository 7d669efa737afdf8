// The scan journal: the one local message whose export is under way, so that
// a run killed at any moment exports every message exactly once.
//
// An export writes copies (into the link packets, or into the netmail folder)
// and then marks the message Scanned and Sent in its base. Before the copies
// are written, a record names the message and where its copies go: each link
// packet with its size, the netmail folder with its highest number. After the
// mark, a second record says it is done. A run that finds an export begun
// and not done puts the node back into one of the two whole states:
//   - the message is marked: every copy was written; nothing to do;
//   - a netmail copy is in the folder above the recorded number: the message
//     is marked now;
//   - otherwise the copies that reached the link packets (the messages that
//     begin at or after the recorded sizes) are cut off again, and the
//     message stays unmarked for the next scan.
// An area-manager rescan writes many copies into one link's packets: a
// record names each packet the copies go into, with its size, before the
// first copy goes there. The request is answered for good once its replies
// are stored in the area manager's journal; the journal is erased then. A run
// that finds rescan records and no stored replies cuts the copies off again:
// the request is still unanswered and is carried out anew.
// The file (plxscan.jnl in the work folder) is a journal (support/journal.h)
// of the kind "scan": records of the type B (an export begun), R (a rescan's
// packets) and D (done), the fields of B and R each after a tab.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/journal.h"

class TTossBase;

inline constexpr char ScanJournalName[] = "plxscan.jnl";

// The export of one message, as the journal records it before the copies.
struct TScanExport {
  std::string Tag;      // the area
  int32_t Number = 0;   // the message in the area's base
  int32_t NetHigh = 0;  // highest number of the netmail folder before the copy
  struct TPacket {
    std::string Path;
    uint64_t Size = 0;
  };
  std::vector<TPacket> Packets;  // the link packets the copies go into
  bool Rescan = false;           // copies of an area-manager rescan
};

class TScanJournal {
 public:
  explicit TScanJournal(std::string Path);
  TScanJournal(const TScanJournal&) = delete;
  TScanJournal& operator=(const TScanJournal&) = delete;

  // Records the export about to begin; false (reported) when the record could
  // not be written: the export must not begin then.
  bool Begin(const TScanExport& Export);
  // The message is marked: its export is done.
  bool Done();
  // Whether an export of this run was begun and is not done: no other may
  // begin, since its copies would follow the unfinished ones.
  bool InFlight() const { return in_flight_; }
  // Erases the journal, unless an export of this run is left under way.
  void Close();
  // What this run began is whole (or cut again): the journal is erased.
  void Erase();

  // What an earlier run began and did not finish: one export of a scan, or
  // the rescans of one request; false when there is none (or the journal
  // cannot be read, which is reported, or is not this node's, which is set
  // aside).
  bool Unfinished(std::vector<TScanExport>& Open);

 private:
  bool Append(const std::string& Record);

  std::string path_;
  TJournal file_;
  bool in_flight_ = false;
};

// Cuts the copies of Export out of the link packets again (the messages that
// begin at or after the recorded sizes); the packets must be closed. False
// (reported) when a packet could not be cut.
bool CutScanCopies(const TScanExport& Export);

// Puts an export that a killed run left under way back into a whole state
// (see above) and erases the journal. False when that could not be done: the
// journal then stays, and the caller must not scan.
bool FinishScanExport(TTossBase& Toss);
