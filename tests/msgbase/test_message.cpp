// The in-memory message: header record, text buffer, cursor and line reading.
#include "msgbase/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/abstract_base.h"
#include "platform/coding.h"
#include "support/file_helpers.h"
#include "tests/msgbase/msg_testutil.h"

namespace {

// Message text written readably: "\n" stands for the CR that ends a line (an
// "\r\n" pair stays CR LF) and "^A" for the kludge byte 0x01.
std::string T(std::string_view s) {
  // Builds the byte form of a readable text for the tests that follow.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "^A" takes two input characters, so the extra ++i skips the second one together with the
    // loop's own increment.
    if (s.substr(i, 2) == "^A") {
      out += '\x01';
      ++i;
    } else if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) {
      out += '\r';
    } else {
      out += s[i];
    }
  }
  return out;
}

// A message of `size` bytes holding `text` (bytes as given), cursor at the start.
struct Msg : TMemMsg {
  // WriteStr leaves the cursor after the text, so it is put back at TextStart for the reads that
  // follow.
  explicit Msg(std::string_view text, int32_t size = 4096) : TMemMsg(size) {
    WriteStr(text);
    Cursor = TextStart;
  }
};

using msgtest::MsgOutCapture;

// Reads until AtEnd. max goes to ReadLine as the longest piece it may return.
std::vector<std::string> ReadLines(TMemMsg& m, uint16_t max = 255) {
  std::vector<std::string> out;
  std::string s;
  while (!m.AtEnd()) {
    m.ReadLine(max, s);
    out.push_back(s);
  }
  return out;
}

// ---- header record ----

TMsgHeader SampleHeader() {
  // The destination parts use distinct byte values and ReplyTo is negative, so a wrong offset,
  // order or sign shows up in the encoding test.
  TMsgHeader h;
  h.OrigAddr = {2, 240, 5, 1};
  h.DestAddr = {0x0102, 0x0304, 0x0506, 0x0708};
  h.From = "J\x84rg";  // CP437 byte kept
  h.To = "Sysop";
  h.Subject = "Re: test";
  h.DateWritten = {2024, 2, 29, 23, 59, 58};
  h.DateArrived = {1999, 12, 31, 0, 0, 1};
  h.Attr = maPrivate | maDeleted;
  h.Kind = mkNet;
  h.ReplyTo = -2;
  h.NextReply = 0x01020304;
  return h;
}

// Each name field is a length byte and 255 bytes. From's length is at 16, To's at 272 and
// Subject's at 528. Each date is six 16-bit values: written from 784 (seconds at 794), arrived
// from 796. Attr then takes 808 to 811, Kind 812, ReplyTo 813 and NextReply 817, for 821 bytes in
// all.
TEST(MsgHeader, EncodesEveryFieldAtItsOffset) {
  std::string b = SampleHeader().Encode();
  ASSERT_EQ(b.size(), 821u);
  ASSERT_EQ(TMsgHeader::kSize, 821u);
  EXPECT_EQ(coding::DecodeFixed16(&b[0]), 2);  // orig zone
  EXPECT_EQ(coding::DecodeFixed16(&b[6]), 1);  // orig point
  EXPECT_EQ(coding::DecodeFixed16(&b[8]), 0x0102);
  EXPECT_EQ(coding::DecodeFixed16(&b[14]), 0x0708);
  EXPECT_EQ(b[16], 4);  // From length byte
  EXPECT_EQ(b.substr(17, 4), "J\x84rg");
  EXPECT_EQ(b[21], 0);  // room after the text is zero-filled
  EXPECT_EQ(b[272], 5);
  EXPECT_EQ(b.substr(273, 5), "Sysop");
  EXPECT_EQ(b.substr(529, 8), "Re: test");
  EXPECT_EQ(coding::DecodeFixed16(&b[784]), 2024);
  EXPECT_EQ(coding::DecodeFixed16(&b[794]), 58);
  EXPECT_EQ(coding::DecodeFixed16(&b[796]), 1999);
  EXPECT_EQ(coding::DecodeFixed32(&b[808]), maPrivate | maDeleted);
  EXPECT_EQ(b[812], mkNet);
  // -2 stored as a 32-bit two's complement value reads back as 0xFFFFFFFE.
  EXPECT_EQ(coding::DecodeFixed32(&b[813]), 0xFFFFFFFEu);
  EXPECT_EQ(coding::DecodeFixed32(&b[817]), 0x01020304u);
}

TEST(MsgHeader, DecodeGivesBackWhatWasEncoded) {
  TMsgHeader in = SampleHeader();
  // A 255-character Subject fills its field exactly, so the round trip is checked at the largest
  // length.
  in.Subject = std::string(255, 'x');
  TMsgHeader out;
  ASSERT_TRUE(out.Decode(in.Encode()));
  EXPECT_EQ(out.OrigAddr, in.OrigAddr);
  EXPECT_EQ(out.DestAddr, in.DestAddr);
  EXPECT_EQ(out.From, in.From);
  EXPECT_EQ(out.To, in.To);
  EXPECT_EQ(out.Subject, in.Subject);
  EXPECT_EQ(out.DateWritten, in.DateWritten);
  EXPECT_EQ(out.DateArrived, in.DateArrived);
  EXPECT_EQ(out.Attr, in.Attr);
  EXPECT_EQ(out.Kind, in.Kind);
  EXPECT_EQ(out.ReplyTo, in.ReplyTo);
  EXPECT_EQ(out.NextReply, in.NextReply);

  // EncodeTo fills a caller's buffer of kSize bytes with the same bytes Encode returns.
  char raw[821];
  in.EncodeTo(raw);
  EXPECT_EQ(std::string(raw, 821), in.Encode());
}

TEST(MsgHeader, ShortRecordIsRefusedAndLeavesHeaderAlone) {
  std::string b = SampleHeader().Encode();
  TMsgHeader h;
  h.From = "keep";
  // One byte short is refused outright. The header keeps its earlier values, including the default
  // Kind mkLocal.
  EXPECT_FALSE(h.Decode(std::string_view(b).substr(0, 820)));
  EXPECT_EQ(h.From, "keep");
  EXPECT_EQ(h.Kind, mkLocal);
}

TEST(MsgHeader, NamesLongerThanTheFieldAreCut) {
  TMemMsg m(16);
  // The cut to 255 happens when the name is set, so encoding and decoding give the same shortened
  // name back.
  m.SetFrom(std::string(300, 'a'));
  EXPECT_EQ(m.From.size(), 255u);
  TMsgHeader back;
  ASSERT_TRUE(back.Decode(m.Encode()));
  EXPECT_EQ(back.From, m.From);
}

// ---- construction and buffer ----

