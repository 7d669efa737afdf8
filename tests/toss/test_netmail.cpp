// Netmail while tossing, against a real *.MSG netmail folder: what is stored
// with which attributes, what is killed, receipts, file attaches from links
// and strangers, requests to the area manager, a folder that cannot be
// written, and the netmail services bounce, alias copy and ArcMail names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/packet.h"
#include "tests/toss/tossnode.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"
#include "toss/tosser.h"

namespace {

using tossnode::A;
using tossnode::kDown3;
using tossnode::kDown4;
using tossnode::kMsgArea;
using tossnode::kOwn;
using tossnode::kStranger;
using tossnode::kUplink;
using tossnode::Node;

constexpr TNetAddr kFarAway{2, 240, 50, 0};
constexpr TMsgAttr maKillFileSent = 0x8000;

// The tosser with the sysop lines recorded; everything else is real.
class NetmailToss : public TTossBase {
 public:
  // The 0 is passed to TTossBase as TTossActions(0) and TMemMsg(0) are given it elsewhere; Start
  // checks Status and NetmailBase after each construction.
  NetmailToss() : TTossBase(0) {}
  // Keeps the sysop reports so tests can assert on them. Empty texts are dropped, so every stored
  // line has content.
  void SysopInfo(std::string_view Text) override {
    if (!Text.empty()) SysopLines.emplace_back(Text);
  }
  // Matches a substring of any recorded line, so a test need not spell out a whole report. It
  // returns false when nothing was recorded.
  bool SysopLineContains(std::string_view Part) const {
    for (const std::string& l : SysopLines)
      if (l.find(Part) != std::string::npos) return true;
    return false;
  }
  // A test clears this between its cases so that one case's report is not found by the next.
  std::vector<std::string> SysopLines;
};

// A netmail with a text line, or none when Empty.
std::unique_ptr<TMemMsg> Netmail(const TNetAddr& Orig, const TNetAddr& Dest,
                                 const std::string& Subject = "hello",
                                 const std::string& From = "Net Writer",
                                 const std::string& To = "Sysop", bool Empty = false) {
  auto m = std::make_unique<TMemMsg>(0);
  // Resets the message to a netmail before any field is set, so nothing left from an earlier use
  // survives.
  m->Clear(mkNet);
  m->SetFrom(From);
  m->SetTo(To);
  m->SetSubject(Subject);
  m->SetOrig(Orig);
  m->SetDest(Dest);
  m->AddIntl();
  // The FLAGS kludge lets StoreCase.FlagsKludge check stripping. In the table it stays on netmail
  // addressed to us and is gone on netmail in transit.
  m->AppendLine(
      "\x01"
      "FLAGS DIR");
  // With Empty set, the only line is the FLAGS kludge, and the KILL0BYTENM cases treat that
  // message as empty.
  if (!Empty) m->AppendLine("netmail text");
  return m;
}

// Splits on single spaces and skips empty pieces. For "a  b " the loop pushes "a" (i=0, j=1),
// skips the empty piece at index 2 and pushes "b" (i=3, j=4), giving {"a", "b"}.
std::vector<std::string> Words(const std::string& S) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < S.size()) {
    size_t j = S.find(' ', i);
    if (j == std::string::npos) j = S.size();
    if (j > i) words.push_back(S.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

class TossNetmailTest : public ::testing::Test {
 protected:
  // Lets link 2:240/3 send file attaches. This runs before Save, so the tosser built in Start
  // reads it.
  void SetUp() override {
    node.Links[1].Extra += "FAttachOk=1\n";  // 2:240/3 may send files
    node.Save();
    Start();
  }
  // Drops the previous tosser and builds a new one, so tests that change the node's files call it
  // again to get a tosser that sees them. On failure the log is printed.
  void Start() {
    toss.reset();
    toss = std::make_unique<NetmailToss>();
    ASSERT_EQ(toss->Status, csOk) << node.Read("pellix.log");
    ASSERT_NE(toss->NetmailBase, nullptr);
  }
  // Gives the tosser's own record for the address, which is what TossNetmail expects as its link
  // argument.
  TLinkRec* Link(const TNetAddr& a) { return toss->FindLink(a); }
  // Reads the netmail folder back from disk, not from the tosser's state.
  std::vector<std::unique_ptr<TMemMsg>> Stored() { return node.ReadNetmail(); }
  // Writes a file into the inbound and returns the full path the tosser should put in an attach
  // subject. A failed write fails the test but still returns the path.
  std::string InFile(const std::string& name) {
    EXPECT_TRUE(testutil::WriteFile(node.Path("in/" + name), "file " + name));
    return node.Dir("in") + name;
  }

  // Declared before toss, so it is destroyed after it and still catches reports made while the
  // tosser is torn down.
  cfgtest::ReportSink sink;
  Node node;
  std::unique_ptr<NetmailToss> toss;
};

// ---- what is stored, with which attributes ----

struct StoreCase {
  const char* Name;
  // Replaces the tosser's option bits for the case rather than adding to them.
  uint32_t Options;
  std::optional<TNetAddr> Link;  // the link of the packet; none: unknown sender
  // The security level given to TossNetmail: tlUnsecure goes with a packet that has no link.
  int32_t Level;
  TNetAddr Orig, Dest;
  std::string From;
  bool Empty;
  TMsgAttr Arrived;  // attributes the message arrives with
  bool Kept;         // stored in the folder
  // Every bit in Set must be on the stored message and every bit in Cleared off. Bits in neither
  // are not checked.
  TMsgAttr Set, Cleared;
  bool FlagsKludge;  // the FLAGS line is still there
};

// gtest prints a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.Name;
}

// Example row: with KILLSENTNM, a netmail arriving with maSent is stored with maPrivate and
// maKillSent on and maSent cleared.
const StoreCase kStoreCases[] = {
    {"to the sysop from a link", 0, kUplink, tlSecure, kUplink, kOwn, "Writer", false, 0, true,
     maPrivate, maInTransit | maHold | maKillSent | maSent, true},
    {"KILLSENTNM marks it kill-sent", optKillSentNM, kUplink, tlSecure, kUplink, kOwn, "Writer",
     false, maSent, true, maPrivate | maKillSent, maSent, true},
    {"in transit from a link", 0, kUplink, tlSecure, kUplink, kFarAway, "Writer", false, 0, true,
     maPrivate | maInTransit, maHold, false},
    {"in transit from a stranger to a non-link is held", 0, std::nullopt, tlUnsecure, kStranger,
     kFarAway, "Writer", false, 0, true, maInTransit | maHold, 0, false},
    {"in transit from a stranger to a link is not held", 0, std::nullopt, tlUnsecure, kStranger,
     kDown4, "Writer", false, maHold, true, maInTransit, maHold, false},
    {"to the sysop from a stranger", 0, std::nullopt, tlUnsecure, kStranger, kOwn, "Writer", false,
     0, true, maPrivate, maInTransit | maHold, true},
    {"empty to us with KILL0BYTENM is killed", optKill0ByteNM, kUplink, tlSecure, kUplink, kOwn,
     "Writer", true, 0, false, 0, 0, true},
    {"empty to us without KILL0BYTENM is kept", 0, kUplink, tlSecure, kUplink, kOwn, "Writer", true,
     0, true, maPrivate, 0, true},
    {"empty in transit with KILL0BYTENM is kept", optKill0ByteNM, kUplink, tlSecure, kUplink,
     kFarAway, "Writer", true, 0, true, maInTransit, 0, false},
    {"empty ARCmail announcement from a link is dropped", optKill0ByteNM, kUplink, tlSecure,
     kUplink, kFarAway, "ARCmail", true, 0, false, 0, 0, false},
    {"empty ARCmail from a stranger is kept", optKill0ByteNM, std::nullopt, tlUnsecure, kStranger,
     kFarAway, "ARCmail", true, 0, true, maInTransit, 0, false},
};

// Each table row gets a fresh node and tosser from the fixture.
class StoreCases : public TossNetmailTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreCases, StoredAsItShould) {
  const StoreCase& c = GetParam();
  toss->Options = c.Options;
  auto m = Netmail(c.Orig, c.Dest, "case", c.From, "Sysop", c.Empty);
  // ORed on top of the attributes Netmail sets, such as the maHold that the "stranger to a link"
  // row expects to be cleared.
  m->Attr |= c.Arrived;
  // ErrorLevel is global. It is reset so the check below sees only this toss: elNetmail when
  // stored, 0 when killed.
  ErrorLevel = 0;
  // True even when the message is killed. Only a failed store returns false, as the folder test
  // shows.
  EXPECT_TRUE(toss->TossNetmail(m.get(), c.Link ? Link(*c.Link) : nullptr, c.Level));
  auto stored = Stored();
  // An ASSERT, so the test stops before stored[0] is used when nothing was kept.
  ASSERT_EQ(stored.size(), c.Kept ? 1u : 0u);
  EXPECT_EQ(ErrorLevel, c.Kept ? elNetmail : 0);
  if (!c.Kept) return;
  const TMemMsg& s = *stored[0];
  // Masking with Set and comparing against Set needs every bit. With Set = maPrivate|maInTransit,
  // a missing maInTransit fails the check.
  EXPECT_EQ(s.Attr & c.Set, c.Set) << std::hex << s.Attr;
  EXPECT_EQ(s.Attr & c.Cleared, 0u) << std::hex << s.Attr;
  EXPECT_EQ(s.OrigAddr, c.Orig);
  EXPECT_EQ(s.DestAddr, c.Dest);
  EXPECT_EQ(s.Text().find("\x01"
                          "FLAGS") != std::string_view::npos,
            c.FlagsKludge);
}

