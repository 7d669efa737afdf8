// The PACK journal: which netmails of the netmail folder a PACK put into a
// packet, kept in the work folder (plxpack.jnl) until each of them is marked
// Sent or removed, so that a run killed at any moment sends every netmail
// exactly once.
//
// The file is a journal (support/journal.h) of the kind "pack"; the type of
// each record is its letter, the payload the rest:
//
//   W <number> <content> <offset> <packet>   about to be written
//   D <number> <content> <attributes>         gone out, or done with
//   F <number>                                marked or removed
//   C 0                                       all above is on disk
//
// <content> is the netmail's content checksum (NetmailContentCrc): a message
// of the folder is only ever marked when it is still the one recorded. <offset> is where the
// netmail goes in <packet>; a netmail returned to its sender names no packet
// but a mark, and the folder's last message number before the return. The
// next run finishes every D without an F, and looks for the one W without a
// D (the netmail in flight) at its offset in the packet, or for its return in
// the folder. The journal reaches the disk before the packets, so a power
// cut can keep a D whose packet it lost: a D is trusted only once a C after
// it tells that the packets were synced; before that it is looked for as
// the W is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "platform/env.h"
#include "support/journal.h"

inline constexpr char PackJournalName[] = "plxpack.jnl";

// A checksum of what makes a netmail itself: its names, subject, addresses,
// date and text. The folder keeps it as it is while the netmail waits.
uint32_t NetmailContentCrc(const TMemMsg& Msg);

class TPackJournal {
 public:
  struct TEntry {
    int32_t Num = 0;
    uint32_t Content = 0;
    std::string Packet;  // W: where it is written
    uint64_t Offset = 0;
    bool Done = false;  // D: it went out (or is done with)
    TMsgAttr Attr = 0;  // D: the attributes it gets (0: removed where wanted)
    bool Finished = false;
    bool Confirmed = false;  // C: its packet was on disk
  };

  explicit TPackJournal(std::string Path);

  const std::string& Path() const { return path_; }

  // The records an earlier run left, in the order written; false when the
  // file exists and cannot be read. A journal not of this node is set aside
  // (reported) and read as empty.
  bool Load(std::vector<TEntry>& Entries);

  // Each false (reported once) when its record could not be written.
  bool Writing(int32_t Num, uint32_t Content, const std::string& Packet, uint64_t Offset);
  bool Done(int32_t Num, uint32_t Content, TMsgAttr Attr);
  bool Finished(int32_t Num);
  // Every record so far tells of packets that are on disk.
  bool Confirmed();
  // Makes the records so far durable (the file and its folder).
  platform::DosError Sync();

  // Erases the journal: every netmail in it is finished. False when it stays.
  bool Clear();

 private:
  bool Append(const std::string& Record);

  std::string path_;
  TJournal file_;
  bool reported_ = false;
};
