// Packets exchanged with an independent FidoNet program: crashwrite writes
// packets that we read, and crashmail tosses packets that we write into a
// *.MSG area whose files we then check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/file_helpers.h"
#include "msgbase/packet.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/msg_testutil.h"
#include "utils/strings.h"

namespace {

using msgtest::Addr;
using msgtest::IdentityOf;
using msgtest::PktIdentity;
using testutil::HaveProgram;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Collects every text line of msg, each read with a limit of 255 characters. The cursor is put
// back at TextStart afterwards, so a later reader of msg starts from the beginning again.
std::vector<std::string> Lines(TMemMsg& msg) {
  std::vector<std::string> lines;
  msg.Cursor = msg.TextStart;
  while (!msg.AtEnd()) {
    std::string line;
    msg.ReadLine(255, line);
    lines.push_back(line);
  }
  msg.Cursor = msg.TextStart;
  return lines;
}

// The date crashwrite prints for the message it wrote ("Date: 14 Dec 26  15:33:04").
TDateTime16 PrintedDate(const std::string& output) {
  // Month names packed three letters apiece: find gives the offset and offset/3+1 the month
  // number, so "Dec" at offset 33 gives 33/3+1 = 12.
  static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  TDateTime16 dt;
  size_t at = output.find("Date: ");
  // Without a "Date: " line the default TDateTime16 comes back, and the field comparisons in the
  // tests then fail.
  if (at == std::string::npos) return dt;
  int day, year, hour, minute, second;
  char month[4] = {};
  // The +6 skips "Date: ", and the two spaces between year and time are taken up by %d. Fewer than
  // six fields gives the default value.
  if (std::sscanf(output.c_str() + at + 6, "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute,
                  &second) != 6)
    return dt;
  dt.Day = static_cast<uint16_t>(day);
  dt.Month = static_cast<uint16_t>(std::string(kMonths).find(month) / 3 + 1);
  // Two-digit years below 80 get 2000 added and the rest get 1900, so the boundary falls between
  // 79 and 80.
  dt.Year = static_cast<uint16_t>(year < 80 ? 2000 + year : 1900 + year);
  dt.Hour = static_cast<uint16_t>(hour);
  dt.Minute = static_cast<uint16_t>(minute);
  dt.Second = static_cast<uint16_t>(second);
  return dt;
}

// Full paths of the *.pkt files in dir, in the order FindFiles gives them. Write uses it to find
// the packet that was made, and the toss test uses it to check that inbound was emptied.
std::vector<std::string> PacketsIn(const std::string& dir) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(dir + "/*.pkt", &found);
  std::vector<std::string> names;
  for (const auto& e : found) names.push_back(dir + "/" + e.name);
  return names;
}

// Each test has crashwrite write one packet, then reads it back with TPktMsgBase and compares
// every field with what was asked for and with the date crashwrite printed.
class CrashwriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running when the program is not installed.
    ASSERT_TRUE(HaveProgram("crashwrite")) << "scripts/bootstrap installs crashmail";
  }

  // Runs crashwrite with `args` into a fresh folder; the one packet it made.
  std::string Write(std::vector<std::string> args) {
    // Numbering the folders out1, out2 and so on means PacketsIn never counts a packet left by an
    // earlier call.
    std::string dir = tmp_ / ("out" + std::to_string(++runs_));
    EXPECT_TRUE(MakeDirTree(dir + "/"));
    // The program name and its DIR option go in front, so callers pass only the message options. A
    // relative TEXT name such as text.txt refers to the file the tests write into tmp_.
    args.insert(args.begin(), {"crashwrite", "DIR", dir});
    testutil::RunResult r = testutil::Run(args, tmp_.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Kept for PrintedDate, which takes the date crashwrite reported.
    output_ = r.output;
    std::vector<std::string> packets = PacketsIn(dir);
    EXPECT_EQ(packets.size(), 1u) << r.output;
    // An empty path is returned when no packet was found; the EXPECT above has already recorded
    // that failure.
    return packets.empty() ? "" : packets[0];
  }

  TempDir tmp_;
  std::string output_;
  int runs_ = 0;
};

