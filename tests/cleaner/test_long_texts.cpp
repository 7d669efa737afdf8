// Long texts through every action that reads a text back: the toss, SCAN,
// BAD and the cleaner's PACK, PACKALL and LINK, in JAM, Squish, *.MSG and
// Hudson areas. Every text up to the bound arrives whole, in the areas and in
// the downlinks' packets; one beyond the bound goes to the bad area cut at
// the bound, with a report naming its sender and its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "tests/cleaner/cleannode.h"
#include "tests/common/testutil.h"
#include "toss/tosser.h"

namespace {

using tossnode::A;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kUplink;

constexpr TNetAddr kRescanner{2, 240, 5, 0};
constexpr char kHmbArea[] = "PELLIX.HMB";
constexpr uint16_t kHmbBoard = 3;
constexpr size_t kSizes[] = {60 * 1024, 100 * 1024, 2 * 1024 * 1024};

struct Area {
  std::string tag;
  char type;
};
const Area kAreas[] = {{tossnode::kJamArea, 'J'},
                       {tossnode::kSquishArea, 'S'},
                       {tossnode::kMsgArea, 'N'},
                       {kHmbArea, 'H'}};

// CR-separated lines, each naming its text, up to Bytes bytes; no end CR.
std::string Body(const std::string& Name, size_t Bytes) {
  std::string text;
  for (int n = 1; text.size() < Bytes; ++n) text += Name + " line " + std::to_string(n) + "\r";
  text.resize(Bytes);
  text.back() = '.';
  return text;
}

std::string Name(const std::string& Kind, const Area& A, size_t Bytes) {
  return Kind + " " + A.tag + " " + std::to_string(Bytes);
}

bool Holds(const std::vector<std::string>& Texts, const std::string& Body) {
  for (const std::string& t : Texts)
    if (t.find(Body) != std::string::npos) return true;
  return false;
}

class LongTexts : public testing::Test {
 protected:
  void SetUp() override {
    node.Areas.push_back({kHmbArea, 'H', 'E', {kUplink, kDown3, kDown4}, "Nr=3\n"});
    node.Links.push_back({kRescanner, "", "mgrpwd=RESCAN\n"});
    for (tossnode::AreaDef& a : node.Areas) a.Extra += "Origin=A node of long texts\n";
    node.Save();
    std::string ini = node.Read("pellix.ini");
    ini.replace(ini.find("[PLXPATH]\n"), 10, "[PLXPATH]\nHMBPath=" + node.Dir("hmb") + "\n");
    node.Write("pellix.ini", ini);
    std::filesystem::create_directories(node.Dir("hmb"));
  }

  std::string BasePath(const Area& A) {
    return A.type == 'H' ? node.Dir("hmb") : node.AreaBase(A.tag);
  }

  // Every text of the area, each read with a status of 0.
  std::vector<std::string> Texts(const Area& A) {
    std::vector<std::string> texts;
    TAbsMsgBase* base = OpenMsgBase(A.type, BasePath(A), A.type == 'H' ? kHmbBoard : 0);
    if (!base) return texts;
    for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
      TMemMsg m(0);
      EXPECT_EQ(base->ReadMsg(&m), 0) << A.tag;
      texts.emplace_back(m.Text());
    }
    CloseMsgBase(base);
    return texts;
  }

  // The texts the JAM area holds, as fidonet-jam reads them (CR line ends).
  std::vector<std::string> JamPeerTexts() {
    auto r = testutil::Run({"node", std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js",
                            node.AreaBase(tossnode::kJamArea)});
    EXPECT_EQ(r.exit_code, 0) << r.output.substr(0, 2000);
    std::vector<std::string> texts;
    if (r.exit_code != 0) return texts;
    const nlohmann::json dump = nlohmann::json::parse(r.output);
    for (const auto& m : dump["messages"]) {
      std::string text = packfix::Unhex(m["text"]);
      std::replace(text.begin(), text.end(), '\n', '\r');
      texts.push_back(text);
    }
    return texts;
  }

