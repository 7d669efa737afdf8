// NOTIFY writes area-manager requests on behalf of links and hands each to
// the area manager as if the link had sent it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::A;
using tossnode::ArgsEnv;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kOwn;
using tossnode::kUplink;
using tossnode::Node;

// Every request handed to the area manager: sender and text (CR as "|").
class NotifyToss : public TTossActions {
 public:
  // Records each request instead of processing it, and checks that each one is addressed from the
  // link to us, to Areamgr, and flagged local and private.
  NotifyToss() : TTossActions(0) {}
  bool ProcessMgrRequest(TMemMsg* Msg, const TNetAddr& Sender) override {
    std::string text(Msg->Text());
    for (char& c : text)
      if (c == '\r') c = '|';
    EXPECT_EQ(A(Msg->OrigAddr), A(Sender));
    EXPECT_EQ(A(Msg->DestAddr), A(kOwn));
    EXPECT_EQ(Msg->To, "Areamgr");
    EXPECT_TRUE(Msg->TestFlag(maLocal) && Msg->TestFlag(maPrivate));
    // For example: "2:240/3 Sysop 2:240/3 PWD3: %STATUS||---|".
    Requests.push_back(A(Sender) + " " + Msg->From + " " + Msg->Subject + ": " + text);
    return true;
  }
  std::vector<std::string> Requests;
};

struct Case {
  const char* Label;
  // Args become the process's command line through ArgsEnv. Warned tells whether a "NOTIFY without
  // a command" report is expected.
  std::vector<std::string> Args;
  std::vector<std::string> Requests;
  bool Warned;
};

TEST(Notify, RequestsForTheLinksTheCommandLineNames) {
  const std::string down3 = A(kDown3) + " Sysop 2:240/3 PWD3: ";
  const std::string down4 = A(kDown4) + " Sysop 2:240/4 PWD4: ";
  const Case cases[] = {
      {"address alone", {"NOTIFY", "2:240/3"}, {down3 + "%STATUS||---|"}, true},
      {"all links with the flag",
       {"notify", "*", "%list", "%Query"},
       {down3 + "%LIST|%Query||---|", down4 + "%LIST|%Query||---|"},
       false},
      {"six commands",
       {"NOTIFY", "2:240/4", "%a", "%b", "%c", "%d", "%e", "%f"},
       {down4 + "%A|%b|%c|%d|%e||---|"},
       false},
      {"window run", {}, {down3 + "%STATUS||---|", down4 + "%STATUS||---|"}, true},
      {"no link", {"NOTIFY", "2:240/77", "%LIST"}, {}, false},
      {"no NOTIFY word", {"SCAN", "2:240/3"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Node node;
    // Links[1] is 2:240/3 and Links[2] is 2:240/4; each one's MgrPwd becomes the subject of its
    // requests.
    node.Links[1].Extra += "Notify=1\nMgrPwd=PWD3\n";
    node.Links[2].Extra += "Notify=1\nMgrPwd=PWD4\n";
    node.Save();
    ArgsEnv env(c.Args);
    cfgtest::ReportSink sink;
    NotifyToss toss;
    ASSERT_EQ(toss.Status, csOk);
    toss.DoNotify();
    EXPECT_EQ(toss.Requests, c.Requests);
    EXPECT_EQ(sink.HasContaining("NOTIFY without a command"), c.Warned);
    if (std::string(c.Label) == "no link") {
      EXPECT_TRUE(sink.HasContaining("2:240/77"));
    }
  }
}

// With the area manager itself, the link gets its answer in the netmail
// folder, as if it had asked.
TEST(Notify, TheAreaManagerAnswersTheLink) {
  Node node;
  // This link has no Notify=1: naming its address on the command line is enough. The plain
  // TTossActions runs its own area manager, and the inner block ends the toss before the folder is
  // read.
  node.Links[1].Extra += "MgrPwd=PWD3\n";
  node.Save();
  ArgsEnv env({"NOTIFY", "2:240/3", "%LIST"});
  cfgtest::ReportSink sink;
  {
    TTossActions toss(0);
    ASSERT_EQ(toss.Status, csOk);
    toss.DoNotify();
  }
  auto folder = node.ReadNetmail();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(A(folder[0]->DestAddr), A(kDown3));
  // The %LIST answer is expected to name the node's JAM area.
  EXPECT_NE(std::string(folder[0]->Text()).find(tossnode::kJamArea), std::string::npos)
      << folder[0]->Text();
}

}  // namespace