TEST(MemMsgBuffer, SizeZeroStartsSmallAndGrowsUpToTheBound) {
  // MsgSizeLimit is a global. It is saved here and restored at the end so other tests see their
  // own limit.
  int32_t saved = MsgSizeLimit;
  MsgSizeLimit = 100000;
  TMemMsg m(0);
  EXPECT_EQ(m.BufSize, kMsgBufferStart);
  // LastUsable is the last byte of the buffer, TextStart + size - 1.
  EXPECT_EQ(m.LastUsable, m.TextStart + kMsgBufferStart - 1);
  EXPECT_EQ(m.Status, 0);
  EXPECT_EQ(m.TextEnd, m.TextStart);
  // Construction stamps DateWritten but leaves DateArrived zero.
  EXPECT_NE(m.DateWritten.Year, 0);
  EXPECT_EQ(m.DateArrived.Year, 0);
  // Lines beyond the first buffer make it grow: nothing is refused or lost.
  const std::string line(99, 'x');
  // 1000 lines of 99 x's plus a CR each give exactly 100000 bytes, the limit set above.
  for (int i = 0; i < 1000; ++i) m.AppendLine(line);
  EXPECT_EQ(m.Text().size(), 100000u);
  EXPECT_EQ(m.Text().find_first_not_of("x\r"), std::string::npos);
  // The bound and its slack are the end of growing.
  EXPECT_FALSE(m.MakeRoom(kTextSlack));
  EXPECT_TRUE(m.MakeRoom(kTextSlack - 2));
  EXPECT_LE(m.BufSize, MsgBufferCeiling());
  MsgSizeLimit = saved;
}

// With no buffer, each call either does nothing or answers empty or false. AddSeenBy is the
// exception and answers true. ClearStatus still resets the mbNoMemory status.
TEST(MemMsgBuffer, WithoutBufferEveryOperationSeesAnEmptyTextWithNoRoom) {
  MsgOutCapture out;
  TMemMsg m(-1);
  EXPECT_EQ(m.Status, mbNoMemory);
  EXPECT_EQ(m.TextStart, nullptr);
  m.AppendLine("x");
  m.WriteChar('y');
  EXPECT_FALSE(m.InsertLine("z"));
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(m.NextChar(), '\0');
  EXPECT_EQ(m.BodySize(), 0);
  EXPECT_FALSE(m.FindText("x"));
  EXPECT_TRUE(m.AddSeenBy({2, 240, 1, 0}));
  m.AddPath({2, 240, 1, 0});
  m.ParseKludges();
  EXPECT_EQ(m.Text(), "");
  m.ClearStatus();
  EXPECT_EQ(m.Status, 0);
}

TEST(MemMsgBuffer, WriteCharDropsWhatDoesNotFitAndKeepsTheNul) {
  // Characters past the room are dropped one by one. TextEnd stops at LastUsable, which keeps the
  // NUL.
  TMemMsg m(4);  // room for three characters and the NUL
  m.WriteStr("abcdef");
  EXPECT_EQ(m.Text(), "abc");
  EXPECT_EQ(m.TextEnd, m.LastUsable);
  EXPECT_EQ(*m.TextEnd, '\0');
}

TEST(MemMsgBuffer, WriteOverwritesAtTheCursorAndTracksLineComplete) {
  Msg m("hello world");
  // Writing at the cursor overwrites bytes instead of inserting them. LineIncomplete is false only
  // while the last byte written is a CR.
  m.WriteStr("HE");
  EXPECT_EQ(m.Text(), "HEllo world");
  EXPECT_TRUE(m.LineIncomplete());
  m.Cursor = m.TextEnd;
  m.WriteChar('\r');
  EXPECT_FALSE(m.LineIncomplete());
  m.WriteChar('!');
  EXPECT_TRUE(m.LineIncomplete());
}

TEST(MemMsgBuffer, AppendLineAddsTheMissingCrFirst) {
  // An unfinished last line gets its CR before the new line. An empty text gets no leading CR.
  Msg m("no end");
  m.AppendLine("next");
  EXPECT_EQ(m.Text(), T("no end\nnext\n"));
  m.AppendLine("third");
  EXPECT_EQ(m.Text(), T("no end\nnext\nthird\n"));

  TMemMsg empty(64);
  empty.AppendLine("first");
  EXPECT_EQ(empty.Text(), T("first\n"));
}

TEST(MemMsgBuffer, InsertLineFitsExactlyOrRefusesAndReports) {
  // free = LastUsable - TextEnd - 1; a line needs its length + 1.
  Msg m(T("tail\n"), 12);  // 5 bytes used, free = 11 - 5 - 1 = 5
  m.Cursor = m.TextStart;
  {
    MsgOutCapture out;
    EXPECT_FALSE(m.InsertLine("12345"));
    EXPECT_EQ(out.lines, std::vector<std::string>{"-1 plxlng[1631]"});
    EXPECT_EQ(m.Text(), T("tail\n"));
    EXPECT_EQ(m.Cursor, m.TextStart);
  }
  EXPECT_TRUE(m.InsertLine("1234"));
  EXPECT_EQ(m.Text(), T("1234\ntail\n"));
  EXPECT_EQ(m.Cursor, m.TextStart + 5);
}

TEST(MemMsgBuffer, RefusedInsertTellsMoreInDebugMode) {
  // Size 8 with "abc" leaves 7 - 3 - 1 = 3 bytes free. Debug mode adds two report lines after the
  // first, the last one carrying the refused text.
  Msg m("abc", 8);
  MsgOutCapture out;
  bool saved = DebugMode;
  DebugMode = true;
  EXPECT_FALSE(m.InsertLine("a very long line"));
  DebugMode = saved;
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[1], "-1 plxlng[1676] 8 6");
  EXPECT_EQ(out.lines[2], "-1 plxlng[1677] a very long line");
}

TEST(MemMsgBuffer, RefusedEmptyInsertSaysSo) {
  // Even an empty line needs one byte for its CR, and no byte is free.
  Msg m("abcdef", 8);  // free = 7 - 6 - 1 = 0
  MsgOutCapture out;
  bool saved = DebugMode;
  DebugMode = true;
  EXPECT_FALSE(m.InsertLine(""));
  DebugMode = saved;
  ASSERT_EQ(out.lines.size(), 3u);
  EXPECT_EQ(out.lines[2], "-1 plxlng[1678]");
}

TEST(MemMsgBuffer, DeleteCharAndDeleteLine) {
  // DeleteChar removes the byte at the cursor. DeleteLine removes the rest of the line, its CR and
  // a following LF, and leaves the cursor where it was.
  Msg m("one\r\ntwo\rthree");
  m.DeleteChar();
  EXPECT_EQ(m.Text(), "ne\r\ntwo\rthree");
  m.DeleteLine();  // line, CR and LF
  EXPECT_EQ(m.Text(), "two\rthree");
  EXPECT_EQ(m.Cursor, m.TextStart);
  // TextStart + 4 is the start of "three", the last line, which has no CR.
  m.Cursor = m.TextStart + 4;
  m.DeleteLine();  // last line without CR
  EXPECT_EQ(m.Text(), T("two\n"));
  m.DeleteChar();  // at the end: nothing
  EXPECT_EQ(m.Text(), T("two\n"));
}

TEST(MemMsgBuffer, CopyHasTheSameHeaderAndLines) {
  // The copy takes the source's buffer size and header, starts with its cursor at the beginning,
  // and gets a separate text buffer.
  Msg src(T("AREA:TEST\nline one\nline two\n"), 300);
  src.From = "Sender";
  src.OrigAddr = {2, 240, 5, 0};
  src.Attr = maLocal;
  TMemMsg copy(&src);
  EXPECT_EQ(copy.BufSize, 300);
  EXPECT_EQ(copy.From, "Sender");
  EXPECT_EQ(copy.OrigAddr, src.OrigAddr);
  EXPECT_EQ(copy.Attr, maLocal);
  EXPECT_EQ(copy.Cursor, copy.TextStart);
  EXPECT_EQ(ReadLines(copy), (std::vector<std::string>{"AREA:TEST", "line one", "line two"}));
  // The copy owns its own text.
  copy.TextStart[0] = 'X';
  EXPECT_EQ(src.TextStart[0], 'A');

  // A null source gives a fresh message with the starting buffer size.
  TMemMsg fresh(static_cast<const TMemMsg*>(nullptr));
  EXPECT_EQ(fresh.BufSize, kMsgBufferStart);
}

