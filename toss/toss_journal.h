// The toss journal: how far the toss of the current inbound packet got, kept
// in the work folder, so that a run killed at any moment is taken up by the
// next one without storing or sending any message twice or not at all.
//
// The file (plxtoss.jnl) is a journal (support/journal.h) of the kind
// "toss"; its records are
//
//   type     'P' packet begun or taken up, 'M' message done, 'W'
//            message done with copies for links, 'L' link packet written
//            into, 'N' a link packet's size, 'F' held copies written, 'C'
//            link packets settled, 'E' packet ended, 'K' packet tossed but kept,
//            'R' link packet names reserved, 'U' messages looked up
//   payload  P: size (8), modification time in ns (8), pass level + 1 (1; 3 for a local
//            toss file), path
//            E, K: size (8), modification time in ns (8), path
//            M, W: offset of the next message (8), then per duplicate key the
//               message added: area key (4) and key (4)
//            L, N: the link packet's size (8), then its path
//            F: an offset (8): every message before it has its copies written
//            T: the path of a local toss file messages were put into
//            R: the first name's value (4), how many names (4), the folder
//            U: how many messages a run that looks everything up may find
//               stored (8): every message of the inbound when it began
//
// A message is done when it is stored (area, bad or dupe area, netmail folder)
// and its copies are in the link packets or held for them; its record
// follows. The next run adds the keys of every 'M' and 'W' record to the
// duplicate database (the database itself is saved only at the end of a
// toss), and takes a packet that was begun and not ended up again at the
// offset of its last such record. Every message from there to the packet's
// end is in flight: it may have reached its base and some link packets
// before the stop, so each store and each forward of it first looks at the
// last messages there.
//
// The toss commits a group of inbound packets at a time (all of a run's
// packets, bounded in bytes of input), never one packet or one message; the
// order of a commit is written down beside TTossBase::CommitTossed. What a
// record tells of must be on disk before the record is: a power cut keeps
// what was written since the last sync point in part and in any order, the
// journal's last records before the data they tell of as readily as after.
// So the records that tell of work done ('M', 'W', 'N', 'F', 'C', 'E', 'K')
// are held in memory and written at the commit (MakeDurable), after
// everything the group wrote is synced, and then synced themselves. The
// records that come before their work go ahead: the 'P' records of a group's
// packets all at once before its toss begins (a 'P' held among the records
// of the commit only tells whose records follow), the 'L' records of the
// link packets begun all at once before copies are written into any of them
// (AnnounceLinks), a 'T' record before a local toss file takes a message;
// each such write is made durable with one sync. A run killed between two
// commits thus leaves the journal at the last one, like a power cut: every
// message of the group is in flight, each looked for among the last
// messages every base held when the packets were taken up.
//
// The copies are held in memory and written a batch at a time. Each link
// packet is recorded with its size before the toss first writes into it
// ('L'), and again after each batch ('N' records, then 'F'). A run stopped
// while it held copies leaves the packets longer than recorded, or not: each
// is cut back to its last recorded size before anything else touches it, 'C'
// records that this is done, and the next toss forwards every 'W' message
// after the last 'F' again before it goes on. The end of a toss, its copies
// all written, records 'C' too: what later actions write into the link
// packets is theirs. A journal whose end is not proved (no inbound packet it
// names open is still there, or one it names open is gone before its end was
// recorded: records were lost after packets it erased) is settled instead
// of cut: the copies past the sizes may be of packets already gone.
//
// A packet that reaches its size limit rolls over to a new name. So that a
// roll-over needs no sync of its own, each write of 'L' records also
// reserves the names the packets roll over to next ('R'): the run of names
// from where the packet names count on (TPktMsgBase::NextNameValue) up to
// the first one taken in the folder, 4,096 at first and twice as many each
// time after. None of them is there when the record is written, and only
// this toss makes packets in the folder while it holds the toss lock: a
// packet under a name reserved and not settled since is one this toss made.
// It needs no 'L' record; its last recorded size is nothing until an 'N'
// record gives one, and a cut back to nothing erases it. A reserved name
// that never came to be a packet is left alone, and so is one settled: once
// 'C' is recorded the names are free for the actions that follow.
//
// A toss that ends cleanly rewrites the file with its 'K' records alone: the
// packets that were tossed but could not be erased are never tossed again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/links.h"
#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "platform/env.h"
#include "support/journal.h"

