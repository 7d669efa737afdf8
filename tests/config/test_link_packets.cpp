// The link's outbound packet, ArcMail names, the hold of old ArcMail and
// netmail to a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/archivers.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/link_packets.h"
#include "config/links.h"
#include "config/outbound.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "platform/env.h"
#include "support/archive_type.h"
#include "tests/common/suffix_file_env.h"
#include "tests/common/testutil.h"
#include "tests/config/outtest.h"

namespace {

using outtest::Echo;
using outtest::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kLink{2, 240, 100, 0};
constexpr TNetAddr kMain{2, 240, 1, 0};

const char kLinks[] =
    "[2:240/100]\nSysop=Hans Muster\nPacker=Z\nPktPwd=secret\nMaxPktSize=100000\n"
    "[2:240/200]\nUseAka=2:240/1\nPacker=Z\nArcMail060=1\n"
    "[2:2457/102]\nPacker=Z\n"
    "[2:240/0]\nPacker=Z\n";

std::vector<std::string> Packets(const std::string& Dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.path().extension() == ".pkt") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The messages of a packet, and its header addresses.
struct PktContents {
  TNetAddr Orig{}, Dest{};
  std::string Password;
  std::vector<std::string> Texts;
  std::vector<TNetAddr> Origins;
};

PktContents ReadPkt(const std::string& Name) {
  PktContents c;
  TPktMsgBase pkt;
  pkt.SetPath(Name);
  EXPECT_EQ(pkt.OpenBase(), 0) << Name;
  pkt.GetPktOrig(c.Orig);
  pkt.GetPktDest(c.Dest);
  pkt.GetPktPassword(c.Password);
  TMemMsg msg(0);
  while (pkt.ReadNextMsg(msg)) {
    c.Texts.emplace_back(msg.Text());
    c.Origins.push_back(msg.OrigAddr);
  }
  return c;
}

class LinkOutTest : public ::testing::Test {
 protected:
  LinkOutTest() : node("[MAILER]\nMailer=BINKLEY\n", kLinks) {}
  TLinkRec* link() { return node.Link(kLink); }
  // The first message of the netmail folder.
  void FirstNetmail(TMemMsg& Msg) {
    TAbsMsgBase* folder = OpenMsgBase('N', node.dir.Path("netmail/"), 0);
    ASSERT_NE(folder, nullptr);
    folder->SeekMsg(1);
    EXPECT_EQ(folder->ReadMsg(&Msg), 0);
    CloseMsgBase(folder);
  }
  Node node;
};

TEST_F(LinkOutTest, EchomailGoesIntoOnePacketWithTheOwnAddress) {
  ASSERT_EQ(node.cfg->Status, csOk);
  uint16_t open = OpenFileCount;
  auto a = Echo("first");
  auto b = Echo("second");
  link()->OpenPacket(a.get(), {2, 240, 1, 0});
  EXPECT_EQ(OpenFileCount, open + 1);
  link()->OpenPacket(b.get(), TNetAddr{});
  link()->OpenPacket(nullptr, TNetAddr{});
  EXPECT_EQ(OpenFileCount, open);
  std::vector<std::string> pkts = Packets(node.dir.Path("tmpout"));
  ASSERT_EQ(pkts.size(), 1u);
  EXPECT_EQ(link()->PktName, pkts[0]);
  PktContents c = ReadPkt(pkts[0]);
  // UseAka is unset: the main address, never 0:0/0.
  EXPECT_EQ(c.Orig, kMain);
  EXPECT_EQ(c.Dest, kLink);
  EXPECT_EQ(c.Password, "SECRET");
  ASSERT_EQ(c.Texts.size(), 2u);
  EXPECT_EQ(c.Origins[0], kMain);
  EXPECT_NE(c.Texts[0].find("\x01PATH: 240/1\r"), std::string::npos);
  EXPECT_EQ(link()->Flow, 2);
  EXPECT_EQ(link()->MsgsSent, 2u);
}

TEST_F(LinkOutTest, EveryCopyLeavesAWholePacket) {
  auto a = Echo("first");
  for (size_t n = 1; n <= 3; ++n) {
    link()->OpenPacket(a.get(), TNetAddr{});
    // As a kill would leave it now: every copy so far, and the end marker.
    std::string copy = node.dir.Path("copy.pkt");
    fs::copy_file(link()->PktName, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(ReadPkt(copy).Texts.size(), n);
  }
}

TEST_F(LinkOutTest, PastTheBudgetAPacketHoldsNoFileBetweenWrites) {
  node.cfg->MaxFilesOpen = OpenFileCount;
  uint16_t open = OpenFileCount;
  auto a = Echo("first");
  link()->OpenPacket(a.get(), TNetAddr{});
  EXPECT_EQ(OpenFileCount, open);
  link()->OpenPacket(a.get(), TNetAddr{});
  // Taken away between two writes (packed by another program): the next
  // write makes it anew.
  std::string name = link()->PktName;
  EXPECT_EQ(ReadPkt(name).Texts.size(), 2u);
  fs::remove(name);
  link()->OpenPacket(a.get(), TNetAddr{});
  link()->OpenPacket(nullptr, TNetAddr{});
  EXPECT_EQ(OpenFileCount, open);
  EXPECT_EQ(ReadPkt(name).Texts.size(), 1u);
}

// A run killed inside a write leaves a link packet cut anywhere; the next
// run cuts it back to its last whole message and closes it with the marker.
// Messages large enough that a packet is read in more than one block, too.
TEST_F(LinkOutTest, PacketCutShortIsMendedToItsLastWholeMessage) {
  std::string mended = node.dir.Path("tmpout/") + "mended.pkt";
  std::vector<uint64_t> ends;
  std::string whole;
  // kLink closes its packets at 100,000 bytes; 2:240/200 has no limit.
  for (const auto& [to, size] : {std::pair{TNetAddr{2, 240, 200, 0}, size_t{700000}},
                                 std::pair{kLink, size_t{0}}}) {
    SCOPED_TRACE(size);
    TLinkRec* l = node.Link(to);
    ASSERT_NE(l, nullptr);
    auto a = Echo("first", size);
    ends = {kPktHeaderSize};
    for (int i = 0; i < 3; ++i) {
      l->OpenPacket(a.get(), TNetAddr{});
      ends.push_back(fs::file_size(l->PktName) - 2);
    }
    std::string name = l->PktName;
    l->OpenPacket(nullptr, TNetAddr{});
    whole = testutil::ReadFile(name);
    struct Case {
      const char* label;
      uint64_t cut;   // bytes left by the kill
      uint64_t keep;  // whole messages end here
      size_t messages;
    };
    const Case cases[] = {
        {"all messages, no marker", ends[3], ends[3], 3},
        {"inside a message header", ends[2] + 10, ends[2], 2},
        {"inside the addressee", ends[2] + kPackedMsgHeaderSize + 2, ends[2], 2},
        {"text without its NUL", ends[3] - 1, ends[2], 2},
        {"one byte of the marker", ends[3] + 1, ends[3], 3},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      ASSERT_TRUE(testutil::WriteFile(mended, whole.substr(0, c.cut)));
      EXPECT_TRUE(MendLinkPacket(mended));
      EXPECT_EQ(testutil::ReadFile(mended), whole.substr(0, c.keep) + std::string(2, '\0'));
      EXPECT_EQ(ReadPkt(mended).Texts.size(), c.messages);
    }
  }
  // Without one whole message there is nothing to hand over: the packet goes.
  const std::string header = whole.substr(0, kPktHeaderSize);
  for (const std::string& left : {std::string(), header.substr(0, 20), header,
                                  header + std::string(2, '\0'), whole.substr(0, ends[1] - 1)}) {
    SCOPED_TRACE(left.size());
    ASSERT_TRUE(testutil::WriteFile(mended, left));
    EXPECT_TRUE(MendLinkPacket(mended));
    EXPECT_FALSE(fs::exists(mended));
  }
  // A whole packet, and one a writer holds open, stay as they are.
  ASSERT_TRUE(testutil::WriteFile(mended, whole));
  EXPECT_TRUE(MendLinkPacket(mended));
  EXPECT_EQ(testutil::ReadFile(mended), whole);
  ASSERT_TRUE(testutil::WriteFile(mended, whole.substr(0, ends[3] - 1)));
  TPktMsgBase writer;
  writer.SetPath(mended);
  ASSERT_EQ(writer.OpenBase(), 0);
  EXPECT_TRUE(MendLinkPacket(mended));
  EXPECT_EQ(fs::file_size(mended), ends[3] - 1);
}

TEST_F(LinkOutTest, ClosedPacketIsReopenedAndAppendedTo) {
  auto a = Echo("first");
  link()->OpenPacket(a.get(), TNetAddr{});
  EXPECT_TRUE(link()->ClosePacket());
  EXPECT_FALSE(link()->ClosePacket());
  link()->OpenPacket(a.get(), TNetAddr{});
  link()->ClosePacket();
  std::vector<std::string> pkts = Packets(node.dir.Path("tmpout"));
  ASSERT_EQ(pkts.size(), 1u);
  EXPECT_EQ(ReadPkt(pkts[0]).Texts.size(), 2u);
}

TEST_F(LinkOutTest, PacketPackedMeanwhileIsReplacedByANewOne) {
  auto a = Echo("first");
  link()->OpenPacket(a.get(), TNetAddr{});
  link()->ClosePacket();
  fs::remove(link()->PktName);
  link()->OpenPacket(a.get(), TNetAddr{});
  link()->ClosePacket();
  std::vector<std::string> pkts = Packets(node.dir.Path("tmpout"));
  ASSERT_EQ(pkts.size(), 1u);
  EXPECT_EQ(ReadPkt(pkts[0]).Texts.size(), 1u);
  EXPECT_EQ(node.cfg->AbortFlag, 0);
}

// The message that makes the packet reach the limit still goes into it.
TEST_F(LinkOutTest, PacketClosesAtItsSizeLimit) {
  for (int i = 0; i < 5; ++i) {
    auto m = Echo("message " + std::to_string(i), 30000);
    link()->OpenPacket(m.get(), TNetAddr{});
  }
  link()->ClosePacket();
  std::vector<std::string> pkts = Packets(node.dir.Path("tmpout"));
  ASSERT_EQ(pkts.size(), 2u);
  size_t first = ReadPkt(pkts[0]).Texts.size(), second = ReadPkt(pkts[1]).Texts.size();
  EXPECT_EQ(first + second, 5u);
  EXPECT_EQ(std::max(first, second), 4u);
  EXPECT_GE(fs::file_size(pkts[0]) + fs::file_size(pkts[1]), 150000u);
}

// A passive link takes netmail only: its echomail is dropped, not kept for
// the end of the hold. What it has waits there unpacked.
TEST_F(LinkOutTest, PassiveLinkTakesNetmailOnly) {
  link()->SetFlag(lfActive, false);
  auto echo = Echo("echo");
  auto net = std::make_unique<TMemMsg>(0);
  net->Clear(mkNet);
  net->SetDest(kLink);
  net->SetOrig(kMain);
  net->AppendLine("netmail");
  link()->OpenPacket(echo.get(), TNetAddr{});
  link()->OpenPacket(net.get(), TNetAddr{});
  link()->ClosePacket();
  std::vector<std::string> pkts = Packets(node.dir.Path("tmpout"));
  ASSERT_EQ(pkts.size(), 1u);
  const auto texts = ReadPkt(pkts[0]).Texts;
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("netmail"), std::string::npos);
  EXPECT_EQ(link()->MsgsSent, 1u);
  link()->PktList = new TStringCollection(10, 10);
  link()->PktList->InsertStr(pkts[0]);
  std::string dir;
  link()->OutboundDir(node.cfg->OutboundStyle(), node.cfg->Outbound, dir);
  link()->PackArcMail(dir);
  EXPECT_TRUE(fs::exists(pkts[0]));
  ASSERT_NE(link()->PktList, nullptr);
  EXPECT_EQ(link()->PktList->Count(), 1);
}

TEST_F(LinkOutTest, PacketThatCannotBeCreatedAbortsTheRun) {
  node.cfg->TmpOutbound = node.dir.Path("pellix.ini/sub/");  // below a file: cannot be made
  auto a = Echo("first");
  link()->OpenPacket(a.get(), TNetAddr{});
  EXPECT_EQ(node.cfg->AbortFlag, 1);
  EXPECT_EQ(link()->Packet, nullptr);
  EXPECT_TRUE(node.sink.HasContaining("cannot create an outbound packet for"));
}

class ArcNameTest : public LinkOutTest {
 protected:
  void SetDay(int Year, int Month, int Day) { clock.Set(clock.Local(Year, Month, Day, 12, 0)); }
  std::string BaseName(const TNetAddr& A) {
    std::string name;
    node.Link(A)->ArcMailBaseName(name);
    return name;
  }
  cfgtest::FixedClockEnv clock;
};

TEST_F(ArcNameTest, BaseNamesFollowAddressAndDay) {
  SetDay(2024, 3, 14);  // a Thursday
  EXPECT_EQ(BaseName({2, 2457, 102, 0}), "666e9992.th0");
  EXPECT_EQ(BaseName({2, 240, 200, 0}), "0000ff39.th0");
  SetDay(2024, 3, 3);  // a Sunday
  EXPECT_EQ(BaseName({2, 240, 0, 0}), "b3f00002.su0");
  node.Link({2, 240, 0, 0})->SetFlag(lfFillArcMail, true);
  EXPECT_EQ(BaseName({2, 240, 0, 0}), "b3f00002.mo0");
}

TEST_F(ArcNameTest, ArchiveListedAndFullTakesTheNextName) {
  SetDay(2024, 3, 12);  // a Tuesday
  std::string base = BaseName(kLink);
  std::string first = node.Out(base);
  node.cfg->MaxZipSize = 100;
  node.dir.Write("out/" + base, "PK\x03\x04" + std::string(200, 'z'));
  ASSERT_TRUE(node.cfg->AddToFlowFile(first, kLink, 0, flTruncate));
  bool isNew = false;
  std::string name;
  link()->ArcMailName(node.Out(), isNew, name);
  EXPECT_EQ(name, node.Out(base.substr(0, 11) + "1"));
  EXPECT_TRUE(isNew);
  // Below the limit and still pending: extended.
  node.cfg->MaxZipSize = 100000;
  link()->ArcMailName(node.Out(), isNew, name);
  EXPECT_EQ(name, first);
  EXPECT_FALSE(isNew);
}

// Every candidate taken: the search ends with no name, and no candidate ever
// reaches outside the eight characters of the base name.
TEST_F(ArcNameTest, NameSearchStaysInsideTheBaseName) {
  SetDay(2024, 3, 12);
  std::string base = BaseName(kLink);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    bool isNew = false;
    std::string name;
    link()->ArcMailName(node.Out(), isNew, name);
    if (name.empty()) break;
    names.push_back(name);
    node.dir.Write("out/" + fs::path(name).filename().string(), "");  // sent: empty
  }
  EXPECT_EQ(names.size(), 90u);
  for (const std::string& n : names) {
    ASSERT_EQ(n.size(), node.Out().size() + 12) << n;
    EXPECT_EQ(n.substr(0, node.Out().size()), node.Out());
    EXPECT_EQ(n.substr(n.size() - 4, 3), base.substr(8, 3));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(ArcNameTest, OldPendingArchivePutsTheLinkOnHoldOnce) {
  SetDay(2024, 3, 12);
  node.cfg->HoldDays = 3;
  std::string base = BaseName(kLink);
  node.dir.Write("out/" + base, "PK\x03\x04" + std::string(20, 'z'));
  node.dir.SetTime("out/" + base, clock.Local(2020, 1, 1, 0, 0));
  ASSERT_TRUE(node.cfg->AddToFlowFile(node.Out(base), kLink, 0, flTruncate));
  EXPECT_TRUE(link()->HoldOldArcMail(node.Out(base)));
  EXPECT_FALSE(link()->HasFlag(lfActive));
  EXPECT_TRUE(node.sink.Has("old Arcmail 2:240/100 = HOLD"));
  EXPECT_TRUE(link()->HoldOldArcMail(node.Out(base)));
  std::vector<std::string> mails;
  for (const auto& e : fs::directory_iterator(node.dir.Path("netmail")))
    if (e.path().extension() == ".msg") mails.push_back(e.path().string());
  ASSERT_EQ(mails.size(), 1u);
  TMemMsg msg(0);
  FirstNetmail(msg);
  EXPECT_EQ(msg.Subject, "Wichtige Mitteilung");
  EXPECT_EQ(msg.To, "Hans Muster");
  EXPECT_EQ(msg.From, "Pellix/32");
  EXPECT_NE(msg.Text().find(LangText(3012)), std::string_view::npos);
}

TEST_F(LinkOutTest, NetmailToALinkWithoutNames) {
  TLinkRec* l = node.Link({2, 240, 200, 0});
  l->SetMsgMailStatus(msCrash);
  l->SendNetmail("", "", "Subject", "One line");
  TMemMsg msg(0);
  FirstNetmail(msg);
  EXPECT_EQ(msg.From, "Pellix/32");
  EXPECT_EQ(msg.To, "Sysop");
  EXPECT_EQ(msg.OrigAddr, kMain);
  EXPECT_EQ(msg.DestAddr, (TNetAddr{2, 240, 200, 0}));
  EXPECT_TRUE(msg.TestFlag(maCrash));
  EXPECT_TRUE(msg.TestFlag(maKillSent | maPrivate));
  EXPECT_NE(msg.Text().find("One line\r"), std::string_view::npos);
  EXPECT_NE(msg.Text().find("\x01PID: Pellix/32 2.50\r"), std::string_view::npos);
}

// Writes to the files whose names end in Suffix fail while Armed is set.
class FailingWritesEnv : public SuffixFileEnv {
 public:
  explicit FailingWritesEnv(std::string Suffix) : SuffixFileEnv(std::move(Suffix)) {
    previous_ = SetDosEnv(this);
  }
  ~FailingWritesEnv() override { SetDosEnv(previous_); }
  bool Armed = false;

 protected:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> f) override {
    return std::make_unique<File>(std::move(f), this);
  }

 private:
  class File : public platform::FileWrapper {
   public:
    File(std::unique_ptr<platform::File> f, FailingWritesEnv* env)
        : FileWrapper(std::move(f)), env_(env) {}
    platform::DosError Write(const void* buf, size_t n) override {
      return env_->Armed ? platform::kDosAccessDenied : FileWrapper::Write(buf, n);
    }

   private:
    FailingWritesEnv* env_;
  };
  platform::Env* previous_;
};

// Every copy is written with the end marker after it, so a packet is whole
// before it is closed: a close whose writes would fail has nothing to lose.
TEST_F(LinkOutTest, APacketIsWholeBeforeItIsClosed) {
  FailingWritesEnv env(".pkt");
  auto a = Echo("first");
  link()->OpenPacket(a.get(), TNetAddr{});
  const std::string path = link()->PktName;
  env.Armed = true;
  EXPECT_TRUE(link()->ClosePacket());
  EXPECT_FALSE(node.sink.HasContaining(LangText(1210)));
  const std::string bytes = testutil::ReadFile(path);
  ASSERT_GT(bytes.size(), 60u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\0\0", 2));
}

TEST_F(LinkOutTest, NetmailToALinkThatCannotBeWrittenIsReported) {
  fs::remove_all(node.dir.Path("netmail"));
  testutil::WriteFile(node.dir.Path("netmail"), "");
  node.Link(kLink)->SendNetmail("", "", "Subject", "One line");
  EXPECT_TRUE(node.sink.HasContaining(LangText(1211) + "2:240/100"));
}

}  // namespace

namespace {

// Packets of a link for the ZIP step: written, closed and listed.
void QueuePackets(TLinkRec& Link, int Count) {
  for (int i = 0; i < Count; ++i) {
    auto m = Echo("packed " + std::to_string(i));
    Link.OpenPacket(m.get(), TNetAddr{});
    Link.ClosePacket();
    if (!Link.PktList) Link.PktList = new TStringCollection(10, 10);
    Link.PktList->InsertStr(Link.PktName);
    Link.PktName.clear();
  }
}

size_t CountFiles(const std::string& Dir, const std::string& Ext) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.path().extension() == Ext) ++n;
  return n;
}