TEST(MemMsgBuffer, ClearKeepsTheBufferAndStampsBothDates) {
  // Clear empties the text, header and status but keeps the 4096-byte buffer. It sets the kind and
  // stamps both dates with one value.
  Msg m(T("text\n"));
  m.From = "x";
  m.Attr = maSent;
  m.Status = 7;
  m.Clear(mkNet);
  EXPECT_EQ(m.Text(), "");
  EXPECT_EQ(m.BufSize, 4096);
  EXPECT_EQ(m.From, "");
  EXPECT_EQ(m.Attr, 0u);
  EXPECT_EQ(m.Status, 0);
  EXPECT_EQ(m.Kind, mkNet);
  EXPECT_NE(m.DateWritten.Year, 0);
  EXPECT_EQ(m.DateArrived, m.DateWritten);

  m.AppendLine("again");
  m.LineComplete = 0;
  // ClearAll also zeroes the dates and the kind, and sets LineComplete back to 1.
  m.ClearAll();
  EXPECT_EQ(m.Text(), "");
  EXPECT_EQ(m.DateWritten.Year, 0);
  EXPECT_EQ(m.Kind, 0);
  EXPECT_EQ(m.LineComplete, 1);
}

// ---- line reading ----

TEST(MemMsgRead, ReadLineHandlesCrLfAndALastLineWithoutCr) {
  // The LF after a CR is skipped, and a last line with no CR is still returned whole.
  Msg m("first\r\nlast");
  EXPECT_EQ(ReadLines(m), (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(m.LineComplete, 1);
}

TEST(MemMsgRead, NulInsideTheTextBecomesALineEnd) {
  // The embedded NUL is read as a line end and is rewritten as a CR in the buffer; the reading
  // yields an empty line between "ab" and "cd".
  Msg m(std::string("ab\0cd\r", 6));
  EXPECT_EQ(ReadLines(m), (std::vector<std::string>{"ab", "", "cd"}));
  EXPECT_EQ(m.TextStart[2], '\r');
}

// With max 3, "abcdefg" comes as "abc", "def" and "g". With max 7 the line fits exactly and comes
// whole.
TEST(MemMsgRead, LongLinesComeInPiecesOfMax) {
  Msg m(T("abcdefg\nhi\n"));
  EXPECT_EQ(ReadLines(m, 3), (std::vector<std::string>{"abc", "def", "g", "hi"}));
  m.Cursor = m.TextStart;
  EXPECT_EQ(ReadLines(m, 7), (std::vector<std::string>{"abcdefg", "hi"}));
}

TEST(MemMsgRead, PrevLineWalksBackwards) {
  // Starting at TextEnd, PrevLine returns the lines last to first and leaves the cursor at the
  // start of each one. At TextStart it returns an empty string.
  Msg m("one\r\ntwo\rthree");
  m.Cursor = m.TextEnd;
  std::string s;
  std::vector<std::string> got;
  do {
    m.PrevLine(255, s);
    got.push_back(s);
  } while (m.Cursor != m.TextStart);
  EXPECT_EQ(got, (std::vector<std::string>{"three", "two", "one"}));
  m.PrevLine(255, s);
  EXPECT_EQ(s, "");
}

TEST(MemMsgRead, NextCharAndAtEnd) {
  // NextChar returns the byte at the cursor and moves past it. At the end it returns NUL and stays
  // put.
  Msg m("ab");
  EXPECT_EQ(m.NextChar(), 'a');
  EXPECT_FALSE(m.AtEnd());
  EXPECT_EQ(m.NextChar(), 'b');
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(m.NextChar(), '\0');
}

// text is in T's readable form; raw picks ReadWrapLineRaw over ReadWrapLine.
struct WrapCase {
  const char* text;
  uint16_t width;
  bool raw;
  std::vector<std::string> lines;
};

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, ReadsTheExpectedLines) {
  const WrapCase& c = GetParam();
  Msg m(T(c.text));
  std::vector<std::string> got;
  std::string s;
  // The cap of 20 pieces ends a read that never reaches the end, so such a case fails instead of
  // hanging.
  while (!m.AtEnd() && got.size() < 20) {
    if (c.raw)
      m.ReadWrapLineRaw(c.width, s);
    else
      m.ReadWrapLine(c.width, s);
    got.push_back(s);
  }
  EXPECT_EQ(got, c.lines);
}

// "\x8D" is split from what follows because a, b, c and d are hex digits. A line breaks at the
// last blank within the width and drops that blank, while a word longer than the width is cut at
// the width. In raw mode the blank is kept when it still fits: "abcd efgh " is 10 characters,
// within 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTest,
    testing::Values(WrapCase{"abcd efgh ijkl", 10, false, {"abcd efgh", "ijkl"}},
                    WrapCase{"abcd  efghijk", 10, false, {"abcd", "efghijk"}},
                    WrapCase{"abcdefgh", 5, false, {"abcde", "fgh"}},
                    // leading blanks, LF and soft returns are skipped; a CR gives an empty line
                    WrapCase{"  \x8D"
                             "ab\n\ncd",
                             10,
                             false,
                             {"ab", "", "cd"}},
                    WrapCase{"abcd efgh ijkl", 12, true, {"abcd efgh ", "ijkl"}},
                    WrapCase{"abcd efgh ijkl", 10, true, {"abcd efgh", "ijkl"}},
                    // raw keeps leading blanks and eats the LF after a CR
                    WrapCase{"  ab\r\ncd", 10, true, {"  ab", "cd"}},
                    // a soft return is a blank, or dropped after one
                    WrapCase{"ab\x8D"
                             "cd ef",
                             4,
                             false,
                             {"ab", "cd", "ef"}},
                    WrapCase{"ab \x8D"
                             "cd",
                             8,
                             false,
                             {"ab cd"}}));

// A piece cut by wrapping leaves the line incomplete, and the piece that reaches the CR completes
// it.
TEST(MemMsgRead, WrapLineReportsWhetherTheLineWasWhole) {
  Msg m(T("abcd efgh ijkl\nx"));
  std::string s;
  m.ReadWrapLine(10, s);
  EXPECT_TRUE(m.LineIncomplete());
  m.ReadWrapLine(10, s);
  EXPECT_EQ(s, "ijkl");
  EXPECT_FALSE(m.LineIncomplete());
}

TEST(MemMsgRead, BodyLineSkipsKludges) {
  // Lines starting with ^A are skipped and the first other line is returned. A text of nothing but
  // kludges gives an empty string.
  Msg m(T("^AMSGID: 2:240/5 1\n^APID: x\nbody\n^A\n"));
  std::string s;
  m.ReadBodyLine(79, s);
  EXPECT_EQ(s, "body");
  Msg onlyKludges(T("^AMSGID: 2:240/5 1\n^APID: x\n"));
  onlyKludges.ReadBodyLine(79, s);
  EXPECT_EQ(s, "");
}

// ---- search and body ----

