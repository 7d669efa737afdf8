/*
 * Collects one item per message with its MSGID and REPLY values, then sorts the items by
 * upper-cased MSGID. It sets each reply's reply-to number and fills its parent's free reply slots,
 * then writes the numbers back into the headers. The calls go in the order add, link, write;
 * FreeAll starts over.
 */
#include "cleaner/reply_linker.h"

#include <algorithm>

#include "config/language.h"
#include "msgbase/abstract_base.h"
#include "msgbase/message.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

constexpr size_t kKeyMax = 80;

}  // namespace

bool TReplyLinker::AddByKludges(int32_t Number, TMemMsg* Msg) {
  if (Msg == nullptr) return false;
  TReplyLinkItem item;
  Msg->GetKludge("\x01REPLY:", item.Reply);
  Msg->GetKludge("\x01MSGID:", item.Key);
  // Both values are cut to kKeyMax characters before any comparison, so MSGIDs that agree in their
  // first 80 characters match.
  item.Reply = CutText(item.Reply, kKeyMax);
  item.Key = CutText(item.Key, kKeyMax);
  item.Number = Number;
  items_.push_back(std::move(item));
  return true;
}

void TReplyLinker::LinkByReply() {
  MsgOut(3, "Link Msgs per Reply-Kludge", 4);
  // Items in key order (equal keys in the order they came), each key
  // upper-cased once so that sorting and searching compare plain strings.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) order.emplace_back(StUpcase(items_[i].Key), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TReplyLinkItem> sorted;
  std::vector<std::string> keys;
  sorted.reserve(items_.size());
  keys.reserve(items_.size());
  for (auto& [key, i] : order) {
    sorted.push_back(std::move(items_[i]));
    keys.push_back(std::move(key));
  }
  items_ = std::move(sorted);
  for (TReplyLinkItem& item : items_) {
    if (item.Reply.empty()) continue;
    const std::string reply = StUpcase(item.Reply);
    // keys stays parallel to items_ after the reorder, so the position found in keys is also the
    // parent's position in items_.
    auto found = std::lower_bound(keys.begin(), keys.end(), reply);
    if (found == keys.end() || *found != reply) continue;
    TReplyLinkItem& parent = items_[static_cast<size_t>(found - keys.begin())];
    if (&parent == &item) continue;  // a message that names itself
    item.ReplyToNum = parent.Number;
    // Replies beyond the kMaxLinkedReplies-th are not recorded, and only slot 0 is written into a
    // header.
    for (int32_t& slot : parent.Replies) {
      if (slot != 0) continue;
      slot = item.Number;
      break;
    }
  }
}

bool TReplyLinker::WriteLinks(TAbsMsgBase& Base) {
  MsgOut(3, LangText(1918), 4);
  TMemMsg msg;
  bool ok = true;
  for (const TReplyLinkItem& item : items_) {
    // Messages with neither link are not rewritten.
    if (item.ReplyToNum == 0 && item.Replies[0] == 0) continue;
    Base.SeekMsg(item.Number);
    // An item whose number is no longer in the base is skipped without counting as a failure.
    if (!Base.SeekFound() || Base.GetMsgNum() != item.Number) continue;
    Base.ReadMsgHeader(msg);
    if (Base.Status != 0) {
      ok = false;
      continue;
    }
    msg.SetReplyTo(item.ReplyToNum);
    msg.SetNextReply(item.Replies[0]);
    Base.WriteHeader(item.Number, msg.Header());
    if (Base.Status != 0) ok = false;
  }
  return ok;
}
