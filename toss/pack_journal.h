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
//   L 0                                       look for every netmail
//
// <content> is the netmail's content checksum (NetmailContentCrc): a message
// of the folder is only ever marked when it is still the one recorded. <offset> is where the
// netmail goes in <packet>; a netmail returned to its sender names no packet
// but a mark, and the folder's last message number before the return.
//
// The order on disk: the first W of a run that names a packet, and every W
// of a return, is durable before the write it announces begins; the later W
// records of a packet need not be, for the first one tells where the run's
// netmails in it begin. A D is trusted only once a C after it tells that
// the packets were synced. The next run marks every D it trusts, and looks
// for every other netmail of the folder in the packets the journal names,
// from the first offset recorded for each on: one found there went out. A
// journal that cannot be trusted (set aside, cut short, of an earlier form)
// makes it look in every link packet and netmail packet of the outbound; an
// L record, written in its place, keeps that so until the look is done.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "platform/env.h"
#include "support/journal.h"

inline constexpr char PackJournalName[] = "plxpack.jnl";

// What a W record names in place of a packet when the netmail is returned to
// its sender instead: without a route, or looping.
inline constexpr char PackReturned[] = "<returned>";
inline constexpr char PackReturnedLooping[] = "<returned looping>";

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

  enum class TLoad {
    kFailed,     // the file exists and cannot be read (the caller reports)
    kNone,       // no journal
    kRead,       // Entries holds what it tells
    kUntrusted,  // set aside, cut short or of an earlier form: it may not tell
                 // of every netmail written (Entries holds what it does tell)
  };
  // The records an earlier run left, in the order written. A journal not of
  // this node, or damaged, is set aside (reported).
  TLoad Load(std::vector<TEntry>& Entries);

  // Each false (reported once) when its record could not be written. A W
  // that names a packet for the first time in this run, or a return, is
  // durable when this returns.
  bool Writing(int32_t Num, uint32_t Content, const std::string& Packet, uint64_t Offset);
  bool Done(int32_t Num, uint32_t Content, TMsgAttr Attr);
  bool Finished(int32_t Num);
  // Every record so far tells of packets that are on disk.
  bool Confirmed();
  // The journal is replaced by one whose only record (durable) asks the next
  // run to look for every netmail; false (reported) when it is not.
  bool LookUpAll();
  // Makes the records so far durable (the file and its folder).
  platform::DosError Sync();

  // Erases the journal: every netmail in it is finished. False when it stays.
  bool Clear();

 private:
  bool Append(const std::string& Record);

  std::string path_;
  TJournal file_;
  bool reported_ = false;
  std::set<std::string> announced_;  // packets a durable W of this run names
};
