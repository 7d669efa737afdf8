// The scan journal: the local messages whose export is under way, so that a
// run killed or cut off by a power failure at any moment exports every
// message exactly once.
//
// An export writes copies (into the link packets, or into the netmail folder)
// and then marks the message Scanned and Sent in its base. The exports of a
// walk go in groups. Before the copies of a message are written, a record
// names it and where its copies go: each link packet with its size, the
// netmail folder with its highest number. At the end of the group the records
// and then the copies are synced, a record says how many of the group's
// messages have their copies on disk (synced too), and only then are the
// messages marked; once the marks are synced, a record closes the group. A
// run that finds a group not closed puts the node back into one whole state:
//   - a message counted as copied is marked (if it is not yet);
//   - a netmail of the rest whose copy is in the folder above the recorded
//     number is marked;
//   - the copies the rest put into the link packets (the messages that begin
//     at or after the recorded sizes) are cut off again, and those messages
//     stay unmarked for the next scan.
// An area-manager rescan writes many copies into one link's packets: a
// record names each packet the copies go into, with its size, before the
// first copy goes there. The request is answered for good once its replies
// are stored in the area manager's journal; the journal is erased then. A run
// that finds rescan records and no stored replies cuts the copies off again:
// the request is still unanswered and is carried out anew.
// The disk may write the copies back before the records: a record that
// names a link packet for the first time in a group, and every record of a
// netmail export, is durable before its copies are written. A later record
// of the group that a power cut takes names no packet the group's durable
// records do not name with a smaller size, so cutting those copies cuts its
// copies too.
// A journal that cannot tell what was begun (set aside, cut short, of an
// earlier form) makes the run look for every local message not yet marked
// among the copies (the link packets, the netmail folder) and mark those it
// finds; an L record, written in its place, keeps that so until it is done.
// The file (plxscan.jnl in the work folder) is a journal (support/journal.h)
// of the kind "scan": records of the type B (an export begun), R (a rescan's
// packets), C (copied), D (done) and L (look up), the fields of B and R each
// after a tab.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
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

  // Records the export about to begin, durable where it must be (see above);
  // false (reported) when the record could not be written: the export must
  // not begin then.
  bool Begin(const TScanExport& Export);
  // The first Count exports begun since the last Done have their copies on
  // disk: their marks are due. The record is synced before this returns.
  bool Copied(size_t Count);
  // The group is marked (or its export cut again): it is done.
  bool Done();
  // Makes the records appended so far durable, the file and its entry.
  bool Sync();
  // Erases the journal, unless an export of this run is left under way.
  void Close();
  // What this run began is whole (or cut again): the journal is erased.
  void Erase();

  // What an earlier run began and did not finish: the exports of a scan's
  // group, or the rescans of one request; false when there is none (or the
  // journal cannot be read, which is reported, or is not this node's, which
  // is set aside). Copied: how many of the exports were counted as copied;
  // Untrusted: the journal may not tell of every export begun (see above).
  bool Unfinished(std::vector<TScanExport>& Open, size_t* Copied = nullptr,
                  bool* Untrusted = nullptr);
  // The journal is replaced by one whose only record (durable) asks for the
  // look among the copies; false (reported) when it is not.
  bool LookUpAll();

 private:
  bool Append(const std::string& Record);
  // Reads the records; false when there is no journal to act on.
  bool ReadRecords(std::vector<TJournalRecord>& Records, bool& Untrusted);

  std::string path_;
  TJournal file_;
  bool in_flight_ = false;
  std::set<std::string> announced_;  // packets a durable record of the group names
};

// Syncs what the scan wrote (durable::SyncWritten); false (reported) when
// that failed.
bool SyncScanWrites();

// Cuts the copies of Export out of the link packets again (the messages that
// begin at or after the recorded sizes); the packets must be closed. False
// (reported) when a packet could not be cut.
bool CutScanCopies(const TScanExport& Export);

// Puts the exports that a killed run left under way back into a whole state
// (see above) and erases the journal. False when that could not be done: the
// journal then stays, and the caller must not scan.
bool FinishScanExport(TTossBase& Toss);
