/*
 * Tests the message base that writes each message as a numbered UTF-8 HTML page (00000001.htm and
 * on) beside an index page, areaidx.htm, in one directory. Text is converted from CP437 and markup
 * characters are escaped before they reach a page, and the kludge lines before the body are left
 * out. On open, message numbers come from the page file names. Header rewrites never change a
 * page, and deletion removes the page but keeps its index line. Last-read values go to a file of
 * little-endian 16-bit words, one per user. The last test loads the pages in headless chromium to
 * check that message text stays text.
 */
#include "msgbase/formats/html_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <set>

#include "support/file_helpers.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/base_roundtrip.h"
#include "tests/msgbase/sample_messages.h"
#include "utils/cp437.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

class HtmlTest : public ::testing::Test {
 protected:
  // Opens the base on the temporary directory itself. OpenBase returns 0 for an existing directory
  // even when it has no pages.
  std::unique_ptr<THtmlMsgBase> Open() {
    auto base = std::make_unique<THtmlMsgBase>();
    base->SetPath(tmp.path());
    EXPECT_EQ(base->OpenBase(), 0);
    return base;
  }
  // Writes one echomail message to All; a refused write fails the test at once.
  void Write(THtmlMsgBase& base, const std::string& from, const std::string& subject,
             const std::string& text) {
    TMemMsg m(0);
    m.Kind = mkEcho;
    m.From = from;
    m.To = "All";
    m.Subject = subject;
    m.WriteStr(text);
    ASSERT_EQ(base.WriteMsg(&m), 0);
  }
  TempDir tmp;
};

TEST(Cp437, UpperHalfBecomesItsCharacters) {
  // Bytes from 0x80 up become multi-byte UTF-8 characters. ASCII passes through unchanged,
  // including markup characters and CR.
  EXPECT_EQ(Cp437ToUtf8("J\x81rgen \xE1 \xC9\xCD\xBB \xB0 \xFF"), "Jürgen ß ╔═╗ ░ \u00A0");
  EXPECT_EQ(Cp437ToUtf8("plain <ascii>\r"), "plain <ascii>\r");
}

TEST(HtmlEscapeTest, MarkupCharactersBecomeReferences) {
  // All five of <, >, &, " and ' become entity references.
  EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom & Jerry's</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
}

TEST_F(HtmlTest, FirstMessageMakesItsPageAndTheIndex) {
  auto base = Open();
  EXPECT_EQ(base->GetHighMsgNum(), 0);
  // An empty base reports a high number of 0 and a low number of INT32_MAX.
  EXPECT_EQ(base->GetLowMsgNum(), INT32_MAX);
  Write(*base, "Alice", "Hello", "AREA:TEST\r\x01MSGID: 2:240/5 1\rFirst line.\rA < B & C\r");
  EXPECT_EQ(base->GetMsgNum(), 1);
  std::string page = ReadFile(tmp / "00000001.htm");
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
  EXPECT_NE(page.find("<BR>First line.\n<BR>A &lt; B &amp; C\n"), std::string::npos);
  EXPECT_EQ(page.find("AREA:TEST"), std::string::npos);  // the body starts after the kludges
  // The page carries no file: link.
  EXPECT_EQ(page.find("file:"), std::string::npos);
  // Each page links back to the index by its relative name.
  EXPECT_NE(page.find("<A HREF=\"areaidx.htm\">Back to Index</A>"), std::string::npos);
  std::string index = ReadFile(tmp / "areaidx.htm");
  // Each index line links to the page by its eight-digit name and shows the sender, a non-breaking
  // space, an escaped arrow and the subject.
  EXPECT_NE(index.find("<BR><A HREF=\"00000001.htm\">00000001</A> Alice&nbsp;-&gt;Hello\n"),
            std::string::npos);
  Write(*base, "Bob", "Again", "Second.\r");
  EXPECT_TRUE(FileExists(tmp / "00000002.htm"));
  // The index from before the second write is a prefix of the one after it, so the index grows
  // only by appending.
  EXPECT_EQ(ReadFile(tmp / "areaidx.htm").find(index), 0u);  // appended to
}

