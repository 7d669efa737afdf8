// Messages numbered 1, 2, ... written to a base by a writer a test cuts
// short: each with a subject and a text of its own, so that a reader tells
// whether message i is there whole.
#pragma once

#include <string>

#include "msgbase/message.h"
#include "msgbase/open_base.h"

namespace rangewriter {

inline std::string Subject(int i) {
  return "Message " + std::to_string(i);
}

// Texts of different lengths, with a kludge and CP437 bytes.
inline std::string Text(int i) {
  std::string text = "\x01MSGID: 2:240/5 " + std::to_string(10000000 + i) + "\r";
  for (int line = 0; line <= i % 9; ++line)
    text += "Line " + std::to_string(line) + " of message " + std::to_string(i) + " \x84\x94\x81\r";
  return text;
}

// Writes messages first..last, one by one or gathered in batches; the body
// of the writer that gets killed.
inline bool WriteRange(char type, const std::string& path, int first, int last,
                       bool batched = false) {
  TAbsMsgBase* base = OpenOrCreateMsgBase(type, path, 0);
  if (base == nullptr) return false;
  if (batched) base->BeginBatch();
  bool ok = true;
  TMemMsg msg;
  for (int i = first; ok && i <= last; ++i) {
    msg.Clear(mkEcho);
    msg.From = "Writer";
    msg.To = "All";
    msg.Subject = Subject(i);
    msg.OrigAddr = {2, 240, 5, 0};
    msg.WriteStr(Text(i));
    ok = base->WriteMsg(&msg) == 0;
  }
  return CloseMsgBase(base) && ok;
}

}  // namespace rangewriter