// gtest test names allow only letters, digits and '_', so every other character becomes '_': "to
// the sysop from a link" becomes "to_the_sysop_from_a_link".
INSTANTIATE_TEST_SUITE_P(Netmail, StoreCases, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) {
                           std::string n;
                           for (char ch : std::string(info.param.Name))
                             n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// With DefaultZone 0 the sender's zone 2 fills the gap, giving 2:240/1, which is us, so not in
// transit. With DefaultZone 3 the result is 3:240/1, which is in transit.
TEST_F(TossNetmailTest, ADestinationWithoutZoneGetsTheDefaultZoneOrTheSenders) {
  struct {
    uint16_t defaultZone;
    TNetAddr dest;
    bool inTransit;
  } cases[] = {{0, kOwn, false}, {3, {3, 240, 1, 0}, true}};
  for (const auto& c : cases) {
    // Zone 0 in the destination stands for an address without a zone.
    auto m = Netmail(kUplink, {0, 240, 1, 0});
    toss->DefaultZone = c.defaultZone;
    ASSERT_TRUE(toss->TossNetmail(m.get(), Link(kUplink), tlSecure));
    // The zone is written into the tossed message itself, so m is checked rather than a stored
    // copy.
    EXPECT_EQ(m->DestAddr, c.dest);
    EXPECT_EQ(m->TestFlag(maInTransit), c.inTransit);
  }
}

// ---- return receipts ----

TEST_F(TossNetmailTest, AReceiptRequestToUsIsAnsweredToItsSender) {
  toss->Options = optReturnReceipt;
  // Comes from point 2:240/2.5, so the receipt must reach the point and not its boss node.
  auto m = Netmail({2, 240, 2, 5}, kOwn, "please confirm", "Point Writer", "Sysop Name");
  m->SetFlag(maReceiptReq, true);
  ASSERT_TRUE(toss->TossNetmail(m.get(), Link(kUplink), tlSecure));
  auto stored = Stored();
  // The netmail and then its receipt, in the order they were stored.
  ASSERT_EQ(stored.size(), 2u);
  const TMemMsg& r = *stored[1];
  EXPECT_EQ(r.From, "Sysop Name");
  EXPECT_EQ(r.To, "Point Writer");
  EXPECT_EQ(r.OrigAddr, kOwn);
  EXPECT_EQ(r.DestAddr, (TNetAddr{2, 240, 2, 5}));
  EXPECT_EQ(r.Subject, LangText(2880));
  // The receipt is local and private and does not itself ask for a receipt.
  EXPECT_EQ(r.Attr & (maLocal | maPrivate | maReceiptReq), maLocal | maPrivate);
  std::string text(r.Text());
  for (const std::string& line :
       {LangText(2881), LangText(2882) + "please confirm",
        LangText(2883) + "Sysop Name    " + A(kOwn), LangText(2884), std::string("--- Pellix/32"),
        std::string("\x01PID: Pellix/32 v2.50"), std::string("\x01INTL 2:240/2 2:240/1"),
        std::string("\x01MSGID: 2:240/1 "), std::string("\x01TOPT 5")})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// With the option off, only the netmail is stored and the refusal is reported to the sysop.
TEST_F(TossNetmailTest, AReceiptIsNotSentWhenSwitchedOffOrForMailInTransit) {
  auto m = Netmail(kUplink, kOwn);
  m->SetFlag(maReceiptReq, true);
  ASSERT_TRUE(toss->TossNetmail(m.get(), Link(kUplink), tlSecure));
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_TRUE(toss->SysopLineContains(
      "Return receipt request from 2:240/2 not answered: RETURNRECEIPT is off"));

  toss->Options = optReturnReceipt;
  auto t = Netmail(kUplink, kFarAway);
  t->SetFlag(maReceiptReq, true);
  ASSERT_TRUE(toss->TossNetmail(t.get(), Link(kUplink), tlSecure));
  // With the option on, a netmail in transit still gets no receipt: two means the earlier netmail
  // plus this one.
  EXPECT_EQ(Stored().size(), 2u);
}

// ---- file attaches ----

// Each stored subject, and the words of all of them in order.
struct Attaches {
  std::vector<std::string> Subjects;
  std::vector<std::string> Files;
};

// Collects each subject and, through Words, every file word of all subjects in storage order.
Attaches AttachesIn(const std::vector<std::unique_ptr<TMemMsg>>& stored) {
  Attaches a;
  for (const auto& m : stored) {
    a.Subjects.push_back(m->Subject);
    for (const std::string& w : Words(m->Subject)) a.Files.push_back(w);
  }
  return a;
}

TEST_F(TossNetmailTest, AnAttachFromALinkKeepsOnlyFilesOfTheInbound) {
  std::string present = InFile("present.zip");
  std::string upper = InFile("second.zip");
  // The file exists, but the subject reaches it through "..", so it must still be dropped.
  InFile("passwd");  // there, but named through ".."
  toss->Options = optKillSentNM;
  // One plain name, one DOS path to the upper-case name of second.zip, one missing file, one
  // relative path out of the inbound and one absolute path.
  auto m = Netmail(kDown3, kOwn,
                   "present.zip C:\\OUT\\SECOND.ZIP absent.zip ../../etc/passwd /etc/hosts");
  m->SetFlag(maFileAttach, true);
  ASSERT_TRUE(toss->TossNetmail(m.get(), Link(kDown3), tlSecure));
  Attaches a = AttachesIn(Stored());
  // Taken last to first; each subject fits a message.
  EXPECT_EQ(a.Files, (std::vector<std::string>{upper, present}));
  // Each stored subject must stay under 72 characters.
  for (const std::string& s : a.Subjects) EXPECT_LT(s.size(), 72u) << s;
  for (const char* dropped : {"absent.zip", "../../etc/passwd", "/etc/hosts"})
    EXPECT_TRUE(toss->SysopLineContains(std::string(dropped) + " is not in the inbound"))
        << dropped;
  // All its files came in here: the mailer may erase them after sending.
  EXPECT_EQ(m->Attr & (maFileAttach | maKillFileSent | maHold), maFileAttach | maKillFileSent);
}

TEST_F(TossNetmailTest, AnAttachWithoutAnyInboundFileStaysAPlainNetmail) {
  // No word names a file inside the inbound, so nothing is left to attach.
  auto m = Netmail(kStranger, kOwn, "/etc/passwd ../pellix.ini");
  m->SetFlag(maFileAttach, true);
  toss->Options = optKillSentNM;
  ASSERT_TRUE(toss->TossNetmail(m.get(), nullptr, tlUnsecure));
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // With no file kept, the stored copy loses its attach flag but keeps its subject verbatim.
  EXPECT_FALSE(stored[0]->TestFlag(maFileAttach));
  EXPECT_FALSE(m->TestFlag(maKillFileSent));
  EXPECT_EQ(stored[0]->Subject, "/etc/passwd ../pellix.ini");
  EXPECT_TRUE(toss->SysopLineContains("/etc/passwd is not in the inbound"));
}

TEST_F(TossNetmailTest, AnAttachIsHeldUnlessItsLinkMaySendFiles) {
  struct {
    std::optional<TNetAddr> link;
    int32_t level;
    const char* dir;
    bool held;
  } cases[] = {{kDown3, tlSecure, "in", false},
               {kUplink, tlSecure, "in", true},
               {std::nullopt, tlUnsecure, "unsec", true}};
  for (const auto& c : cases) {
    // Every case starts with an empty folder and a new tosser, so Stored shows only this case's
    // message.
    std::filesystem::remove_all(node.Path("netmail"));
    std::filesystem::create_directories(node.Path("netmail"));
    Start();
    // The file goes where the case expects the tosser to look: "in" for a secure packet and
    // "unsec" for a stranger's.
    testutil::WriteFile(node.Path(std::string(c.dir) + "/f.zip"), "f");
    auto m = Netmail(c.link ? *c.link : kStranger, kOwn, "f.zip");
    m->SetFlag(maFileAttach, true);
    ASSERT_TRUE(toss->TossNetmail(m.get(), c.link ? Link(*c.link) : nullptr, c.level));
    auto stored = Stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->TestFlag(maHold), c.held) << c.dir;
    // The subject is rewritten to the full path in that directory, followed by the two spaces the
    // tosser leaves.
    EXPECT_EQ(stored[0]->Subject, node.Dir(c.dir) + "f.zip  ") << c.dir;
  }
}

// tlLocal: "second.zip" is found under the local directory and put first, while "nodir/first.zip"
// stays as written though no such file exists.
TEST_F(TossNetmailTest, ALocalAttachKeepsWordsAsTheyStandAndIsNotErasedAfterSending) {
  ASSERT_TRUE(testutil::WriteFile(node.Path("local/second.zip"), "s"));
  toss->Options = optKillSentNM;
  auto m = Netmail(kOwn, kFarAway, "nodir/first.zip second.zip");
  m->SetFlag(maFileAttach, true);
  ASSERT_TRUE(toss->TossNetmail(m.get(), nullptr, tlLocal));
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Subject, node.Dir("local") + "second.zip  nodir/first.zip ");
  // Local files are not marked to be erased after sending.
  EXPECT_FALSE(m->TestFlag(maKillFileSent));
}

