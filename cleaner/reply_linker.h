// Rebuilds the reply chains of a message base from the MSGID and REPLY kludge
// lines: a message that answers another gets that message's number as its
// reply-to number, and the answered message gets its first reply's number as
// its next-reply number.
//
// One item is collected per message; replies are matched to the messages they
// answer by a binary search over the MSGID values (compared without regard to
// case; of equal MSGIDs the one added first answers), and the numbers are
// then written into the message headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TAbsMsgBase;
class TMemMsg;

inline constexpr int kMaxLinkedReplies = 20;

struct TReplyLinkItem {
  std::string Key;    // MSGID value, at most 80 characters
  std::string Reply;  // REPLY value, at most 80 characters
  int32_t Number = 0;
  int32_t ReplyToNum = 0;
  std::array<int32_t, kMaxLinkedReplies> Replies{};  // from index 0, 0 = free
};

class TReplyLinker {
 public:
  virtual ~TReplyLinker() = default;

  // Collects the message numbered Number; false without a message.
  virtual bool AddByKludges(int32_t Number, TMemMsg* Msg);
  // Matches every reply to the message it answers.
  virtual void LinkByReply();
  // Writes the reply links of every linked message into Base; false when a
  // header could not be written.
  virtual bool WriteLinks(TAbsMsgBase& Base);

  void FreeAll() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Item I (0-based) in key order, after LinkByReply.
  const TReplyLinkItem& At(int32_t I) const { return items_[static_cast<size_t>(I)]; }

 private:
  std::vector<TReplyLinkItem> items_;
};
