/*
 * Tests TPktMsgBase, which reads and writes packet files made of a fixed packet header, packed
 * messages and a two-byte zero end marker. Header and Packed build those bytes by hand from field
 * structs, so reading is checked against layouts the writer did not produce, while written packets
 * are read back or inspected at fixed offsets. PktTest gives each test a temporary directory and
 * helpers to put files, create packets and read every text to the end. Clock, name lookups and
 * full disks are driven by swapping the DosEnv for wrappers. The global MsgSizeLimit is saved and
 * restored around the tests that lower it.
 */
#include "msgbase/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/msg_testutil.h"
#include "utils/dates.h"

namespace {

using msgtest::Addr;
using msgtest::IdentityOf;
using msgtest::MsgOutCapture;
using msgtest::PktIdentity;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The end marker, a zero message-type word.
const std::string kEnd(2, '\0');

// ---- packets built byte by byte ----

struct HeaderFields {
  // The defaults describe a type 2 packet from 2:240/5 to 2:240/1 with no password.
  uint16_t orig_node = 5, dest_node = 1, orig_net = 240, dest_net = 240;
  uint16_t orig_zone = 2, dest_zone = 2;
  std::string password;
  uint16_t type = 2;
  bool plus = false;
  // cap_copy at 40 holds cap_word with its bytes swapped, so word 1 pairs with copy 0x0100. When
  // the two disagree, the reader sees a plain type 2.
  uint16_t aux_net = 0, orig_point = 0, dest_point = 0, cap_word = 1, cap_copy = 0x0100;
  bool zones_at_46 = true;  // a 2+ header with its zones at 34/36 only when false
  bool type22 = false;      // sub-version 2 at 16, points at 4 and 6 (no date)
};

// Starts from kPktHeaderSize zero bytes and fills words at fixed offsets: date fields from 4 to
// 14, the packet type at 18, nets at 20 and 22, the password from 26, and zones at 34 and 36. The
// month is zero-based on disk, so the 1 written at 6 reads back as month 2. The type22 and plus
// flags then overwrite or add the words of their layouts.
std::string Header(const HeaderFields& s) {
  std::string h(kPktHeaderSize, '\0');
  char* p = h.data();
  coding::EncodeFixed16(p + 0, s.orig_node);
  coding::EncodeFixed16(p + 2, s.dest_node);
  coding::EncodeFixed16(p + 4, 2024);
  coding::EncodeFixed16(p + 6, 1);  // February
  coding::EncodeFixed16(p + 8, 29);
  coding::EncodeFixed16(p + 10, 13);
  coding::EncodeFixed16(p + 12, 14);
  coding::EncodeFixed16(p + 14, 15);
  coding::EncodeFixed16(p + 18, s.type);
  coding::EncodeFixed16(p + 20, s.orig_net);
  coding::EncodeFixed16(p + 22, s.dest_net);
  // The password fills bytes from 26, and a shorter one leaves the rest NUL.
  h.replace(26, s.password.size(), s.password);
  coding::EncodeFixed16(p + 34, s.orig_zone);
  coding::EncodeFixed16(p + 36, s.dest_zone);
  // Type 2.2 reuses the date words for points and marks sub-version 2 at 16, so its date is not
  // checked later.
  if (s.type22) {
    coding::EncodeFixed16(p + 4, s.orig_point);
    coding::EncodeFixed16(p + 6, s.dest_point);
    std::memset(p + 8, 0, 8);
    coding::EncodeFixed16(p + 16, 2);
  }
  if (s.plus) {
    coding::EncodeFixed16(p + 38, s.aux_net);
    coding::EncodeFixed16(p + 40, s.cap_copy);
    coding::EncodeFixed16(p + 44, s.cap_word);
    // Leaving 46 and 48 zero makes the reader fall back to the zones at 34 and 36.
    if (s.zones_at_46) {
      coding::EncodeFixed16(p + 46, s.orig_zone);
      coding::EncodeFixed16(p + 48, s.dest_zone);
    }
    coding::EncodeFixed16(p + 50, s.orig_point);
    coding::EncodeFixed16(p + 52, s.dest_point);
  }
  return h;
}

struct PackedFields {
  uint16_t attr = 0;
  std::string date = "05 Mar 99  23:59:01";
  std::string to = "All", from = "Sender", subject = "Subject";
  std::string text = "Hello\r";
};

// Builds a packed message: type word 2, nodes, nets, the attribute word at byte 10, a zero word
// and the padded date, followed by to, from, subject and text, each ending in NUL. destNet 250
// differs from the header's 240, which lets a test tell where an address came from.
std::string Packed(const PackedFields& s) {
  std::string m;
  coding::PutFixed16(&m, 2);
  coding::PutFixed16(&m, 5);    // origNode
  coding::PutFixed16(&m, 1);    // destNode
  coding::PutFixed16(&m, 240);  // origNet
  coding::PutFixed16(&m, 250);  // destNet
  coding::PutFixed16(&m, s.attr);
  coding::PutFixed16(&m, 0);
  coding::PutPadded(&m, s.date, kFtsDateSize);
  for (const std::string* f : {&s.to, &s.from, &s.subject, &s.text}) {
    m += *f;
    m.push_back('\0');
  }
  return m;
}

// Goes through DosEnv, so the listing sees the same files as the code under test.
std::vector<std::string> Dir(const std::string& path) {
  std::vector<platform::DirEntry> entries;
  DosEnv()->FindFiles(path + "/*", &entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

class PktTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    std::string path = tmp_ / name;
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  // The texts of the packet's messages as read to its end, and the status
  // the reading ended with.
  std::vector<std::string> ReadTexts(const std::string& path, uint16_t* status) {
    TPktMsgBase in;
    in.SetPath(path);
    EXPECT_EQ(in.OpenBase(), 0);
    std::vector<std::string> texts;
    // At most ten texts are taken, so a reader that does not end still stops.
    TMemMsg msg(0);
    while (texts.size() < 10 && in.GetNextMsg(&msg) == 0) texts.emplace_back(msg.Text());
    *status = in.Status;
    return texts;
  }
  // A new packet from 2:240/5 to 2:240/1 at `name`, open for writing.
  std::string Create(TPktMsgBase& out, const std::string& name, uint16_t kind = pkType2) {
    std::string path = tmp_ / name;
    out.SetPath(path);
    out.SetPktHeader(kind, Addr(2, 240, 5), Addr(2, 240, 1), "", false);
    EXPECT_EQ(out.CreateArea(0, 0), 0);
    return path;
  }
  TempDir tmp_;
  // Shared message for tests that read or write one message at a time.
  TMemMsg msg_{0};
};

// ---- writing and reading back ----

TEST_F(PktTest, WrittenPacketReadsBackFieldForField) {
  // CreateUniquePkt picks a free .pkt name in the directory, opens the packet for writing and
  // returns its full path in name.
  TPktMsgBase out;
  std::string name;
  out.CreateUniquePkt(pkType2Plus, tmp_.path() + "/", Addr(2, 240, 5, 3), Addr(2, 240, 1),
                      "Secret99", name);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.substr(name.size() - 4), ".pkt");

  TMemMsg net(0);
  net.Clear(mkNet);
  net.SetOrig(Addr(2, 240, 5, 3));
  net.SetDest(Addr(2, 250, 1, 7));
  // The non-ASCII bytes in names and subject are expected back unchanged.
  net.SetFrom("J\x94rg Sender");
  net.SetTo("Sysop");
  net.SetSubject("Netmail \x81");
  net.SetDate(TDateTime16{2001, 12, 24, 13, 5, 9});
  net.SetFlag(maPrivate | maCrash | maSent | maLocal | maKillSent | maFileAttach, true);
  // The INTL line carries the zones, while the point numbers travel in other kludges.
  net.AppendLine("\x01INTL 2:250/1 2:240/5");
  net.AppendLine("Text \x84\x94\x81 line");
  ASSERT_EQ(out.WriteMsg(&net), 0);

  TMemMsg echo(0);
  echo.Clear(mkEcho);
  echo.SetArea("PELLIX.TEST");
  echo.SetOrig(Addr(2, 240, 5, 3));
  echo.SetFrom("Echo Writer");
  echo.SetTo("All");
  echo.SetSubject("Echo");
  echo.AppendLine("Body");
  ASSERT_EQ(out.WriteMsg(&echo), 0);
  ASSERT_EQ(out.CloseBase(), 0);

  std::string bytes = ReadFile(name);
  // The written 2+ header holds type 2 at 18, capability word 1 at 44 with its swapped copy at 40,
  // and a four-byte tag at 54.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), kEnd);
  EXPECT_EQ(coding::DecodeFixed16(bytes.data() + 18), 2);
  EXPECT_EQ(coding::DecodeFixed16(bytes.data() + 40), 0x0100);
  EXPECT_EQ(coding::DecodeFixed16(bytes.data() + 44), 1);
  EXPECT_EQ(bytes.substr(54, 4), std::string("PLX\0", 4));
  EXPECT_EQ(bytes.substr(26, 8), "Secret99");

  TPktMsgBase in;
  in.SetPath(name);
  ASSERT_EQ(in.OpenBase(), 0);
  EXPECT_EQ(in.GetPktKind(), pkType2Plus);
  EXPECT_EQ(in.GetRevision(), 0x0202);
  // The password is written as given but reads back upper-cased.
  EXPECT_EQ(IdentityOf(in), (PktIdentity{Addr(2, 240, 5, 3), Addr(2, 240, 1), "SECRET99"}));

  ASSERT_EQ(in.GetNextMsg(&msg_), 0);
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(msg_.Kind, mkNet);
  EXPECT_EQ(msg_.From, "J\x94rg Sender");
  EXPECT_EQ(msg_.To, "Sysop");
  EXPECT_EQ(msg_.Subject, "Netmail \x81");
  EXPECT_EQ(msg_.DateWritten, (TDateTime16{2001, 12, 24, 13, 5, 9}));
  EXPECT_EQ(msg_.OrigAddr, Addr(2, 240, 5, 3));  // INTL and FMPT
  EXPECT_EQ(msg_.DestAddr, Addr(2, 250, 1, 7));  // INTL and TOPT
  // maScanned was not set when writing. It comes from the packed sent bit, which reads as maSent
  // plus maScanned.
  EXPECT_EQ(msg_.Attr,
            maPrivate | maCrash | maSent | maScanned | maLocal | maKillSent | maFileAttach);
  EXPECT_EQ(msg_.Text(), net.Text());

  ASSERT_EQ(in.GetNextMsg(&msg_), 0);
  EXPECT_EQ(msg_.Kind, mkEcho);
  EXPECT_EQ(msg_.Text(), echo.Text());
  // An echo message has no INTL line, so its zone comes from the packet header.
  EXPECT_EQ(msg_.OrigAddr.Zone, 2);  // from the packet header

  // A result of 1 with status 0 is the clean end. The message number also counts the attempt that
  // found the end, giving 3.
  EXPECT_EQ(in.GetNextMsg(&msg_), 1);
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(in.GetMsgNum(), 3);
}

TEST_F(PktTest, LongNamesAreCutToTheirFields) {
  TPktMsgBase out;
  std::string path = Create(out, "long.pkt");
  msg_.Clear(mkNet);
  msg_.SetFrom(std::string(40, 'F'));
  msg_.SetTo(std::string(36, 'T'));
  msg_.SetSubject(std::string(100, 'S'));
  msg_.AppendLine("x");
  ASSERT_EQ(out.WriteMsg(&msg_), 0);
  ASSERT_EQ(out.CloseBase(), 0);

  std::string bytes = ReadFile(path);
  std::string fields = bytes.substr(kPktHeaderSize + kPackedMsgHeaderSize);
  // The packed order is to, from, subject. To and from take 36 bytes and subject 72, each counting
  // its NUL, so 36 Ts are cut to 35 and 100 Ss to 71.
  EXPECT_EQ(fields.substr(0, 36), std::string(35, 'T') + '\0');
  EXPECT_EQ(fields.substr(36, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(fields.substr(72, 72), std::string(71, 'S') + '\0');
}

TEST_F(PktTest, FieldsFillingTheirWidthWithoutNulAreRead) {
  PackedFields m;
  m.to = std::string(36, 'T');  // no NUL: the field ends after 36 bytes
  std::string packed = Packed(m);
  // Drops the NUL after the to field, which sits 36 bytes past the packed header.
  packed.erase(kPackedMsgHeaderSize + 36, 1);
  std::string path = Put("full.pkt", Header({}) + packed + kEnd);
  TPktMsgBase in;
  in.SetPath(path);
  ASSERT_EQ(in.OpenBase(), 0);
  ASSERT_EQ(in.GetNextMsg(&msg_), 0);
  EXPECT_EQ(msg_.To, std::string(36, 'T'));
  EXPECT_EQ(msg_.From, "Sender");
  EXPECT_EQ(msg_.Subject, "Subject");
}

TEST_F(PktTest, FieldsAcrossTheEndOfAReadAreReadWhole) {
  // The packet is read 32 KB at a time: the first text's length moves the
  // end of a read across every byte of the second message's fields.
  PackedFields second;
  second.to = "Receiver";
  second.subject = std::string(kPackedSubjectSize, 'S');  // fills its width, no NUL
  std::string tail = Packed(second);
  tail.erase(kPackedMsgHeaderSize + 9 + 7 + kPackedSubjectSize, 1);
  // The field bytes of the second message: "Receiver" and "Sender" with their NULs (9 and 7), plus
  // the full-width subject with none.
  const size_t fields = 9 + 7 + kPackedSubjectSize;
  // The first message's bytes other than its six-character text, packet header included.
  const size_t firstFixed = Header({}).size() + Packed(PackedFields{}).size() - 6;
  for (size_t shift = 0; shift <= fields + 1; ++shift) {
    SCOPED_TRACE(shift);
    PackedFields first;
    // The second message's fields then start at 32768 - fields + shift. At shift 0 they end
    // exactly at the 32 KB mark, at shift equal to fields they start there, and at fields + 1 the
    // mark falls on the last byte of the second packed header.
    first.text = std::string(32768 - firstFixed - kPackedMsgHeaderSize - fields + shift, 'x');
    std::string path = Put("cross.pkt", Header({}) + Packed(first) + tail + kEnd);
    TPktMsgBase in;
    in.SetPath(path);
    ASSERT_EQ(in.OpenBase(), 0);
    ASSERT_EQ(in.GetNextMsg(&msg_), 0);
    ASSERT_EQ(in.GetNextMsg(&msg_), 0);
    EXPECT_EQ(msg_.To, "Receiver");
    EXPECT_EQ(msg_.From, "Sender");
    EXPECT_EQ(msg_.Subject, std::string(kPackedSubjectSize, 'S'));
    EXPECT_EQ(msg_.Text(), "Hello\r");
    // After the second message only the end marker is left.
    EXPECT_NE(in.GetNextMsg(&msg_), 0);
    EXPECT_EQ(in.Status, 0);
  }
}

TEST_F(PktTest, TextWithNulInsideIsWrittenUpToIt) {
  TPktMsgBase out;
  std::string path = Create(out, "nul.pkt");
  msg_.Clear(mkNet);
  msg_.AppendLine("before");
  // Cutting at index 3 leaves "bef" without its line end. Both writes are expected to stop at the
  // NUL.
  msg_.TextStart[3] = '\0';  // TextEnd still points past it
  ASSERT_EQ(out.WriteMsg(&msg_), 0);
  ASSERT_EQ(out.WriteMsg(&msg_), 0);
  ASSERT_EQ(out.CloseBase(), 0);
  uint16_t status;
  EXPECT_EQ(ReadTexts(path, &status), (std::vector<std::string>{"bef", "bef"}));
  EXPECT_EQ(status, 0);
}

// ---- header decoding ----

TEST_F(PktTest, HeaderKindsAndAddresses) {
  struct Case {
    const char* name;
    HeaderFields fields;
    uint16_t kind;
    TNetAddr orig, dest;
  };
  HeaderFields type2;
  type2.orig_zone = 1;
  type2.dest_zone = 3;
  HeaderFields point;  // 2:240/5.1 written with origNet 0xFFFF and auxNet 240
  point.plus = true;
  point.orig_net = 0xFFFF;
  point.aux_net = 240;
  point.orig_point = 1;
  point.dest_point = 4;
  // Capability word 0 no longer matches the copy, so the header reads as type 2. Its origNet
  // 0xFFFF is then taken literally, with no points.
  HeaderFields no_cap = point;
  no_cap.cap_word = 0;
  HeaderFields high_bit = point;  // the copy's top bit is ignored
  high_bit.cap_copy = 0x8100;
  HeaderFields net_kept = point;  // a real origNet is kept
  net_kept.orig_net = 250;
  HeaderFields zero_zone;  // a type 2 writer that leaves the zones out
  // No default zone is set, so zone 0 is reported as it stands.
  zero_zone.orig_zone = zero_zone.dest_zone = 0;
  HeaderFields old_zones = point;  // a 2+ writer that fills only 34/36
  old_zones.zones_at_46 = false;
  HeaderFields type22;
  type22.type22 = true;
  type22.orig_point = 7;
  type22.dest_point = 0;
  const Case cases[] = {
      {"type 2", type2, pkType2, Addr(1, 240, 5), Addr(3, 240, 1)},
      {"2+ point via auxNet", point, pkType2Plus, Addr(2, 240, 5, 1), Addr(2, 240, 1, 4)},
      {"capability 0", no_cap, pkType2, Addr(2, 0xFFFF, 5), Addr(2, 240, 1)},
      {"copy with top bit", high_bit, pkType2Plus, Addr(2, 240, 5, 1), Addr(2, 240, 1, 4)},
      {"origNet not 0xFFFF", net_kept, pkType2Plus, Addr(2, 250, 5, 1), Addr(2, 240, 1, 4)},
      {"type 2 without zones", zero_zone, pkType2, Addr(0, 240, 5), Addr(0, 240, 1)},
      {"2+ zones at 34/36", old_zones, pkType2Plus, Addr(2, 240, 5, 1), Addr(2, 240, 1, 4)},
      {"type 2.2 points", type22, pkType2, Addr(2, 240, 5, 7), Addr(2, 240, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPktMsgBase in;
    in.SetPath(Put("h.pkt", Header(c.fields) + kEnd));
    ASSERT_EQ(in.OpenBase(), 0);
    EXPECT_EQ(in.GetPktKind(), c.kind);
    TNetAddr a;
    in.GetPktOrig(a);
    EXPECT_EQ(a, c.orig);
    in.GetPktDest(a);
    EXPECT_EQ(a, c.dest);
    if (c.fields.type22) continue;
    TDateTime16 dt;
    in.GetPktDate(dt);
    // The month written as 1 is read back as 2.
    EXPECT_EQ(dt, (TDateTime16{2024, 2, 29, 13, 14, 15}));
  }
}

TEST_F(PktTest, ProductCodeAndRevisionJoinTheirTwoBytes) {
  std::string h = Header({});
  h[24] = '\x34';  // product code, low byte
  h[42] = '\x12';  // product code, high byte
  h[25] = '\x03';  // revision, major
  h[43] = '\x07';  // revision, minor
  TPktMsgBase in;
  in.SetPath(Put("prod.pkt", h + kEnd));
  ASSERT_EQ(in.OpenBase(), 0);
  EXPECT_EQ(in.GetProductCode(), 0x1234);
  EXPECT_EQ(in.GetRevision(), 0x0307);
}

TEST_F(PktTest, HeaderOfAnotherTypeOpensWithKindZero) {
  HeaderFields fields;
  fields.type = 1;
  TPktMsgBase in;
  in.SetPath(Put("t1.pkt", Header(fields) + kEnd));
  // Opening does not check the type. OpenBase and Status both show success until GetPktKind is
  // asked, which returns pkInvalid and sets mbBadFormat.
  EXPECT_EQ(in.OpenBase(), 0);
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(in.GetPktKind(), pkInvalid);
  EXPECT_EQ(in.Status, mbBadFormat);
  // Seeded with nonzero values to show that the getter zeroes the address for a header of another
  // type.
  TNetAddr a{9, 9, 9, 9};
  in.GetPktOrig(a);
  EXPECT_EQ(a, TNetAddr{});
}

TEST_F(PktTest, PasswordIsCutAtNulAndUpperCased) {
  HeaderFields fields;
  fields.password = std::string("ab\0cdefg", 8);
  TPktMsgBase in;
  in.SetPath(Put("pw.pkt", Header(fields) + kEnd));
  ASSERT_EQ(in.OpenBase(), 0);
  std::string pw;
  in.GetPktPassword(pw);
  // Only "ab" survives the NUL, and it is upper-cased.
  EXPECT_EQ(pw, "AB");
}

TEST_F(PktTest, WrittenType2HeaderLeavesThePlusFieldsZero) {
  TPktMsgBase out;
  out.SetPktHeader(pkType2, Addr(2, 240, 5, 3), Addr(1, 250, 1), "longpassword", false);
  const char* h = out.PktHeader.data();
  // Bytes 38 to 57 hold the 2+ fields. A type 2 header leaves them zero, so the origin's point 3
  // is not recorded.
  EXPECT_EQ(std::string(h + 38, 20), std::string(20, '\0'));
  // The twelve-character password is cut to its eight bytes.
  EXPECT_EQ(std::string(h + 26, 8), "longpass");
  EXPECT_EQ(coding::DecodeFixed16(h + 34), 2);
  EXPECT_EQ(coding::DecodeFixed16(h + 36), 1);
  EXPECT_EQ(out.PktKind, pkType2);
}

// ---- opening ----

TEST_F(PktTest, OpeningShortMissingAndHeaderOnlyPackets) {
  {
    TPktMsgBase in;
    in.SetPath(Put("short.pkt", std::string(57, '\0')));
    // 57 bytes is one byte short of a header. DeleteBase still removes the file.
    EXPECT_EQ(in.OpenBase(), mbPktTooShort);
    EXPECT_EQ(in.DeleteBase(), 0);
    EXPECT_FALSE(FileExists(tmp_ / "short.pkt"));
  }
  {
    MsgOutCapture out;
    TPktMsgBase in;
    in.SetPath(tmp_ / "missing.pkt");
    // A failed open leaves no stream, and the log line gives the path and the system's reason.
    EXPECT_EQ(in.OpenBase(), mbOpenError);
    EXPECT_EQ(in.Stream, nullptr);
    // The path and the reason; the text itself is the language file's.
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"-1 plxlng[1620] " + (tmp_ / "missing.pkt") + ": " +
                                       "File not found (No such file or directory)"});
  }
  {
    TPktMsgBase in;
    EXPECT_EQ(in.OpenBase(), mbOpenError);  // no path
  }
  {
    TPktMsgBase in;
    in.SetPath(Put("hdr.pkt", Header({})));
    // A header-only file opens clean, and the first read finds the end with status 0 even though
    // no end marker follows.
    EXPECT_EQ(in.OpenBase(), 0);
    EXPECT_FALSE(in.SeekFound());
    EXPECT_EQ(in.GetNextMsg(&msg_), 1);
    EXPECT_EQ(in.Status, 0);
  }
}

// ---- damaged packets ----

TEST_F(PktTest, DamagedPacketsEndWithTheirStatus) {
  // The default message, whose text reads as "Hello\r".
  const std::string good = Packed({});
  PackedFields long_text;
  long_text.text = std::string(100, 'x');
  struct Case {
    const char* name;
    std::string body;
    int32_t buf_size;  // of the message read into (0: the default)
    int messages;      // read with result 0
    uint16_t status;   // at the end of the reading
    std::string last_text;
  };
  // mbTextTooLong marks bytes left after the end marker. mbReadError marks a file that stops
  // before a marker or before a whole message. mbBadFormat marks a message type word other than 2.
  // Each reading stops at the first damage and keeps the messages read before it.
  const Case cases[] = {
      {"end marker", good + kEnd, 0, 1, 0, "Hello\r"},
      // Transfer protocols pad a file with NUL or ^Z: that reads clean.
      {"padding after the end marker", good + kEnd + std::string("\0\x1A\x1A\0", 4), 0, 1, 0,
       "Hello\r"},
      // Anything else after the marker is mail the reader never got to.
      {"data after the end marker", good + kEnd + "\x02\x00junk", 0, 1, mbTextTooLong, "Hello\r"},
      {"two packets joined", good + kEnd + Header({}) + good + kEnd, 0, 1, mbTextTooLong,
       "Hello\r"},
      {"a zero word inside", good + kEnd + good + kEnd, 0, 1, mbTextTooLong, "Hello\r"},
      // Only the end marker ends a packet cleanly: anything else is damage,
      // and the toss must keep what follows it.
      {"no end marker", good, 0, 1, mbReadError, "Hello\r"},
      {"one byte after the message", good + "\x02", 0, 1, mbReadError, "Hello\r"},
      {"one NUL after the message", good + std::string(1, '\0'), 0, 1, mbReadError, "Hello\r"},
      {"cut in the packed header", good + good.substr(0, 20), 0, 1, mbReadError, "Hello\r"},
      {"cut in the names", good + good.substr(0, 40), 0, 1, mbReadError, "Hello\r"},
      {"not a message type", good + "\x07" + good.substr(1) + kEnd, 0, 1, mbBadFormat, "Hello\r"},
      {"message type 1", good + "\x01" + good.substr(1) + kEnd, 0, 1, mbBadFormat, "Hello\r"},
      {"type 0x0200 (swapped)", good + std::string("\x00\x02", 2) + good.substr(2) + kEnd, 0, 1,
       mbBadFormat, "Hello\r"},
      {"damage before the first message", "\x07" + good.substr(1) + kEnd, 0, 0, mbBadFormat, ""},
      // The text is kept as far as it came, marked faulty.
      {"cut in the text", good + good.substr(0, good.size() - 3), 0, 2, mbReadError, "Hell"},
      // A text longer than the buffer is read whole, and so is what follows.
      {"text longer than the buffer", Packed(long_text) + good + kEnd, 11, 2, 0, "Hello\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPktMsgBase in;
    in.SetPath(Put("d.pkt", Header({}) + c.body));
    ASSERT_EQ(in.OpenBase(), 0);
    // The 11-byte buffer against the 100-character text shows that a message's buffer grows to
    // take the text.
    TMemMsg msg(c.buf_size);
    int read = 0;
    std::string last;
    // Capped at five reads, so a reader that does not stop cannot hang the test.
    while (read < 5 && in.GetNextMsg(&msg) == 0) {
      ++read;
      last = std::string(msg.Text());
    }
    EXPECT_EQ(read, c.messages);
    EXPECT_EQ(in.Status, c.status);
    EXPECT_EQ(last, c.last_text);
    EXPECT_EQ(in.GetNextMsg(&msg), 1);  // and it stays at the end
  }
}

TEST_F(PktTest, TextExactlyFillingTheBufferIsComplete) {
  PackedFields m;
  m.text = std::string(10, 'y');
  TPktMsgBase in;
  in.SetPath(Put("fit.pkt", Header({}) + Packed(m) + Packed({}) + kEnd));
  ASSERT_EQ(in.OpenBase(), 0);
  // Eleven bytes hold the ten-character text, so the buffer is full but the text is whole, with
  // status 0.
  TMemMsg msg(11);
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(msg.Text(), std::string(10, 'y'));
  EXPECT_EQ(in.GetNextMsg(&msg), 0);  // the next message is still found
}

// A text beyond the bound is cut there and marked with its whole length; a
// text of exactly the bound is whole, and the message after a cut one is read.
TEST_F(PktTest, ATextBeyondTheBoundIsCutAndTheNextMessageRead) {
  const int32_t saved = MsgSizeLimit;
  // A small bound keeps the test data near 100 KB.
  MsgSizeLimit = 100000;
  PackedFields huge, bound, next;
  huge.text = std::string(100001, 'z');
  bound.text = std::string(100000, 'w');
  next.text = "after\r";
  TPktMsgBase in;
  in.SetPath(Put("huge.pkt", Header({}) + Packed(huge) + Packed(bound) + Packed(next) + kEnd));
  ASSERT_EQ(in.OpenBase(), 0);
  TMemMsg msg(0);
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  EXPECT_EQ(in.Status, mbTextTooLong);
  // The kept text is the first 100000 bytes, while TextSize still gives the 100001 found in the
  // file.
  EXPECT_EQ(msg.Text(), huge.text.substr(0, 100000));
  EXPECT_EQ(in.TextSize, 100001u);
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  // Status returns to 0 for the next message, so it describes only the last read.
  EXPECT_EQ(in.Status, 0);
  EXPECT_EQ(msg.Text(), bound.text);
  ASSERT_EQ(in.GetNextMsg(&msg), 0);
  EXPECT_EQ(msg.Text(), "after\r");
  EXPECT_EQ(in.GetNextMsg(&msg), 1);
  EXPECT_EQ(in.Status, 0);
  MsgSizeLimit = saved;
}

// The bound is measured on the text without the lines each node adds to
// (AREA, kludges, PATH, SEEN-BY): a text near the bound that one node took
// is taken whole by the next, whose SEEN-BY and PATH lines are longer. A
// text longer than the bound by itself is still cut.
TEST_F(PktTest, TheBoundLeavesOutTheLinesEachNodeAddsTo) {
  const int32_t saved = MsgSizeLimit;
  MsgSizeLimit = 100000;
  // The body is 99991 characters with its line end, nine under the bound.
  const std::string body = std::string(99990, 'w') + "\r";
  std::string seenby;
  // Twenty SEEN-BY lines add far more than the nine spare bytes, yet they leave the measure under
  // the bound.
  for (int hop = 0; hop < 20; ++hop) seenby += "SEEN-BY: 240/1 2 3 4 5 6 7 8 9 10 11 12 13 14\r";
  // A text that does not fit is reported with its measure, the figure the
  // bound is compared with, also where the reading stopped keeping it.
  const std::string kludges = "AREA:TEST\r\x01MSGID: 2:240/1 1\r";
  struct Case {
    const char* name;
    std::string text;
    bool whole;
    size_t measured;  // of a text that is cut
  } cases[] = {
      {"as the first node wrote it", kludges + body, true, 0},
      {"after a few nodes", kludges + body + seenby + "\x01PATH: 240/1 2 3 4 5 6 7 8 9 10\r", true,
       0},
      {"longer than the bound by itself", body + std::string(20, 'x'), false, 99991 + 20},
      {"over the bound, with the lines of its way",
       kludges + body + std::string(15, 'x') + "\r" + seenby, false, 99991 + 16},
      {"beyond what is kept of it",
       kludges + body + std::string(70000, 'x') + "\r" + seenby + "tail\r", false,
       99991 + 70001 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackedFields m;
    m.text = c.text;
    TPktMsgBase in;
    in.SetPath(Put("near.pkt", Header({}) + Packed(m) + kEnd));
    ASSERT_EQ(in.OpenBase(), 0);
    TMemMsg msg(0);
    ASSERT_EQ(in.GetNextMsg(&msg), 0);
    EXPECT_EQ(in.Status, c.whole ? 0 : mbTextTooLong);
    // A cut text keeps the first 100000 bytes of the raw text, kludges included, even though the
    // measure leaves them out.
    EXPECT_EQ(msg.Text(), c.whole ? c.text : c.text.substr(0, 100000));
    // The measure skips AREA, kludge and SEEN-BY lines but counts other lines. In the fourth case
    // that gives 99991 plus the 15 x's and their line end, 16. The last case also counts "tail\r"
    // after the SEEN-BY lines.
    if (!c.whole) EXPECT_EQ(in.TextMeasured, c.measured);
    in.CloseBase();
  }
  MsgSizeLimit = saved;
}

TEST_F(PktTest, ReadingWithoutOpenPacketIsAReadError) {
  TPktMsgBase in;
  EXPECT_EQ(in.GetNextMsg(&msg_), 1);
  EXPECT_EQ(in.Status, mbReadError);
  // A null message pointer also gives 1.
  EXPECT_EQ(in.GetNextMsg(nullptr), 1);
}

// ---- message fields ----

TEST_F(PktTest, PackedDatesAreParsed) {
  struct Case {
    const char* field;
    TDateTime16 want;
  };
  const TDateTime16 before{2020, 7, 8, 9, 10, 11};
  // Two-digit years from 80 read as 19xx and lower ones as 20xx. The lower-case month is not
  // recognised, so the month keeps the 7 it had before while the other fields still convert.
  const Case cases[] = {
      {"05 Mar 99  23:59:01", {1999, 3, 5, 23, 59, 1}},
      {"05 Mar 05  23:59:01", {2005, 3, 5, 23, 59, 1}},
      {"31 Dec 80  00:00:00", {1980, 12, 31, 0, 0, 0}},
      {"05 mar 79  01:02:03", {2079, 7, 5, 1, 2, 3}},  // month names are case-sensitive
      {"", before},                                    // nothing converts
  };
  TPktMsgBase pkt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TFtsDate field{};
    // The field starts zeroed, so a short string is NUL-padded to the full width.
    std::memcpy(field.data(), c.field, std::strlen(c.field));
    TDateTime16 dt = before;
    pkt.ParseFtsDate(field, dt);
    EXPECT_EQ(dt, c.want);
  }
  TFtsDate field;
  pkt.WriteFtsDate(TDateTime16{2005, 3, 5, 3, 4, 1}, field);
  // Writing gives the 19-character picture, with a closing NUL as the 20th byte.
  EXPECT_EQ(std::string(field.data(), field.size()), std::string("05 Mar 05  03:04:01\0", 20));
}

TEST_F(PktTest, PackedDatesAreWrittenAsTheDatePictureWritesThem) {
  // Out-of-range fields too: a number of more places keeps its leading
  // digits, a month outside the year is "???".
  const TDateTime16 dates[] = {
      {2005, 3, 5, 3, 4, 1},
      {1999, 12, 31, 23, 59, 59},
      {2000, 1, 1, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {7, 13, 100, 24, 60, 61},
      {99, 1, 9, 10, 11, 12},
      {999, 6, 10, 100, 999, 5},
      {10000, 2, 255, 65535, 1000, 99},
      {65535, 65535, 65535, 65535, 65535, 65535},
  };
  TPktMsgBase pkt;
  for (const TDateTime16& dt : dates) {
    SCOPED_TRACE(FormattedDate(dt, "YYYY-MM-DD HH:II:SS"));
    TFtsDate field;
    pkt.WriteFtsDate(dt, field);
    // The reference is FormattedDate with the same picture plus the closing NUL. Both must agree
    // even for out-of-range values such as month 13 or year 65535.
    EXPECT_EQ(std::string(field.data(), field.size()),
              FormattedDate(dt, "DD NNN YY  HH:II:SS") + std::string(1, '\0'));
  }
}

TEST_F(PktTest, AttributeBitsMapBothWays) {
  struct Case {
    uint16_t packed;
    TMsgAttr attr;
  };
  // Reading maps twelve bits to attributes, and the sent bit also sets maScanned. 0x0400 and the
  // top three bits map to nothing.
  const Case read_cases[] = {
      {0x0001, maPrivate},
      {0x0002, maCrash},
      {0x0004, maReceived},
      {0x0008, maSent | maScanned},
      {0x0010, maFileAttach},
      {0x0020, maInTransit},
      {0x0040, maOrphan},
      {0x0080, maKillSent},
      {0x0100, maLocal},
      {0x0200, maHold},
      {0x0800, maFileRequest},
      {0x1000, maReceiptReq},
      {0x0400 | 0x2000 | 0x4000 | 0x8000, 0},
  };
  TPktMsgBase pkt;
  for (const Case& c : read_cases) {
    SCOPED_TRACE(c.packed);
    // The attribute word sits at byte 10 of the packed header, where Packed also puts it.
    coding::EncodeFixed16(pkt.MsgHeader.data() + 10, c.packed);
    pkt.HeaderToMsg(msg_);
    EXPECT_EQ(msg_.Attr, c.attr);
  }
  // Writing drops attributes that have no packed bit. All twelve mapped ones together give 0x1BFF,
  // which lacks 0x0400.
  const Case write_cases[] = {
      {0x0008, maSent},
      {0x0000, maScanned | maDirect | maIsReceipt | maDeleted},
      {0x1BFF, maPrivate | maCrash | maReceived | maSent | maFileAttach | maInTransit | maOrphan |
                   maKillSent | maLocal | maHold | maFileRequest | maReceiptReq},
  };
  for (const Case& c : write_cases) {
    SCOPED_TRACE(c.attr);
    msg_.Attr = c.attr;
    pkt.MsgToHeader(msg_);
    EXPECT_EQ(coding::DecodeFixed16(pkt.MsgHeader.data() + 10), c.packed);
  }
}

TEST_F(PktTest, ZonesComeFromThePacketHeaderWhenTheTextHasNone) {
  HeaderFields fields;
  fields.orig_zone = 3;
  fields.dest_zone = 4;
  TPktMsgBase in;
  in.SetPath(Put("z.pkt", Header(fields) + Packed({}) + kEnd));
  // The default zone 7 goes unused because the header supplies zone 3.
  in.SetDefaultZone(7);
  ASSERT_EQ(in.OpenBase(), 0);
  ASSERT_EQ(in.ReadMsg(&msg_), 0);
  EXPECT_EQ(msg_.OrigAddr, Addr(3, 240, 5));
  EXPECT_EQ(msg_.DestAddr, Addr(3, 250, 1));  // the origin zone, not offset 36
  EXPECT_EQ(msg_.From, "Sender");
}

// ---- appending ----

TEST_F(PktTest, AppendingOverwritesTheEndMarker) {
  const std::string first = Header({}) + Packed({});
  std::string path = Put("app.pkt", first + kEnd);
  TPktMsgBase out;
  out.SetPath(path);
  // OpenBase on an existing packet leaves it open for appending. WriteMsg writes over the two-byte
  // end marker, and CloseBase puts a new marker after the message.
  ASSERT_EQ(out.OpenBase(), 0);
  msg_.Clear(mkNet);
  msg_.SetTo("Second");
  msg_.AppendLine("two");
  ASSERT_EQ(out.WriteMsg(&msg_), 0);
  ASSERT_EQ(out.CloseBase(), 0);

  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), first.size() + 2);
  EXPECT_EQ(bytes.substr(0, first.size()), first);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), kEnd);
  // Everything between the old content and the new marker.
  std::string added = bytes.substr(first.size(), bytes.size() - first.size() - 2);
  TPktMsgBase pkt;
  pkt.MsgToHeader(msg_);
  std::string want;
  // Builds the expected bytes on a separate base with MsgToHeader, WritePackedHeader and
  // WritePackedText.
  pkt.WritePackedHeader(want);
  pkt.WritePackedText(want, msg_);
  EXPECT_EQ(added, want);  // the file grew by the message only
}

TEST_F(PktTest, AppendingToAHeaderOnlyPacketStartsAfterTheHeader) {
  std::string path = Put("hdr.pkt", Header({}));
  TPktMsgBase out;
  out.SetPath(path);
  ASSERT_EQ(out.OpenBase(), 0);
  msg_.Clear(mkNet);
  msg_.AppendLine("one");
  ASSERT_EQ(out.WriteMsg(&msg_), 0);
  ASSERT_EQ(out.CloseBase(), 0);
  // The header is left as it was, and the message starts right after it even though there was no
  // marker to overwrite.
  EXPECT_EQ(ReadFile(path).substr(0, kPktHeaderSize), Header({}));
  uint16_t status;
  EXPECT_EQ(ReadTexts(path, &status), std::vector<std::string>{"one\r"});
  EXPECT_EQ(status, 0);
}

TEST_F(PktTest, AppendingToAPacketWithoutEndMarkerIsRefused) {
  const std::string cut = Header({}) + Packed({});
  // A packet cut after a message and a header followed by a single NUL both lack an end marker.
  for (const std::string& bytes : {cut, Header({}) + std::string(1, '\0')}) {
    std::string path = Put("cut.pkt", bytes);
    MsgOutCapture log;
    TPktMsgBase out;
    out.SetPath(path);
    ASSERT_EQ(out.OpenBase(), 0);
    msg_.Clear(mkNet);
    msg_.AppendLine("x");
    // The write is refused with nothing written. CloseBase then succeeds, the bytes stay as they
    // were, and one line is logged.
    EXPECT_EQ(out.WriteMsg(&msg_), mbBadFormat);
    EXPECT_EQ(out.CloseBase(), 0);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(log.lines.size(), 1u);
  }
}

TEST_F(PktTest, WritingWithoutOpenPacketIsReported) {
  MsgOutCapture log;
  TPktMsgBase out;
  out.SetPath("/nowhere/x.pkt");
  msg_.AppendLine("x");
  // With neither OpenBase nor CreateArea called there is no stream, and the log names the path.
  EXPECT_EQ(out.WriteMsg(&msg_), mbWriteError);
  EXPECT_EQ(log.lines, std::vector<std::string>{"-1 plxlng[1622] /nowhere/x.pkt"});
}

// ---- creating ----

TEST_F(PktTest, CreateNeverReplacesAnExistingFile) {
  std::string path = Put("taken.pkt", "precious");
  TPktMsgBase out;
  out.SetPath(path);
  // CreateArea refuses an existing file with mbCreateError.
  EXPECT_EQ(out.CreateArea(0, 0), mbCreateError);
  EXPECT_EQ(ReadFile(path), "precious");
}

TEST_F(PktTest, CreateMakesTheDirectoryTreeAndAnEmptyPacket) {
  TPktMsgBase out;
  std::string path = Create(out, "a/b/new.pkt", pkType2Plus);
  EXPECT_TRUE(out.AreaExists());
  ASSERT_EQ(out.CloseBase(), 0);
  std::string bytes = ReadFile(path);
  // The new packet holds only the prepared header and the end marker, 60 bytes in all.
  EXPECT_EQ(bytes, std::string(out.PktHeader.data(), kPktHeaderSize) + kEnd);
  EXPECT_EQ(out.GetPktSize(), 60);
}

// A clock fixed at 10:20:30 local time.
class FixedClockEnv : public platform::EnvWrapper {
 public:
  FixedClockEnv() : EnvWrapper(platform::Env::Default()) {}
  // A quarter second past a fixed whole second. The unique name is built from the whole seconds.
  int64_t NowMicros() override { return int64_t{0x6638b056} * 1000000 + 250000; }
  // Every instant converts to the same local time.
  platform::LocalTime ToLocalTime(int64_t) override {
    platform::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 6;
    t.hour = 10;
    t.minute = 20;
    t.second = 30;
    return t;
  }
};

TEST_F(PktTest, UniqueNamesFollowTheClockAndSkipTakenNames) {
  FixedClockEnv clock;
  platform::Env* saved = SetDosEnv(&clock);
  // The Unix time in hex, then the next second's name.
  Put("6638b056.pkt", "taken");
  TPktMsgBase out;
  std::string name;
  out.CreateUniquePkt(pkType2, tmp_.path() + "/", Addr(2, 1, 5), Addr(2, 240, 1), "", name);
  SetDosEnv(saved);
  // The taken name is passed over by adding one second, and the file under it is left alone.
  EXPECT_EQ(name, tmp_ / "6638b057.pkt");
  EXPECT_EQ(ReadFile(tmp_ / "6638b056.pkt"), "taken");
  EXPECT_EQ(out.Path, name);
  // Offset 10 of the header holds the hour, taken from the local time.
  EXPECT_EQ(coding::DecodeFixed16(out.PktHeader.data() + 10), 10);  // the header's hour
}

TEST_F(PktTest, UniquePacketInAMissingUnwritableDirectoryGivesNoName) {
  TPktMsgBase out;
  std::string name = "stale";
  // Making a directory under /proc fails, so the stale name is cleared and Status is set to
  // mbCreateError.
  out.CreateUniquePkt(pkType2, "/proc/no-such-dir/", Addr(2, 1, 5), Addr(2, 240, 1), "", name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(out.Status, mbCreateError);
}

// Every name asked about is taken by a file.
class AllNamesTakenEnv : public platform::EnvWrapper {
 public:
  AllNamesTakenEnv() : EnvWrapper(platform::Env::Default()) {}
  // Stat reports success with an archive-attribute entry for any path, so every candidate name
  // looks taken.
  platform::DosError Stat(std::string_view, platform::DirEntry* entry) override {
    *entry = platform::DirEntry{};
    entry->attr = platform::kAttrArchive;
    return 0;
  }
};

TEST_F(PktTest, UniquePacketWhenEveryNameIsTakenGivesNoName) {
  AllNamesTakenEnv env;
  platform::Env* saved = SetDosEnv(&env);
  TPktMsgBase out;
  std::string name = "stale";
  out.CreateUniquePkt(pkType2, tmp_.path() + "/", Addr(2, 1, 5), Addr(2, 240, 1), "", name);
  SetDosEnv(saved);
  EXPECT_EQ(name, "");
  EXPECT_EQ(out.Status, mbCreateError);
  // The search gives up without leaving any file behind.
  EXPECT_EQ(Dir(tmp_.path()), std::vector<std::string>{});
}

TEST_F(PktTest, UniqueNamesOfTheSameTimeOnAnotherDayDiffer) {
  FixedClockEnv clock;
  platform::Env* saved = SetDosEnv(&clock);
  TPktMsgBase today;
  std::string first;
  today.CreateUniquePkt(pkType2, tmp_.path() + "/", Addr(2, 1, 5), Addr(2, 240, 1), "", first);
  ASSERT_EQ(today.CloseBase(), 0);
  // The same local time, but NowMicros is one day later.
  struct NextDayEnv : FixedClockEnv {
    int64_t NowMicros() override { return FixedClockEnv::NowMicros() + int64_t{86400} * 1000000; }
  } tomorrow;
  SetDosEnv(&tomorrow);
  // Erasing the first packet rules out a name collision as the cause of a different name.
  ASSERT_TRUE(EraseFile(first));  // packed away meanwhile
  TPktMsgBase later;
  std::string second;
  later.CreateUniquePkt(pkType2, tmp_.path() + "/", Addr(2, 1, 5), Addr(2, 240, 1), "", second);
  SetDosEnv(saved);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Names follow NowMicros rather than the fixed local time, so the two days give different names.
  EXPECT_NE(JustFilename(first), JustFilename(second));
}

// ---- write failures ----

// Lets `good_writes` writes through, then fails every write with a full disk.
class FullDiskEnv : public platform::EnvWrapper {
 public:
  // left_ counts writes across every file opened through this env, since each wrapper holds a
  // pointer to it.
  explicit FullDiskEnv(int good_writes)
      : EnvWrapper(platform::Env::Default()), left_(good_writes) {}
  platform::DosError OpenFile(std::string_view name, const platform::OpenOptions& options,
                              std::unique_ptr<platform::File>* result) override {
    // Opening passes through unchanged; only writes are limited.
    platform::DosError err = target()->OpenFile(name, options, result);
    if (err == 0) *result = std::make_unique<FullDiskFile>(std::move(*result), &left_);
    return err;
  }

 private:
  class FullDiskFile : public platform::FileWrapper {
   public:
    FullDiskFile(std::unique_ptr<platform::File> f, int* left)
        : FileWrapper(std::move(f)), left_(left) {}
    platform::DosError Write(const void* buf, size_t n) override {
      // Once the budget is spent, each Write call fails with kDosDiskFull, whatever its size.
      if (*left_ <= 0) return platform::kDosDiskFull;
      --*left_;
      return FileWrapper::Write(buf, n);
    }

   private:
    int* left_;
  };
  int left_;
};

TEST_F(PktTest, FailedWriteLeavesThePacketEndingWithWholeMessages) {
  std::string path = tmp_ / "full.pkt";
  {
    FullDiskEnv env(2);  // the header and one message
    platform::Env* saved = SetDosEnv(&env);
    MsgOutCapture log;
    TPktMsgBase out;
    out.SetPath(path);
    ASSERT_EQ(out.CreateArea(0, 0), 0);
    msg_.Clear(mkNet);
    msg_.AppendLine("one");
    EXPECT_EQ(out.WriteMsg(&msg_), 0);
    // The failed second write leaves the file ending after the first message.
    EXPECT_EQ(out.WriteMsg(&msg_), mbWriteError);
    EXPECT_EQ(out.CloseBase(), mbWriteError);  // nor can the end marker be written
    SetDosEnv(saved);
    // Both failures are logged, two lines in all.
    EXPECT_EQ(log.lines.size(), 2u);
  }
  uint16_t status;
  EXPECT_EQ(ReadTexts(path, &status), std::vector<std::string>{"one\r"});
  EXPECT_EQ(status, mbReadError);  // no end marker: the reader is told
}

TEST_F(PktTest, HeaderWriteFailureLeavesNoFile) {
  FullDiskEnv env(0);
  platform::Env* saved = SetDosEnv(&env);
  TPktMsgBase out;
  out.SetPath(tmp_ / "none.pkt");
  // When the header write fails, CreateArea reports mbCreateError and leaves no file at the path.
  EXPECT_EQ(out.CreateArea(0, 0), mbCreateError);
  SetDosEnv(saved);
  EXPECT_FALSE(FileExists(tmp_ / "none.pkt"));
}

// ---- closing under another name ----

TEST_F(PktTest, CloseRenameTakesTheNextFreeName) {
  Put("in.pwd", "old pwd");
  Put("in.pw0", "old pw0");
  std::string path = Put("in.pkt", Header({}) + kEnd);
  TPktMsgBase in;
  in.SetPath(path);
  ASSERT_EQ(in.OpenBase(), 0);
  // The extension is the first three letters, lower-cased. Since in.pwd and in.pw0 are taken, the
  // last letter is replaced by digits from 0 upward until in.pw1 is free. Path is cleared once the
  // file is renamed.
  EXPECT_EQ(in.CloseRename("PWDX"), 0);
  EXPECT_EQ(in.Path, "");
  EXPECT_EQ(ReadFile(tmp_ / "in.pwd"), "old pwd");
  EXPECT_EQ(ReadFile(tmp_ / "in.pw0"), "old pw0");
  EXPECT_EQ(ReadFile(tmp_ / "in.pw1"), Header({}) + kEnd);
  EXPECT_FALSE(FileExists(path));
}

TEST_F(PktTest, CloseRenameReportsWhenEveryNameIsTaken) {
  Put("in.xxx", "x");
  for (char d = '0'; d <= '9'; ++d) Put(std::string("in.xx") + d, "x");
  std::string path = Put("in.pkt", Header({}) + kEnd);
  MsgOutCapture log;
  TPktMsgBase in;
  in.SetPath(path);
  ASSERT_EQ(in.OpenBase(), 0);
  // With in.xxx and in.xx0 to in.xx9 all taken, the rename fails with kDosFileExists, and both the
  // path and the file stay as they were.
  EXPECT_EQ(in.CloseRename("XXX"), platform::kDosFileExists);
  EXPECT_EQ(in.Path, path);
  EXPECT_EQ(ReadFile(path), Header({}) + kEnd);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("-1 Error-Rename: " + path, 0), 0u);
}

TEST_F(PktTest, FinishPacketErasesOrKeepsAsBad) {
  {
    std::string path = Put("ok.pkt", Header({}) + Packed({}) + kEnd);
    TPktMsgBase in;
    in.SetPath(path);
    ASSERT_EQ(in.OpenBase(), 0);
    // Reads to the clean end, so Status is 0.
    while (in.GetNextMsg(&msg_) == 0) {
    }
    // With Status 0 the packet is erased.
    EXPECT_EQ(in.FinishPacket(), 0);
    EXPECT_FALSE(FileExists(path));
  }
  {
    Put("bad.bad", "older");
    std::string path = Put("bad.pkt", Header({}) + Packed({}) + kEnd);
    TPktMsgBase in;
    in.SetPath(path);
    ASSERT_EQ(in.OpenBase(), 0);
    in.Status = mbTextTooLong;
    // mbTextTooLong, the status trailing data after the end marker gives, makes FinishPacket keep
    // the file under the .bad extension. It takes bad.ba0 because bad.bad exists, and it resets
    // Status to 0.
    EXPECT_EQ(in.FinishPacket(), 0);
    EXPECT_EQ(in.Status, 0);
    EXPECT_EQ(ReadFile(tmp_ / "bad.bad"), "older");
    EXPECT_EQ(ReadFile(tmp_ / "bad.ba0"), Header({}) + Packed({}) + kEnd);  // unchanged
  }
}

TEST_F(PktTest, DeleteBaseErasesWithoutEndMarker) {
  TPktMsgBase out;
  Create(out, "del.pkt");
  // The file still lacks an end marker. DeleteBase erases it and clears Path.
  EXPECT_EQ(out.DeleteBase(), 0);
  EXPECT_EQ(out.Path, "");
  EXPECT_EQ(Dir(tmp_.path()), std::vector<std::string>{});
  EXPECT_FALSE(out.AreaExists());
}

}  // namespace