TEST_F(HtmlTest, TableRoundTripThroughThePages) {
  const auto table = samples::Table();
  std::vector<std::string> texts;
  {
    auto base = Open();
    texts = roundtrip::WriteTable(*base, table);
  }
  auto base = Open();
  EXPECT_EQ(base->GetMsgCount(), static_cast<int32_t>(table.size()));
  auto got = roundtrip::ReadAll(*base);
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    SCOPED_TRACE(s.label);
    const TMemMsg& m = *got[i].msg;
    EXPECT_EQ(got[i].number, static_cast<int32_t>(i + 1));
    // Whatever attributes the sample had, a message read from a page comes back as sent and
    // scanned.
    EXPECT_EQ(m.Attr, maSent | maScanned);
    // Reading a message yields the page markup as its text, which matches the page file up to
    // BufSize - 1 bytes.
    std::string_view page = m.Text();
    std::string page_file = ReadFile(tmp / THtmlMsgBase::PageName(got[i].number));
    EXPECT_EQ(page, page_file.substr(0, m.BufSize - 1));
    // Sender and subject appear converted to UTF-8 and escaped.
    EXPECT_NE(page.find("<B>From:</B> " + HtmlEscape(Cp437ToUtf8(s.from)) + "&nbsp;"),
              std::string::npos);
    EXPECT_NE(page.find("<B>Subject: " + HtmlEscape(Cp437ToUtf8(s.subject)) + "</B>"),
              std::string::npos);
    // Every body line of the text is on the page.
    TMemMsg written(0);
    written.WriteStr(texts[i]);
    // BodyStart skips the kludge lines, so only body lines are checked, each in the form "<BR>" +
    // escaped line + "\n".
    std::string_view body(written.BodyStart());
    size_t at = 0;
    for (size_t cr; (cr = body.find('\r', at)) != std::string_view::npos; at = cr + 1) {
      std::string line = "<BR>" + HtmlEscape(Cp437ToUtf8(body.substr(at, cr - at))) + "\n";
      EXPECT_NE(page_file.find(line), std::string::npos) << line;
    }
  }
  EXPECT_EQ(roundtrip::WalkBackward(*base).size(), table.size());
}

TEST_F(HtmlTest, PagesCannotChangeAndDeletingLeavesTheIndexLine) {
  auto base = Open();
  for (int i = 0; i < 3; ++i) Write(*base, "W", "S" + std::to_string(i), "text\r");
  std::string before = ReadFile(tmp / "00000002.htm");
  TMemMsg hdr(0);
  hdr.Subject = "Changed";
  // The header rewrite leaves the page byte for byte as it was, yet it still positions the base on
  // message 2.
  base->WriteHeader(2, hdr);
  EXPECT_EQ(base->GetMsgNum(), 2);
  EXPECT_EQ(ReadFile(tmp / "00000002.htm"), before);
  EXPECT_TRUE(base->DeleteMsg(3));
  // Deleting removes page 3 but keeps its line in the index.
  EXPECT_FALSE(FileExists(tmp / "00000003.htm"));
  EXPECT_NE(ReadFile(tmp / "areaidx.htm").find("00000003.htm"), std::string::npos);
  EXPECT_EQ(roundtrip::WalkForward(*base), (std::vector<int32_t>{1, 2}));
  Write(*base, "W", "again", "text\r");
  // After deleting 3, the next write takes 3 again, one above the highest remaining page.
  EXPECT_EQ(base->GetMsgNum(), 3);
}