class TAreaRec;
class TAbsMsgBase;
class TLinkPktNames;

// Exit-level bits of a toss that could not do all its work: another toss of
// this node held the toss lock longer than the wait, or a packet whose toss
// is complete could not be erased (or a record of the journal not written).
inline constexpr uint16_t elTossBusy = 0x40;
inline constexpr uint16_t elTossFault = 0x80;

inline constexpr char TossJournalName[] = "plxtoss.jnl";

// An inbound packet as the journal knows it again.
struct TPacketId {
  std::string Path;
  uint64_t Size = 0;
  int64_t MTimeNs = 0;
  bool operator==(const TPacketId&) const = default;
};

// The identity of the packet at Path now; false when it cannot be looked at.
bool PacketIdOf(std::string_view Path, TPacketId& Id);

// A key the duplicate database stored for a message.
struct TDupeKey {
  uint32_t Area = 0;
  uint32_t Key = 0;
};

// A CRC-32 of what a message says: its text without the lines a store or a
// forward rewrites (AREA, SEEN-BY, kludges) and without trailing empty lines.
uint32_t ContentCrc(const TMemMsg& Msg);

// Whether Stored is Msg: the same sender, addressee, date (to the minute, as
// every base keeps it), MSGID, (unless a file attach, whose subject is
// rewritten) subject, and the same content.
bool SameMessage(const TMemMsg& Stored, const TMemMsg& Msg);

// What tells a stored message apart: the fields SameMessage compares.
struct TMsgMark {
  std::string From, To, Subject, MsgId;
  uint32_t Minute = 0;  // the date, to the minute
  uint32_t Crc = 0;     // ContentCrc
};

// Cuts the link packets back to the sizes the toss journal in WorkPath last
// recorded (TTossJournal::CutLinkPackets); false (reported) when one could
// not be cut. SetAside is set when the journal was set aside.
bool CutHeldCopies(std::string_view WorkPath, bool& SetAside);

class TTossJournal {
 public:
  explicit TTossJournal(std::string Path);
  ~TTossJournal();
  TTossJournal(const TTossJournal&) = delete;
  TTossJournal& operator=(const TTossJournal&) = delete;

  const std::string& Path() const { return path_; }

  // Reads what earlier runs left and, with Keys, gives every duplicate key of
  // it to the duplicate database (loaded before). A record cut short by a
  // kill ends the reading. False when the file exists and cannot be read.
  bool Replay(bool Keys);