// A mailer that sends from the netmail folder learns of a new archive by a
// file-attach netmail; an archive still pending is extended without another.
TEST(PackArcMailTest, FolderMailerGetsOneNoticePerArchive) {
  Node node("[MAILER]\nMailer=FD\n", kLinks);
  ASSERT_EQ(node.cfg->OutboundStyle(), 0x100);
  TLinkRec* link = node.Link(kLink);
  std::string dir;
  link->OutboundDir(node.cfg->OutboundStyle(), node.cfg->Outbound, dir);
  EXPECT_EQ(dir, node.Out());
  QueuePackets(*link, 2);
  link->PackArcMail(dir);
  EXPECT_EQ(link->PktList, nullptr);
  EXPECT_EQ(ErrorLevel & elArcMail, elArcMail);
  EXPECT_EQ(CountFiles(node.dir.Path("tmpout"), ".pkt"), 0u);
  {
    // Packet names repeat by the time of day: a later packet gets another.
    cfgtest::FixedClockEnv clock;
    clock.Set(platform::Env::Default()->NowMicros() / 1000000 + 3600);
    QueuePackets(*link, 1);
  }
  link->PackArcMail(dir);
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(node.Out())) archives.push_back(e.path());
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(CountFiles(node.dir.Path("netmail"), ".msg"), 1u);
  EXPECT_TRUE(link->ArcMailAttached(archives[0].string()));
  EXPECT_FALSE(link->ArcMailInFlow(archives[0].string()));
  ASSERT_EQ(UnpackArchive(archives[0].string(), node.dir.Path("check/")), 0);
  EXPECT_EQ(CountFiles(node.dir.Path("check"), ".pkt"), 3u);
}

