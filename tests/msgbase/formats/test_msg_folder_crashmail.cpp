// *.MSG folders against Debian's crashmail: we read what it tossed into its
// areas, and it exports what we wrote.
#include <gtest/gtest.h>

#include <memory>

#include "msgbase/formats/msg_folder.h"
#include "tests/msgbase/crashmail_node.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using crashnode::kLink;
using crashnode::kOwn;

// Each i covers a different case: i % 4 == 0 gives a full 35-byte From, i % 5 == 0 an empty To, i
// 1 to 3 give an empty body and 255 or 256 bytes of filler, and names and body carry bytes above
// 0x7F.
std::unique_ptr<TMemMsg> Echomail(size_t i, const TNetAddr& from, std::string_view trailer) {
  auto m = std::make_unique<TMemMsg>();
  m->Clear(mkEcho);
  m->From = i % 4 == 0 ? std::string(35, 'N') : "Writer " + std::to_string(i) + " \x8E\x99";
  m->To = i % 5 == 0 ? "" : "All";
  m->Subject = "Subject " + std::to_string(i) + " \x84\x94\x81";
  m->OrigAddr = from;
  m->DateWritten = {2024, 3, 9, 10, 20, static_cast<uint16_t>(i % 60)};
  // Any other i gets a one-line body.
  std::string body = i == 1   ? ""
                     : i == 2 ? samples::FillerText(255)
                     : i == 3 ? samples::FillerText(256)
                              : "Message " + std::to_string(i) + " \xB0\xB1\xB2\r";
  // The MSGID line comes first and the caller's trailer last, after the origin line.
  m->WriteStr("\x01MSGID: " + AddrToAddrStr(from) + " " + std::to_string(10000000 + i) + "\r" +
              body + "--- Pellix\r * Origin: Somewhere (" + AddrToAddrStr(from) + ")\r" +
              std::string(trailer));
  return m;
}

std::unique_ptr<TMemMsg> Netmail(size_t i, const TNetAddr& from, const TNetAddr& to) {
  auto m = std::make_unique<TMemMsg>();
  m->Clear(mkNet);
  m->From = "Point " + std::to_string(i) + " \x81";
  m->To = "Sysop";
  m->Subject = "Netmail " + std::to_string(i);
  m->OrigAddr = from;
  m->DestAddr = to;
  m->Attr = maPrivate;
  m->DateWritten = {2024, 3, 9, 11, 0, static_cast<uint16_t>(i % 60)};
  TNetAddr f = from, t = to;
  // The INTL line carries the two node addresses without points, so a point address can come back
  // only from other kludges.
  f.Point = t.Point = 0;
  m->WriteStr("\x01INTL " + AddrToAddrStr(t) + " " + AddrToAddrStr(f) +
              "\r\x01MSGID: " + AddrToAddrStr(from) + " " + std::to_string(20000000 + i) +
              "\rNetmail body " + std::to_string(i) + " \x84\r");
  return m;
}

std::unique_ptr<TNetMsgBase> OpenFolder(const std::string& dir) {
  auto base = std::make_unique<TNetMsgBase>();
  base->SetPath(dir);
  EXPECT_EQ(base->OpenBase(), 0);
  // Zone 2 is the default that the readers expect for addresses stored without a zone.
  base->SetDefaultZone(2);
  return base;
}

