// JAM bases against independent programs: the npm package fidonet-jam reads a
// base that we wrote, and we read a base that Debian's crashmail tossed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "msgbase/formats/jam.h"
#include "msgbase/open_base.h"
#include "tests/common/testutil.h"
#include "tests/msgbase/crashmail_node.h"
#include "tests/msgbase/sample_messages.h"

namespace {

using nlohmann::json;

// Builds lowercase hex, two digits per byte, because the dump gives byte fields as hex strings and
// expected values must be compared in that form; the three-byte buffer holds two digits and the
// terminating NUL.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// The dump reports message text with LF line ends where the base stores CR, so the expected body
// is converted the same way before hexing.
std::string CrToLf(std::string s) {
  for (char& c : s) {
    if (c == '\r') c = '\n';
  }
  return s;
}

// PATH needs no case of its own, since it starts with 0x01; SEEN-BY does not, so it is matched by
// prefix.
bool IsControl(std::string_view line) {
  return (!line.empty() && line[0] == '\x01') || line.rfind("SEEN-BY:", 0) == 0;
}

// A message text as JAM keeps it: kludge lines (without their 0x01) and the
// SEEN-BY and PATH values in subfields, the body between them in the text file.
struct Stored {
  std::vector<std::string> kludges, seenby, path;
  std::string body;
};

// Lines keep their CR, and a final piece without a CR is kept as it is. A leading AREA line is
// dropped, the runs of control lines at the start and at the end are collected, and whatever lies
// between is the body. For example, "AREA:X\r\x01MSGID: a\rHi\rSEEN-BY: 1/2\r\x01PATH: 1/2\r"
// gives kludges {"MSGID: a"}, body "Hi\r", seenby {"1/2"} and path {"1/2"}.
Stored Split(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t cr = text.find('\r', pos);
    size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  size_t first = 0, last = lines.size();
  if (first < last && lines[first].rfind("AREA:", 0) == 0) ++first;
  std::vector<std::string_view> control;
  while (first < last && IsControl(lines[first])) control.push_back(lines[first++]);
  size_t run = last;
  while (run > first && IsControl(lines[run - 1])) --run;
  for (size_t i = run; i < last; ++i) control.push_back(lines[i]);
  Stored s;
  for (size_t i = first; i < run; ++i) s.body += lines[i];
  for (std::string_view line : control) {
    // Control lines are never empty, so back() always has a character to look at.
    if (line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("SEEN-BY: ", 0) == 0) {
      // 9 is the length of "SEEN-BY: ", and 7 on the PATH line is the length of "\x01PATH: ".
      s.seenby.emplace_back(line.substr(9));
    } else if (line.rfind("\x01PATH: ", 0) == 0) {
      s.path.emplace_back(line.substr(7));
    } else if (line.rfind("\x01INTL", 0) != 0 && line.rfind("\001FMPT", 0) != 0 &&
               line.rfind("\x01TOPT", 0) != 0) {
      // INTL, FMPT and TOPT are not expected among the dumped kludges; every other kludge is
      // expected without its leading 0x01.
      s.kludges.emplace_back(line.substr(1));
    }
  }
  return s;
}

// Gathers the data of every subfield whose LoID equals id, keeping the dump's order, so repeated
// SEEN-BY or PATH lines compare in sequence.
std::vector<std::string> SubfieldData(const json& msg, int id) {
  std::vector<std::string> out;
  for (const auto& sf : msg["subfields"]) {
    if (sf["LoID"] == id) out.push_back(sf["data"].get<std::string>());
  }
  return out;
}

std::vector<std::string> Hexed(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(Hex(s));
  return out;
}

// The fields are listed in the order the dump uses for its time arrays.
json DateArray(const TDateTime16& d) {
  return json::array({d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second});
}

// The JAM attribute word for a sample: its kind and its bits, scanned stored as sent.
uint32_t JamAttribute(const samples::Sample& s) {
  // The message kind selects the JAM type bit, and maScanned is not kept as such but becomes
  // maSent. An echo sample with maScanned therefore expects jamTypeEcho | maSent together with its
  // other bits.
  uint32_t a = s.kind == mkEcho ? jamTypeEcho : s.kind == mkNet ? jamTypeNet : jamTypeLocal;
  a |= s.attr & ~maScanned;
  if (s.attr & maScanned) a |= maSent;
  return a;
}

// Parsing without exceptions turns bad output into a discarded value, which each caller checks.
// The EXPECT lets the function still return that value.
json DumpWithFidonetJam(const std::string& base) {
  std::string script = std::string(PELLIX_SOURCE_DIR) + "/tests/js/dump-jam.js";
  auto r = testutil::Run({"node", script, base});
  EXPECT_EQ(r.exit_code, 0) << r.output
                            << "\n(scripts/bootstrap installs fidonet-jam into tests/js)";
  return json::parse(r.output, nullptr, false);
}

TEST(JamPeers, FidonetJamReadsWhatWeWrote) {
  testutil::TempDir dir;
  std::string path = dir / "area";
  auto table = samples::Table();
  {
    // The base lives only in this block, so it goes out of scope and is destroyed before the other
    // program reads the files.
    TJamMsgBase base;
    base.SetPath(path);
    ASSERT_EQ(base.CreateArea(0, 0), 0);
    TMemMsg m;
    for (const auto& s : table) {
      samples::Fill(s, m);
      ASSERT_EQ(base.WriteMsg(&m), 0) << s.label;
    }
    // An extra message is written and deleted at once, so activemsgs and the message list must
    // both leave it out.
    m.Clear(mkEcho);
    m.Subject = "deleted again";
    ASSERT_EQ(base.WriteMsg(&m), 0);
    ASSERT_TRUE(base.DeleteMsg(base.GetMsgNum()));
    // Two lastread records are written; the dump must list them in this order, and only the second
    // is checked.
    base.SetLastRead(7, 3);
    base.SetLastRead(9, 12);
  }
  json dump = DumpWithFidonetJam(path);
  ASSERT_FALSE(dump.is_discarded());
  EXPECT_EQ(dump["fixedHeader"]["activemsgs"], table.size());
  // Numbering starts at 1, which is why each message's number is expected to be its index plus
  // one.
  EXPECT_EQ(dump["fixedHeader"]["basemsgnum"], 1);
  ASSERT_EQ(dump["lastreads"].size(), 2u);
  EXPECT_EQ(dump["lastreads"][1]["UserID"], 9);
  EXPECT_EQ(dump["lastreads"][1]["HighRead"], 12);

  const json& messages = dump["messages"];
  ASSERT_EQ(messages.size(), table.size());  // the deleted one is not listed
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& s = table[i];
    const json& got = messages[i];
    const json& d = got["decoded"];
    SCOPED_TRACE(s.label);
    EXPECT_EQ(got["MessageNumber"], i + 1);
    EXPECT_EQ(got["Attribute"], JamAttribute(s));
    EXPECT_EQ(got["origTime"], DateArray(s.written));
    EXPECT_EQ(got["procTime"], DateArray(s.arrived));
    EXPECT_EQ(got["ReplyTo"], s.reply_to);
    EXPECT_EQ(got["Reply1st"], s.next_reply);
    EXPECT_EQ(d.value("from", ""), Hex(s.from));
    EXPECT_EQ(d.value("to", ""), Hex(s.to));
    // On a file attach or request the subject is stored as an enclosed-file subfield, so it is
    // checked there and not as subj.
    if (s.attr & maFileAttach) {
      EXPECT_EQ(SubfieldData(got, jsfEnclosedFile), std::vector<std::string>{Hex(s.subject)});
    } else if (s.attr & maFileRequest) {
      EXPECT_EQ(SubfieldData(got, jsfEnclosedFreq), std::vector<std::string>{Hex(s.subject)});
    } else {
      EXPECT_EQ(d.value("subj", ""), Hex(s.subject));
    }
    // An address left at its default is not stored, so the decoded field must be absent.
    EXPECT_EQ(d.value("origAddr", ""), s.orig == TNetAddr{} ? "" : Hex(AddrToAddrStr(s.orig)));
    EXPECT_EQ(d.value("toAddr", ""), s.dest == TNetAddr{} ? "" : Hex(AddrToAddrStr(s.dest)));
    Stored want = Split(s.text);
    EXPECT_EQ(got["kludges"].get<std::vector<std::string>>(), Hexed(want.kludges));
    EXPECT_EQ(SubfieldData(got, jsfSeenBy2D), Hexed(want.seenby));
    EXPECT_EQ(SubfieldData(got, jsfPath2D), Hexed(want.path));
    EXPECT_EQ(got["text"], Hex(CrToLf(want.body)));
    // The CRC is checked only when the first kludge is a MSGID; it covers the value after "MSGID:
    // ".
    if (!want.kludges.empty() && want.kludges[0].rfind("MSGID: ", 0) == 0) {
      EXPECT_EQ(got["MSGIDcrc"], JamNameCrc(want.kludges[0].substr(7)));
    }
  }
}