TEST(PackArcMailTest, FailuresKeepThePackets) {
  Node node("[MAILER]\nMailer=BINKLEY\n", kLinks);
  ErrorLevel = 0;
  TLinkRec* link = node.Link(kLink);
  QueuePackets(*link, 2);
  link->Packer = 'Q';
  link->PackArcMail(node.Out());
  EXPECT_TRUE(node.sink.Has("Packer \"Q\" undefined 2:240/100"));
  link->Packer = 'Z';
  node.cfg->DosPackers[atZip - 1].Add = "false %a %f";
  link->PackArcMail(node.Out());
  EXPECT_TRUE(node.sink.HasContaining("  Error while packing " + node.Out()));
  EXPECT_TRUE(node.sink.HasContaining(": the packer ended with exit code 1"));
  EXPECT_EQ(node.cfg->Status, csArcError);
  // The run's last line gives the status its own text; the error line above
  // it names the archive and the cause.
  node.cfg->WriteLog(lcEnde, nullptr, "", nullptr);
  std::string log = testutil::ReadFile(node.dir.Path("PELLIX.LOG"));
  ASSERT_TRUE(log.ends_with(" Fehlerstatus -19 UnZip Error\n")) << log;
  ASSERT_NE(link->PktList, nullptr);
  EXPECT_EQ(link->PktList->Count(), 2);
  EXPECT_EQ(CountFiles(node.dir.Path("tmpout"), ".pkt"), 2u);
  // A failed archive is never announced: the flow file names no live file.
  std::string flow = testutil::ReadFile(node.Out("00f00064.flo"));
  EXPECT_FALSE(FlowTextLists(flow, node.Out())) << flow;
  EXPECT_EQ(ErrorLevel, 0);
}

