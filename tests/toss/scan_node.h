// Pieces of the scan tests: local mail written into an area's base as a
// message editor writes it, and what the links' packets hold afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"

namespace scannode {

using tossnode::A;
using tossnode::Node;

// A message as an editor writes it into an echo or netmail area: local,
// without AREA line, origin the own address, no marks.
inline void WriteLocal(char Letter, const std::string& BasePath, const std::string& Subject,
                       uint16_t Board = 0, TMsgAttr Attr = maLocal, uint8_t Kind = mkEcho,
                       const TNetAddr& Orig = tossnode::kOwn, const TNetAddr& Dest = TNetAddr{}) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(Letter, BasePath, Board);
  ASSERT_NE(base, nullptr) << BasePath;
  TMemMsg m(0);
  m.Clear(Kind);
  m.SetFrom("Local Writer");
  m.SetTo("All");
  m.SetSubject(Subject);
  m.SetOrig(Orig);
  m.SetDest(Dest);
  m.Attr = Attr;
  m.AppendLine("Written here: " + Subject);
  EXPECT_EQ(base->WriteMsg(&m), 0);
  CloseMsgBase(base);
}

// The sorted subjects that went to each link, by its address text.
inline std::map<std::string, std::vector<std::string>> SubjectsByLink(const Node& node) {
  std::map<std::string, std::vector<std::string>> by;
  for (const tossnode::OutMsg& s : tossnode::Outbound(node)) by[A(s.To)].push_back(s.Subject);
  for (auto& [link, subjects] : by) std::sort(subjects.begin(), subjects.end());
  return by;
}

}  // namespace scannode
