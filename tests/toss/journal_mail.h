// Mail for the tests of the PACK and SCAN journals: netmails PACK sends to
// the uplink, local echomail SCAN exports to every link, and what went wrong
// with either after the runs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/toss/scan_node.h"
#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace journalmail {

using tossnode::A;
using tossnode::Node;

// Netmails for the uplink, which gets them packed; the mailer sends its
// packets from the outbound.
inline const std::vector<std::string> kNetmails = {"net a", "net b", "net c"};

inline void FillNetmail(Node& N) {
  N.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
  N.Links = {{tossnode::kUplink, "", "PackNetmail=1\n"}};
  N.Areas = {{"BADMAIL", 'N', 'B', {}, ""}};
  N.Save();
  TTossActions toss(0);
  ASSERT_EQ(toss.Status, csOk);
  for (const std::string& s : kNetmails) {
    auto m = tossnode::Netmail(s, tossnode::kOwn, tossnode::kUplink);
    m->Attr = maLocal;
    ASSERT_EQ(toss.NetmailBase->WriteMsg(m.get()), 0);
  }
}

inline std::string NetmailWrong(const Node& N) {
  std::string wrong;
  std::map<std::string, int> sent;
  for (const tossnode::OutMsg& o : tossnode::Outbound(N))
    if (o.To == tossnode::kUplink) ++sent[o.Subject];
  std::map<std::string, bool> marked;
  for (const auto& m : N.ReadNetmail()) marked[m->Subject] = m->TestFlag(maSent);
  for (const std::string& s : kNetmails) {
    if (sent[s] != 1) wrong += " " + s + " sent " + std::to_string(sent[s]) + ";";
    if (!marked[s]) wrong += " " + s + " not marked;";
  }
  return wrong;
}

// Three local messages in an echo area, each to go once to every link.
inline const std::vector<std::string> kLocal = {"local 1", "local 2", "local 3"};

inline void FillLocal(Node& N) {
  N.Save();
  for (const std::string& s : kLocal) scannode::WriteLocal('J', N.AreaBase(tossnode::kJamArea), s);
}

inline std::string LocalWrong(const Node& N) {
  std::string wrong;
  std::map<std::string, std::map<std::string, int>> sent;
  for (const tossnode::OutMsg& o : tossnode::Outbound(N)) ++sent[A(o.To)][o.Subject];
  for (const std::string& s : kLocal)
    for (const TNetAddr& l : {tossnode::kUplink, tossnode::kDown3, tossnode::kDown4})
      if (sent[A(l)][s] != 1)
        wrong += " " + s + " at " + A(l) + " " + std::to_string(sent[A(l)][s]) + ";";
  return wrong;
}

}  // namespace journalmail