TEST(MemMsgSearch, FindTextAndFindNext) {
  // FindNext skips the match under the cursor. When it finds nothing it leaves the cursor on the
  // last match.
  Msg m("xab ab ab");
  ASSERT_TRUE(m.FindText("ab"));
  EXPECT_EQ(m.Cursor, m.TextStart + 1);
  ASSERT_TRUE(m.FindNext("ab"));  // the match under the cursor is skipped
  EXPECT_EQ(m.Cursor, m.TextStart + 4);
  ASSERT_TRUE(m.FindNext("ab"));
  EXPECT_EQ(m.Cursor, m.TextStart + 7);
  EXPECT_FALSE(m.FindNext("ab"));
  EXPECT_EQ(m.Cursor, m.TextStart + 7);
  EXPECT_FALSE(m.FindText("zz"));
}

TEST(MemMsgSearch, BodyStartSkipsAreaAndLeadingKludges) {
  // BodyStart skips a leading AREA line and the kludges right after it, then moves the cursor to
  // the body. BodySize counts to TextEnd, so a later ^AVia line is included.
  Msg m(T("AREA:X\n^AMSGID: 1\n^APID: p\nHello\n^AVia y\n"));
  char* body = m.BodyStart();
  EXPECT_EQ(std::string(body, 5), "Hello");
  EXPECT_EQ(m.Cursor, body);
  EXPECT_EQ(m.BodySize(), static_cast<int32_t>(m.TextEnd - body));

  Msg empty(T("^AMSGID: 1\n\n^APID: p\n"));
  // "\x01MSGID: 1" plus its CR is 10 bytes, so the empty line that stops the skipping starts at
  // TextStart + 10.
  EXPECT_EQ(empty.BodyStart(), empty.TextStart + 10);  // an empty line stops
  Msg areaLater(T("Hi\nAREA:X\n"));
  // An AREA line that is not first is body text.
  EXPECT_EQ(areaLater.BodyStart(), areaLater.TextStart);
}

// ---- header accessors ----

TEST(MemMsgHeader, AccessorsAndFlags) {
  // TestFlag is true when any of the given bits is set. IsDeletedOrScanned is true for either flag
  // alone.
  TMemMsg m(16);
  m.SetOrigStr("2:240/5.1");
  m.SetDestStr("240/7 Sysop");  // missing zone comes from the zero default
  EXPECT_EQ(m.OrigAddr, (TNetAddr{2, 240, 5, 1}));
  EXPECT_EQ(m.DestAddr, (TNetAddr{0, 240, 7, 0}));
  m.SetFlag(maScanned | maSent, true);
  m.SetFlag(maSent, false);
  EXPECT_EQ(m.Attr, maScanned);
  EXPECT_TRUE(m.TestFlag(maScanned | maDeleted));
  EXPECT_FALSE(m.TestFlag(maSent | maDeleted));
  EXPECT_TRUE(m.IsDeletedOrScanned());
  m.Attr = maDeleted;
  EXPECT_TRUE(m.IsDeletedOrScanned());
  m.Attr = maSent;
  EXPECT_FALSE(m.IsDeletedOrScanned());
  m.SetReplyTo(4);
  m.SetNextReply(9);
  EXPECT_EQ(m.ReplyTo, 4);
  EXPECT_EQ(m.NextReply, 9);
  TNetAddr a;
  m.GetDest(a);
  EXPECT_EQ(a, m.DestAddr);
}

TEST(MemMsgHeader, DebugDumpNamesKindAndFlagsInOrder) {
  // The flag names come in a fixed order whatever the order of their bits. A kind value with no
  // name of its own prints as Local.
  TMemMsg m(16);
  std::string s;
  m.Kind = mkEcho;
  m.Attr = maDeleted | maLocal | maFileAttach | maScanned | maCrash;
  m.DebugDump(s);
  EXPECT_EQ(s, "MsgDebug:  Typ:Echo   Flags: loc Fatt scanned del");
  m.Kind = mkNet;
  m.Attr = maPrivate | maDirect | maHold | maReceived | maSent;
  m.DebugDump(s);
  EXPECT_EQ(s, "MsgDebug:  Typ:Netmsg Flags: priv dir hold rcvd sent");
  m.Kind = 7;
  m.Attr = 0;
  m.DebugDump(s);
  EXPECT_EQ(s, "MsgDebug:  Typ:Local  Flags:");
}

// ---- kludge and control lines ----

struct ParseCase {
  // origIn and destIn are the header before parsing; orig and dest are the addresses expected
  // afterwards.
  const char* text;
  TNetAddr origIn, destIn;  // header before parsing
  TNetAddr orig, dest;
  uint8_t kind;
  bool direct;
};

class ParseKludgesTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseKludgesTest, FillsAddressesAndKind) {
  const ParseCase& c = GetParam();
  Msg m(T(c.text));
  m.OrigAddr = c.origIn;
  m.DestAddr = c.destIn;
  // The cursor starts at the end so the test can show that ParseKludges rewinds it to TextStart.
  m.Cursor = m.TextEnd;
  m.ParseKludges();
  // The addresses are compared as strings so that a failure prints readable addresses.
  EXPECT_EQ(AddrToAddrStr(m.OrigAddr), AddrToAddrStr(c.orig));
  EXPECT_EQ(AddrToAddrStr(m.DestAddr), AddrToAddrStr(c.dest));
  EXPECT_EQ(m.Kind, c.kind);
  EXPECT_EQ(m.TestFlag(maDirect), c.direct);
  EXPECT_EQ(m.Cursor, m.TextStart);
}

// INTL lists the destination first and the origin second. FMPT and TOPT add the points. Zones
// missing on one side are taken from the other side, or from a zone already in the header. A
// destination already known with zone and point is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKludgesTest,
    testing::Values(
        // INTL gives zone, net and node; FMPT and TOPT the points
        ParseCase{"^AINTL 2:240/1 2:240/2\n^AFMPT 3\n^ATOPT 5\nHi\n",
                  {},
                  {},
                  {2, 240, 2, 3},
                  {2, 240, 1, 5},
                  mkNet,
                  false},
        // MSGID gives the origin and the zone of the destination
        ParseCase{
            "^AMSGID: 2:240/5 1A2B3C4D\nHi\n", {}, {}, {2, 240, 5, 0}, {2, 0, 0, 0}, mkNet, false},
        // a MSGID whose address does not begin with a digit is not an address
        ParseCase{"^AMSGID: net#2:240/5 1A2B3C4D\nHi\n", {}, {}, {}, {}, mkNet, false},
        // MSGID before INTL wins for the origin; INTL still gives the destination
        ParseCase{"^AMSGID: 1:2/3 1\n^AINTL 2:240/1 2:240/2\nHi\n",
                  {},
                  {},
                  {1, 2, 3, 0},
                  {2, 240, 1, 0},
                  mkNet,
                  false},
        // echomail: origin from the last origin line, kind from the AREA line
        ParseCase{"AREA:FOO\nHello\n--- x\n * Origin: a (b) (2:240/5.1)\nSEEN-BY: 240/1\n",
                  {},
                  {},
                  {2, 240, 5, 1},
                  {},
                  mkEcho,
                  false},
        ParseCase{
            "AREA:FOO\n^AINTL 2:1/1 2:1/2\n", {}, {}, {2, 1, 2, 0}, {2, 1, 1, 0}, mkEcho, false},
        ParseCase{"^AFLAGS IMM DIR\nHi\n", {}, {}, {}, {}, mkNet, true},
        ParseCase{"^AFLAGS IMM\nHi\n", {}, {}, {}, {}, mkNet, false},
        // REPLYTO gives only the destination zone
        ParseCase{"^AREPLYTO 3:555/1 UUCP\nHi\n", {}, {0, 9, 9, 0}, {}, {3, 9, 9, 0}, mkNet, false},
        // a destination known with zone and point is kept
        ParseCase{"^AINTL 2:240/1 2:240/2\nHi\n",
                  {},
                  {2, 240, 9, 4},
                  {2, 240, 2, 0},
                  {2, 240, 9, 4},
                  mkNet,
                  false},
        // the zone of one address completes the other
        ParseCase{"Hi\n * Origin: x (2:240/5)\n",
                  {},
                  {0, 240, 7, 0},
                  {2, 240, 5, 0},
                  {2, 240, 7, 0},
                  mkNet,
                  false},
        ParseCase{
            "Hi\n", {0, 240, 5, 0}, {3, 240, 7, 0}, {3, 240, 5, 0}, {3, 240, 7, 0}, mkNet, false}));