  // The texts each downlink was sent, cleared from the outbound.
  std::map<std::string, std::vector<std::string>> TakeOutbound() {
    std::map<std::string, std::vector<std::string>> by;
    for (const tossnode::OutMsg& m : tossnode::Outbound(node)) by[A(m.To)].push_back(m.Text);
    for (const std::string& f : node.Files("out")) std::filesystem::remove(node.Path("out/" + f));
    return by;
  }

  // Every area holds every text of Kind whole, read by our reader and, for
  // JAM, by fidonet-jam.
  void ExpectStoredWhole(const std::string& Kind) {
    for (const Area& a : kAreas) {
      std::vector<std::string> texts = Texts(a);
      for (size_t size : kSizes)
        EXPECT_TRUE(Holds(texts, Body(Name(Kind, a, size), size))) << Name(Kind, a, size);
    }
    std::vector<std::string> peer = JamPeerTexts();
    for (size_t size : kSizes) {
      const std::string name = Name(Kind, kAreas[0], size);
      EXPECT_TRUE(Holds(peer, Body(name, size))) << "fidonet-jam: " << name;
    }
  }

  // Each downlink got every text of Kind whole.
  void ExpectSentWhole(const std::string& Kind) {
    auto sent = TakeOutbound();
    for (const TNetAddr& link : {kDown3, kDown4})
      for (const Area& a : kAreas)
        for (size_t size : kSizes)
          EXPECT_TRUE(Holds(sent[A(link)], Body(Name(Kind, a, size), size)))
              << A(link) << " " << Name(Kind, a, size);
  }

  tossnode::Node node;
};

