// Writes one message into a message base, as a message editor does: marked
// local, for the tosser's SCAN or PACK to send.
//
// Usage: write_message LETTER PATH ORIG DEST FROM TO SUBJECT TEXT [AREA]
//   LETTER J JAM, S Squish, N *.MSG; with AREA an echomail, else a netmail.
#include <cstdio>
#include <string>

#include "msgbase/message.h"
#include "msgbase/open_base.h"

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fputs("usage: write_message LETTER PATH ORIG DEST FROM TO SUBJECT TEXT [AREA]\n", stderr);
    return 2;
  }
  const bool echo = argc > 9;
  TNetAddr orig, dest;
  if (!AddrStrToAddr(argv[3], orig) || !AddrStrToAddr(argv[4], dest)) return 2;
  TMemMsg msg(0);
  msg.Clear(echo ? mkEcho : mkNet);
  msg.SetOrig(orig);
  msg.SetDest(dest);
  msg.SetFrom(argv[5]);
  msg.SetTo(argv[6]);
  msg.SetSubject(argv[7]);
  msg.Attr = maLocal | (echo ? 0 : maPrivate);
  msg.AddMsgId();
  if (!echo) msg.AddIntl();
  msg.AppendLine(argv[8]);
  if (echo) {
    msg.AppendLine("---");
    msg.AppendLine(std::string(" * Origin: A sample node (") + argv[3] + ")");
  }
  TAbsMsgBase* base = OpenOrCreateMsgBase(argv[1][0], argv[2], 0);
  if (!base) return 1;
  int rc = base->WriteMsg(&msg) == 0 ? 0 : 1;
  return CloseMsgBase(base) && rc == 0 ? 0 : 1;
}
