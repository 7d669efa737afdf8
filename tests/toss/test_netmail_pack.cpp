// PACK: every netmail of the folder ends in the right link's packet or the
// right outbound file, or stays unsent and is reported; Sent is given only
// to what went out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"
#include "toss/pack_journal.h"
#include "utils/crc32.h"

namespace {

using tossnode::A;
using tossnode::Node;
namespace fs = std::filesystem;

constexpr TNetAddr kNoPack{2, 240, 3, 0};  // a link without PackNetmail

class NetmailPack : public ::testing::Test {
 protected:
  void SetUp() override {
    node.IniExtra = "[MAILER]\nMailer=BINKLEY\n";
    node.Links = {{tossnode::kUplink, "", "PackNetmail=1\nSendErrMsg=1\n"}, {kNoPack, "", ""}};
    node.Areas = {{"BADMAIL", 'N', 'B', {}, ""}};
    node.Save();
    node.Write("plxroute.cfg", "2:240/2 2:250/*\n");
  }
  TTossActions& Toss() {
    if (!toss) {
      toss = std::make_unique<TTossActions>(0);
      EXPECT_EQ(toss->Status, csOk);
    }
    return *toss;
  }
  // A netmail into the folder with Attr (and the Via lines Vias).
  void Write(const std::string& Subject, const TNetAddr& Orig, const TNetAddr& Dest, TMsgAttr Attr,
             const std::vector<std::string>& Vias = {}) {
    auto m = tossnode::Netmail(Subject, Orig, Dest);
    m->Attr = Attr;
    for (const std::string& v : Vias) m->AppendLine("\x01Via " + v + " @20260101.000000 x");
    ASSERT_EQ(Toss().NetmailBase->WriteMsg(m.get()), 0);
  }
  // Subject -> attributes of the folder's messages.
  std::map<std::string, TMsgAttr> Folder() {
    std::map<std::string, TMsgAttr> out;
    TAbsMsgBase* f = Toss().NetmailBase;
    TMemMsg m(0);
    for (f->SeekMsg(1); f->SeekFound(); f->SeekNext())
      if (f->ReadMsg(&m) == 0) out[m.Subject] = m.Attr;
    return out;
  }
  // Subjects in the packets of Dir whose header is addressed to Dest.
  std::vector<std::string> InPackets(const std::string& Dir, const TNetAddr& Dest,
                                     const std::string& Ext = ".pkt") {
    std::vector<std::string> out;
    for (const std::string& f : node.Files(Dir)) {
      if (f.size() < 4 || f.substr(f.size() - 4) != Ext) continue;
      TPktMsgBase pkt;
      pkt.SetPath(node.Path(Dir + "/" + f));
      if (pkt.OpenBase() != 0) continue;
      TNetAddr dest;
      pkt.GetPktDest(dest);
      TMemMsg m(0);
      while (SameAddr(dest, Dest) && pkt.GetNextMsg(&m) == 0) {
        out.push_back(m.Subject);
        if (m.Subject == "routed") viaText = std::string(m.Text());
      }
      pkt.CloseBase();
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // How many reports begin with Text.
  int Reports(const std::string& Text) const {
    int n = 0;
    for (const auto& r : sink.reports) n += r.Text.rfind(Text, 0) == 0;
    return n;
  }

  Node node;
  cfgtest::ReportSink sink;
  std::unique_ptr<TTossActions> toss;
  std::string viaText;
};

// A node its mailer holds busy keeps its netmail for the next run, said once
// for the node with the count, not once a netmail.
TEST_F(NetmailPack, ABusyNodeIsNamedOnceWithTheNetmailThatWaits) {
  for (const char* subject : {"one", "two", "three"})
    Write(subject, tossnode::kOwn, tossnode::kUplink, maLocal);
  node.Write("out/00f00002.bsy", "");
  Toss().DoPack();
  EXPECT_TRUE(InPackets("out", tossnode::kUplink).empty());
  EXPECT_EQ(Reports("Node busy"), 1);
  EXPECT_TRUE(sink.Has("Node busy, its netmail waits for the next run: 2:240/2 (3 netmails)"));
  for (const auto& [subject, attr] : Folder()) EXPECT_FALSE(attr & maSent) << subject;
  EXPECT_TRUE(node.Exists("out/00f00002.bsy")) << "the mailer's busy file was taken";
}

TEST_F(NetmailPack, EveryDestinationEndsInTheRightPlace) {
  const TNetAddr own = tossnode::kOwn, stranger = tossnode::kStranger;
  Write("to the link", own, tossnode::kUplink, maLocal);
  Write("to its point", own, TNetAddr{2, 240, 2, 5}, maLocal);
  Write("routed", stranger, TNetAddr{2, 250, 7, 0}, maInTransit);
  Write("unknown zone", stranger, TNetAddr{3, 100, 1, 0}, maInTransit);
  Write("held", own, kNoPack, maLocal | maHold);
  Write("plain", own, kNoPack, maLocal);
  Write("crash", own, TNetAddr{2, 250, 9, 0}, maLocal | maCrash);
  Write("for us", stranger, own, 0);
  Toss().DoPack();

  EXPECT_EQ(InPackets("out", tossnode::kUplink),
            (std::vector<std::string>{"routed", "to its point", "to the link"}));
  EXPECT_NE(viaText.find("\x01Via 2:240/1 @"), std::string::npos) << viaText;
  EXPECT_EQ(InPackets("out", kNoPack, ".hut"), std::vector<std::string>{"held"});
  EXPECT_EQ(InPackets("out", kNoPack, ".out"), std::vector<std::string>{"plain"});
  EXPECT_EQ(InPackets("out", TNetAddr{2, 250, 9, 0}, ".cut"), std::vector<std::string>{"crash"});
  std::map<std::string, TMsgAttr> folder = Folder();
  for (const char* sent : {"to the link", "to its point", "routed", "held", "plain", "crash"})
    EXPECT_TRUE(folder[sent] & maSent) << sent;
  // Left unsent: one without a route (reported), one for this system.
  EXPECT_FALSE(folder["unknown zone"] & maSent);
  EXPECT_TRUE(sink.Has("Netmail in transit without a route, left unsent: 2:240/99 -> 3:100/1"));
  EXPECT_FALSE(folder["for us"] & maSent);
  // Our busy files are gone.
  for (const std::string& f : node.Files("out")) EXPECT_EQ(f.find(".bsy"), std::string::npos);

  // A second PACK sends nothing again.
  size_t before = InPackets("out", tossnode::kUplink).size();
  Toss().DoPack();
  EXPECT_EQ(InPackets("out", tossnode::kUplink).size(), before);
}

// Netmail through a link without a flavour of its own goes with the link's
// netmail flavour, as the link's area-manager replies do.
TEST_F(NetmailPack, NetmailThroughALinkTakesTheLinksFlavour) {
  const TNetAddr point{2, 240, 1, 7}, heldHub = tossnode::kDown4;
  node.Links = {{tossnode::kUplink, "", "PackNetmail=1\n"},
                {point, "", "MsgMailStatus=H\n"},
                {heldHub, "", "MsgMailStatus=H\nPackHoldNet=1\n"}};
  node.Save();
  node.Write("plxroute.cfg", "2:240/4 2:250/*\n");
  Write("to the point", tossnode::kOwn, point, maLocal);
  Write("crash to the point", tossnode::kOwn, point, maLocal | maCrash);
  Write("routed via the held hub", tossnode::kStranger, TNetAddr{2, 250, 7, 0}, maInTransit);
  Write("to the uplink", tossnode::kOwn, tossnode::kUplink, maLocal);
  Toss().DoPack();

  // Subjects of the packets with extension Ext anywhere in the outbound.
  auto outbound = [&](const std::string& Ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(node.Path("out")))
      if (e.path().extension() == Ext) {
        std::string dir = fs::relative(e.path().parent_path(), node.Path("")).string();
        for (const std::string& s : InPackets(dir, point, Ext)) out.push_back(s);
      }
    return out;
  };
  EXPECT_EQ(outbound(".hut"), std::vector<std::string>{"to the point"});
  EXPECT_EQ(outbound(".cut"), std::vector<std::string>{"crash to the point"});
  EXPECT_TRUE(outbound(".out").empty());
  EXPECT_EQ(InPackets("out", heldHub), std::vector<std::string>{"routed via the held hub"});
  EXPECT_EQ(InPackets("out", tossnode::kUplink), std::vector<std::string>{"to the uplink"});
  // The log names each one's way.
  EXPECT_TRUE(sink.HasContaining("pack Netmail from 2:240/1  to 2:240/1.7  via 2:240/1.7  ("));
  EXPECT_TRUE(sink.HasContaining("pack Netmail from 2:240/99  to 2:250/7  via 2:240/4  ("));
}

// More than three earlier Via lines of this system: returned to its sender
// and put into the bad area; the address is compared as an address.
TEST_F(NetmailPack, PingPongNetmailIsReturned) {
  const TNetAddr dest{2, 250, 7, 0};
  std::vector<std::string> ours(4, "2:240/1"), similar(5, "2:240/10");
  Write("four times", tossnode::kStranger, dest, maInTransit, ours);
  Write("three times", tossnode::kStranger, dest, maInTransit, {ours.begin(), ours.end() - 1});
  Write("others", tossnode::kStranger, dest, maInTransit, similar);
  Toss().DoPack();
  EXPECT_EQ(InPackets("out", tossnode::kUplink),
            (std::vector<std::string>{"others", "three times"}));
  auto bad = node.ReadArea("BADMAIL");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0]->Subject, "four times");
  bool bounced = false;
  for (const auto& [subject, attr] : Folder())
    bounced = bounced || (subject == "four times" && (attr & maSent));
  EXPECT_TRUE(bounced);
  EXPECT_TRUE(sink.HasContaining("4x passed this system"));
}