TEST_F(TossNetmailTest, ALongAttachIsSplitIntoSeveralNetmails) {
  std::vector<std::string> files;
  std::string subject;
  // Six full inbound paths are together longer than one subject may be, which forces the split.
  for (int i = 0; i < 6; ++i) {
    std::string name = "file" + std::to_string(i) + ".zip";
    subject += name + " ";
    // Each name is inserted at the front, so the expected list runs last to first, as the tosser
    // takes the words.
    files.insert(files.begin(), InFile(name));
  }
  auto m = Netmail(kDown3, kOwn, subject);
  m->SetFlag(maFileAttach, true);
  ASSERT_TRUE(toss->TossNetmail(m.get(), Link(kDown3), tlSecure));
  auto stored = Stored();
  ASSERT_GE(stored.size(), 2u);
  Attaches a = AttachesIn(stored);
  EXPECT_EQ(a.Files, files);
  for (const auto& s : stored) {
    EXPECT_LT(s->Subject.size(), 72u);
    EXPECT_TRUE(s->TestFlag(maFileAttach));
  }
}

// ---- requests to the area manager ----

TEST_F(TossNetmailTest, OnlyTheLinkOfThePacketMayAskTheAreaManager) {
  struct {
    const char* name;
    std::optional<TNetAddr> link;
    int32_t level;
    TNetAddr orig;
    bool refused;
  } cases[] = {{"its own request", kUplink, tlSecure, kUplink, false},
               {"another origin in a link's packet", kUplink, tlSecure, kDown3, true},
               {"a stranger claiming a link's address", std::nullopt, tlUnsecure, kDown3, true},
               {"a local request", std::nullopt, tlLocal, kOwn, false}};
  for (const auto& c : cases) {
    // A request to the area manager: addressed to "Areafix" with a password as subject.
    auto m = Netmail(c.orig, kOwn, "PASSWORD", "Writer", "Areafix");
    ASSERT_TRUE(toss->TossNetmail(m.get(), c.link ? Link(*c.link) : nullptr, c.level));
    auto stored = Stored();
    // An ASSERT because back() on an empty vector is undefined.
    ASSERT_FALSE(stored.empty());
    // A refused request is stored marked received. An accepted one is left unreceived.
    EXPECT_EQ(stored.back()->TestFlag(maReceived), c.refused) << c.name;
    EXPECT_EQ(toss->SysopLineContains("Area manager request from " + A(c.orig)), c.refused)
        << c.name;
    // Clears the reports so the next case's check sees only its own.
    toss->SysopLines.clear();
  }
}