  // Where the toss of Id goes on: the offset of its first message whose
  // copies may be missing or of its next message, or 0 when it was never
  // begun (or was ended).
  uint64_t ResumeOffset(const TPacketId& Id) const;
  // What the toss of the current packet does with the message at Offset:
  // toss it, skip it (done before), or only forward it again (its copies
  // were held when a run was killed). That message is the one tossed until
  // MessageDone, MessagePassed or MessageDropped: its mark, which every look
  // for it compares, is made once.
  enum class TMsgState { kNew, kDone, kReforward };
  TMsgState StateAt(uint64_t Offset);
  // Whether Id was tossed whole but could not be erased.
  bool WasTossed(const TPacketId& Id) const;
  // The packets an earlier run began and did not end, with the level of the
  // pass that tossed them; they are taken up before anything else.
  std::vector<std::pair<std::string, int32_t>> OpenPackets() const;
  // Whether this run left a packet begun and not ended (it stopped inside one).
  bool PacketOpen() const { return !begun_.empty(); }
  // Whether an inbound packet (not a local toss file) was begun and not ended.
  bool InboundOpen() const;
  // Whether a local toss file that still exists was begun and not ended.
  bool LocalTossOpen() const;
  // Whether what was read holds duplicate keys (the database may lack them).
  bool HoldsKeys() const { return holds_keys_; }
  // Whether the journal, or its damaged tail, was set aside: it cannot tell
  // what was done.
  bool SaysNothing() const { return says_nothing_; }
  // For a journal set aside (by this run or the last Replay): every packet
  // this run tosses is in flight, each message looked for in its base
  // before it is stored, among the copies of LinkPackets (the link packets
  // there are now) before it is forwarded, and in LocalToss (the local toss
  // files there are) before it is put aside. The look in a base goes back
  // over every message a killed run may have stored there: all of Inbound
  // (the inbound packets there are) and LocalToss, or more where an earlier
  // look-up that was stopped recorded more. False (reported) when that
  // count could not be recorded.
  bool LookUpInstead(const std::vector<std::string>& LinkPackets,
                     const std::vector<std::string>& LocalToss,
                     const std::vector<std::string>& Inbound);

  // ---- the packet being tossed ----

  // Announces the inbound packets of a group before the toss of the first
  // begins: one write and one sync for all of them.
  bool AnnouncePackets(const std::vector<TPacketId>& Ids, int32_t Level);
  // Records that the toss of Id begins or goes on; Resumed tells that its
  // messages from where it goes on are in flight. A packet announced with
  // its group is begun with the records held; another is made durable at
  // once.
  bool BeginPacket(const TPacketId& Id, int32_t Level, bool Resumed);
  // A duplicate key the current message stored.
  void NoteKey(const TDupeKey& Key) { keys_.push_back(Key); }
  const std::vector<TDupeKey>& NotedKeys() const { return keys_; }
  // The current message is done, Copies when copies of it are held for
  // links; NextOffset is where the next one begins. Recorded at the next
  // sync point.
  void MessageDone(uint64_t NextOffset, bool Copies = false);
  // Every held copy is written, up to the message at Offset of the current
  // packet; Sizes are the link packets written since the last record, with
  // their sizes now. Recorded at the next sync point.
  void CopiesWritten(uint64_t Offset, const std::map<std::string, uint64_t>& Sizes);
  // The toss's copies are all written: the link packets are free of the
  // sizes recorded. Made durable at once.
  bool Settle();
  // Cuts every link packet back to its last recorded size and settles them;
  // false (reported) when one could not be cut.
  bool CutLinkPackets();
  // The current message is not done after all (the run stops before it): the
  // keys it noted are dropped and it stays in flight for the next run.
  void MessageDropped();
  // The toss of the current packet is over; it ends at its group's commit.
  void LeavePacket();
  // The packet Id is finished: erased or set aside (Kept false), or tossed
  // whole and not erasable (Kept true). Recorded at the next sync point.
  void EndPacket(const TPacketId& Id, bool Kept);
  // Notes the link's open packet with its size when it is not the one last
  // noted for that link, nor made under a name this run reserved;
  // AnnounceLinks records it.
  void LinkPacket(const TLinkRec& Link);
  // Makes the link packets noted since the last call durable in the
  // journal, all with one sync: before a copy is written into any of them.
  // With Names (the folder the link packets go to), the same write reserves
  // the names the packets roll over to next.
  bool AnnounceLinks(const TLinkPktNames* Names = nullptr);
  // Records a local toss file before the first message goes into it.
  bool LocalTossFile(std::string_view Path);
  // The sync point: makes what the toss wrote durable (the files and their
  // folders), then writes the records held since the last one and makes
  // them durable. False (reported) when the disk refused: the records held
  // are dropped with the duplicate keys they noted, and their messages are
  // in flight for the next run.
  bool MakeDurable();
  // The records held since the last sync point are dropped, with the
  // duplicate keys they noted: as after a kill, their messages are in
  // flight for the next run.
  void DropHeld();