TEST_F(HtmlTest, NumbersComeFromPageNamesOnly) {
  WriteFile(tmp / "7.HTM", "seven");
  WriteFile(tmp / "00000002.htm", "two");
  WriteFile(tmp / "AREAIDX.HTM", "index");
  WriteFile(tmp / "notes.htm", "other");
  auto base = Open();
  // Only names made of digits plus ".htm", in any case, count as pages. "7.HTM" is message 7,
  // while the index and "notes.htm" are skipped. The next write takes 8, one above the highest,
  // padded to eight digits.
  EXPECT_EQ(roundtrip::WalkForward(*base), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(base->GetMsgCount(), 2);
  Write(*base, "W", "S", "x\r");
  EXPECT_TRUE(FileExists(tmp / "00000008.htm"));
  // The index keeps the spelling it has.
  EXPECT_NE(ReadFile(tmp / "AREAIDX.HTM").find("00000008.htm"), std::string::npos);
}

TEST_F(HtmlTest, LastReadWordsAndMissingFolder) {
  auto base = Open();
  base->SetLastRead(0, 42);
  base->SetLastRead(2, 5);
  // Users 0 and 2 hold 42 and 5 as little-endian 16-bit words, and the word for user 1 in between
  // is filled with zero.
  EXPECT_EQ(ReadFile(tmp / "lastread"), std::string("\x2a\0\0\0\x05\0", 6));
  EXPECT_EQ(base->GetLastRead(2), 5);
  // A user past the end of the file reads 0.
  EXPECT_EQ(base->GetLastRead(3), 0);
  THtmlMsgBase missing;
  missing.SetPath(tmp / "nowhere");
  // OpenBase reports mbNoArea for a directory that does not exist, whereas OpenOrCreateMsgBase
  // with 'L' makes the directory.
  EXPECT_EQ(missing.OpenBase(), mbNoArea);
  TAbsMsgBase* made = OpenOrCreateMsgBase('L', tmp / "html/area", 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(DirExists(tmp / "html/area"));
  EXPECT_TRUE(CloseMsgBase(made));
}

// ---- in a real browser ----

// The DOM of a page as Debian's chromium builds it, or empty when it failed.
std::string DumpDom(const std::string& file, const std::string& profile) {
  // Runs chromium headless with the given profile directory and background network features
  // switched off, and captures the serialized DOM. A non-zero exit is recorded as a test failure,
  // but the output is still returned.
  auto r = testutil::RunWith(
      {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
       "--no-first-run", "--disable-background-networking", "--disable-component-update",
       "--disable-sync", "--user-data-dir=" + profile, "--dump-dom", "file://" + file},
      testutil::RunOptions{"", 90, false});
  EXPECT_EQ(r.exit_code, 0) << file;
  return r.output;
}

// The names of the elements of a serialized DOM.
std::set<std::string> ElementNames(const std::string& dom) {
  std::set<std::string> names;
  // Matches opening tag names only; closing tags and comments start with "</" or "<!" and do not
  // match. Names are lowered, so <BR> counts as br.
  static const std::regex tag("<([A-Za-z][A-Za-z0-9-]*)");
  for (std::sregex_iterator it(dom.begin(), dom.end(), tag), end; it != end; ++it) {
    std::string name = (*it)[1];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  return names;
}

std::vector<std::string> Links(const std::string& dom) {
  std::vector<std::string> links;
  // Collects every href value in document order. The attribute name is matched in any case.
  static const std::regex href("href=\"([^\"]*)\"", std::regex::icase);
  for (std::sregex_iterator it(dom.begin(), dom.end(), href), end; it != end; ++it) {
    links.push_back((*it)[1]);
  }
  return links;
}

TEST_F(HtmlTest, ChromiumShowsHostileMessagesAsText) {
  // The test fails, rather than skips, when chromium is absent.
  ASSERT_TRUE(testutil::HaveProgram("chromium")) << "scripts/bootstrap installs chromium";
  const std::string dir = tmp / "area";
  TAbsMsgBase* base = OpenOrCreateMsgBase('L', dir, 0);
  ASSERT_NE(base, nullptr);
  const std::string hostile_from = "<script>alert(1)</script> J\x81rgen & Co";
  const std::string hostile_subject = "<img src=x onerror=alert(2)> \xC9\xCD\xBB \"quoted\"";
  const std::string hostile_line = "</BR><b onclick='x()'>bold?</b> & \x94 <!-- <iframe>";
  // The only elements the generated pages use. Any other element in a DOM would mean that message
  // text had become markup.
  const std::set<std::string> ours = {"html", "head", "meta", "body", "b", "a", "br", "hr"};
  struct Message {
    std::string from, subject, text;
  };
  // Three messages become pages 1 to 3: plain text; markup in the sender, the subject and the body
  // lines; and CP437 letters in the subject and the body.
  for (const Message& msg : {Message{"Alice", "Plain", "AREA:TEST\rJust text.\r"},
                             Message{hostile_from, hostile_subject,
                                     "AREA:TEST\r\x01MSGID: 2:240/5 1\r" + hostile_line +
                                         "\r<script>alert(3)</script>\r"},
                             Message{"Bob",
                                     "Gr\x81\xE1"
                                     "e",
                                     "AREA:TEST\rM\x94ller \xE1\x84\r"}}) {
    TMemMsg m(0);
    m.Kind = mkEcho;
    m.From = msg.from;
    m.To = "All";
    m.Subject = msg.subject;
    m.WriteStr(msg.text);
    ASSERT_EQ(base->WriteMsg(&m), 0);
  }
  EXPECT_TRUE(CloseMsgBase(base));

  TempDir profile;
  std::string index = DumpDom(dir + "/areaidx.htm", profile.path());
  ASSERT_FALSE(index.empty());
  auto index_names = ElementNames(index);
  // std::includes checks that the names found are a subset of ours; both sets are sorted.
  EXPECT_TRUE(std::includes(ours.begin(), ours.end(), index_names.begin(), index_names.end()))
      << index;
  auto links = Links(index);
  // Three index links, one per page. None has a slash, so each page lies beside the index.
  ASSERT_EQ(links.size(), 3u);
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    EXPECT_EQ(link.find('/'), std::string::npos);  // beside the index
    ASSERT_TRUE(FileExists(dir + "/" + link));
    std::string page = DumpDom(dir + "/" + link, profile.path());
    ASSERT_FALSE(page.empty());
    auto names = ElementNames(page);
    EXPECT_TRUE(std::includes(ours.begin(), ours.end(), names.begin(), names.end())) << page;
    // Every link on a page, including the way back to the index, must name an existing file.
    for (const auto& back : Links(page)) EXPECT_TRUE(FileExists(dir + "/" + back)) << back;
  }
  // The text as the browser holds it: every character there, in its own form.
  EXPECT_NE(index.find("&lt;script&gt;alert(1)&lt;/script&gt; Jürgen &amp; Co"), std::string::npos)
      << index;
  std::string hostile = DumpDom(dir + "/00000002.htm", profile.path());
  // When serializing text, the browser writes <, > and & as entity references, while quotes and
  // non-ASCII letters appear as characters. So each hostile field shows up here in exactly this
  // form.
  for (const char* shown :
       {"&lt;script&gt;alert(1)&lt;/script&gt; Jürgen &amp; Co",
        "&lt;img src=x onerror=alert(2)&gt; ╔═╗ \"quoted\"",
        "&lt;/BR&gt;&lt;b onclick='x()'&gt;bold?&lt;/b&gt; &amp; ö &lt;!-- &lt;iframe&gt;",
        "&lt;script&gt;alert(3)&lt;/script&gt;"}) {
    EXPECT_NE(hostile.find(shown), std::string::npos) << shown << "\n" << hostile;
  }
  std::string plain = DumpDom(dir + "/00000003.htm", profile.path());
  // CP437 letters arrive in the browser as their Unicode letters.
  EXPECT_NE(plain.find("Grüße"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Möller ßä"), std::string::npos) << plain;
}

}  // namespace