// Only the AddSeenBy tests check result; the AddPath tests ignore it.
struct EditCase {
  const char* before;
  TNetAddr addr;
  bool result;  // AddSeenBy only
  const char* after;
};

class AddSeenByTest : public testing::TestWithParam<EditCase> {};

// The answer is false only where the net and node were already listed. The full-buffer test below
// shows it can be true with the text left unchanged.
TEST_P(AddSeenByTest, InsertsInOrder) {
  const EditCase& c = GetParam();
  Msg m(T(c.before));
  EXPECT_EQ(m.AddSeenBy(c.addr), c.result);
  EXPECT_EQ(m.Text(), T(c.after));
}

// A node of a net already listed goes in numeric order among that net's nodes. A new net goes in
// net order, written in full. An entry added at the end leaves a trailing blank. The list is only
// searched after the origin line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddSeenByTest,
    testing::Values(
        EditCase{"SEEN-BY: 240/1 5 250/1\n", {2, 240, 3, 0}, true, "SEEN-BY: 240/1 3 5 250/1\n"},
        EditCase{"SEEN-BY: 240/1 5 250/1\n", {2, 240, 5, 0}, false, "SEEN-BY: 240/1 5 250/1\n"},
        EditCase{"SEEN-BY: 240/1 5 250/1\n", {2, 250, 1, 0}, false, "SEEN-BY: 240/1 5 250/1\n"},
        EditCase{"SEEN-BY: 240/1\n", {2, 100, 5, 0}, true, "SEEN-BY: 100/5 240/1\n"},
        EditCase{"SEEN-BY: 240/1\n", {2, 250, 2, 0}, true, "SEEN-BY: 240/1 250/2 \n"},
        EditCase{"SEEN-BY: 240/1 5\n", {2, 240, 9, 0}, true, "SEEN-BY: 240/1 5 9 \n"},
        // same net as the entry after: the node goes right after that net's "/"
        EditCase{"SEEN-BY: 240/1 250/5\n", {2, 250, 3, 0}, true, "SEEN-BY: 240/1 250/3 5\n"},
        // sorted across lines; a line never starts with a node of the line before's net
        EditCase{"SEEN-BY: 240/1 2\nSEEN-BY: 250/1\n",
                 {2, 240, 9, 0},
                 true,
                 "SEEN-BY: 240/1 2\nSEEN-BY: 240/9 250/1\n"},
        EditCase{"SEEN-BY: 240/1 2\nSEEN-BY: 250/1\n^APATH: 240/1\n",
                 {2, 250, 7, 0},
                 true,
                 "SEEN-BY: 240/1 2\nSEEN-BY: 250/1 7 \n^APATH: 240/1\n"},
        // without SEEN-BY a line is made before the first PATH line, or at the end
        EditCase{"AREA:X\nHi\n * Origin: x (2:240/5)\n^APATH: 240/5\n",
                 {2, 240, 3, 0},
                 true,
                 "AREA:X\nHi\n * Origin: x (2:240/5)\nSEEN-BY: 240/3 \n^APATH: 240/5\n"},
        EditCase{"Hi", {2, 240, 3, 0}, true, "Hi\nSEEN-BY: 240/3 \n"},
        // a SEEN-BY before the origin line (quoted in the body) is not the list
        EditCase{"SEEN-BY: 1/1\n * Origin: x (2:240/5)\nSEEN-BY: 240/1\n",
                 {2, 240, 3, 0},
                 true,
                 "SEEN-BY: 1/1\n * Origin: x (2:240/5)\nSEEN-BY: 240/1 3 \n"}));

// Many nodes into SEEN-BY at once give the text and answers of adding them
// one by one, whatever form the lines had.
struct SeenByAllCase {
  // before is in T's form; size is the buffer size both messages get.
  const char* before;
  int32_t size;
};

class AddSeenByAllTest : public testing::TestWithParam<SeenByAllCase> {};

TEST_P(AddSeenByAllTest, AsOneByOne) {
  const SeenByAllCase& c = GetParam();
  // Before, between and after the listed ones, twice the same, nets of 5 digits.
  const std::vector<TNetAddr> addrs = {{2, 240, 3, 0}, {2, 100, 5, 0},   {2, 240, 1, 0},
                                       {1, 240, 3, 0}, {2, 250, 7, 0},   {2, 300, 1, 0},
                                       {2, 99, 1, 0},  {2, 65535, 9, 0}, {2, 240, 2, 0}};
  // Both messages start from identical text and buffer size, so any difference comes from the
  // adding itself.
  Msg single(T(c.before), c.size), batch(T(c.before), c.size);
  std::vector<bool> want;
  {
    MsgOutCapture out;
    for (const TNetAddr& a : addrs) want.push_back(single.AddSeenBy(a));
    // The one-by-one side is wrapped at 75 afterwards, the width AddSeenByAll is given, so both
    // texts are compared in the same form.
    single.WrapSeenBy(75);
  }
  std::vector<bool> got;
  {
    MsgOutCapture out;
    batch.AddSeenByAll(addrs, got, 75);
  }
  // The answers are compared address by address. 2:240/3 and 1:240/3 differ only in zone, so both
  // sides are checked on the same net and node given twice.
  EXPECT_EQ(got, want);
  EXPECT_EQ(batch.Text(), single.Text());
}

// The last case's 90-byte buffer lets only some of the addresses fit. Both sides must stop at the
// same point.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddSeenByAllTest,
    testing::Values(
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2\n^APATH: 240/2\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 100/1 2 3 240/1 2 4\n"
                      "SEEN-BY: 250/1 7 300/1\n^APATH: 240/2\n",
                      4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2   250/7  \n", 4096},
        // every one listed already, in the wrapped form or not
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 99/1 100/5 240/1 2 3 250/7 300/1 "
                      "65535/9\n^APATH: 240/2\n",
                      4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 99/1 100/5 240/1 2\n"
                      "SEEN-BY: 240/3 250/7 300/1 65535/9\n^APATH: 240/2\n",
                      4096},
        // long lines wrapped at the width, a line of exactly the width, a net
        // change right at a line end
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2 250/100 101 102 103 10000 10001 "
                      "10002\n",
                      4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 100/1 2 3 4 5 6 7 8 9 10 11 12 13 14 "
                      "15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 240/2 4 5 6 7 8 9 10 11 12 "
                      "13 250/1 2 3 4 5 6 8 9 10 11 12 13 14 15 16 17 18 19 20 300/2\n",
                      4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 100/1 240/2 11111 11112 11113 11114 "
                      "11115 11116 11117 11118 1119\n^APATH: 240/2\n",
                      4096},
        // no SEEN-BY: the first makes the line
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\n^APATH: 240/2\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\n", 4096}, SeenByAllCase{"Hi\n", 4096},
        // forms kept as they are: out of order, leading zeros, a node first,
        // CR LF, text after, two origin lines, no blank, more than 65535
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 250/1 240/2\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 0240/02 250/1\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 7 240/2\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\r\nSEEN-BY: 240/2\r\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2\nmore 240/9 text\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x\nSEEN-BY: 240/2\n * Origin: y\nSEEN-BY: 1/1\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY:240/2\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/70000\n", 4096},
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2 2\n", 4096},
        // too little room for all: as far as they fit
        SeenByAllCase{"Hi\n * Origin: x (2:240/2)\nSEEN-BY: 240/2\n", 90}));