// ---- nowhere to store ----

TEST_F(TossNetmailTest, ANetmailTheFolderCannotTakeIsReportedAsNotStored) {
  // Without the folder the store fails: TossNetmail returns false, reports the path, and
  // ErrorLevel stays 0.
  std::filesystem::remove_all(node.Path("netmail"));
  auto m = Netmail(kUplink, kOwn);
  ErrorLevel = 0;
  EXPECT_FALSE(toss->TossNetmail(m.get(), Link(kUplink), tlSecure));
  EXPECT_TRUE(sink.Has(LangFormat(113, {toss->NetmailPath})));
  EXPECT_EQ(ErrorLevel, 0);
}

TEST_F(TossNetmailTest, WithoutAFolderNetmailGoesIntoTheLocalTossFile) {
  // With the netmail base closed, the tosser falls back to the local toss file and reports that.
  CloseMsgBase(toss->NetmailBase);
  auto m = Netmail(kUplink, kOwn, "to the toss file");
  EXPECT_TRUE(toss->TossNetmail(m.get(), Link(kUplink), tlSecure));
  EXPECT_TRUE(sink.Has(LangText(112)));
  // Writes the collected local toss out so the file can be read as a 'K' base below.
  toss->WriteLocalToss(nullptr);
  auto msgs = Node::ReadBase('K', node.Path("work/localpkt.000"));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]->Subject, "to the toss file");

  // And when that cannot be made either, the netmail is not stored.
  std::filesystem::remove_all(node.Path("work"));
  // A plain file named "work" stands where the directory must go, so the local toss file cannot be
  // made.
  ASSERT_TRUE(testutil::WriteFile(node.Path("work"), "not a folder"));
  auto n = Netmail(kUplink, kOwn);
  EXPECT_FALSE(toss->TossNetmail(n.get(), Link(kUplink), tlSecure));
}