TEST(NetMsgCrashmail, WeReadWhatCrashmailTossed) {
  crashnode::Node node;
  constexpr size_t kEcho = 20, kNet = 3;
  std::vector<std::unique_ptr<TMemMsg>> echo, net;
  std::vector<TMemMsg*> packet;
  for (size_t i = 0; i < kEcho; ++i) {
    echo.push_back(Echomail(i, kLink, "SEEN-BY: 240/5\r\x01PATH: 240/5\r"));
    echo.back()->SetArea(crashnode::kMsgArea);
    packet.push_back(echo.back().get());
  }
  for (size_t i = 0; i < kNet; ++i) {
    // Each netmail comes from a different point, i + 1, of 240/5, and is addressed to kOwn.
    net.push_back(Netmail(i, {2, 240, 5, static_cast<uint16_t>(i + 1)}, kOwn));
    packet.push_back(net.back().get());
  }
  node.Toss(packet);

  auto area = OpenFolder(node.MsgDir());
  // Only echomail lands in the message area; the count is kEcho and does not include the netmail.
  EXPECT_EQ(area->GetMsgCount(), static_cast<int32_t>(kEcho));
  TMemMsg got;
  size_t i = 0;
  // Messages are stored in toss order, so the i-th one found matches echo[i].
  for (area->SeekMsg(1); area->SeekFound(); area->SeekNext(), ++i) {
    ASSERT_LT(i, kEcho);
    const TMemMsg& want = *echo[i];
    SCOPED_TRACE("echomail " + std::to_string(i));
    ASSERT_EQ(area->ReadMsg(&got), 0);
    EXPECT_EQ(got.From, want.From);
    EXPECT_EQ(got.To, want.To);
    EXPECT_EQ(got.Subject, want.Subject);
    EXPECT_EQ(got.OrigAddr, want.OrigAddr);
    EXPECT_EQ(got.DateWritten, want.DateWritten);
    EXPECT_EQ(got.Attr, maSent | maScanned);  // crashmail marks tossed mail sent
    // No AREA line in a folder; crashmail adds itself to SEEN-BY and PATH.
    std::string text(want.Text());
    // Drops the first line of the written text, then cuts at SEEN-BY and appends the lines as the
    // node rewrote them: "240/5" becomes "240/1 5" in SEEN-BY, and PATH "240/5" becomes "240/5 1".
    text = text.substr(text.find('\r') + 1);
    text = text.substr(0, text.find("SEEN-BY:")) + "SEEN-BY: 240/1 5\r\x01PATH: 240/5 1\r";
    EXPECT_EQ(got.Text(), text);
  }
  EXPECT_EQ(i, kEcho);

  auto netmail = OpenFolder(node.Dir() + "/netmail");
  i = 0;
  for (netmail->SeekMsg(1); netmail->SeekFound(); netmail->SeekNext(), ++i) {
    ASSERT_LT(i, kNet);
    const TMemMsg& want = *net[i];
    SCOPED_TRACE("netmail " + std::to_string(i));
    ASSERT_EQ(netmail->ReadMsg(&got), 0);
    EXPECT_EQ(got.From, want.From);
    EXPECT_EQ(got.To, want.To);
    EXPECT_EQ(got.Subject, want.Subject);
    EXPECT_EQ(got.OrigAddr, want.OrigAddr);  // the point comes from FMPT
    EXPECT_EQ(got.DestAddr, want.DestAddr);
    EXPECT_EQ(got.Kind, mkNet);
    EXPECT_EQ(got.DateWritten, want.DateWritten);
    EXPECT_TRUE(got.Attr & maPrivate);
    EXPECT_EQ(got.Text(), want.Text());
  }
  EXPECT_EQ(i, kNet);
}

// The messages of every packet crashmail left for the link.
std::vector<std::unique_ptr<TMemMsg>> ExportedMessages(const crashnode::Node& node) {
  std::vector<std::unique_ptr<TMemMsg>> out;
  for (const auto& name : node.OutboundPackets()) {
    // Only names ending in ".pkt" are read as packets; shorter names are skipped before substr
    // could fail.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".pkt") continue;
    TPktMsgBase pkt;
    pkt.SetPath(name);
    EXPECT_EQ(pkt.OpenBase(), 0) << name;
    auto m = std::make_unique<TMemMsg>();
    // After each move a fresh TMemMsg is made, because the moved-from pointer is null.
    while (pkt.GetNextMsg(m.get()) == 0) {
      out.push_back(std::move(m));
      m = std::make_unique<TMemMsg>();
    }
  }
  return out;
}