// A packer that dies after it made the new archive's file, and a cut that
// left the file of an archive in the making empty: no empty archive stays
// under an ArcMail name, and the next ZIP makes the archive under the first
// name of the day.
TEST(PackArcMailTest, APackerThatDiesLeavesNoArchive) {
  Node node("[MAILER]\nMailer=BINKLEY\n", kLinks);
  TLinkRec* link = node.Link(kLink);
  bool isNew = false;
  std::string first;
  link->ArcMailName(node.Out(), isNew, first);
  ASSERT_TRUE(isNew);
  // The file a later ZIP would pass over, under every name it was ever given.
  const auto leftovers = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(node.Out())) {
      const std::string name = e.path().filename().string();
      if (name != "00f00064.flo") out.push_back(name);
    }
    return out;
  };
  const std::string zip = node.cfg->DosPackers[atZip - 1].Add;
  const std::string dies = node.dir.Path("dies.sh");
  testutil::WriteFile(dies, "#!/bin/sh\n: > \"$1\"\nkill -9 $$\n");
  fs::permissions(dies, fs::perms::owner_all);
  QueuePackets(*link, 2);
  node.cfg->DosPackers[atZip - 1].Add = dies + " %a %f";
  link->PackArcMail(node.Out());
  ASSERT_NE(link->PktList, nullptr);
  EXPECT_EQ(link->PktList->Count(), 2);
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "after the packer died";

  // What a cut inside the packer leaves: an empty file in the making.
  testutil::WriteFile(first + ArcMailScratchSuffix, "");
  node.cfg->DosPackers[atZip - 1].Add = zip;
  link->PackArcMail(node.Out());
  EXPECT_EQ(link->PktList, nullptr);
  EXPECT_EQ(leftovers(), std::vector<std::string>{fs::path(first).filename().string()});
  EXPECT_TRUE(link->ArcMailInFlow(first));
  std::vector<std::string> members;
  ASSERT_TRUE(ArchiveMembers(first, members));
  EXPECT_EQ(members.size(), 2u);
}