TEST_F(NetmailPack, KillSentRemovesOnlyWhatWentOut) {
  node.IniExtra += "[PLXFLAGS]\nKillSentNM=1\n";
  node.Save();
  Write("to the link", tossnode::kOwn, tossnode::kUplink, maLocal);
  Write("unknown zone", tossnode::kStranger, TNetAddr{3, 100, 1, 0}, maInTransit);
  Write("for us", tossnode::kStranger, tossnode::kOwn, 0);
  Write("sent before", tossnode::kOwn, tossnode::kUplink, maLocal | maSent);
  Toss().DoPack();
  EXPECT_EQ(InPackets("out", tossnode::kUplink), std::vector<std::string>{"to the link"});
  std::map<std::string, TMsgAttr> folder = Folder();
  EXPECT_EQ(folder.count("to the link"), 0u);
  EXPECT_EQ(folder.count("sent before"), 0u);
  EXPECT_EQ(folder.count("unknown zone"), 1u);
  EXPECT_EQ(folder.count("for us"), 1u);
}

// A KillSent netmail goes into the sent area once: a run stopped after the
// copy and before the removal left the copy there already, and the next run
// only removes the netmail.
TEST_F(NetmailPack, KillSentNetmailCopiedBeforeIsNotCopiedAgain) {
  node.IniExtra += "[PLXFLAGS]\nCopySentNetmail=1\n";
  node.Areas.push_back({"SENT", 'J', 'L', {}, ""});
  node.Save();
  std::string ini = testutil::ReadFile(node.Path("pellix.ini"));
  ini.replace(ini.find("[NETMAILFOLDER]\n"), 16, "[NETMAILFOLDER]\nSentArea=SENT\n");
  node.Write("pellix.ini", ini);
  Write("copied before", tossnode::kOwn, tossnode::kUplink, maLocal | maSent | maKillSent);
  Write("not yet", tossnode::kOwn, tossnode::kUplink, maLocal | maSent | maKillSent);
  {
    TMemMsg copy(0);
    TAbsMsgBase* f = Toss().NetmailBase;
    f->SeekMsg(1);
    ASSERT_EQ(f->ReadMsg(&copy), 0);
    TAreaRec* sent = Toss().FindAreaByTag("SENT");
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(sent->WriteMsg(&copy));
    sent->WriteMsg(nullptr);
  }
  Toss().DoPack();
  std::vector<std::string> subjects;
  for (auto& m : node.ReadArea("SENT")) subjects.push_back(m->Subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"copied before", "not yet"}));
  EXPECT_TRUE(Folder().empty());
}