TEST(AddSeenBy, FullBufferLeavesTheTextAndReports) {
  std::string text = T("SEEN-BY: 240/1\n");
  // Four spare bytes leave 2 free, while " 250/1" needs 6.
  Msg m(text, static_cast<int32_t>(text.size() + 4));
  MsgOutCapture out;
  EXPECT_TRUE(m.AddSeenBy({2, 250, 1, 0}));
  EXPECT_EQ(m.Text(), text);
  EXPECT_EQ(out.lines.size(), 1u);
}

class AddPathTest : public testing::TestWithParam<EditCase> {};

// Only the last PATH line is extended; when there is none, a new line goes at the end.
TEST_P(AddPathTest, ExtendsTheLastPathLine) {
  const EditCase& c = GetParam();
  Msg m(T(c.before));
  m.AddPath(c.addr);
  EXPECT_EQ(m.Text(), T(c.after));
}

// A PATH line of exactly `len` bytes, ^A included: 240/1 followed by nodes 2
// (and one 22 to reach an odd length).
std::string PathLine(size_t len) {
  // The start is 12 bytes: ^A, "PATH:", a blank and "240/1". For 69, 28 pairs of " 2" give 68 and
  // one more "2" gives 69; for 70, 29 pairs give exactly 70.
  std::string s = "\x01PATH: 240/1";
  while (s.size() + 2 <= len) s += " 2";
  if (s.size() < len) s += "2";
  return s;
}

// An address equal to the last entry, whether written in full or as a node of the net before it,
// is not added again. Another net is written in full. Text without a final CR gets one before a
// new line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddPathTest,
    testing::Values(EditCase{"^APATH: 240/1 2\n", {2, 240, 7, 0}, true, "^APATH: 240/1 2 7\n"},
                    EditCase{"^APATH: 240/2\n", {2, 240, 2, 0}, true, "^APATH: 240/2\n"},
                    // the last entry is a node alone of the net before it
                    EditCase{"^APATH: 240/1 2\n", {2, 240, 2, 0}, true, "^APATH: 240/1 2\n"},
                    EditCase{"^APATH: 240/1 2\n", {2, 250, 2, 0}, true, "^APATH: 240/1 2 250/2\n"},
                    EditCase{"^APATH: 240/1\n^APATH: 250/1\nx\n",
                             {2, 250, 4, 0},
                             true,
                             "^APATH: 240/1\n^APATH: 250/1 4\nx\n"},
                    EditCase{"AREA:X\nHi\nSEEN-BY: 240/1\n",
                             {2, 240, 5, 0},
                             true,
                             "AREA:X\nHi\nSEEN-BY: 240/1\n^APATH: 240/5\n"},
                    EditCase{"Hi", {2, 240, 5, 0}, true, "Hi\n^APATH: 240/5\n"}));

TEST(AddPath, ALineThatWouldPassSeventyCharactersGetsASuccessor) {
  std::string fits = PathLine(69);  // 69 + the entry "7" is 70
  Msg a(fits + "\r");
  a.AddPath({2, 240, 7, 0});
  EXPECT_EQ(a.Text(), fits + " 7\r");

  // With the line at 70 bytes, the entry starts a new PATH line, written in full, right after it
  // and before the text that follows.
  std::string full = PathLine(70);
  Msg b(full + "\rx\r");
  b.AddPath({2, 240, 7, 0});
  EXPECT_EQ(b.Text(), full + T("\n^APATH: 240/7\nx\n"));
}

// In a full buffer the line that would grow stays as it was; it is never lost.
TEST(AddPath, FullBufferKeepsThePathLine) {
  // With 1, 2 or 3 spare bytes the growth is refused each time, the line stays whole, and exactly
  // one report is made.
  const std::string text = T("Hi\n^APATH: 240/1\n");
  for (int32_t spare : {1, 2, 3}) {
    SCOPED_TRACE(spare);
    Msg m(text, static_cast<int32_t>(text.size()) + spare);
    MsgOutCapture out;
    m.AddPath({2, 240, 7, 0});
    EXPECT_EQ(m.Text(), text);
    EXPECT_EQ(out.lines.size(), 1u);
  }
}

TEST(WrapSeenBy, LongLineBecomesShortLinesWithAFullEntryFirst) {
  std::vector<TNetAddr> all;
  std::string entries;
  for (uint16_t i = 1; i <= 30; ++i) {
    // i / 8 puts nodes 1 to 7 in net 240, 8 to 15 in 241, 16 to 23 in 242 and 24 to 30 in 243.
    // Every entry is written in full on one long line.
    all.push_back({2, static_cast<uint16_t>(240 + i / 8), i, 0});
    entries.append(" ").append(std::to_string(all.back().Net)).append("/");
    entries.append(std::to_string(i));
  }
  Msg m(T("Hi\n * Origin: x (2:240/5)\nSEEN-BY:" + entries + "\n^APATH: 240/5\n"));
  m.WrapSeenBy(30);

  m.Cursor = m.TextStart;
  std::vector<std::string> lines = ReadLines(m);
  ASSERT_EQ(lines.back(), "\x01PATH: 240/5");
  ASSERT_GT(lines.size(), 6u);
  // The loop starts at 2 to skip "Hi" and the origin line, and stops before the PATH line.
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_LE(l.size(), 30u) << l;
    ASSERT_TRUE(l.starts_with("SEEN-BY: ")) << l;
    size_t firstEnd = l.find(' ', 9);
    EXPECT_NE(l.substr(9, firstEnd - 9).find('/'), std::string::npos)
        << "first entry not in full: " << l;
  }
  // Every entry is still listed, and the list is still sorted for new ones.
  for (const TNetAddr& a : all) EXPECT_FALSE(m.AddSeenBy(a)) << AddrToAddrStr(a);
  EXPECT_TRUE(m.AddSeenBy({2, 241, 100, 0}));
  // The new node 100 sits after 15 and before net 242, so the wrapped lines still read as one
  // sorted list.
  EXPECT_NE(m.Text().find("241/14 15 100 242/16"), std::string_view::npos) << m.Text();
}

struct WrapSeenByCase {
  const char* before;
  uint16_t width;
  const char* after;
};

class WrapSeenByTest : public testing::TestWithParam<WrapSeenByCase> {};

TEST_P(WrapSeenByTest, Rewrites) {
  const WrapSeenByCase& c = GetParam();
  Msg m(T(c.before));
  m.WrapSeenBy(c.width);
  EXPECT_EQ(m.Text(), T(c.after));
}