TEST_F(CrashwriteTest, EchomailFromAPointReadsBackEveryField) {
  ASSERT_TRUE(WriteFile(tmp_ / "text.txt", "Hello \x84\x94\x81 world\nsecond line\n"));
  // Each string is split right after a hex escape, because a following letter a–f would otherwise
  // be read as more hex digits of that escape ("\x84" then "fer").
  std::string pkt = Write({"FROMNAME",
                           "J\x94rg Sch\x84"
                           "fer",
                           "FROMADDR", "2:240/5.3", "TONAME", "All", "TOADDR", "2:240/1", "SUBJECT",
                           "Gr\x81\xe1"
                           "e",
                           "AREA", "PELLIX.TEST", "ORIGIN", "Our origin", "TEXT", "text.txt",
                           "PASSWORD", "SeCrEt"});
  TPktMsgBase in;
  in.SetPath(pkt);
  ASSERT_EQ(in.OpenBase(), 0);
  EXPECT_EQ(in.GetPktKind(), pkType2Plus);
  // The password is given as SeCrEt and reads back in capitals.
  EXPECT_EQ(IdentityOf(in), (PktIdentity{Addr(2, 240, 5, 3), Addr(2, 240, 1), "SECRET"}));
  TDateTime16 pkt_date;
  in.GetPktDate(pkt_date);
  // Only the year of the packet header date is compared; the message date is checked in full
  // below.
  EXPECT_EQ(pkt_date.Year, PrintedDate(output_).Year);

  TMemMsg msg(0);
  // GetNextMsg returns 0 for each message and 1 once the packet is used up, with Status still 0.
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(msg.Kind, mkEcho);
  EXPECT_EQ(msg.From,
            "J\x94rg Sch\x84"
            "fer");
  EXPECT_EQ(msg.To, "All");
  EXPECT_EQ(msg.Subject,
            "Gr\x81\xe1"
            "e");
  EXPECT_EQ(msg.DateWritten, PrintedDate(output_));
  EXPECT_EQ(msg.OrigAddr, Addr(2, 240, 5, 3));  // from the MSGID
  EXPECT_EQ(msg.Attr, 0u);
  std::string tag;
  msg.GetArea(tag);
  EXPECT_EQ(tag, "PELLIX.TEST");
  std::vector<std::string> lines = Lines(msg);
  // Six lines: AREA, MSGID, the two lines of the text file, the tear line and the origin line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "AREA:PELLIX.TEST");
  // rfind at position 0 is a starts-with check. Whatever follows the address in the MSGID is not
  // checked.
  EXPECT_EQ(lines[1].rfind("\x01MSGID: 2:240/5.3 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Hello \x84\x94\x81 world");
  EXPECT_EQ(lines[3], "second line");
  EXPECT_EQ(lines[4].rfind("--- ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], " * Origin: Our origin (2:240/5.3)");

  EXPECT_EQ(in.GetNextMsg(&msg), 1);
  EXPECT_EQ(in.Status, 0);
  // After a full read, FinishPacket removes the packet file.
  EXPECT_EQ(in.FinishPacket(), 0);
  EXPECT_FALSE(FileExists(pkt));
}

// PKTFROMADDR and PKTTOADDR put bare nodes into the packet header. The message's own point
// addresses must therefore come back from the INTL, FMPT and TOPT kludges.
TEST_F(CrashwriteTest, NetmailBetweenPointsReadsBackEveryField) {
  ASSERT_TRUE(WriteFile(tmp_ / "text.txt", "Net \x9a text\n"));
  std::string pkt =
      Write({"FROMNAME", "From \x8e", "FROMADDR", "2:240/5.3", "TONAME", "K\x81hn", "TOADDR",
             "2:250/1.7", "SUBJECT", "files.zip", "TEXT", "text.txt", "FILEATTACH", "PKTFROMADDR",
             "2:240/5", "PKTTOADDR", "2:250/1", "PASSWORD", "pw"});
  TPktMsgBase in;
  in.SetPath(pkt);
  ASSERT_EQ(in.OpenBase(), 0);
  EXPECT_EQ(IdentityOf(in), (PktIdentity{Addr(2, 240, 5), Addr(2, 250, 1), "PW"}));

  TMemMsg msg(0);
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  EXPECT_EQ(msg.Kind, mkNet);
  EXPECT_EQ(msg.From, "From \x8e");
  EXPECT_EQ(msg.To, "K\x81hn");
  EXPECT_EQ(msg.Subject, "files.zip");
  EXPECT_EQ(msg.DateWritten, PrintedDate(output_));
  EXPECT_EQ(msg.OrigAddr, Addr(2, 240, 5, 3));  // INTL and FMPT
  EXPECT_EQ(msg.DestAddr, Addr(2, 250, 1, 7));  // INTL and TOPT
  // FILEATTACH gives the file-attach flag, and the netmail also carries the private flag.
  EXPECT_EQ(msg.Attr, maPrivate | maFileAttach);
  std::vector<std::string> lines = Lines(msg);
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, because kludge lines come before the text.
  EXPECT_EQ(lines.back(), "Net \x9a text");
  std::string value;
  msg.GetKludge("\x01INTL", value);
  // INTL holds the destination first and then the origin, both without points.
  EXPECT_EQ(value, "2:250/1 2:240/5");
  EXPECT_EQ(in.GetNextMsg(&msg), 1);
  EXPECT_EQ(in.Status, 0);
}

// ---- our packets tossed by crashmail ----

// One stored *.MSG message as crashmail wrote it.
struct StoredMsg {
  std::string from, to, subject, date;
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attr = 0;
  std::string text;  // without the closing NUL
};

StoredMsg ReadStored(const std::string& path) {
  std::string b = ReadFile(path);
  StoredMsg m;
  // A file too short for the 190-byte header gives an empty StoredMsg, so the comparisons fail
  // instead of reading past the data.
  if (b.size() < 190) return m;
  // Reads a text field up to its first NUL, or all of its width when it has none.
  auto field = [&](size_t off, size_t width) {
    return std::string(b.data() + off, strnlen(b.data() + off, width));
  };
  m.from = field(0, 36);
  m.to = field(36, 36);
  m.subject = field(72, 72);
  m.date = field(144, 20);
  // Sixteen-bit fields decoded with coding::DecodeFixed16, which is little-endian, at their fixed
  // offsets in the header.
  m.dest_node = coding::DecodeFixed16(b.data() + 166);
  m.orig_node = coding::DecodeFixed16(b.data() + 168);
  m.orig_net = coding::DecodeFixed16(b.data() + 172);
  m.dest_net = coding::DecodeFixed16(b.data() + 174);
  m.attr = coding::DecodeFixed16(b.data() + 186);
  // The text runs from offset 190 to the first NUL, which drops the closing NUL.
  m.text = field(190, b.size() - 190);
  return m;
}

// The messages of a *.MSG folder in the order of their numbers.
std::vector<StoredMsg> StoredArea(const std::string& dir) {
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(dir + "/*.msg", &found);
  // The names are compared as numbers (stoi stops at the dot), so 10.msg comes after 9.msg; plain
  // string order would put it first.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return std::stoi(a.name) < std::stoi(b.name); });
  std::vector<StoredMsg> msgs;
  for (const auto& e : found) msgs.push_back(ReadStored(dir + "/" + e.name));
  return msgs;
}

// SetUp builds a folder tree and a settings file that keeps every path under tmp_. Toss then runs
// crashmail on the in folder so the tests can read the *.MSG files it stored.
class CrashmailTossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("crashmail")) << "scripts/bootstrap installs crashmail";
    for (const char* d : {"in", "out", "tmp", "echo", "net", "bad"})
      ASSERT_TRUE(MakeDirTree(tmp_ / d + "/"));
    std::string t = tmp_.path();
    // The system's AKA is 2:240/1. Netmail goes to net, the BAD area to bad, and PELLIX.TEST to
    // echo.
    ASSERT_TRUE(WriteFile(tmp_ / "crashmail.prefs",
                          "SYSOP \"Sysop\"\n"
                          "LOGFILE \"" +
                              t +
                              "/crashmail.log\"\n"
                              "LOGLEVEL 3\n"
                              "DUPEFILE \"" +
                              t +
                              "/dupes\" 200\n"
                              "DUPEMODE IGNORE\n"
                              "DEFAULTZONE 2\n"
                              "IMPORTSEENBY\n"
                              "INBOUND \"" +
                              t +
                              "/in\"\n"
                              "OUTBOUND \"" +
                              t +
                              "/out\"\n"
                              "TEMPDIR \"" +
                              t +
                              "/tmp\"\n"
                              "CREATEPKTDIR \"" +
                              t +
                              "/tmp\"\n"
                              "PACKETDIR \"" +
                              t +
                              "/out\"\n"
                              "STATSFILE \"" +
                              t +
                              "/stats\"\n"
                              "AKA 2:240/1\n"
                              "DOMAIN \"FidoNet\"\n"
                              "NETMAIL \"NETMAIL\" 2:240/1 MSG \"" +
                              t +
                              "/net\"\n"
                              "AREA \"BAD\" 2:240/1 MSG \"" +
                              t +
                              "/bad\"\n"
                              "AREA \"PELLIX.TEST\" 2:240/1 MSG \"" +
                              t + "/echo\"\n"));
  }

  void Toss() {
    testutil::RunResult r = testutil::Run(
        {"crashmail", "SETTINGS", tmp_ / "crashmail.prefs", "TOSSDIR", tmp_ / "in", "NOSECURITY"},
        tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Kept so that failed checks can print what crashmail reported.
    toss_output_ = r.output;
  }

  TempDir tmp_;
  std::string toss_output_;
};

// An echomail of PELLIX.TEST with its header set and its text still empty
// but for the AREA line.
void MakeEcho(TMemMsg& m, const TNetAddr& orig, std::string_view from, std::string_view to,
              std::string_view subject, const TDateTime16& date) {
  m.Clear(mkEcho);
  m.SetArea("PELLIX.TEST");
  m.SetOrig(orig);
  m.SetFrom(from);
  m.SetTo(to);
  m.SetSubject(subject);
  m.SetDate(date);
}

TEST_F(CrashmailTossTest, OurPacketsAreTossedFieldForField) {
  // A point and a node send the mail, and us is the AKA configured in the settings file.
  const TNetAddr point = Addr(2, 240, 5, 3), node7 = Addr(2, 240, 7), us = Addr(2, 240, 1);
  const TDateTime16 date{2023, 6, 15, 12, 34, 56};

  // A type 2+ packet from a point: an echomail with names too long for their
  // fields, and a netmail.
  TPktMsgBase plus;
  std::string plus_name;
  // The packet is created under a unique name in the inbound folder, and that name is returned in
  // plus_name; an empty name means creation failed.
  plus.CreateUniquePkt(pkType2Plus, tmp_ / "in/", point, us, "PASSWORD", plus_name);
  ASSERT_FALSE(plus_name.empty());

  TMemMsg echo(0);
  // The sender's name is longer than 35 characters, and the subject has 10 + 80 = 90 characters.
  // Both must come back cut to fit their 36- and 72-byte fields together with a NUL.
  MakeEcho(echo, point,
           "\x8e"
           "rger \x84\x94\x81 with a name longer than the field",
           "All", std::string("Subject \x84 ") + std::string(80, 's'), date);
  echo.AppendLine("\x01MSGID: 2:240/5.3 0badcafe");
  echo.AppendLine("Text with \x84\x94\x81\xe1 and \x9b");
  echo.AppendLine("");
  echo.AppendLine("---");
  echo.AppendLine(" * Origin: Pellix test (2:240/5.3)");
  echo.AppendLine("SEEN-BY: 240/1 5");
  ASSERT_EQ(plus.WriteMsg(&echo), 0);

  TMemMsg net(0);
  net.Clear(mkNet);
  net.SetOrig(point);
  net.SetDest(us);
  net.SetFrom("Point User");
  net.SetTo("Sysop");
  net.SetSubject("Netmail \x81");
  net.SetDate(date);
  net.SetFlag(maPrivate | maCrash, true);
  net.AppendLine("Netmail text \x84");
  // The netmail's whole text, kludges included, is compared unchanged with the stored file at the
  // end.
  net.AddIntl();
  ASSERT_EQ(plus.WriteMsg(&net), 0);
  ASSERT_EQ(plus.CloseBase(), 0);

  // A type 2 packet with one echomail, closed, then opened again and
  // appended to.
  TPktMsgBase two;
  std::string two_name;
  two.CreateUniquePkt(pkType2, tmp_ / "in/", node7, us, "", two_name);
  ASSERT_FALSE(two_name.empty());
  TMemMsg first(0);
  MakeEcho(first, node7, "Node Seven", "All", "First", date);
  first.AppendLine("first message");
  first.AppendLine(" * Origin: seven (2:240/7)");
  first.AppendLine("SEEN-BY: 240/1 7");
  ASSERT_EQ(two.WriteMsg(&first), 0);
  ASSERT_EQ(two.CloseBase(), 0);
  // The size is recorded so that growth can show the reopened packet took another message after
  // the first one.
  const int32_t size_before = static_cast<int32_t>(ReadFile(two_name).size());

  TPktMsgBase again;
  again.SetPath(two_name);
  ASSERT_EQ(again.OpenBase(), 0);
  TMemMsg appended(0);
  // A different date shows that each message keeps its own date.
  MakeEcho(appended, node7, "Node Seven", "Someone", "Appended",
           TDateTime16{1999, 12, 31, 23, 59, 59});
  appended.AppendLine("appended message");
  appended.AppendLine(" * Origin: seven (2:240/7)");
  appended.AppendLine("SEEN-BY: 240/1 7");
  ASSERT_EQ(again.WriteMsg(&appended), 0);
  ASSERT_EQ(again.CloseBase(), 0);
  ASSERT_GT(static_cast<int32_t>(ReadFile(two_name).size()), size_before);

  Toss();
  // Each packet put into inbound was consumed.
  EXPECT_TRUE(PacketsIn(tmp_ / "in").empty()) << toss_output_;
  // crashmail names each packet's origin as it read it from the header.
  EXPECT_NE(toss_output_.find(JustFilename(plus_name) + " (0K) from 2:240/5.3 "), std::string::npos)
      << toss_output_;
  EXPECT_NE(toss_output_.find(JustFilename(two_name) + " (0K) from 2:240/7"), std::string::npos)
      << toss_output_;
  // An empty bad folder means no message was rejected.
  EXPECT_TRUE(StoredArea(tmp_ / "bad").empty()) << toss_output_;

  // crashmail keeps the text after the AREA line and adds its own PATH line.
  auto stored_text = [](TMemMsg& m) {
    std::string text(m.Text());
    return text.substr(text.find('\r') + 1) + "\x01PATH: 240/1\r";
  };
  std::vector<StoredMsg> echoes = StoredArea(tmp_ / "echo");
  ASSERT_EQ(echoes.size(), 3u) << toss_output_;
  // Dates in the stored form: day, month, two-digit year, two spaces, then the time.
  const std::pair<TMemMsg*, const char*> wants[] = {{&echo, "15 Jun 23  12:34:56"},
                                                    {&first, "15 Jun 23  12:34:56"},
                                                    {&appended, "31 Dec 99  23:59:59"}};
  for (const auto& [sent, date] : wants) {
    SCOPED_TRACE(sent->Subject);
    // The two packets may be tossed in either order.
    const std::string subject = sent->Subject.substr(0, 71);
    auto got = std::find_if(echoes.begin(), echoes.end(),
                            [&subject](const StoredMsg& m) { return m.subject == subject; });
    ASSERT_NE(got, echoes.end());
    EXPECT_EQ(got->from, sent->From.substr(0, 35));
    EXPECT_EQ(got->to, sent->To);
    EXPECT_EQ(got->date, date);
    EXPECT_EQ(got->text, stored_text(*sent));
  }

  std::vector<StoredMsg> netmails = StoredArea(tmp_ / "net");
  ASSERT_EQ(netmails.size(), 1u) << toss_output_;
  const StoredMsg& got = netmails[0];
  EXPECT_EQ(got.from, "Point User");
  EXPECT_EQ(got.to, "Sysop");
  EXPECT_EQ(got.subject, "Netmail \x81");
  EXPECT_EQ(got.date, "15 Jun 23  12:34:56");
  // The header fields hold only net and node, so the point of 2:240/5.3 leaves orig_node at 5.
  EXPECT_EQ(got.orig_net, 240);
  EXPECT_EQ(got.orig_node, 5);
  EXPECT_EQ(got.dest_net, 240);
  EXPECT_EQ(got.dest_node, 1);
  EXPECT_EQ(got.attr & 0x0003, 0x0003);  // private and crash
  EXPECT_EQ(got.text, std::string(net.Text()));
}

}  // namespace