TEST_F(LongTexts, EveryActionKeepsTextsUpToTheBoundWholeAndReportsALongerOne) {
  // TOSS: a text over the bound comes first, and the rest of its packet is
  // tossed all the same.
  const size_t over = static_cast<size_t>(kDefaultMsgSizeLimit) + 1;
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  msgs.push_back(tossnode::Echo(tossnode::kJamArea, "over", kUplink, Body("over", over)));
  const size_t overText = MeasuredTextSize(msgs[0]->Text());  // the length the report names
  const size_t cutAt = static_cast<size_t>(kDefaultMsgSizeLimit) -
                       msgs[0]->Text().find(Body("over", over));  // bytes of the body kept
  for (const Area& a : kAreas)
    for (size_t size : kSizes)
      msgs.push_back(
          tossnode::Echo(a.tag, Name("toss", a, size), kUplink, Body(Name("toss", a, size), size)));
  std::vector<TMemMsg*> ptrs;
  for (auto& m : msgs) ptrs.push_back(m.get());
  tossnode::WritePacket(node.Dir("in"), kUplink, tossnode::kOwn, "UPLINK", ptrs);
  auto r = node.Run({"TOSS"});
  ASSERT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput.substr(0, 4000);
  ExpectStoredWhole("toss");
  ExpectSentWhole("toss");
  // The long one is in the bad area, cut at the bound, and the log says
  // whose it was and how long.
  auto bad = node.ReadArea("BADMAIL");
  ASSERT_EQ(bad.size(), 1u);
  const std::string badText(bad[0]->Text());
  const std::string overBody = Body("over", over);
  EXPECT_NE(badText.find(overBody.substr(0, cutAt - 100)), std::string::npos);
  EXPECT_EQ(badText.find(overBody.substr(cutAt - 100, 200)), std::string::npos);
  const std::string log = node.Log();
  EXPECT_NE(log.find("Echo Writer (" + A(kUplink) + ")"), std::string::npos) << log.substr(0, 3000);
  EXPECT_NE(log.find(std::to_string(overText)), std::string::npos);
  std::filesystem::remove_all(node.Path("areas/badmail"));
  std::filesystem::create_directories(node.Path("areas/badmail"));

  // SCAN: local texts go out whole, with the tear and origin lines after
  // them, and nothing is refused for its length.
  for (const Area& a : kAreas) {
    TAbsMsgBase* base = OpenOrCreateMsgBase(a.type, BasePath(a), a.type == 'H' ? kHmbBoard : 0);
    ASSERT_NE(base, nullptr);
    for (size_t size : kSizes) {
      TMemMsg m(0);
      m.Clear(mkEcho);
      m.SetFrom("Local Writer");
      m.SetTo("All");
      m.SetSubject(Name("scan", a, size));
      m.SetOrig(tossnode::kOwn);
      m.Attr = maLocal;
      m.AppendLine(Body(Name("scan", a, size), size));
      EXPECT_EQ(base->WriteMsg(&m), 0);
    }
    CloseMsgBase(base);
  }
  r = node.Run({"SCAN"});
  ASSERT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput.substr(0, 4000);
  EXPECT_EQ(node.LastOutput.find("too long"), std::string::npos) << node.LastOutput.substr(0, 4000);
  auto sent = TakeOutbound();
  for (const TNetAddr& link : {kDown3, kDown4})
    for (const Area& a : kAreas)
      for (size_t size : kSizes) {
        const std::string body = Body(Name("scan", a, size), size);
        bool found = false;
        // A Hudson board's local mail brings its own tear and origin lines.
        for (const std::string& t : sent[A(link)]) {
          size_t at = t.find(body);
          if (at == std::string::npos) continue;
          found = a.type == 'H' || t.find("\r * Origin: ", at + body.size()) != std::string::npos;
        }
        EXPECT_TRUE(found) << A(link) << " " << Name("scan", a, size);
      }

  // The cleaner copies every kept message byte for byte.
  std::vector<std::vector<std::string>> before;
  for (const Area& a : kAreas) before.push_back(Texts(a));
  for (const char* word : {"PACK", "PACKALL", "LINK"}) {
    r = cleannode::Clean(node, {word});
    EXPECT_EQ(r.exit_code, 0) << word << "\n" << node.LastOutput.substr(0, 4000);
    for (size_t i = 0; i < std::size(kAreas); ++i)
      EXPECT_EQ(Texts(kAreas[i]), before[i]) << word << " " << kAreas[i].tag;
  }
  ExpectStoredWhole("toss");

  // MGR: a rescan sends a new link the stored texts whole.
  TMemMsg request(0);
  request.Clear(mkNet);
  request.SetFrom("Rescanning Sysop");
  request.SetTo("AreaFix");
  request.SetSubject("RESCAN");
  request.SetOrig(kRescanner);
  request.SetDest(tossnode::kOwn);
  request.AddIntl();
  for (const Area& a : kAreas) request.AppendLine("+" + a.tag + " R=100");
  TAbsMsgBase* folder = OpenOrCreateMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->WriteMsg(&request), 0);
  CloseMsgBase(folder);
  r = node.Run({"MGR"});
  ASSERT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput.substr(0, 4000);
  sent = TakeOutbound();
  for (const Area& a : kAreas)
    for (size_t size : kSizes)
      EXPECT_TRUE(Holds(sent[A(kRescanner)], Body(Name("toss", a, size), size)))
          << "rescan " << Name("toss", a, size);

  // BAD: long echomail of the bad area, bad for an area that exists now,
  // goes round again whole: into its area, never into the netmail folder.
  TAbsMsgBase* badBase = OpenOrCreateMsgBase('N', node.AreaBase("BADMAIL"), 0);
  ASSERT_NE(badBase, nullptr);
  for (const Area& a : kAreas)
    for (size_t size : kSizes) {
      auto m =
          tossnode::Echo(a.tag, Name("bad", a, size), kUplink, Body(Name("bad", a, size), size));
      m->SetKludge(BadReasonKludge, "AREA " + A(kUplink));
      EXPECT_EQ(badBase->WriteMsg(m.get()), 0);
    }
  CloseMsgBase(badBase);
  r = node.Run({"BAD"});
  ASSERT_EQ(r.exit_code & ~0x3, 0) << node.LastOutput.substr(0, 4000);
  ExpectStoredWhole("bad");
  ExpectSentWhole("bad");
  EXPECT_TRUE(node.ReadArea("BADMAIL").empty());
  for (const auto& m : node.ReadNetmail()) EXPECT_LT(m->Text().size(), 10000u) << m->Subject;
}

}  // namespace
