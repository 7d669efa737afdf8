// Lists the messages of a message base or a packet, as `make demo` shows them:
// one line per message (number, sender, receiver, subject), then its SEEN-BY
// and PATH lines. Text is printed as stored (CP437).
//
// Usage: list_bases LETTER PATH   (S Squish base, N *.MSG folder, J JAM base,
//                               K a packet file)
#include <cstdio>
#include <string>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"

namespace {

void ShowMsg(int32_t Num, TMemMsg& Msg) {
  std::string area, from, to, subject;
  TNetAddr orig, dest;
  Msg.GetArea(area);
  Msg.GetFrom(from);
  Msg.GetTo(to);
  Msg.GetSubject(subject);
  Msg.GetOrig(orig);
  Msg.GetDest(dest);
  std::printf("  #%d %s%s (%s) -> %s (%s): \"%s\"\n", Num,
              area.empty() ? "" : (area + ": ").c_str(), from.c_str(), AddrToAddrStr(orig).c_str(),
              to.c_str(), AddrToAddrStr(dest).c_str(), subject.c_str());
  std::string_view text = Msg.Text();
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\r', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with("SEEN-BY:") || line.starts_with("\x01PATH:"))
      std::printf("      %.*s\n", static_cast<int>(line.size() - (line[0] == 1)),
                  line.data() + (line[0] == 1));
    pos = end + 1;
  }
}

int ListPacket(const std::string& Path) {
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  if (pkt.OpenBase() != 0) {
    std::printf("  cannot be read (status %u)\n", pkt.Status);
    return 1;
  }
  TNetAddr orig, dest;
  pkt.GetPktOrig(orig);
  pkt.GetPktDest(dest);
  std::printf("  packet from %s to %s\n", AddrToAddrStr(orig).c_str(), AddrToAddrStr(dest).c_str());
  TMemMsg msg;
  for (int32_t n = 1; pkt.ReadNextMsg(msg); ++n) ShowMsg(n, msg);
  return 0;
}

int ListBase(char Letter, const std::string& Path) {
  TAbsMsgBase* base = OpenMsgBase(Letter, Path, 0);
  if (!base) {
    std::printf("  (no base)\n");
    return 0;
  }
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    TMemMsg msg;
    if (base->ReadMsg(&msg) != 0) break;
    ShowMsg(base->GetMsgNum(), msg);
  }
  CloseMsgBase(base);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] == 0) {
    std::fprintf(stderr, "usage: list_bases LETTER PATH\n");
    return 2;
  }
  char letter = argv[1][0];
  return letter == 'K' || letter == 'k' ? ListPacket(argv[2]) : ListBase(letter, argv[2]);
}