// ---- services ----

TEST_F(TossNetmailTest, ABounceGoesBackToTheSenderWithTheReasonAndRoutesThisRun) {
  auto m = Netmail({2, 240, 2, 5}, kFarAway, "lost", "Point Writer", "Somebody");
  // Cleared so the check at the end shows that BounceNetmail itself asked for packing.
  toss->Actions = 0;
  toss->BounceNetmail(m.get(), Link(kUplink));
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  const TMemMsg& b = *stored[0];
  EXPECT_EQ(b.From, "Pellix/32 v2.50");
  EXPECT_EQ(b.To, "Point Writer");
  EXPECT_EQ(b.Subject, "lost");
  EXPECT_EQ(b.DestAddr, (TNetAddr{2, 240, 2, 5}));
  EXPECT_EQ(b.OrigAddr, kOwn);
  EXPECT_EQ(b.Attr & (maLocal | maPrivate), maLocal | maPrivate);
  std::string text(b.Text());
  EXPECT_EQ(text.find("\x01"
                      "FLAGS"),
            std::string::npos);  // old kludges gone
  size_t reason = text.find(LangText(124));
  size_t to = text.find("> an:    Somebody    2:240/50");
  size_t body = text.find("netmail text");
  // The reason, then the original addressee line, then the original body, in that order.
  EXPECT_TRUE(reason < to && to < body) << text;
  EXPECT_EQ(text.find(LangText(126)), std::string::npos);  // the link is active
  EXPECT_TRUE(toss->Actions & actPack);
  EXPECT_TRUE(toss->SysopLineContains("bounce netmail from 2:240/2.5  to 2:240/50"));
}

