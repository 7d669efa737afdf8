// Bases for the cleaner tests: numbered messages with MSGID and REPLY kludges
// written into a base of any format, and the messages read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/formats/msg_folder.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"

namespace packfix {

// Message i: subject "Message i", MSGID "2:240/5 <8 hex digits of i>", a
// REPLY to the MSGID of Parent(i) when that is above 0, text lines that
// differ in length, written on day 1 + i % 28 of March 2020.
inline std::string MsgId(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2:240/5 %08x", 0x1000 + i);
  return buf;
}

inline std::string Body(int i) {
  std::string text;
  for (int line = 0; line <= i % 7; ++line)
    text += "Line " + std::to_string(line) + " of message " + std::to_string(i) + " \x84\x94\r";
  return text;
}

inline void Fill(TMemMsg& m, int i, int parent, char type) {
  m.Clear(type == 'N' ? mkNet : mkEcho);
  m.From = "Writer " + std::to_string(i % 3);
  m.To = "All";
  m.Subject = "Message " + std::to_string(i);
  m.OrigAddr = {2, 240, 5, 0};
  m.DestAddr = {2, 240, 1, 0};
  m.DateWritten = {2020, 3, static_cast<uint16_t>(1 + i % 28), 12, 0, 0};
  std::string text = "\x01MSGID: " + MsgId(i) + "\r";
  if (parent > 0) text += "\x01REPLY: " + MsgId(parent) + "\r";
  m.WriteStr(text + Body(i));
}

// Writes messages 1..n into a new base; Parent gives each one's parent (0 none).
template <class ParentOf>
void WriteBase(char type, const std::string& path, uint16_t board, int n, ParentOf parent) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(type, path, board);
  ASSERT_NE(base, nullptr) << path;
  TMemMsg m;
  for (int i = 1; i <= n; ++i) {
    Fill(m, i, parent(i), type);
    ASSERT_EQ(base->WriteMsg(&m), 0) << "message " << i;
  }
  ASSERT_TRUE(CloseMsgBase(base));
}

inline void WriteBase(char type, const std::string& path, int n) {
  WriteBase(type, path, 0, n, [](int) { return 0; });
}

struct Stored {
  int32_t Num;
  std::string Subject;
  std::string Body;  // the text after the kludge lines
  int32_t ReplyTo;
  int32_t NextReply;
};

// Every message of the base (of Board, for Hudson), in number order.
inline std::vector<Stored> ReadBase(char type, const std::string& path, uint16_t board = 0) {
  std::vector<Stored> out;
  TAbsMsgBase* base = OpenMsgBase(type, path, board);
  EXPECT_NE(base, nullptr) << path;
  if (base == nullptr) return out;
  TMemMsg m;
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    EXPECT_EQ(base->ReadMsg(&m), 0);
    std::string text(m.Text());
    size_t body = 0;
    while (body < text.size() && text[body] == '\x01') body = text.find('\r', body) + 1;
    Stored s{base->GetMsgNum(), m.Subject, text.substr(body), m.ReplyTo, m.NextReply};
    // A *.MSG base leaves the stored reply links out of what it reads.
    if (auto* folder = dynamic_cast<TNetMsgBase*>(base)) {
      s.ReplyTo = folder->MsgHdr().ReplyTo;
      s.NextReply = folder->MsgHdr().NextReply;
    }
    out.push_back(s);
  }
  CloseMsgBase(base);
  return out;
}

// The number in "Message <n>".
inline int SubjectNumber(const std::string& subject) {
  return std::stoi(subject.substr(subject.rfind(' ') + 1));
}

// The bytes of a text given as hex (as tests/js/dump-jam.js gives texts).
inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace packfix