// With BOUNCEBADDESTNM, mail in transit without a route goes back to its
// sender instead of waiting.
TEST_F(NetmailPack, UnroutableMailIsReturnedWhenWanted) {
  node.IniExtra += "[PLXFLAGS]\nBounceBadDestNM=1\n";
  node.Save();
  Write("unknown zone", tossnode::kStranger, TNetAddr{3, 100, 1, 0}, maInTransit);
  Toss().DoPack();
  TAbsMsgBase* f = Toss().NetmailBase;
  TMemMsg m(0);
  bool original = false, returned = false;
  for (f->SeekMsg(1); f->SeekFound(); f->SeekNext()) {
    ASSERT_EQ(f->ReadMsg(&m), 0);
    if (m.Subject != "unknown zone") continue;
    if (SameAddr(m.DestAddr, tossnode::kStranger)) {
      returned = true;
    } else {
      original = true;
      EXPECT_TRUE(m.TestFlag(maSent) && m.TestFlag(maReceived)) << m.Subject << " " << A(m.DestAddr) << " from " << A(m.OrigAddr) << " " << m.Attr;
    }
  }
  EXPECT_TRUE(original);
  EXPECT_TRUE(returned);
  // The return is the one report of it.
  EXPECT_FALSE(sink.HasContaining("without a route"));
  EXPECT_EQ(Reports("bounce netmail"), 1);
}

