// The poster's logic: the description of one post, the command line that
// fills it, the batch run, and the two post routines.
//
// Echomail is not written into the area's base: it becomes a new packet in
// the local inbound, which the next TOSS of the tosser stores and forwards
// like mail from a link. Netmail is stored in the netmail folder at once:
// once to one address, once to every link of the given groups, or once to
// every entry of an address-list file.
#pragma once

#include <cstdint>
#include <string>

#include "utils/strings.h"

class TCfgBase;

struct TPostRec {
  std::string Area;      // area tag, or "NETMAIL" (with ",groups") on the command line
  std::string FromName;  // sender name
  std::string ToName;    // addressee name
  std::string Subject;   // with FileAttach: the file to send
  TNetAddr Orig{};       // zone and net 0: the poster chooses
  TNetAddr Dest{};       // netmail destination
  uint8_t FileAttach = 0;
  uint8_t IsNetmail = 0;
  std::string TextFile;  // the message body
  std::string Group;     // group letters, or "@" and an address-list file
  uint8_t RunBatch = 0;  // post at once and end
};

// The configuration object the window keeps for its life; the post routines
// make (and release) their own while it is empty.
extern TCfgBase* PostCfg;

// Fills Rec from the command line; false (reported) when it cannot post.
bool ParseCommandLine(TPostRec& Rec);
// The batch run: command line, then the post. 0 when something was posted,
// 1 when nothing was, exLockHeld when another run held the busy lock
// (Multiline) past the wait.
int32_t RunPostBatch();
// One post each; true when every message of it was written.
bool PostEchomail(TPostRec& Rec);
bool PostNetmail(TPostRec& Rec);
