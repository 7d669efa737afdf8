// A toss that meets a full or read-only outbound, full area bases, a full
// node, or an inbound whose packets cannot be erased, at chosen points: once
// the fault is gone, the next run (a plain TOSS) leaves every area and every
// downlink with every message exactly once, each area in the order the mail
// came.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/toss/fault_env.h"
#include "tests/toss/tossnode.h"
#include "tests/toss/uplink_mail.h"
#include "toss/actions.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"

namespace {

using platform::DosError;
using tossnode::FaultEnv;
using tossnode::Node;

int32_t Toss(Node&) {
  ErrorLevel = 0;
  {
    cfgtest::ReportSink sink;
    TTossActions toss(0);
    EXPECT_EQ(toss.Status, csOk);
    toss.DoToss();
  }
  // Whatever failed, every file the run opened is given back.
  EXPECT_EQ(OpenFileCount, 0);
  return ErrorLevel;
}

struct Fault {
  const char* name;
  std::function<void(FaultEnv&)> arm;
  int runs_with_fault;  // tosses before the fault is taken away
  bool parks = false;   // mail waits in local toss files meanwhile
};

void Full(FaultEnv& E, std::vector<std::string> Paths, int WritesBefore) {
  E.write_paths = std::move(Paths);
  E.writes_before = WritesBefore;
  E.write_error = platform::DosErrorFromErrno(ENOSPC);
}

TEST(TossFaults, AfterTheFaultTheNextRunLeavesEveryMessageExactlyOnce) {
  const std::string out = "/out/";
  const Fault faults[] = {
      {"outbound full at its first write", [&](FaultEnv& e) { Full(e, {out}, 0); }, 1},
      {"outbound full after three writes", [&](FaultEnv& e) { Full(e, {out}, 3); }, 1},
      {"outbound full after seven writes, two runs", [&](FaultEnv& e) { Full(e, {out}, 7); }, 2},
      {"area bases full, two runs", [&](FaultEnv& e) { Full(e, {"/areas/"}, 0); }, 2, true},
      {"area bases full after five writes", [&](FaultEnv& e) { Full(e, {"/areas/"}, 5); }, 1, true},
      {"area bases and local toss files full",
       [&](FaultEnv& e) {
         Full(e, {"/areas/", "/work/localpkt"}, 0);
       },
       2},
      {"local toss files full after parking began",
       [&](FaultEnv& e) {
         Full(e, {"/areas/", "/work/localpkt"}, 4);
       },
       1},
      {"the whole node full after 10 writes", [&](FaultEnv& e) { Full(e, {"/"}, 10); }, 1},
      {"the whole node full after 30 writes", [&](FaultEnv& e) { Full(e, {"/"}, 30); }, 1},
      {"outbound read-only",
       [&](FaultEnv& e) {
         e.create_path = out;
         e.create_error = platform::DosErrorFromErrno(EROFS);
       },
       2},
      {"inbound packets cannot be erased",
       [&](FaultEnv& e) {
         e.erase_path = "/in/";
         e.erase_error = platform::DosErrorFromErrno(EACCES);
       },
       2},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Node node;
    node.IniExtra = "[PLXFLAGS]\nCRCDupeCheck=1\n";
    node.Save();
    // Three packets of the uplink: four echomails each, and one netmail.
    const std::vector<std::string> subjects = uplinkmail::WritePackets(node, 3, 4);
    {
      FaultEnv env;
      f.arm(env);
      for (int r = 0; r < f.runs_with_fault; ++r) {
        // A run that could not do all its work says so in its exit code;
        // mail put aside is work done, taking it up again is not.
        int32_t level = Toss(node);
        if (!f.parks || r > 0) {
          EXPECT_NE(level & elTossFault, 0) << "run " << r;
        }
      }
      EXPECT_GT(env.failed, 0) << "the fault was never met";
      if (f.parks) {
        EXPECT_FALSE(node.Files("work").empty()) << "nothing was put aside";
      }
      env.Clear();
      Toss(node);
    }
    EXPECT_EQ(uplinkmail::Wrong(node, subjects, 3), "");
  }
}

}  // namespace
