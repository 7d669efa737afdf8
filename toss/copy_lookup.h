// Where a message sent before may still lie: the link packets and the
// outbound's netmail packets, read for what tells their messages apart. A run
// whose journal cannot tell what an earlier run wrote looks there before it
// sends a message again.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "msgbase/message.h"

class TCfgBase;

// What tells a message and its copies apart: the names, the subject and the
// date to the minute (a copy gains kludges and loses its marks), and with
// Addresses the addresses it is from and to (a netmail keeps them; an
// echomail's copy is addressed to the link).
std::string CopyKey(const TMemMsg& Msg, bool Addresses = false);

// The keys (CopyKey, with Addresses) of the messages of the packet file Path
// from the message at From on (0: from its first message) into Keys. A packet
// that does not read adds what it holds whole.
void KeysInPacket(const std::string& Path, uint64_t From, std::set<std::string>& Keys,
                  bool Addresses = false);

// The link packets (*.pkt of the folder they are made in) and, with
// NetmailPackets, the netmail packets of a BinkleyTerm-style outbound.
std::vector<std::string> OutboundPackets(TCfgBase& Cfg, bool NetmailPackets);