// "SEEN-BY: 240/1 2 3" is 9 + 5 + 2 + 2 = 18 characters, so width 18 keeps it and 17 splits it.
// The new line repeats the net, as 240/3.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapSeenByTest,
    testing::Values(
        // the net carries over to nodes written alone, and is written again at a line start
        WrapSeenByCase{" * Origin: o\nSEEN-BY: 240/1 2 3 250/1 2\n", 16,
                       " * Origin: o\nSEEN-BY: 240/1 2\nSEEN-BY: 240/3\nSEEN-BY: 250/1 2\n"},
        WrapSeenByCase{" * Origin: o\nSEEN-BY: 240/1 2 3 250/1 2\n", 20,
                       " * Origin: o\nSEEN-BY: 240/1 2 3\nSEEN-BY: 250/1 2\n"},
        // several lines in long form become one in short form
        WrapSeenByCase{" * Origin: o\nSEEN-BY: 240/1 240/2\nSEEN-BY: 240/3 \n^APATH: 240/1\n", 75,
                       " * Origin: o\nSEEN-BY: 240/1 2 3\n^APATH: 240/1\n"},
        // the line may be exactly the width long
        WrapSeenByCase{" * Origin: o\nSEEN-BY: 240/1 2 3\n", 18,
                       " * Origin: o\nSEEN-BY: 240/1 2 3\n"},
        WrapSeenByCase{" * Origin: o\nSEEN-BY: 240/1 2 3\n", 17,
                       " * Origin: o\nSEEN-BY: 240/1 2\nSEEN-BY: 240/3\n"},
        // without an origin line nothing is touched
        WrapSeenByCase{"SEEN-BY: 240/1 240/2\n", 75, "SEEN-BY: 240/1 240/2\n"}));

TEST(WrapSeenBy, FullBufferKeepsTheSeenByLines) {
  // The short form written back needs more room than the old lines held.
  const std::string text = T(" * Origin: o\nSEEN-BY: 240/1 2 3 4 5 6\n");
  // Four spare bytes leave 2 free, too few for the "SEEN-BY: 240/n" prefixes the shorter width
  // adds.
  Msg m(text, static_cast<int32_t>(text.size()) + 4);
  MsgOutCapture out;
  m.WrapSeenBy(16);
  EXPECT_EQ(m.Text(), text);
  EXPECT_EQ(out.lines.size(), 1u);
}

struct TearOriginCase {
  const char* before;
  uint8_t kind;
  const char* origin;
  TNetAddr addr;
  const char* after;
};

class AddTearOriginTest : public testing::TestWithParam<TearOriginCase> {};

// The second call must change nothing, so the tear line and origin line are never doubled.
TEST_P(AddTearOriginTest, PlacesTearAndOriginOnce) {
  const TearOriginCase& c = GetParam();
  Msg m(T(c.before));
  m.Kind = c.kind;
  m.AddTearOrigin(c.origin, c.addr);
  EXPECT_EQ(m.Text(), T(c.after));
  m.AddTearOrigin(c.origin, c.addr);
  EXPECT_EQ(m.Text(), T(c.after));
}

// The tear and origin lines go before the SEEN-BY and PATH lines, or at the end when there are
// none. Nothing is added when an origin line exists, for netmail, for empty origin text, or for a
// zone-0 address.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddTearOriginTest,
    testing::Values(
        TearOriginCase{"AREA:X\nHello\nSEEN-BY: 240/1\n^APATH: 240/1\n",
                       mkEcho,
                       "My BBS",
                       {2, 240, 5, 0},
                       "AREA:X\nHello\n---\n * Origin: My BBS (2:240/5)\nSEEN-BY: 240/1\n"
                       "^APATH: 240/1\n"},
        TearOriginCase{"AREA:X\nHello\n^APATH: 240/1\n",
                       mkEcho,
                       "My BBS",
                       {2, 240, 5, 1},
                       "AREA:X\nHello\n---\n * Origin: My BBS (2:240/5.1)\n^APATH: 240/1\n"},
        TearOriginCase{"AREA:X\nHello",
                       mkEcho,
                       "My BBS",
                       {2, 240, 5, 0},
                       "AREA:X\nHello\n---\n * Origin: My BBS (2:240/5)\n"},
        // the origin line stays within 79 characters
        TearOriginCase{
            "Hi\n",
            mkEcho,
            "0123456789012345678901234567890123456789012345678901234567890123456789",
            {2, 240, 5, 0},
            "Hi\n---\n * Origin: 0123456789012345678901234567890123456789012345678901234 "
            "(2:240/5)\n"},
        TearOriginCase{"Hi\n * Origin: old (1:1/1)\n",
                       mkEcho,
                       "My BBS",
                       {2, 240, 5, 0},
                       "Hi\n * Origin: old (1:1/1)\n"},
        TearOriginCase{"Hi\n", mkNet, "My BBS", {2, 240, 5, 0}, "Hi\n"},
        TearOriginCase{"Hi\n", mkEcho, "", {2, 240, 5, 0}, "Hi\n"},
        TearOriginCase{"Hi\n", mkEcho, "My BBS", {0, 240, 5, 0}, "Hi\n"}));

TEST(MsgId, SerialsOfOneRunAreDistinctAndRising) {
  TMemMsg a(64), b(64);
  a.OrigAddr = {2, 240, 5, 0};
  b.OrigAddr = {2, 240, 5, 1};
  // Both messages share one DateWritten and differ only in point, and they alternate. Every serial
  // must still be higher than the one before, across both messages.
  b.DateWritten = a.DateWritten;
  std::string s;
  uint32_t last = 0;
  for (int i = 0; i < 200; ++i) {
    TMemMsg& m = i % 2 ? a : b;
    m.MsgIdText(s);
    std::string prefix = AddrToAddrStr(m.OrigAddr) + " ";
    ASSERT_TRUE(s.starts_with(prefix)) << s;
    std::string hex = s.substr(prefix.size());
    ASSERT_EQ(hex.size(), 8u) << s;
    ASSERT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
    uint32_t serial = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    if (i > 0) {
      EXPECT_GT(serial, last);
    }
    last = serial;
  }
  // An older message written later still gets a higher serial.
  a.DateWritten = {1995, 1, 1, 0, 0, 0};
  a.MsgIdText(s);
  EXPECT_GT(std::stoul(s.substr(s.size() - 8), nullptr, 16), last);
}

TEST(MsgId, AddMsgIdNeedsAZoneAndReplacesTheOldLine) {
  Msg m(T("AREA:X\n^AMSGID: 1:1/1 00000001\n^APID: p\nHi\n"));
  // The origin zone is 0 here, so the id is refused and the old line stays.
  EXPECT_FALSE(m.AddMsgId());
  EXPECT_EQ(m.Text(), T("AREA:X\n^AMSGID: 1:1/1 00000001\n^APID: p\nHi\n"));
  m.OrigAddr = {2, 240, 5, 0};
  EXPECT_TRUE(m.AddMsgId());
  std::string text(m.Text());
  EXPECT_EQ(text.find("1:1/1"), std::string::npos);
  // The old MSGID line is removed and the new one goes after the kludges that remain. Its value,
  // "2:240/5 " plus 8 hex digits, is 16 characters.
  EXPECT_TRUE(text.starts_with(T("AREA:X\n^APID: p\n^AMSGID: 2:240/5 "))) << text;
  EXPECT_TRUE(text.ends_with(T("\nHi\n")));
  std::string value;
  m.GetKludge(T("^AMSGID:"), value);
  EXPECT_EQ(value.size(), 16u);
}

