// Pieces of the scan tests: local mail written into an area's base as a
// message editor writes it, and what the links' packets hold afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/link_packets.h"
#include "tests/toss/tossnode.h"
#include "toss/scan.h"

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

// What SCAN must leave: each of Echo (subjects) once at each of Links, each of
// Net once in the netmail folder, every message of the areas marked, every
// link packet whole.
struct Expected {
  std::vector<TNetAddr> Links;
  std::vector<std::string> Echo;
  std::vector<std::string> Net;
};

// What is wrong with the node after the runs: empty when all is as Want
// says. A packet file left empty (created, its header lost) holds no
// message: it is counted in EmptyFiles, not as wrong.
inline std::string ExportsWrong(const Node& node, const Expected& Want, int* EmptyFiles) {
  std::string wrong;
  std::map<std::string, std::map<std::string, int>> sent;
  for (const tossnode::OutMsg& m : tossnode::Outbound(node)) ++sent[A(m.To)][m.Subject];
  for (const std::string& f : node.Files("out")) {
    const std::string path = node.Path("out/" + f);
    if (std::filesystem::file_size(path) == 0) {
      ++*EmptyFiles;
      continue;
    }
    std::unique_ptr<platform::File> file;
    TPktTail tail;
    if (DosEnv()->OpenFile(path, {}, &file) != 0 || !FindPktTail(*file, tail) || !tail.Marker ||
        tail.WholeEnd + 2 != tail.Size)
      wrong += " cut packet " + f + ";";
  }
  for (const TNetAddr& link : Want.Links) {
    std::map<std::string, int>& got = sent[A(link)];
    for (const std::string& s : Want.Echo)
      if (got[s] != 1) wrong += " " + s + " x" + std::to_string(got[s]) + " to " + A(link) + ";";
    if (got.size() != Want.Echo.size()) wrong += " strangers to " + A(link) + ";";
  }
  std::map<std::string, int> folder;
  for (const auto& m : node.ReadNetmail()) ++folder[m->Subject];
  for (const std::string& s : Want.Net)
    if (folder[s] != 1) wrong += " " + s + " x" + std::to_string(folder[s]) + " in the folder;";
  for (const tossnode::AreaDef& a : node.Areas)
    for (const auto& m : node.ReadArea(a.Tag))
      if (!IsExported(*m)) wrong += " " + m->Subject + " unmarked;";
  return wrong;
}

}  // namespace scannode
