// A scratch node for the cleaner and poster tests: the tosser tests' node with
// the programs plxcln32 and plxpost32 of this build run on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cleaner/pack_fixture.h"
#include "tests/toss/tossnode.h"

namespace cleannode {

// A program of this build, with the language source beside it.
inline std::string ProgramPath(const std::string& folder, const std::string& name) {
  std::string dir = std::string(PELLIX_BINARY_DIR) + "/" + folder + "/";
  std::string text = testutil::ReadFile(std::string(PELLIX_SOURCE_DIR) + "/config/lang/plxlng.cfg");
  if (testutil::ReadFile(dir + "plxlng.cfg") != text)
    platform::WriteFileAtomic(platform::Env::Default(), dir + "plxlng.cfg", text);
  return dir + name;
}

inline testutil::RunResult RunProgram(tossnode::Node& node, const std::string& folder,
                                      const std::string& name,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ProgramPath(folder, name)};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunResult r = testutil::Run(argv, node.Path(""));
  node.LastOutput = r.output + "\n--- log:\n" + node.Log();
  return r;
}

inline testutil::RunResult Clean(tossnode::Node& node, const std::vector<std::string>& args) {
  return RunProgram(node, "cleaner", "plxcln32", args);
}

inline testutil::RunResult Post(tossnode::Node& node, const std::vector<std::string>& args) {
  return RunProgram(node, "poster", "plxpost32", args);
}

// JAM: 150 messages, MaxMsgs 100, MinMsgs 80: the newest 80 stay.
// Squish: 101 messages, MaxMsgs 100, MinMsgs 90: the newest 90 stay.
// *.MSG: 12 messages, MaxMsgs 10, MinMsgs 5: the newest 5 stay.
// JAM2: 90 messages, MaxMsgs 100: below its limit, untouched.
// Hudson board 3: 5 messages, MaxMsgs 3: the newest 3 stay.
class LimitsNode : public testing::Test {
 protected:
  void SetUp() override {
    node.Areas.push_back({"PELLIX.JAM2", 'J', 'E', {}, ""});
    node.Areas.push_back({"PELLIX.HMB", 'H', 'E', {}, "Nr=3\nMaxmsgs=3\n"});
    for (tossnode::AreaDef& a : node.Areas) {
      if (a.Tag == tossnode::kJamArea) a.Extra = "Maxmsgs=100\nMinmsgs=80\n";
      if (a.Tag == "PELLIX.JAM2") a.Extra = "Maxmsgs=100\n";
      if (a.Tag == tossnode::kSquishArea) a.Extra = "Maxmsgs=100\nMinmsgs=90\n";
      if (a.Tag == tossnode::kMsgArea) a.Extra = "Maxmsgs=10\nMinmsgs=5\n";
    }
    node.Save();
    std::string ini = node.Read("pellix.ini");
    ini.replace(ini.find("[PLXPATH]\n"), 10, "[PLXPATH]\nHMBPath=" + node.Dir("hmb") + "\n");
    node.Write("pellix.ini", ini);
    packfix::WriteBase('J', Base(tossnode::kJamArea), 150);
    packfix::WriteBase('S', Base(tossnode::kSquishArea), 101);
    packfix::WriteBase('N', Base(tossnode::kMsgArea), 12);
    packfix::WriteBase('J', Base("PELLIX.JAM2"), 90);
    packfix::WriteBase('H', node.Dir("hmb"), 3, 5, [](int) { return 0; });
  }
  std::string Base(const std::string& tag) { return node.AreaBase(tag); }
  std::vector<int> Numbers(char type, const std::string& path, uint16_t board = 0) {
    std::vector<int> out;
    for (const auto& s : packfix::ReadBase(type, path, board))
      out.push_back(packfix::SubjectNumber(s.Subject));
    return out;
  }
  std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  }

  tossnode::Node node;
};

}  // namespace cleannode
