// Netmail routing: direct links, their bosses and net hosts, and the
// statements of plxroute.cfg.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace {

using tossnode::A;
using tossnode::Node;

// Parses S into a zero-initialised address; the parser's result is not checked.
TNetAddr Addr(const std::string& S) {
  TNetAddr a{};
  AddrStrToAddr(S, a);
  return a;
}

class Routing : public ::testing::Test {
 protected:
  // Seven links: five nodes of net 240 plus 2:241/0 and 2:260/0, which serve as hosts for their
  // nets. No areas are configured.
  void SetUp() override {
    node.Links.clear();
    for (const char* l :
         {"2:240/2", "2:240/3", "2:240/4", "2:240/5", "2:240/6", "2:241/0", "2:260/0"})
      node.Links.push_back({Addr(l), "", ""});
    node.Areas = {};
    node.Save();
  }
  // The link that netmail for Dest goes through, "-" for none.
  std::string Route(const std::string& Dest) {
    // The tosser is built on the first Route call, so a plxroute.cfg written before it is read;
    // later calls reuse the same tosser.
    if (!toss) toss = std::make_unique<TTossActions>(0);
    EXPECT_EQ(toss->Status, csOk);
    TLinkRec* link = toss->RouteNetmail(Addr(Dest));
    return link ? A(link->Addr) : "-";
  }

  Node node;
  cfgtest::ReportSink sink;
  std::unique_ptr<TTossActions> toss;
};

TEST_F(Routing, StatementsWildcardsDirectLinksAndNetHosts) {
  node.Write("plxroute.cfg",
             "; routing of 2:240/1\n"
             "2:240/2 2:240/*          ; the net, but never a direct link's mail\n"
             "2:240/3, 2:242/5\t2:24?/10\n"
             "2:240/4 2:250/7 2:250/*\n"
             "2:240/2 2:250/7\n"
             "2:240/9 2:260/*          ; no such link\n"
             "2:240/4\n"
             "2:240/2 2:240/5          ; exact: wins over the direct link\n");
  struct {
    const char* Dest;
    const char* Via;
  } cases[] = {
      {"2:240/2", "2:240/2"},   {"2:240/6", "2:240/6"},   {"2:240/6.3", "2:240/6"},
      {"2:240/7", "2:240/2"},   {"2:240/7.1", "2:240/2"}, {"2:240/5", "2:240/2"},
      {"2:240/5.3", "2:240/2"}, {"2:242/5", "2:240/3"},   {"2:242/5.9", "2:240/3"},
      {"2:242/6", "-"},         {"2:245/10", "2:240/3"},  {"2:249/10.1", "2:240/3"},
      {"2:251/10", "-"},        {"2:250/7", "2:240/4"},   {"2:250/8", "2:240/4"},
      {"2:241/9", "2:241/0"},   {"2:241/9.2", "2:241/0"}, {"2:260/1", "2:260/0"},
      {"2:240/1", "-"},         {"2:240/1.7", "-"},       {"0:240/7", "-"},
      {"3:100/1", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.Dest), c.Via) << c.Dest;
  EXPECT_TRUE(sink.HasContaining("2:240/9)"));
}

// Of two statements covering a destination the earlier one wins, and "?"
// stands for one digit only.
TEST_F(Routing, FirstMatchingStatementWins) {
  node.Write("plxroute.cfg",
             "2:240/3 2:2?"
             "?/10\n2:240/4 2:200/10 2:300/10\n");
  EXPECT_EQ(Route("2:200/10"), "2:240/3");
  EXPECT_EQ(Route("2:299/10.4"), "2:240/3");
  EXPECT_EQ(Route("2:300/10"), "2:240/4");
  // "2?" "?" covers exactly three-digit nets starting with 2, so the four-digit net 2000 gets no
  // route.
  EXPECT_EQ(Route("2:2000/10"), "-");
}

// Without the file, points go to their node (2:240/5.1 via 2:240/5), nodes of a net with a host
// link go to that host, and anything else has no route.
TEST_F(Routing, WithoutARoutingFileOnlyLinksAndHostsAreUsed) {
  EXPECT_EQ(Route("2:240/5.1"), "2:240/5");
  EXPECT_EQ(Route("2:241/77"), "2:241/0");
  EXPECT_EQ(Route("2:242/1"), "-");
  EXPECT_EQ(toss->RouteList, nullptr);
  // The file is looked for again: a statement written now counts.
  node.Write("plxroute.cfg", "2:240/4 2:242/*\n");
  EXPECT_EQ(Route("2:242/1"), "2:240/4");
}

}  // namespace
