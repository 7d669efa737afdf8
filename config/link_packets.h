// The outbound packets written for links: where their whole messages end, and
// the mending of a packet that a killed run left cut short.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/env.h"

class TCfgBase;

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

// A packet without its end marker (a writer killed inside a write) is cut back
// to its last whole message and closed with the marker; one without a whole
// message (not even a whole header) is removed. Packets that another program
// holds open are left alone. False when one could not be mended.
bool MendLinkPacket(std::string_view Path);

// MendLinkPacket for every packet of the folder the link packets go to.
void MendLinkPackets(TCfgBase& Cfg);