// The messages of an outbound packet, with its header.
struct OutPacket {
  TNetAddr Orig, Dest;
  std::string Pwd;
  std::vector<std::string> Subjects;
};

// Reads the packet header and then the subject of each message until GetNextMsg stops returning 0.
OutPacket ReadOutPacket(const std::string& Path) {
  OutPacket o;
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  EXPECT_EQ(pkt.OpenBase(), 0) << Path;
  pkt.GetPktOrig(o.Orig);
  pkt.GetPktDest(o.Dest);
  pkt.GetPktPassword(o.Pwd);
  // One message object is reused for every message in the packet.
  TMemMsg m(0);
  while (pkt.GetNextMsg(&m) == 0) o.Subjects.push_back(m.Subject);
  return o;
}

TEST_F(TossNetmailTest, ConvertingALocalAttachListsItsFilesAndPacksTheNetmailOnce) {
  auto m = Netmail(kOwn, kFarAway, "/home/sysop/a.zip b.zip");
  m->SetFlag(maLocal | maFileAttach | maCrash | maHold, true);
  ASSERT_TRUE(toss->ConvertNetmail(m.get(), nullptr));
  EXPECT_TRUE(m->TestFlag(maSent));
  // Hold names the flow file, Crash the packet.
  EXPECT_EQ(node.Read("out/00f00032.hlo"), "/home/sysop/a.zip\nb.zip\n");
  OutPacket o = ReadOutPacket(node.Path("out/00f00032.cut"));
  EXPECT_EQ(o.Orig, kOwn);
  EXPECT_EQ(o.Dest, kFarAway);
  EXPECT_EQ(o.Subjects, (std::vector<std::string>{"/home/sysop/a.zip b.zip"}));
  // The message now carries maSent, so a second conversion is refused and the packet still holds
  // one message.
  EXPECT_FALSE(toss->ConvertNetmail(m.get(), nullptr));  // sent already
  EXPECT_EQ(ReadOutPacket(node.Path("out/00f00032.cut")).Subjects.size(), 1u);
}