  // ---- the message in flight ----

  // True while the current message is one a stopped run may have stored or
  // forwarded in part: any of a packet taken up, from where it resumed.
  bool InFlight() const { return in_flight_; }
  // Whether the in-flight Msg is among the messages Base ended with when the
  // packet was taken up; each of those stands for one message only.
  bool StoredIn(TAbsMsgBase& Base, const TMemMsg& Msg);
  // The same for an area, whose base is closed for the first look (and
  // opened again by the store that follows).
  bool StoredIn(TAreaRec& Area, const TMemMsg& Msg);
  // Whether the return Receipt for an in-flight netmail is among them: its
  // date and MSGID are the run's own, its sender, addressee and text tell it.
  bool ReceiptIn(TAbsMsgBase& Base, const TMemMsg& Receipt);
  // True while the current message is the first of a packet taken up: the
  // only one whose copies a killed run may have left in a link packet (the
  // packets are cut back to before the others); with a journal set aside,
  // every message of the packet.
  bool CopiesInFlight() const { return copies_in_flight_ || (says_nothing_ && in_flight_); }
  // The current message was forwarded again, and nothing else.
  void MessagePassed() {
    copies_in_flight_ = false;
    ForgetTossedMark();
  }
  // Whether the first Msg of a packet taken up is already the last whole
  // message of a link packet an earlier run wrote for Link; with a journal
  // set aside, whether Msg is among the copies for Link found then.
  bool ForwardedTo(const TLinkRec& Link, const TMemMsg& Msg);
  // Whether the in-flight Msg is already among the last whole messages of a
  // local toss file an earlier run put messages into; never while a local
  // toss file is taken up.
  bool Parked(const TMemMsg& Msg);

  // The clean end of a toss: the file keeps only the packets tossed but not
  // erasable that still exist, and is erased when there are none. False
  // (reported) when it cannot be rewritten.
  bool Finish();

  // Records whose write failed; the run's end reports them.
  int32_t WriteFailures() const { return write_failures_; }

 private:
  // Empties what is held, written or dropped.
  void ClearHeld();
  // Counts and reports a record the disk refused; false.
  bool Refused(platform::DosError Rc);
  // Holds a record for the next sync point.
  void Hold(char Type, std::string_view Payload);
  // A run of link packet names an 'R' record reserved.
  struct TNameRun {
    std::string Folder;  // as the link packets' paths spell it, with its "/"
    uint32_t First = 0;  // TPktMsgBase::NameOfValue
    uint32_t Count = 0;
    bool Holds(std::string_view Path) const;
  };
  // The link packets made under the names of Runs (each with whether it was
  // settled since) are looked into after a kill like those 'L' records
  // name; those of runs not settled are cut back to nothing unless a size
  // was recorded for them.
  void TakeUpReserved(const std::vector<std::pair<TNameRun, bool>>& Runs);
  // Whether the sizes recorded for the link packets are proved: an inbound
  // packet begun and not ended is still there as it was, and every one gone
  // was recorded tossed to its end.
  bool EndProved() const;
  // The record that a packet's toss begins or goes on.
  static std::string PacketRecord(const TPacketId& Id, int32_t Level);
  // Held, then made durable with the records held before it.
  bool AppendDurable(char Type, const std::string& Payload);
  // Records that come before what they tell of is done ('P', 'L', 'T'):
  // written and made durable at once, ahead of the records held.
  bool AppendAhead(const std::string& Records);
  // How many messages a base may hold ahead of the journal: every message
  // of the packets taken up from where they go on, with a receipt or notice
  // each.
  void SetLookBack();
  // The marks of messages found stored, each standing for one message,
  // looked up by the fields every comparison holds: a look costs the same
  // however many were read.
  class TMarkSet {
   public:
    void Add(TMsgMark Mark);
    // Whether the mark of a message (a file attach where Attach) is among
    // them; the mark found is used up.
    bool Take(const TMsgMark& Mark, bool Attach, bool Receipt);

