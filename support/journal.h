// One journal file type for every action that must survive a kill or a
// power cut: a list of checked records appended one write at a time.
//
// On disk every record is
//
//   check    4 bytes: CRC-32 of length, type and payload
//   length   4 bytes: of the payload
//   type     1 byte
//   payload  length bytes
//
// all little-endian. The first record (type 0) names whose journal it is: the
// signature "PLXJNL", the journal's kind and the version of its records, the
// node's main address, the absolute path of the folder the journal lies in
// and its own name. A journal is read only when that record is this node's
// and of the kind asked for; anything else (another node's journal copied in,
// a node copied to another folder, another kind, garbage, an older form, a
// file emptied or cut before its first record) is renamed aside to
// <name>.bad.<n>, never over an earlier one, with a report, and the caller
// goes on as if there were no journal. The reader stops at the first record
// that does not check or is cut short: what follows it is copied aside the
// same way and cut off.
//
// An append is one write of whole records. One that fails part-way (a full
// disk) is cut back at once, so the file always ends with its last whole
// record, and the failure is the caller's to report. The file is noted as a
// journal for durable::SyncWritten, which syncs it after what it tells of;
// Sync makes it durable at once where a caller needs that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

// The node whose journals this process writes and reads: its main address,
// set when the configuration is read (empty before).
void SetJournalNode(std::string_view Address);
const std::string& JournalNode();

struct TJournalRecord {
  char Type = 0;
  std::string Payload;
};

// A record as the journal writes it, for a caller that appends several in
// one write.
std::string EncodeJournalRecord(char Type, std::string_view Payload);

class TJournal {
 public:
  // Kind names the journal's records ("toss", "pack" ...); Version their form.
  TJournal(std::string Path, std::string Kind, uint8_t Version, unsigned Mode = 0600);
  ~TJournal();
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  const std::string& Path() const { return path_; }

  enum class TRead {
    kNone,      // no journal
    kRead,      // Records holds its whole records
    kSetAside,  // not one to act on: renamed aside and reported
    kFailed,    // it cannot be read (reported by the caller)
  };
  // The whole records of this node's journal, without its first record.
  TRead Read(std::vector<TJournalRecord>& Records);
  // A plan written whole (WritePlan, or Rewrite in older forms) whose
  // records name files relative to the plan's own folder, so that it holds
  // wherever the folder now lies and whichever node opens it: its records,
  // and in Origin the version, node and folder its naming record gives, and
  // whether it ends with the closing record WritePlan puts last. kFailed when
  // it is not whole (a record that does not check, a closing record that
  // does not fit what stands before it, anything after it), or not a journal
  // of this kind: nothing is renamed aside or cut then, so that what it was
  // to finish stays refused until the sysop has looked at it. A plan without
  // its closing record may have lost whole records at its end: the caller
  // of a form that writes one refuses it.
  struct TOrigin {
    uint8_t Version = 0;
    std::string Node, Folder;
    bool Closed = false;
  };
  TRead ReadPlan(std::vector<TJournalRecord>& Records, TOrigin& Origin);

  // Whether the last Read found damaged records after the whole ones: what
  // they told is lost, and the whole ones may be older than what was done.
  bool TailSetAside() const { return tail_set_aside_; }

  // Appends one record, or records encoded with EncodeJournalRecord, in one
  // write; the first append to an empty file puts the naming record first.
  // On a failure the file is cut back to its last whole record and the error
  // returned. A file that could not be cut back takes no further record.
  platform::DosError Append(char Type, std::string_view Payload);
  platform::DosError AppendEncoded(std::string_view Records);

  // Makes what was appended durable (the file, then its folder).
  platform::DosError Sync();

  // Replaces the journal with Records alone, by rename; none erases it.
  platform::DosError Rewrite(const std::vector<TJournalRecord>& Records);
  // Writes a plan: Records, then a closing record that states how many
  // records and bytes stand before it and their CRC-32, so that a plan cut
  // at a record boundary reads as not whole. Written new and renamed into
  // place, as Rewrite.
  platform::DosError WritePlan(const std::vector<TJournalRecord>& Records);
  platform::DosError Erase();

  // Closes the file; the next append opens it again, at its end.
  void Close();

  // Renames a journal whose records do not read aside, with a report.
  void SetAside();

 private:
  TRead Load(std::string& Data);
  std::string Header() const;
  platform::DosError Open();
  void SetAsideAs(int Text, const std::string& Detail);
  void SetTailAside(std::string_view Tail);

  std::string path_;
  std::string kind_;
  uint8_t version_;
  unsigned mode_;
  std::unique_ptr<platform::File> file_;
  uint64_t whole_end_ = UINT64_MAX;  // where the whole records end, once read
  uint64_t end_ = 0;                 // of the last whole record, while open
  platform::DosError broken_ = 0;
  bool tail_set_aside_ = false;
};

// The records of a journal in the line form an earlier release wrote: one
// record a line, eight hex digits of Check over the record, a blank, the
// record (its type letter, then its payload, with one blank between them
// dropped). A line cut short or failing its check ends the records. False
// when Data does not begin as that form.
bool ReadLineJournal(std::string_view Data, uint32_t (*Check)(std::string_view),
                     std::vector<TJournalRecord>& Records);

// The absolute form of a folder (given relative to the current one), with
// no "." or ".." parts, doubled "/" or trailing "/".
std::string AbsoluteFolder(std::string_view Folder);
