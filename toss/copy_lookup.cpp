/*
 * Builds a key that matches a message and its copies, gathers those keys from a packet file, and
 * lists the packet files in the outbound folders. KeysInPacket uses CopyKey for each message it
 * reads, and OutboundPackets supplies the paths it would read.
 */
#include "toss/copy_lookup.h"

#include "config/configuration.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "toss/semaphores.h"

std::string CopyKey(const TMemMsg& Msg, bool Addresses) {
  const TDateTime16& d = Msg.DateWritten;
  // The '\0' separators keep neighbouring fields from running together, so "ab"+"c" and "a"+"bc"
  // give different keys.
  std::string key = Msg.From + '\0' + Msg.To + '\0' + Msg.Subject + '\0';
  for (uint16_t v : {d.Year, d.Month, d.Day, d.Hour, d.Minute}) key += std::to_string(v) + ' ';
  if (Addresses) key += AddrToAddrStr(Msg.OrigAddr) + '\0' + AddrToAddrStr(Msg.DestAddr);
  return key;
}

void KeysInPacket(const std::string& Path, uint64_t From, std::set<std::string>& Keys,
                  bool Addresses) {
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  // A packet that fails to open, or cannot resume at From, adds no keys.
  if (pkt.OpenBase() != 0 || (From > 0 && !pkt.ResumeAt(From))) return;
  TMemMsg msg(0);
  while (pkt.ReadNextMsg(msg) && pkt.Status == 0) Keys.insert(CopyKey(msg, Addresses));
}

std::vector<std::string> OutboundPackets(TCfgBase& Cfg, bool NetmailPackets) {
  std::vector<std::string> paths;
  const std::string& dir = Cfg.TmpOutbound.empty() ? Cfg.Outbound : Cfg.TmpOutbound;
  std::vector<std::string> dirs{AddBackslash(dir)};
  std::vector<std::string> patterns{"*.pkt"};
  if (NetmailPackets && Cfg.OutboundStyle() == 0x200 && !Cfg.Outbound.empty()) {
    for (const std::string& d : OutboundFolders(Cfg.Outbound))
      if (AddBackslash(d) != dirs.front()) dirs.push_back(AddBackslash(d));
    patterns.push_back("*.?ut");
  }
  for (const std::string& d : dirs)
    for (const std::string& pattern : patterns) {
      std::vector<platform::DirEntry> found;
      DosEnv()->FindFiles(PathJoin(d, pattern), &found);
      for (const platform::DirEntry& e : found)
        if (!e.is_dir()) paths.push_back(PathJoin(d, e.name));
    }
  return paths;
}
