// Writes the shared table of sample messages into a base and reads a base back
// in number order, for the round-trip tests of the formats that keep only part
// of a message's header (Hudson, Ezycom, HTML, .HDR/.DAT).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbase/message.h"
#include "msgbase/abstract_base.h"
#include "tests/msgbase/sample_messages.h"

namespace roundtrip {

// Writes each sample through WriteMsg; the texts as the base was handed them
// (WriteMsg may add FMPT and TOPT lines).
inline std::vector<std::string> WriteTable(TAbsMsgBase& base,
                                           const std::vector<samples::Sample>& table) {
  std::vector<std::string> texts;
  for (const auto& s : table) {
    TMemMsg m(0);
    samples::Fill(s, m);
    EXPECT_EQ(base.WriteMsg(&m), 0) << s.label;
    texts.emplace_back(m.Text());
  }
  return texts;
}

struct ReadBack {
  int32_t number = 0;
  std::unique_ptr<TMemMsg> msg;
};

// Every message from SeekMsg(1) on, with its number.
inline std::vector<ReadBack> ReadAll(TAbsMsgBase& base) {
  std::vector<ReadBack> out;
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    ReadBack r;
    r.number = base.GetMsgNum();
    r.msg = std::make_unique<TMemMsg>(0);
    EXPECT_EQ(base.ReadMsg(r.msg.get()), 0) << r.number;
    out.push_back(std::move(r));
  }
  return out;
}

// Names and subject cut to the format's fields, reply links and text as written.
inline void ExpectNamesLinksAndText(const TMemMsg& got, const samples::Sample& s,
                                    const std::string& text, size_t name_len, size_t subject_len) {
  EXPECT_EQ(got.From, s.from.substr(0, name_len));
  EXPECT_EQ(got.To, s.to.substr(0, name_len));
  EXPECT_EQ(got.Subject, s.subject.substr(0, subject_len));
  EXPECT_EQ(got.ReplyTo, s.reply_to);
  EXPECT_EQ(got.NextReply, s.next_reply);
  EXPECT_EQ(got.Text(), text);
}

// The numbers a backward walk from the last message visits.
inline std::vector<int32_t> WalkBackward(TAbsMsgBase& base) {
  std::vector<int32_t> numbers;
  for (base.SeekLast(); base.SeekFound(); base.SeekPrior()) numbers.push_back(base.GetMsgNum());
  return numbers;
}

inline std::vector<int32_t> WalkForward(TAbsMsgBase& base) {
  std::vector<int32_t> numbers;
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) numbers.push_back(base.GetMsgNum());
  return numbers;
}

}  // namespace roundtrip