// A run stopped after the archiver but before the mailer was told of the
// archive: the next ZIP finds the archive holding its packets, announces it
// once and packs nothing twice, for either kind of mailer.
TEST(PackArcMailTest, ArchiveLeftUnannouncedIsAnnouncedOnce) {
  for (const char* mailer : {"BINKLEY", "FD"}) {
    SCOPED_TRACE(mailer);
    Node node(std::string("[MAILER]\nMailer=") + mailer + "\n", kLinks);
    const bool flow = node.cfg->OutboundStyle() == 0x200;
    TLinkRec* link = node.Link(kLink);
    std::string dir;
    link->OutboundDir(node.cfg->OutboundStyle(), node.cfg->Outbound, dir);
    QueuePackets(*link, 2);
    bool isNew = false;
    std::string archive;
    link->ArcMailName(dir, isNew, archive);
    ASSERT_TRUE(isNew);
    // What the stopped run left: the archive made, the packets still there.
    std::vector<std::string> added;
    ASSERT_EQ(AddToArchive(atZip, archive, *link->PktList->StrAt(0), false, added), 0);
    ASSERT_EQ(AddToArchive(atZip, archive, *link->PktList->StrAt(1), false, added), 0);
    ASSERT_EQ(CountFiles(node.dir.Path("tmpout"), ".pkt"), 2u);

    link->PackArcMail(dir);
    EXPECT_EQ(link->PktList, nullptr);
    EXPECT_EQ(CountFiles(node.dir.Path("tmpout"), ".pkt"), 0u);
    EXPECT_EQ(flow ? link->ArcMailInFlow(archive) : link->ArcMailAttached(archive), true);
    EXPECT_EQ(CountFiles(node.dir.Path("netmail"), ".msg"), flow ? 0u : 1u);
    std::vector<std::string> members;
    ASSERT_TRUE(ArchiveMembers(archive, members));
    EXPECT_EQ(members.size(), 2u);
    size_t archives = 0;
    for (const auto& e : fs::recursive_directory_iterator(node.Out())) {
      const std::string ext = e.path().extension().string();  // .mo0, .tu1 ...
      archives += ext.size() == 4 && ext[3] >= '0' && ext[3] <= '9';
    }
    EXPECT_EQ(archives, 1u);
  }
}

}  // namespace