// A base whose creator was killed right after making its header file, which
// is left empty: our next writer completes it, and another reader takes the
// result as a base like any other.
TEST(JamPeers, FidonetJamReadsABaseCompletedAfterAKilledCreator) {
  testutil::TempDir dir;
  std::string path = dir / "area";
  // An empty header file is what a creator killed right after making it leaves behind.
  ASSERT_TRUE(testutil::WriteFile(path + ".jhr", ""));
  TAbsMsgBase* base = OpenOrCreateMsgBase('J', path, 0);
  ASSERT_NE(base, nullptr);
  TMemMsg m;
  for (const char* subject : {"first", "second"}) {
    m.Clear(mkEcho);
    m.From = "Writer";
    m.To = "All";
    m.Subject = subject;
    // The other program must decode the MSGID kludge into msgid and give the rest as LF-ended
    // text.
    m.WriteStr(std::string("\x01MSGID: 2:240/5 ") + subject + "\rText of " + subject + "\r");
    ASSERT_EQ(base->WriteMsg(&m), 0);
  }
  ASSERT_TRUE(CloseMsgBase(base));
  json dump = DumpWithFidonetJam(path);
  ASSERT_FALSE(dump.is_discarded());
  EXPECT_EQ(dump["fixedHeader"]["activemsgs"], 2);
  const json& messages = dump["messages"];
  ASSERT_EQ(messages.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string subject = i == 0 ? "first" : "second";
    EXPECT_EQ(messages[i]["MessageNumber"], i + 1);
    EXPECT_EQ(messages[i]["decoded"].value("subj", ""), Hex(subject));
    EXPECT_EQ(messages[i]["decoded"].value("msgid", ""), Hex("2:240/5 " + subject));
    EXPECT_EQ(messages[i]["text"], Hex("Text of " + subject + "\n"));
  }
}