   private:
    static uint64_t KeyOf(const TMsgMark& Mark);
    std::vector<TMsgMark> marks_;
    std::unordered_multimap<uint64_t, size_t> by_key_;
  };
  // Whether Msg is among the marks of what Key held, read by Read the first
  // time (each file once a run); the mark found is used up.
  bool TakeMark(const std::string& Key, const TMemMsg& Msg, bool Receipt,
                const std::function<std::vector<TMsgMark>()>& Read);
  std::vector<TMsgMark> LastMarks(TAbsMsgBase& Base, int32_t BufSize) const;
  // MarkOf Msg, made once for the message StateAt began.
  TMsgMark MarkOfTossed(const TMemMsg& Msg);
  void ForgetTossedMark() {
    tossing_ = false;
    marked_ = nullptr;
  }
  // An earlier run's link packet as last looked at: whom it is for and, once
  // read, its last whole message; kept while the file stays as it was seen.
  struct TOldCopy {
    platform::DirEntry Seen;
    TNetAddr Dest{};
    bool LastRead = false;
    int32_t BufSize = 0;
    std::unique_ptr<TMemMsg> Last;
  };
  // The packet at Path as it is now; null when it is gone or unreadable.
  TOldCopy* OldLinkPacket(const std::string& Path);

  std::string path_;
  TJournal file_;
  // Packets begun and not ended: the offset of the next message and the level.
  struct TOpen {
    TPacketId Id;
    uint64_t Next = 0;
    int32_t Level = 0;
    std::set<uint64_t> Reforward;  // messages whose held copies may be lost
    uint64_t Seq = 0;              // the order in which the packets were begun
  };
  std::map<std::string, TOpen> open_;
  std::set<std::string> begun_;                   // packets this run began and did not end
  std::map<std::string, TPacketId> announced_;     // with their group, by this run
  std::string links_due_;                          // 'L' records not yet announced
  std::vector<TNameRun> reserved_;                 // by this run, durable, not settled
  uint32_t reserve_next_;                          // the names the next reservation holds
  std::vector<TPacketId> kept_;
  // Link packets of earlier runs by the address they are for, newest last.
  std::vector<std::string> old_link_packets_;
  std::map<std::string, TOldCopy> old_copies_;  // looked at by ForwardedTo
  std::unordered_map<const TLinkRec*, std::string> link_packet_of_;  // the packet recorded last
  std::vector<std::string> old_local_toss_;    // local toss files of earlier runs
  std::map<std::string, uint64_t> cut_sizes_;  // link packets' last recorded sizes
  std::vector<TDupeKey> keys_;
  std::string held_;                 // records for the next sync point
  std::vector<TDupeKey> held_keys_;  // the duplicate keys they hold
  bool held_messages_ = false;       // records of the current packet's messages among them
  bool holds_keys_ = false;
  TPacketId current_;
  bool in_flight_ = false;
  bool says_nothing_ = false;                                // set aside: look everything up
  std::map<std::string, TMarkSet> copies_of_;  // by link, with says_nothing_
  uint64_t looked_up_ = 0;                     // the most an earlier look-up recorded ('U')
  bool look_back_fixed_ = false;               // for the whole run (LookUpInstead)
  bool taking_up_local_ = false;  // the current packet is a local toss file
  bool copies_in_flight_ = false;
  size_t look_back_ = 0;
  bool tossing_ = false;              // StateAt began a message that has not ended
  const TMemMsg* marked_ = nullptr;  // the message tossed_mark_ is of
  TMsgMark tossed_mark_;
  std::map<std::string, TMarkSet> marks_;  // by base, while in flight
  int32_t write_failures_ = 0;
};
