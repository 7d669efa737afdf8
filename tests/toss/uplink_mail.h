// Mail of the uplink for the fault tests (packets of echomail for the three
// areas and a netmail each), and the check that after the runs every message
// is once in its area, in the order it came, once at each downlink, and each
// netmail once in the folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/journal.h"
#include "tests/toss/tossnode.h"
#include "toss/toss_journal.h"

namespace uplinkmail {

inline constexpr const char* kAreas[] = {tossnode::kJamArea, tossnode::kSquishArea,
                                         tossnode::kMsgArea};

// Writes Packets packets into the inbound of Node, Echos echomails and one
// netmail each; gives the subjects of the echomails.
inline std::vector<std::string> WritePackets(tossnode::Node& Node, int Packets, int Echos) {
  std::vector<std::string> subjects;
  for (int p = 0; p < Packets; ++p) {
    std::vector<std::unique_ptr<TMemMsg>> msgs;
    for (int i = 0; i < Echos; ++i) {
      subjects.push_back("p" + std::to_string(p) + "m" + std::to_string(i));
      msgs.push_back(tossnode::Echo(kAreas[i % 3], subjects.back()));
    }
    msgs.push_back(tossnode::Netmail("net " + std::to_string(p), tossnode::kUplink));
    std::vector<TMemMsg*> raw;
    for (auto& m : msgs) raw.push_back(m.get());
    tossnode::WritePacket(Node.Dir("in"), tossnode::kUplink, tossnode::kOwn, "UPLINK", raw);
  }
  return subjects;
}

// What is wrong with Node after the runs for the mail of WritePackets (Subjects,
// Packets netmails): empty when nothing is.
inline std::string Wrong(const tossnode::Node& Node, const std::vector<std::string>& Subjects,
                         int Packets) {
  std::string wrong;
  if (!Node.Files("in").empty()) wrong += " inbound not empty;";
  std::map<std::string, int> stored, sent3, sent4;
  for (const char* a : kAreas) {
    std::string last;  // subjects sort in the order the mail came
    for (const auto& m : Node.ReadArea(a)) {
      ++stored[m->Subject];
      if (m->Subject <= last)
        wrong += std::string(" ") + a + " out of order at " + m->Subject + ";";
      last = m->Subject;
    }
  }
  for (const tossnode::OutMsg& o : tossnode::Outbound(Node)) {
    if (o.To == tossnode::kDown3) ++sent3[o.Subject];
    if (o.To == tossnode::kDown4) ++sent4[o.Subject];
  }
  for (const std::string& s : Subjects)
    if (stored[s] != 1 || sent3[s] != 1 || sent4[s] != 1)
      wrong += " " + s + " stored " + std::to_string(stored[s]) + ", sent " +
               std::to_string(sent3[s]) + "/" + std::to_string(sent4[s]) + ";";
  if (!Node.ReadArea("DUPES").empty()) wrong += " dupes;";
  int netmails = 0;
  for (const auto& m : Node.ReadNetmail()) netmails += m->From == "Net Writer";
  if (netmails != Packets) wrong += " " + std::to_string(netmails) + " netmails;";
  return wrong;
}

// Makes Node what a toss killed just before its commit leaves behind, with
// the toss journal an older release wrote: every message of the inbound
// stored and forwarded, the inbound packets and the duplicate database as
// they were, and a journal this release cannot read.
inline void LeaveOlderReleasesKilledToss(tossnode::Node& Node) {
  std::map<std::string, std::string> inbound;
  for (const std::string& f : Node.Files("in"))
    inbound[f] = testutil::ReadFile(Node.Path("in/" + f));
  const std::string dupes = Node.Path("plxdupe.plx");
  const bool hadDupes = std::filesystem::exists(dupes);
  const std::string keptDupes = hadDupes ? testutil::ReadFile(dupes) : "";
  const testutil::RunResult r = Node.Run({"TOSS"});
  ASSERT_EQ(r.exit_code & ~0x3, 0) << Node.LastOutput;
  for (const auto& [name, bytes] : inbound)
    ASSERT_TRUE(testutil::WriteFile(Node.Path("in/" + name), bytes));
  if (hadDupes)
    ASSERT_TRUE(testutil::WriteFile(dupes, keptDupes));
  else
    std::filesystem::remove(dupes);
  std::filesystem::create_directories(Node.Path("work"));
  TJournal older(Node.Path("work/") + TossJournalName, "toss", 2);
  ASSERT_EQ(older.Append('P', "an older release's record"), 0);
}

}  // namespace uplinkmail