TEST_F(TossNetmailTest, ConvertingAnAttachFromElsewhereSendsOnlyInboundFiles) {
  std::string file = InFile("in.zip");
  // The third word starts inside the inbound but climbs out of it with "..".
  auto m = Netmail(kDown3, kFarAway, file + " /etc/passwd " + node.Dir("in") + "../pellix.ini");
  m->SetFlag(maFileAttach, true);
  ASSERT_TRUE(toss->ConvertNetmail(m.get(), Link(kUplink)));
  EXPECT_EQ(node.Read("out/00f00002.flo"), file + "\n");
  EXPECT_TRUE(toss->SysopLineContains("/etc/passwd is not in the inbound"));
  EXPECT_TRUE(toss->SysopLineContains("../pellix.ini is not in the inbound"));
  // Through the link: its address, our address towards it and its password.
  OutPacket o = ReadOutPacket(node.Path("out/00f00002.out"));
  EXPECT_EQ(o.Dest, kUplink);
  EXPECT_EQ(o.Orig, kOwn);
  EXPECT_EQ(o.Pwd, "UPLINK");
  EXPECT_EQ(o.Subjects.size(), 1u);
}

TEST_F(TossNetmailTest, AnAliasCopyGoesIntoTheAliasArea) {
  ASSERT_TRUE(toss->AddAlias("Hans Alias", kMsgArea));
  TAreaRec* from = toss->FindAreaByTag(tossnode::kJamArea);
  auto m = tossnode::Echo(tossnode::kJamArea, "for the alias");
  m->SetTo("Hans Alias");
  // The copy addressed to us is stored in the alias area without its AREA line, and the source
  // area is named in the text instead.
  toss->CopyAliasMsg(m.get(), from);
  auto copies = node.ReadArea(kMsgArea);
  ASSERT_EQ(copies.size(), 1u);
  const TMemMsg& c = *copies[0];
  EXPECT_EQ(c.Subject, "for the alias");
  EXPECT_EQ(c.DestAddr, kOwn);
  EXPECT_TRUE(c.TestFlag(maLocal | maPrivate));
  std::string text(c.Text());
  EXPECT_EQ(text.find("AREA:"), std::string::npos);
  EXPECT_NE(text.find(LangText(210) + " " + tossnode::kJamArea), std::string::npos);
  EXPECT_NE(text.find("Hello there"), std::string::npos);
}

// An alias area whose base does not exist yet: the copy creates it, like
// every store into an area, the area counts as written, and SCAN leaves it.
TEST_F(TossNetmailTest, AnAliasCopyCreatesTheAliasAreasBase) {
  // Adds a new area to the configuration, then saves and restarts so the tosser knows it.
  node.Areas.push_back({"ALIAS.JAM", 'J', 'L', {}, ""});
  node.Save();
  Start();
  ASSERT_TRUE(toss->AddAlias("Hans Alias", "ALIAS.JAM"));
  auto m = tossnode::Echo(tossnode::kJamArea, "for the new base");
  m->SetTo("Hans Alias");
  toss->CopyAliasMsg(m.get(), toss->FindAreaByTag(tossnode::kJamArea));
  EXPECT_TRUE(toss->FindAreaByTag("ALIAS.JAM")->Written);
  // Runs the echomail store step, which must leave the alias copy marked deleted or scanned.
  toss->StoreEchomail(nullptr, nullptr);
  auto copies = node.ReadArea("ALIAS.JAM");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->Subject, "for the new base");
  EXPECT_TRUE(copies[0]->IsDeletedOrScanned());
}

// A link without UseAka gets its converted netmail from the address the
// configuration picks for it.
TEST_F(TossNetmailTest, ConvertingForALinkWithoutUseAkaUsesOurAddress) {
  // An empty UseAka, so the origin must come from the configuration's choice of address.
  Link(kUplink)->UseAka = TNetAddr{};
  auto m = Netmail(kDown3, kFarAway, "via the uplink");
  ASSERT_TRUE(toss->ConvertNetmail(m.get(), Link(kUplink)));
  OutPacket o = ReadOutPacket(node.Path("out/00f00002.out"));
  EXPECT_EQ(o.Orig, kOwn);
  EXPECT_EQ(o.Dest, kUplink);
}

