// plx32 TOSS stores echomail written by crashmail's crashwrite into a Hudson,
// an Ezycom and an HTML area, and each message reads back as it was packed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/exit_codes.h"
#include "tests/toss/tossnode.h"

namespace {

using tossnode::Crashwrite;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kUplink;
using tossnode::Node;

// Board is the board number given to OpenMsgBase; when it is 0 the area gets no "Nr=" line, as the
// HTML case shows.
struct BaseCase {
  const char* Tag;
  char Letter;
  uint16_t Board;
};
constexpr BaseCase kBases[] = {
    {"PELLIX.HUDSON", 'H', 7}, {"PELLIX.EZYCOM", 'E', 12}, {"PELLIX.HTML", 'L', 0}};

TEST(TossBases, CrashwriteEchomailLandsInHudsonEzycomAndHtml) {
  ASSERT_TRUE(testutil::HaveProgram("crashwrite")) << "scripts/bootstrap installs crashmail";
  Node node;
  for (const BaseCase& b : kBases) {
    node.Areas.push_back({b.Tag,
                          b.Letter,
                          'E',
                          {kUplink, kDown3, kDown4},
                          b.Board ? "Nr=" + std::to_string(b.Board) + "\n" : ""});
    // The base path is made a folder because the Hudson and Ezycom paths below are written into
    // pellix.ini with a trailing slash.
    std::filesystem::create_directories(node.AreaBase(b.Tag));
  }
  node.Save();
  // Hudson and Ezycom keep all their boards in one base of the node.
  std::string ini = node.Read("pellix.ini");
  // The offset 10 is the length of "[PLXPATH]\n", so HmbPath and EzyMsgBase become the first lines
  // of that section.
  ini.insert(ini.find("[PLXPATH]\n") + 10, "HmbPath=" + node.AreaBase("PELLIX.HUDSON") +
                                               "/\nEzyMsgBase=" + node.AreaBase("PELLIX.EZYCOM") +
                                               "/\n");
  node.Write("pellix.ini", ini);
  // crashwrite names its packets by the second: each is moved on at once.
  int n = 0;
  for (const BaseCase& b : kBases) {
    std::string pkt = Crashwrite(
        node.Dir("areas"), std::string("Text for ") + b.Tag + "\n\nsecond line\n",
        {"FROMNAME", "Echo Writer", "FROMADDR", "2:240/2", "TONAME", "All", "TOADDR", "2:240/1",
         "SUBJECT", std::string("About ") + b.Tag, "AREA", b.Tag, "PASSWORD", "UPLINK"});
    ASSERT_FALSE(pkt.empty());
    // The new names run 00000001.pkt to 00000003.pkt, so no packet in the inbound replaces
    // another.
    std::filesystem::rename(pkt, node.Path("in/0000000" + std::to_string(++n) + ".pkt"));
  }
  testutil::RunResult r = node.Run({"TOSS"});
  // Only the failure bit must be clear; bits that report mail tossed may be set.
  ASSERT_EQ(r.exit_code & exFailed, 0) << node.LastOutput;
  EXPECT_TRUE(node.Files("in").empty()) << node.LastOutput;
  for (const BaseCase& b : kBases) {
    SCOPED_TRACE(b.Tag);
    TAbsMsgBase* base = OpenMsgBase(b.Letter, node.AreaBase(b.Tag), b.Board);
    ASSERT_NE(base, nullptr) << node.LastOutput;
    std::vector<std::string> texts;
    TMemMsg m(0);
    // Every message of the base is collected, so a second copy or a stray message makes the size
    // check below fail.
    for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
      ASSERT_EQ(base->ReadMsg(&m), 0);
      if (b.Letter == 'L') {
        // A page holds the header in its text.
        texts.emplace_back(m.Text());
        continue;
      }
      // From, To, Subject and text are joined with "|" so that a single starts_with checks the
      // first three fields.
      texts.push_back(m.From + "|" + m.To + "|" + m.Subject + "|" + std::string(m.Text()));
    }
    CloseMsgBase(base);
    // Each area got one packet with one message, so exactly one must be stored.
    ASSERT_EQ(texts.size(), 1u);
    const std::string subject = std::string("About ") + b.Tag;
    if (b.Letter == 'L') {
      EXPECT_NE(texts[0].find("Subject: " + subject), std::string::npos) << texts[0];
      EXPECT_NE(texts[0].find("Echo Writer"), std::string::npos) << texts[0];
      EXPECT_NE(texts[0].find(std::string("Text for ") + b.Tag), std::string::npos) << texts[0];
    } else {
      EXPECT_TRUE(texts[0].starts_with("Echo Writer|All|" + subject + "|")) << texts[0];
      // The base keeps CR line ends, so the packed "\n\n" reads back as "\r\r".
      EXPECT_NE(texts[0].find(std::string("Text for ") + b.Tag + "\r\rsecond line\r"),
                std::string::npos)
          << texts[0];
    }
  }
}

}  // namespace
