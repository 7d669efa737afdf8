// A table of messages that the message-base tests write, read back and hand to
// other programs: every attribute, echomail, netmail and local kinds, CP437
// bytes, texts of 0, 255, 256 and 60,000 bytes, an empty addressee and long names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message.h"

namespace samples {

// Fields of one message as a test writes it and expects to read it back. Kind defaults to mkNet,
// and both addresses and the reply links default to zero.
struct Sample {
  std::string label;
  uint8_t kind = mkNet;
  std::string from, to, subject;
  TNetAddr orig{}, dest{};
  TMsgAttr attr = 0;
  TDateTime16 written{};  // set for every sample by Table()
  TDateTime16 arrived{};
  int32_t reply_to = 0, next_reply = 0;
  std::string text;
};

// A text of n bytes: lines of printable characters, each ended by a CR.
inline std::string FillerText(size_t n) {
  std::string s;
  s.reserve(n);
  // Every 64th byte (i = 63, 127, ...) is a CR and the rest cycle through 'a'..'z'. The loop stops
  // once the string holds n bytes, so n = 256 ends on a natural CR at index 255.
  for (size_t i = 0; s.size() < n; ++i) {
    s.push_back((i + 1) % 64 == 0 ? '\r' : static_cast<char>('a' + i % 26));
  }
  // The last byte is forced to CR, so n = 255 ends "...\r" although index 254 would be a letter. n
  // = 0 stays empty and gets no CR.
  if (!s.empty()) s.back() = '\r';
  return s;
}

inline std::string EchoText(std::string_view body, std::string_view msgid) {
  // The body is pasted between the TZUTC line and the tear line as it is, so it should end with
  // its own CR or the "---" line joins its last line.
  return "\x01MSGID: " + std::string(msgid) + "\r\x01TZUTC: 0200\r" + std::string(body) +
         "--- Pellix\r * Origin: A test system (2:240/5)\rSEEN-BY: 240/1 5 250/7\r"
         "\x01PATH: 240/5\r";
}

// One sample; dates, reply links and the rest are set by Table().
inline Sample Make(std::string label, uint8_t kind, std::string from, std::string to,
                   std::string subject, TNetAddr orig, TNetAddr dest, TMsgAttr attr,
                   std::string text) {
  Sample s;
  s.label = std::move(label);
  s.kind = kind;
  s.from = std::move(from);
  s.to = std::move(to);
  s.subject = std::move(subject);
  s.orig = orig;
  s.dest = dest;
  s.attr = attr;
  s.text = std::move(text);
  return s;
}

// Builds 27 samples. The seconds of both dates come from the index modulo 60, so every sample gets
// a different written time.
inline std::vector<Sample> Table() {
  const TNetAddr none{}, node5{2, 240, 5, 0}, node1{2, 240, 1, 0};
  const std::string cp437 = "J\x81rgen M\x94ller \xE1\x84";  // Jürgen Möller ßä
  std::vector<Sample> t;
  t.push_back(Make(
      "echomail", mkEcho, "Alice", "All", "Hello echo", node5, none, maLocal,
      "AREA:PELLIX.TEST\r" + EchoText("First echo line.\rSecond line.\r", "2:240/5 65a1b2c3")));
  t.push_back(Make("cp437", mkEcho, cp437, "All", "\xC9\xCD\xBB box \xB0\xB1\xB2", node5, none, 0,
                   EchoText("Gr\x81\xE1"
                            "e \xAE\x84\xAF \xFB\xFD\r",
                            "2:240/5 65a1b2c4")));
  t.push_back(Make("netmail with points", mkNet, "Bob", "Carol", "Point to point", {2, 240, 5, 3},
                   {2, 240, 1, 7}, maPrivate,
                   "\x01INTL 2:240/1 2:240/5\r\001FMPT 3\r\x01TOPT 7\r"
                   "\x01MSGID: 2:240/5.3 11223344\rHello Carol.\r"));
  t.push_back(Make("netmail across zones", mkNet, "Dave", "Erin", "Zone 1", node5, {1, 100, 200, 0},
                   maLocal | maKillSent, "\x01INTL 1:100/200 2:240/5\rTo another zone.\r"));
  t.push_back(Make("local", mkLocal, "Sysop", "All", "A local note", none, none, maLocal,
                   "Nothing to send.\r"));
  t.push_back(Make("empty to", mkEcho, "Frank", "", "Nobody in particular", node5, none, 0,
                   EchoText("To whom it may concern.\r", "2:240/5 65a1b2c5")));
  t.push_back(Make("long names", mkEcho, std::string(60, 'F'), std::string(80, 'T'),
                   std::string(200, 'S'), node5, none, 0,
                   EchoText("Long names.\r", "2:240/5 65a1b2c6")));
  // Each subject is the decimal size, so a failing case shows which length broke.
  for (size_t n : {0, 255, 256, 60000}) {
    t.push_back(Make("text " + std::to_string(n), mkNet, "Gina", "Hank", std::to_string(n), node5,
                     node1, 0, FillerText(n)));
  }
  t.push_back(Make("reply links", mkEcho, "Ivan", "Alice", "Re: Hello echo", node5, none, 0,
                   EchoText("A reply.\r", "2:240/5 65a1b2c7")));
  // Make takes no reply links, so they are set on the newest sample after it is pushed.
  t.back().reply_to = 1;
  t.back().next_reply = 12;
  t.push_back(Make("file attach", mkNet, "Judy", "Ken", "/tmp/files/report.zip", node5, node1,
                   maFileAttach | maKillSent, "Here is the report.\r"));
  t.push_back(
      Make("file request", mkNet, "Judy", "Ken", "NODELIST", node5, node1, maFileRequest, ""));
  struct Flag {
    const char* label;
    TMsgAttr attr;
  };
  for (Flag f :
       {Flag{"in transit", maInTransit}, Flag{"received", maReceived}, Flag{"sent", maSent},
        Flag{"hold", maHold}, Flag{"crash", maCrash}, Flag{"direct", maDirect},
        Flag{"hold and crash", maHold | maCrash}, Flag{"receipt request", maReceiptReq},
        Flag{"is receipt", maIsReceipt}, Flag{"orphan", maOrphan}, Flag{"scanned", maScanned},
        Flag{"immediate and kill file", 0x200 | 0x8000}, Flag{"truncate file", 0x4000}}) {
    t.push_back(Make(f.label, mkNet, "Liz", "Mike", f.label, node5, node1, f.attr,
                     std::string("Flag: ") + f.label + "\r"));
  }
  // Dates are set last, once every sample is in the vector, so samples added above need no dates
  // of their own.
  for (size_t i = 0; i < t.size(); ++i) {
    auto second = static_cast<uint16_t>(i % 60);
    t[i].written = {2024, 5, 17, 13, 45, second};
    t[i].arrived = {2024, 5, 18, 8, 0, second};
  }
  return t;
}

// Puts a sample into a message as a tosser would hand it to a base.
inline void Fill(const Sample& s, TMemMsg& m) {
  // The message is cleared first so nothing from an earlier sample stays in it when the same
  // TMemMsg is reused.
  m.ClearAll();
  m.Kind = s.kind;
  m.From = s.from;
  m.To = s.to;
  m.Subject = s.subject;
  m.OrigAddr = s.orig;
  m.DestAddr = s.dest;
  m.Attr = s.attr;
  m.DateWritten = s.written;
  m.DateArrived = s.arrived;
  m.ReplyTo = s.reply_to;
  m.NextReply = s.next_reply;
  // The cursor is moved to TextStart before WriteStr, so the text is written from the start of the
  // text area.
  m.Cursor = m.TextStart;
  m.WriteStr(s.text);
}

// Expects the header fields that every base keeps to read back as `want`.
inline void ExpectHeader(const TMsgHeader& got, const TMsgHeader& want) {
  // Only these eight fields are compared. DateArrived, ReplyTo and NextReply are left out.
  // EXPECT_EQ keeps going after a mismatch, so every differing field is reported.
  EXPECT_EQ(got.From, want.From);
  EXPECT_EQ(got.To, want.To);
  EXPECT_EQ(got.Subject, want.Subject);
  EXPECT_EQ(got.OrigAddr, want.OrigAddr);
  EXPECT_EQ(got.DestAddr, want.DestAddr);
  EXPECT_EQ(got.Attr, want.Attr);
  EXPECT_EQ(got.Kind, want.Kind);
  EXPECT_EQ(got.DateWritten, want.DateWritten);
}

// The text without the lines that begin with one of the prefixes.
inline std::string WithoutLines(std::string_view text, std::vector<std::string_view> prefixes) {
  std::string out;
  size_t pos = 0;
  // Each line keeps its CR, and a last line without a CR is kept as it is. For example, "A\rB\rC"
  // with the prefix "B" gives "A\rC".
  while (pos < text.size()) {
    size_t cr = text.find('\r', pos);
    size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
    std::string_view line = text.substr(pos, end - pos);
    bool drop = false;
    // substr(0, p.size()) clamps to the line, so a line shorter than the prefix just does not
    // match. An empty prefix matches, and drops, every line.
    for (auto p : prefixes) drop = drop || line.substr(0, p.size()) == p;
    if (!drop) out.append(line);
    pos = end;
  }
  return out;
}

}  // namespace samples
