// A small showcase of the libraries on real packets, run by `make demo` until the
// tosser takes its place: every packet of an inbound folder is read message by
// message, each echomail is checked against the duplicate database and stored in a
// JAM base per area, each netmail in a *.MSG folder.
//
// Usage: plxdemo INBOUND MSGBASE DUPEFILE
#include <cstdio>
#include <string>
#include <vector>

#include "dupedb/plxcrc.h"
#include "dupedb/plxlib32.h"
#include "msgbase/PLDos.h"
#include "msgbase/plmemmsg.h"
#include "msgbase/vkOpen.h"
#include "msgbase/vkpktmsg.h"
#include "platform/env.h"
#include "utils/PLString.h"
#include "utils/pllib32.h"

namespace {

// The version routines, found the way a program binds them: by ordinal.
void ShowLibraries() {
  using Version = int32_t (*)();
  auto pl = reinterpret_cast<Version>(pllib32_ordinal(53));
  auto plx = reinterpret_cast<Version>(plxlib32_ordinal(15));
  std::printf("libpllib32.so version %d, libplxlib32.so version %d\n", pl ? pl() : 0,
              plx ? plx() : 0);
}

// The key the duplicate database keeps for a message: its MSGID, else its text start.
std::string DupeKey(TMemMsg& msg) {
  std::string id;
  msg.GetKludge("\x01MSGID:", id);
  return id.empty() ? std::string(msg.Text().substr(0, 160)) : id;
}

bool StoreIn(char letter, const std::string& path, TMemMsg& msg) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(letter, path, 0);
  if (!base) return false;
  bool ok = base->WriteMsg(&msg) == 0;
  CloseMsgBase(base);
  return ok;
}

void TossPacket(const std::string& name, const std::string& msgbase) {
  TPktMsgBase pkt;
  pkt.SetPath(name);
  if (pkt.OpenBase() != 0) {
    std::printf("  %s: cannot be read (status %u)\n", name.c_str(), pkt.Status);
    return;
  }
  TNetAddr orig;
  pkt.GetPktOrig(orig);
  std::printf("packet %s from %s\n", JustFilename(name).c_str(), AddrToAddrStr(orig).c_str());
  TMemMsg msg;
  while (pkt.ReadNextMsg(msg)) {
    std::string area, from, to, subject;
    msg.GetArea(area);
    msg.GetFrom(from);
    msg.GetTo(to);
    msg.GetSubject(subject);
    std::string where;
    bool stored;
    if (area.empty()) {
      where = "netmail";
      stored = StoreIn('N', msgbase + "/netmail/", msg);
    } else if (dllcrcdupecheck(area, subject + from, DupeKey(msg))) {
      std::printf("  %-12s dupe      \"%s\"\n", area.c_str(), subject.c_str());
      continue;
    } else {
      where = area;
      stored = StoreIn('J', msgbase + "/" + StLocase(area), msg);
    }
    std::printf("  %-12s %-9s \"%s\" from %s to %s\n", where.c_str(), stored ? "stored" : "FAILED",
                subject.c_str(), from.c_str(), to.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: plxdemo INBOUND MSGBASE DUPEFILE\n");
    return 2;
  }
  ShowLibraries();
  std::string inbound = AddBackslash(argv[1]);
  crcinit(argv[3]);
  std::vector<platform::DirEntry> packets;
  platform::Env::Default()->FindFiles(inbound + "*.pkt", &packets);
  for (const auto& entry : packets) TossPacket(inbound + entry.name, argv[2]);
  crcdone();
  std::printf("duplicate database: status %d\n", getcrcstatus());
  return 0;
}