// A run killed after it returned a netmail and before it marked it, its
// journal emptied by the crash: the next run finds the return in the folder
// and does not return the netmail again.
TEST_F(NetmailPack, AReturnFoundAfterAJournalSetAsideIsNotMadeAgain) {
  node.IniExtra += "[PLXFLAGS]\nBounceBadDestNM=1\n";
  node.Save();
  Write("unknown zone", tossnode::kStranger, TNetAddr{3, 100, 1, 0}, maInTransit);
  TMemMsg m(0);
  TAbsMsgBase* f = Toss().NetmailBase;
  f->SeekMsg(1);
  ASSERT_EQ(f->ReadMsg(&m), 0);
  auto back = tossnode::Netmail("unknown zone", tossnode::kOwn, tossnode::kStranger);
  back->SetTo(m.From);
  back->Attr = maLocal;
  ASSERT_EQ(f->WriteMsg(back.get()), 0);
  ASSERT_TRUE(testutil::WriteFile(node.Path("work/") + PackJournalName, ""));
  Toss().DoPack();
  int returns = 0;
  for (f->SeekMsg(1); f->SeekFound(); f->SeekNext()) {
    ASSERT_EQ(f->ReadMsg(&m), 0);
    if (m.Subject != "unknown zone") continue;
    if (SameAddr(m.DestAddr, tossnode::kStranger))
      ++returns;
    else
      EXPECT_TRUE(m.TestFlag(maSent) && m.TestFlag(maReceived)) << m.Attr;
  }
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(Reports("bounce netmail"), 0);
}

// What PACK leaves in the folder for good reason is reported once, not at
// every run, and stays unsent.
TEST_F(NetmailPack, NetmailLeftUnsentIsReportedOnce) {
  Write("unknown zone", tossnode::kStranger, TNetAddr{3, 100, 1, 0}, maInTransit);
  Write("attach", tossnode::kOwn, tossnode::kUplink, maLocal | maFileAttach);
  for (int run = 0; run < 3; ++run) Toss().DoPack();
  EXPECT_EQ(Reports("Netmail in transit without a route, left unsent"), 1);
  EXPECT_EQ(Reports("File attach to 2:240/2 left in the netmail folder"), 1);
  std::map<std::string, TMsgAttr> folder = Folder();
  EXPECT_FALSE(folder["unknown zone"] & maSent);
  EXPECT_FALSE(folder["attach"] & maSent);
  EXPECT_TRUE(InPackets("out", tossnode::kUplink).empty());
}

