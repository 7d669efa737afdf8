// Helpers shared by the tests of the in-memory message, the message bases,
// packets and opening bases by letter.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_helpers.h"
#include "msgbase/packet.h"
#include "utils/strings.h"

namespace msgtest {

inline TNetAddr Addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  return TNetAddr{zone, net, node, point};
}

// Collects what goes through MsgOut while it lives: "level text" per line,
// and the detail level of each line.
class MsgOutCapture {
 public:
  MsgOutCapture() : saved_(MsgOut) {
    MsgOut = [this](int16_t level, std::string_view text, uint16_t detail) {
      lines.push_back(std::to_string(level) + " " + std::string(text));
      details.push_back(detail);
    };
  }
  ~MsgOutCapture() { MsgOut = saved_; }
  MsgOutCapture(const MsgOutCapture&) = delete;
  MsgOutCapture& operator=(const MsgOutCapture&) = delete;

  std::vector<std::string> lines;
  std::vector<uint16_t> details;

 private:
  TMsgOutProc saved_;
};

// Who a packet header says sent the packet, to whom, with which password.
struct PktIdentity {
  TNetAddr orig, dest;
  std::string password;
  friend bool operator==(const PktIdentity&, const PktIdentity&) = default;
};

inline PktIdentity IdentityOf(TPktMsgBase& pkt) {
  PktIdentity id;
  pkt.GetPktOrig(id.orig);
  pkt.GetPktDest(id.dest);
  pkt.GetPktPassword(id.password);
  return id;
}

inline void PrintTo(const PktIdentity& id, std::ostream* os) {
  *os << AddrToAddrStr(id.orig) << " -> " << AddrToAddrStr(id.dest) << " password \"" << id.password
      << "\"";
}

}  // namespace msgtest