// Echomail from the link as crashmail tosses it: names of up to 35 bytes,
// CP437 bytes, an empty addressee, texts of several sizes and kludges.
std::vector<std::unique_ptr<TMemMsg>> LinkEchomail(size_t count) {
  std::vector<std::unique_ptr<TMemMsg>> msgs;
  for (size_t i = 0; i < count; ++i) {
    auto m = std::make_unique<TMemMsg>();
    m->Clear(mkEcho);
    // Every fourth From fills the 35-byte limit; the other names carry CP437 bytes.
    m->From = i % 4 == 0 ? std::string(35, 'N') : "Writer " + std::to_string(i) + " \x8E\x99";
    // Every fifth addressee is empty, message 0 among them, which is what the index check on the
    // first record relies on.
    m->To = i % 5 == 0 ? "" : "All";
    m->Subject = "Subject " + std::to_string(i) + " \x84\x94\x81";
    m->OrigAddr = crashnode::kLink;
    m->DestAddr = crashnode::kOwn;
    m->DateWritten = {2024, 3, 9, 10, 20, static_cast<uint16_t>(i % 60)};
    // Message 1 has no body, 2 and 3 sit on either side of 256 bytes, and 4 is 60000 bytes long.
    std::string body = i == 1   ? ""
                       : i == 2 ? samples::FillerText(255)
                       : i == 3 ? samples::FillerText(256)
                       : i == 4 ? samples::FillerText(60000)
                                : "Message " + std::to_string(i) + " \xB0\xB1\xB2\r";
    char msgid[32];
    // The MSGID serial is eight hex digits, so message 5 gets "2:240/5 00001005".
    std::snprintf(msgid, sizeof msgid, "2:240/5 %08zx", 0x1000 + i);
    std::string text = std::string("AREA:") + crashnode::kJamArea + "\r\x01MSGID: " + msgid + "\r";
    // REPLY goes on every third message and PID with TZUTC on every second, so the kludge sets
    // vary.
    if (i % 3 == 0) text += "\x01REPLY: 2:240/7 0000abcd\r";
    if (i % 2 == 0) text += "\x01PID: Pellix 1\r\x01TZUTC: 0100\r";
    text += body + "--- Pellix\r * Origin: The link (2:240/5)\rSEEN-BY: 240/5\r\x01PATH: 240/5\r";
    m->WriteStr(text);
    msgs.push_back(std::move(m));
  }
  return msgs;
}