// A PACK killed after it wrote netmails: the next run marks what went out,
// by the journal and by what the packets hold, and PACK sends only the rest.
// A record of a netmail written is trusted only once the journal says its
// packet was on disk: a power cut may have taken the packet ("lost").
TEST_F(NetmailPack, WhatAKilledPackSentIsMarkedAndNotSentAgain) {
  const std::vector<std::string> subjects = {"gone", "in flight", "cut short", "renumbered",
                                             "lost"};
  for (const std::string& s : subjects) Write(s, tossnode::kOwn, tossnode::kUplink, maLocal);
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  std::vector<uint32_t> crc;
  TAbsMsgBase* f = Toss().NetmailBase;
  for (f->SeekMsg(1); f->SeekFound(); f->SeekNext()) {
    msgs.push_back(std::make_unique<TMemMsg>(0));
    ASSERT_EQ(f->ReadMsg(msgs.back().get()), 0);
    crc.push_back(NetmailContentCrc(*msgs.back()));
  }
  ASSERT_EQ(msgs.size(), 5u);
  // The packets of the killed run: one holds "in flight" whole, the other
  // nothing ("cut short" was cut back away).
  std::string held = tossnode::WritePacket(node.Dir("out"), tossnode::kOwn, tossnode::kUplink, "",
                                           {msgs[1].get()});
  std::string bare =
      tossnode::WritePacket(node.Dir("out"), tossnode::kOwn, tossnode::kUplink, "", {});
  const std::string path = node.Path("work/") + PackJournalName;
  {
    TPackJournal journal(path);
    ASSERT_TRUE(journal.Done(1, crc[0], maSent));
    ASSERT_TRUE(journal.Confirmed());
    ASSERT_TRUE(journal.Writing(2, crc[1], held, kPktHeaderSize));
    ASSERT_TRUE(journal.Writing(3, crc[2], bare, kPktHeaderSize));
    ASSERT_TRUE(journal.Done(4, crc[3] + 1, maSent));  // another netmail had number 4
    ASSERT_TRUE(journal.Writing(5, crc[4], bare, kPktHeaderSize));
    ASSERT_TRUE(journal.Done(5, crc[4], maSent));
  }
  // A record cut short by the kill is not taken.
  std::string text = testutil::ReadFile(path);
  ASSERT_TRUE(testutil::WriteFile(path, text + "0badc0de D 3 " + std::to_string(crc[2]) + " 16"));

  Toss().FinishEarlierPack();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(sink.HasContaining("now marked: 2"));
  std::map<std::string, TMsgAttr> folder = Folder();
  EXPECT_TRUE(folder["gone"] & maSent);
  EXPECT_TRUE(folder["in flight"] & maSent);
  EXPECT_FALSE(folder["cut short"] & maSent);
  EXPECT_FALSE(folder["renumbered"] & maSent);
  EXPECT_FALSE(folder["lost"] & maSent);

  Toss().DoPack();
  EXPECT_EQ(InPackets("out", tossnode::kUplink),
            (std::vector<std::string>{"cut short", "in flight", "lost", "renumbered"}));
  EXPECT_FALSE(fs::exists(path));
}

// A journal that cannot be trusted (emptied by a crash, as ext4 leaves a
// file whose data was not synced; damaged; of an earlier release's form)
// tells nothing for sure: the netmails are looked for in the packets before
// any is sent again. An earlier release's records are read.
TEST_F(NetmailPack, AJournalSetAsideMakesPackLookInThePacketsBeforeSendingAgain) {
  struct Case {
    const char* Name;
    bool Earlier;  // the earlier release's form, naming the packet
    std::string Text;
  };
  const std::vector<Case> cases = {{"emptied", false, ""},
                                   {"damaged", false, std::string("\x01\x02 not a journal")},
                                   {"earlier form", true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    toss.reset();
    fs::remove_all(node.Path("out"));
    fs::create_directories(node.Path("out"));
    fs::remove_all(node.Path("netmail"));
    fs::create_directories(node.Path("netmail"));
    for (const auto& f : node.Files("work")) fs::remove(node.Path("work/" + f));
    Write("gone", tossnode::kOwn, tossnode::kUplink, maLocal);
    Write("waiting", tossnode::kOwn, tossnode::kUplink, maLocal);
    TMemMsg gone(0);
    TAbsMsgBase* f = Toss().NetmailBase;
    f->SeekMsg(1);
    ASSERT_EQ(f->ReadMsg(&gone), 0);
    // A killed run put "gone" into a packet; its journal is as the case says.
    const std::string packet =
        tossnode::WritePacket(node.Dir("out"), tossnode::kOwn, tossnode::kUplink, "", {&gone});
    std::string text = c.Text;
    if (c.Earlier) {
      gone.SetKind(mkNet);
      const std::string w = "W 1 " + std::to_string(NetmailContentCrc(gone)) + " " +
                            std::to_string(kPktHeaderSize) + " " + packet;
      text = StLocase(HexL(jcrc32(w.data(), w.size(), 0xFFFFFFFF))) + " " + w + "\n";
    }
    ASSERT_TRUE(testutil::WriteFile(node.Path("work/") + PackJournalName, text));
    Toss().DoPack();
    EXPECT_EQ(InPackets("out", tossnode::kUplink),
              (std::vector<std::string>{"gone", "waiting"}));
    std::map<std::string, TMsgAttr> folder = Folder();
    EXPECT_TRUE(folder["gone"] & maSent);
    EXPECT_TRUE(folder["waiting"] & maSent);
    EXPECT_FALSE(fs::exists(node.Path("work/") + PackJournalName));
  }
}

}  // namespace