TEST(Intl, WrittenWithoutPointsAndOnlyWithBothZones) {
  // With destination zone 0 nothing is written. Once both zones are known, the INTL line is
  // rewritten in place as destination then origin, without points, and FMPT is left alone.
  Msg m(T("^AINTL 1:1/1 1:1/2\n^AFMPT 1\nHi\n"));
  m.OrigAddr = {2, 240, 5, 3};
  m.AddIntl();
  EXPECT_EQ(m.Text(), T("^AINTL 1:1/1 1:1/2\n^AFMPT 1\nHi\n"));
  m.DestAddr = {3, 640, 7, 9};
  m.AddIntl();
  EXPECT_EQ(m.Text(), T("^AINTL 3:640/7 2:240/5\n^AFMPT 1\nHi\n"));
}

TEST(Intl, FullBufferKeepsTheOldLine) {
  const std::string text = T("^AINTL 1:1/1 1:1/2\nHi\n");
  // One spare byte leaves no room for the new line, which is 4 characters longer than the old one;
  // the old line is kept and one report made.
  Msg m(text, static_cast<int32_t>(text.size()) + 1);
  m.OrigAddr = {2, 240, 5, 0};
  m.DestAddr = {3, 640, 7, 0};
  MsgOutCapture out;
  m.AddIntl();
  EXPECT_EQ(m.Text(), text);
  EXPECT_EQ(out.lines.size(), 1u);
}

TEST(Via, AppendsAddressTimeStampAndText) {
  Msg m(T("Hi"));
  EXPECT_TRUE(m.AddVia({2, 240, 5, 1}, "Pellix/32 2.50"));
  std::string text(m.Text());
  const std::string head = T("Hi\n^AVia 2:240/5.1 @");
  ASSERT_TRUE(text.starts_with(head)) << text;
  // The 15-character stamp has a dot at index 8. Removing the dot leaves 14 digits, which must
  // begin with "20".
  std::string stamp = text.substr(head.size(), 15);
  EXPECT_EQ(stamp[8], '.');
  stamp.erase(8, 1);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  EXPECT_TRUE(stamp.starts_with("20"));
  EXPECT_EQ(text.substr(head.size() + 15), T(" Pellix/32 2.50\n"));
}

TEST(Kludges, SetKludgeReplacesInPlaceOrAddsAfterTheOthers) {
  // An existing kludge gets its value replaced in place. A new one goes after the last kludge,
  // before the body.
  Msg m(T("AREA:X\n^AMSGID: 1\n^APID: a\nHi\n"));
  m.SetKludge(T("^AMSGID:"), "2");
  EXPECT_EQ(m.Text(), T("AREA:X\n^AMSGID: 2\n^APID: a\nHi\n"));
  m.SetKludge(T("^ATID:"), "t 1");
  EXPECT_EQ(m.Text(), T("AREA:X\n^AMSGID: 2\n^APID: a\n^ATID: t 1\nHi\n"));
  std::string v = "stale";
  m.GetKludge(T("^ATID:"), v);
  EXPECT_EQ(v, "t 1");
  m.GetKludge(T("^AREPLY:"), v);
  // A kludge that is absent clears the value; "stale" does not survive.
  EXPECT_EQ(v, "");
}

TEST(Kludges, GetKludgeTrimsAndNeedsALineStart) {
  // GetKludge searches the whole text and leaves the cursor where it was. It trims blanks around
  // the value.
  Msg m(T("^APID:   Ed 1.0  \nx ^AREPLY: 1\n^AREPLY: 2\n"));
  std::string v;
  m.Cursor = m.TextStart + 3;
  m.GetKludge(T("^APID:"), v);
  EXPECT_EQ(v, "Ed 1.0");
  EXPECT_EQ(m.Cursor, m.TextStart + 3);
  // The first "\x01REPLY:" is not at a line start, so it is rejected and the one on the next line
  // is never looked at.
  m.GetKludge(T("^AREPLY:"), v);  // the first occurrence hides the second
  EXPECT_EQ(v, "");
}

TEST(Kludges, DeleteLineStartingOnlyAtALineStart) {
  Msg m(T("a SEEN-BY: x\nSEEN-BY: 1/1\nSEEN-BY: 1/2\n"));
  // The first "SEEN-BY:" is mid-line, so both calls stop there and nothing is removed.
  EXPECT_FALSE(m.DeleteLineStarting("SEEN-BY:"));
  m.DeleteLines("SEEN-BY:");
  EXPECT_EQ(m.Text(), T("a SEEN-BY: x\nSEEN-BY: 1/1\nSEEN-BY: 1/2\n"));

  Msg n(T("SEEN-BY: 1/1\r\nSEEN-BY: 1/2\nend\n"));
  // Both lines go, together with the CR LF of the first one.
  n.DeleteLines("SEEN-BY:");
  EXPECT_EQ(n.Text(), T("end\n"));
}

TEST(Kludges, StripKludgesLeavesAreaBodyAndOrigin) {
  Msg m(
      T("AREA:X\n^AMSGID: 1\nHi\n * Origin: o\nSEEN-BY: 1/1\nSEEN-BY: 1/2\n^APATH: 1/1\n^AVia x"));
  // The ^A lines, the SEEN-BY lines and the PATH line are removed, including the last ^AVia line,
  // which has no CR. The AREA line, the body and the origin line are kept.
  m.StripKludges();
  EXPECT_EQ(m.Text(), T("AREA:X\nHi\n * Origin: o\n"));
}

TEST(Kludges, AreaLine) {
  // GetArea trims the tag and uppercases it, skipping a blank after the colon. SetArea replaces
  // the line, or adds one at the start, and sets the kind to mkEcho.
  Msg m(T("AREA:old_tag \nHi\n"));
  std::string tag;
  m.GetArea(tag);
  EXPECT_EQ(tag, "OLD_TAG");
  m.SetArea("NEW");
  EXPECT_EQ(m.Text(), T("AREA:NEW\nHi\n"));
  EXPECT_EQ(m.Kind, mkEcho);

  Msg net(T("Hi\n"));
  net.GetArea(tag);
  EXPECT_EQ(tag, "");
  net.SetArea("ECHO");
  EXPECT_EQ(net.Text(), T("AREA:ECHO\nHi\n"));
  Msg spaced(T("AREA: tag\n"));
  spaced.GetArea(tag);
  EXPECT_EQ(tag, "TAG");
}

// The measure leaves out the first AREA line, kludges and SEEN-BY lines,
// wherever a text given in parts is split.
TEST(TextMeasure, APartedTextMeasuresAsAWholeOne) {
  const std::string text = "AREA:X\r\x01MSGID: 1\rHello\r\nSEEN-BY: 1/2\rAREA:Y\rSEEN-BY\rend";
  // Counted: "Hello\r", "\n", "AREA:Y\r" (not the first line), "SEEN-BY\r"
  // (no colon), "end".
  const size_t want = 6 + 1 + 7 + 8 + 3;
  // The same text measured in one piece gives the total that every split below must match.
  ASSERT_EQ(MeasuredTextSize(text), want);
  // a takes every split point and b every third one from a, so cuts fall inside "AREA:", "\x01",
  // "SEEN-BY:" and between CR and LF.
  for (size_t a = 0; a <= text.size(); ++a)
    for (size_t b = a; b <= text.size(); b += 3) {
      TTextMeasure m;
      m.Feed(std::string_view(text).substr(0, a));
      m.Feed(std::string_view(text).substr(a, b - a));
      m.Feed(std::string_view(text).substr(b));
      EXPECT_EQ(m.Total(), want) << "parts at " << a << " and " << b;
    }
}

}  // namespace