TEST(ArcmailName, WeekdayExtensionsWithADigitOrLetter) {
  struct {
    const char* name;
    // A weekday extension is two letters plus a digit or letter. "sa" is too short, "_" and "xx"
    // do not qualify, and in "x.th0.bak" only the last extension counts.
    bool arcmail;
  } cases[] = {{"00f00005.mo0", true}, {"/out/12345678.SUA", true},
               {"x.fr9", true},        {"x.sa", false},
               {"x.mo_", false},       {"x.xx0", false},
               {"x.pkt", false},       {"noext", false},
               {"x.th0.bak", false}};
  cfgtest::ReportSink sink;
  Node node;
  node.Save();
  TTossBase toss(0);
  for (const auto& c : cases) EXPECT_EQ(toss.IsArcmailName(c.name), c.arcmail) << c.name;
}

// A toss killed after it stored a netmail and before its journal said so:
// the next run finds the netmail in flight in the folder and stores it once.
TEST(NetmailInFlight, ANetmailStoredBeforeTheKillIsNotStoredAgain) {
  Node node;
  node.Save();
  auto m = Netmail(kUplink, kOwn, "stored before the kill");
  std::string pkt = tossnode::WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
  TPacketId id;
  // The packet id is what the journal records for a packet.
  ASSERT_TRUE(PacketIdOf(pkt, id));
  {
    TTossJournal journal(node.Path("work/") + TossJournalName);
    ASSERT_TRUE(journal.BeginPacket(id, tlSecure, false));
  }
  // Writing the netmail straight into the folder stands for the store that happened before the
  // kill.
  TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->WriteMsg(m.get()), 0);
  CloseMsgBase(folder);

  node.Run({"TOSS"});
  auto stored = node.ReadNetmail();
  ASSERT_EQ(stored.size(), 1u) << node.LastOutput;
  EXPECT_EQ(stored[0]->Subject, "stored before the kill");
  // The packet is gone, so the resumed toss finished it.
  EXPECT_FALSE(std::filesystem::exists(pkt));
}

}  // namespace

namespace {

// A toss stopped after it stored a netmail that asks for a receipt, before
// or after the receipt: the next run leaves the netmail and its receipt
// once each in the folder.
TEST(NetmailInFlight, TheReceiptOfANetmailStoredBeforeTheStopIsWrittenOnce) {
  for (bool receiptToo : {false, true}) {
    SCOPED_TRACE(receiptToo ? "receipt written" : "receipt not written");
    Node node;
    // Turns on return receipts in the configuration the TOSS run reads.
    node.IniExtra = "[PLXFLAGS]\nReturnReceipt=1\n";
    node.Save();
    auto m = Netmail(kUplink, kOwn, "please confirm");
    m->SetFlag(maReceiptReq, true);
    auto write = [&] {
      return tossnode::WritePacket(node.Dir("in"), kUplink, kOwn, "UPLINK", {m.get()});
    };
    if (receiptToo) {
      // A whole toss stores both; the packet then comes back as if the stop
      // came before its end was recorded.
      write();
      node.Run({"TOSS"});
      ASSERT_EQ(node.ReadNetmail().size(), 2u) << node.LastOutput;
    } else {
      TAbsMsgBase* folder = OpenMsgBase('N', node.Dir("netmail"), 0);
      ASSERT_NE(folder, nullptr);
      ASSERT_EQ(folder->WriteMsg(m.get()), 0);
      CloseMsgBase(folder);
    }
    // Writes the same netmail again as a new packet, the one whose start is recorded below.
    std::string pkt = write();
    TPacketId id;
    ASSERT_TRUE(PacketIdOf(pkt, id));
    {
      TTossJournal journal(node.Path("work/") + TossJournalName);
      ASSERT_TRUE(journal.BeginPacket(id, tlSecure, false));
    }
    node.Run({"TOSS"});
    int netmails = 0, receipts = 0;
    for (const auto& s : node.ReadNetmail()) {
      // Each comparison adds 0 or 1, counting the netmails and receipts by subject.
      netmails += s->Subject == "please confirm";
      receipts += s->Subject == LangText(2880);
    }
    EXPECT_EQ(netmails, 1) << node.LastOutput;
    EXPECT_EQ(receipts, 1) << node.LastOutput;
    EXPECT_FALSE(std::filesystem::exists(pkt));
  }
}

}  // namespace