TEST(JamPeers, WeReadWhatCrashmailTossed) {
  constexpr size_t kCount = 100;  // crashmail's JAM writer breaks past 127 messages
  crashnode::Node node;
  auto sent = LinkEchomail(kCount);
  std::vector<TMemMsg*> ptrs;
  for (auto& m : sent) ptrs.push_back(m.get());
  node.Toss(ptrs);

  TJamMsgBase base;
  base.SetPath(node.JamBase());
  ASSERT_EQ(base.OpenBase(), 0);
  EXPECT_EQ(base.GetMsgCount(), static_cast<int32_t>(kCount));
  EXPECT_EQ(base.CheckBase(), 0);
  TJamIndexRec first;
  // Decodes the first index record from the start of the .jdx file.
  ASSERT_TRUE(first.Decode(testutil::ReadFile(node.JamBase() + ".jdx")));
  EXPECT_EQ(first.UserCRC, 0xFFFFFFFFu);  // message 1 has an empty addressee
  TMemMsg got;
  size_t i = 0;
  // ASSERT_LT keeps the loop from indexing past the sent messages if the base holds more than were
  // tossed.
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext(), ++i) {
    ASSERT_LT(i, kCount);
    const TMemMsg& want = *sent[i];
    SCOPED_TRACE("message " + std::to_string(i));
    ASSERT_EQ(base.ReadMsg(&got), 0);
    EXPECT_EQ(got.From, want.From);
    EXPECT_EQ(got.To, want.To);
    EXPECT_EQ(got.Subject, want.Subject);
    EXPECT_EQ(got.OrigAddr, want.OrigAddr);
    EXPECT_EQ(got.Kind, mkEcho);
    EXPECT_EQ(got.DateWritten, want.DateWritten);
    // Tossed mail is marked sent so that crashmail does not export it again.
    EXPECT_EQ(got.Attr, maSent | maScanned);
    // crashmail keeps the text and adds itself to SEEN-BY and PATH.
    std::string text(want.Text());
    text = text.substr(text.find('\r') + 1);  // no AREA line in a base
    // Everything from SEEN-BY on is replaced by the lines crashmail leaves, which add 240/1 to
    // SEEN-BY and 1 to PATH beside the link's 5.
    text = text.substr(0, text.find("SEEN-BY:")) + "SEEN-BY: 240/1 5\r\x01PATH: 240/5 1\r";
    EXPECT_EQ(got.Text(), text);
  }
  // Together with the ASSERT_LT inside the loop, this makes the base hold exactly the tossed
  // messages.
  EXPECT_EQ(i, kCount);
}

}  // namespace
