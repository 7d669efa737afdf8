// The outbound packets written for links: where their whole messages end, and
// the mending of a packet that a killed run left cut short.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/env.h"

class TCfgBase;

// The names of the packets in the folder the link packets go to, read once
// while the toss lock is held (no other run of ours makes packets there
// then), so that naming a new link packet reads no folder.
//
// A packet packed into an archive leaves the folder, and the archive may wait
// for the mailer over many runs; a link (or a tosser that unpacks all its
// archives into one folder) must never get two packets of one name. So the
// names count on across runs: a small file (plxpktnm.dat in the configuration
// folder) keeps a value above every name handed out, and new names start
// above it even when the clock is behind them. It is written ahead in steps,
// with no sync of its own: the sync that makes a packet durable, before any
// archive takes it, makes the step durable too.
inline constexpr char PktNameCountFileName[] = "plxpktnm.dat";

// What a new ArcMail archive is called while its packer makes it.
inline constexpr char ArcMailScratchSuffix[] = ".plxtmp";

class TLinkPktNames {
 public:
  // The file that keeps how far the names have counted; empty: none (the
  // names then count from the clock alone).
  void SetCountFile(std::string Path);
  // The packets among Found, the entries of Dir.
  void Set(std::string_view Dir, const std::vector<platform::DirEntry>& Found);
  // Reads Dir when its names are not known yet.
  void Load(std::string_view Dir);
  // Whether a packet of this name, in any case, is in the folder.
  bool Taken(std::string_view Name) const;
  void Add(std::string_view Name);
  // The names a writer may make next, none of them in the folder: the run of
  // free values (TPktMsgBase::NameOfValue) from where CreateUniquePkt counts
  // on, at most Want of them and ending before the first name taken. Sets
  // First and returns how many; 0 while the folder's names are not known.
  uint32_t FreeRun(uint32_t Want, uint32_t& First) const;
  // The folder as spelled on disk, with a trailing "/": new packets are
  // created there by their exact names.
  const std::string& Folder() const { return folder_; }

 private:
  std::string dir_;
  std::string folder_;
  bool known_ = false;
  std::unordered_set<std::string> names_;  // in lower case
  std::string count_file_;
  bool count_read_ = false;
  uint32_t counted_ = 0;  // every name handed out lies below it
  bool count_reported_ = false;

  void ReadCount();
  void CountPast(uint32_t Value);
};

// The copies the toss forwards are held in memory and written a batch at a
// time, each link packet's in one write. While it holds them:
struct TLinkCopyHold {
  bool On = false;
  uint64_t Copies = 0;  // copies held since the run began
  uint64_t Bytes = 0;   // bytes of copies since all held were last written
  bool CutDue = false;  // a write of held copies or of their record failed: the next
                        // run cuts the link packets back
  // The link packets written since their sizes were last recorded, with
  // the size each has now.
  std::map<std::string, uint64_t> Written;
  // Called before held copies are written into a packet: the journal names
  // the packets begun since the last call (all with one sync); false when
  // it could not.
  std::function<bool()> Announce;
};

// How a packet file ends.
struct TPktTail {
  uint64_t Size = 0;      // bytes in the file
  uint64_t WholeEnd = 0;  // where the last whole message ends
  bool Marker = false;    // an end marker stands at WholeEnd
};

// Reads the packet in F from its first message on, in blocks, and tells
// where its whole messages end: at the end marker, or where a message is cut
// short or damaged. False when the file cannot be read or is shorter than a
// packet header.
bool FindPktTail(platform::File& F, TPktTail& Tail);

// A packet without its end marker (a writer killed inside a write), or with
// bytes past it (a power cut's zeros in place of later messages), is cut back
// to its last whole message and closed with the marker; one without a whole
// message (not even a whole header) is removed. Packets that another program
// holds open are left alone. False when one could not be mended.
bool MendLinkPacket(std::string_view Path);

// MendLinkPacket for every packet of the folder the link packets go to.
void MendLinkPackets(TCfgBase& Cfg);

// Makes durable what this process wrote since the last sync point (see
// support/durable_writes.h). False, reported for the action Action (as the
// log names it), when the disk does not take it: what would rely on it is
// then left for the next run.
bool SyncWrittenOrReport(std::string_view Action);
