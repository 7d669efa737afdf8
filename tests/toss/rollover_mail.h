// Echomail large enough that the link packets roll over to new names many
// times (the node's packets are limited to 100,000 bytes), and what a toss
// of it left: each message once in its area and once at each downlink.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/toss/token_mail.h"

namespace rollovermail {

using tossnode::A;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kJamArea;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;

// The smallest size limit a link packet may have.
inline constexpr char kLimits[] = "MaxPktSize=100000\n";

// Messages of about 5,000 bytes, 20 to an inbound packet, for the JAM area,
// their tokens counted from FirstToken; the tokens.
inline std::vector<std::string> WriteMail(Node& N, int Messages, int FirstToken = 1000) {
  std::vector<std::string> tokens;
  const std::string line(98, 'x');
  for (int first = FirstToken; first < FirstToken + Messages; first += 20) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    for (int i = first; i < first + 20 && i < FirstToken + Messages; ++i) {
      tokens.push_back(tokenmail::TokenLine(i));
      std::string body = tokens.back();
      for (int l = 0; l < 50; ++l) body += "\r" + line;
      msgs.push_back(tossnode::Echo(kJamArea, "big " + std::to_string(i), kUplink, body));
    }
    std::vector<TMemMsg*> raw;
    for (auto& m : msgs) raw.push_back(m.get());
    tossnode::WritePacket(N.Dir("in"), kUplink, kOwn, "UPLINK", raw);
  }
  return tokens;
}

// Counts the messages of the packet at Path by destination and token into
// Counts; false when it does not read to its end.
inline bool CountPacket(const std::string& Path, std::map<std::string, int>& Counts) {
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  if (pkt.OpenBase() != 0) return true;
  TNetAddr dest{};
  pkt.GetPktDest(dest);
  TMemMsg msg(0);
  while (pkt.ReadNextMsg(msg) && pkt.Status == 0) ++Counts[A(dest) + tokenmail::TokenOf(msg.Text())];
  return pkt.Status == 0;
}

// What is wrong with the mail of Tokens on N: a message not once in its
// area, not once in the link packets of each downlink, a link packet that
// does not read to its end, packets left in the inbound. Empty when nothing.
// A message a base refused as damaged put aside in a local toss file counts
// as stored: what becomes of it is for the tests of the bases.
inline std::string Wrong(const Node& N, const std::vector<std::string>& Tokens) {
  std::map<std::string, int> stored, sent, aside;
  for (const auto& m : N.ReadArea(kJamArea)) ++stored[tokenmail::TokenOf(m->Text())];
  for (const std::string& f : N.Files("work"))
    if (f.starts_with("localpkt")) CountPacket(N.Path("work/" + f), aside);
  for (const auto& [key, n] : aside) stored[key.substr(key.find("Token: "))] += n;
  std::string wrong;
  for (const std::string& f : N.Files("out"))
    if (!CountPacket(N.Path("out/" + f), sent)) wrong += " " + f + " cut;";
  for (const std::string& t : Tokens) {
    const int counts[] = {stored[t], sent[A(kDown3) + t], sent[A(kDown4) + t]};
    if (counts[0] != 1 || counts[1] != 1 || counts[2] != 1)
      wrong += " " + t + " stored " + std::to_string(counts[0]) + ", sent " +
               std::to_string(counts[1]) + "/" + std::to_string(counts[2]) + ";";
  }
  if (!N.Files("in").empty()) wrong += " inbound not empty;";
  return wrong;
}

}  // namespace rollovermail