TEST(NetMsgCrashmail, CrashmailExportsWhatWeWrote) {
  crashnode::Node node;
  constexpr size_t kEcho = 8;
  const TNetAddr point{2, 240, 5, 7};
  // Mail from the link first: crashmail leaves 1.msg alone (the high-water
  // mark of other programs), so ours follows what it tossed.
  auto inbound_echo = Echomail(99, kLink, "SEEN-BY: 240/5\r\x01PATH: 240/5\r");
  inbound_echo->SetArea(crashnode::kMsgArea);
  auto inbound_net = Netmail(99, point, kOwn);
  // Both inbound messages are tossed before anything is written, so ours get numbers after them.
  node.Toss({inbound_echo.get(), inbound_net.get()});
  std::vector<std::unique_ptr<TMemMsg>> echo;
  {
    // The scope destroys the area's base before the node's scan runs.
    auto area = OpenFolder(node.MsgDir());
    for (size_t i = 0; i < kEcho; ++i) {
      echo.push_back(Echomail(i, kOwn, ""));
      echo.back()->Attr = maLocal;
      ASSERT_EQ(area->WriteMsg(echo.back().get()), 0);
    }
  }
  auto reply = Netmail(1, kOwn, point);
  reply->Attr = maLocal | maPrivate;
  {
    auto netmail = OpenFolder(node.Dir() + "/netmail");
    // Closing this scope likewise closes the netmail folder before the scan.
    ASSERT_EQ(netmail->WriteMsg(reply.get()), 0);  // adds the TOPT line
  }
  node.Run("SCAN");

  auto exported = ExportedMessages(node);
  // Expected: the eight echomails plus the one reply netmail.
  ASSERT_EQ(exported.size(), kEcho + 1) << node.LastOutput();
  size_t e = 0;
  bool net_seen = false;
  for (const auto& got : exported) {
    if (got->Kind == mkNet) {
      SCOPED_TRACE("netmail");
      net_seen = true;
      EXPECT_EQ(got->From, reply->From);
      EXPECT_EQ(got->To, reply->To);
      EXPECT_EQ(got->Subject, reply->Subject);
      EXPECT_EQ(got->OrigAddr, kOwn);
      EXPECT_EQ(got->DestAddr, point);
      EXPECT_TRUE(got->Attr & maPrivate);
      // crashmail appends its Via line when it sends a netmail on.
      std::string text(got->Text());
      ASSERT_EQ(text.substr(0, reply->Text().size()), reply->Text());
      // The 16 bytes reach only as far as "@20", so the time after it does not matter.
      EXPECT_EQ(text.substr(reply->Text().size(), 16), "\x01Via 2:240/1 @20");
      continue;
    }
    ASSERT_LT(e, kEcho);
    const TMemMsg& want = *echo[e++];
    SCOPED_TRACE("echomail " + std::to_string(e - 1));
    EXPECT_EQ(got->From, want.From);
    EXPECT_EQ(got->To, want.To);
    EXPECT_EQ(got->Subject, want.Subject);
    EXPECT_EQ(got->OrigAddr, kOwn);
    EXPECT_EQ(got->DateWritten, want.DateWritten);
    // Each exported echomail has the AREA line put first, and SEEN-BY and PATH lines from the node
    // appended.
    EXPECT_EQ(got->Text(), std::string("AREA:") + crashnode::kMsgArea + "\r" +
                               std::string(want.Text()) + "SEEN-BY: 240/1 5\r\x01PATH: 240/1\r");
  }
  EXPECT_EQ(e, kEcho);
  EXPECT_TRUE(net_seen);

  // crashmail marked our messages sent in their headers; the texts are ours.
  auto area = OpenFolder(node.MsgDir());
  TMemMsg m;
  size_t i = 0;
  area->SeekMsg(3);  // 2.msg is the tossed one
  for (; area->SeekFound(); area->SeekNext(), ++i) {
    ASSERT_EQ(area->ReadMsg(&m), 0);
    // The node added sent and scanned to our maLocal.
    EXPECT_EQ(m.Attr, maLocal | maSent | maScanned);
    EXPECT_EQ(m.Text(), echo[i]->Text());
  }
  EXPECT_EQ(i, kEcho);
}

}  // namespace
