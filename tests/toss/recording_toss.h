// A tosser object whose stores, checks and notices are recorded instead of
// done, so that the packet toss can be watched on its own: which message went
// where, which packet was kept, who was told.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/toss/tossnode.h"
#include "toss/actions.h"

namespace tossnode {

class RecordingToss : public TTossActions {
 public:
  RecordingToss() : TTossActions(0) {}

  // What the stores answer: false plays a store that failed.
  bool StoreOk = true;
  // Every message handed on: "net:", "echo:TAG:", "bad:" or "dupe:" and its subject.
  std::vector<std::string> Stored;
  std::vector<std::string> SysopLines;
  // "address code text" of every link notice.
  std::vector<std::string> Notices;
  // Subjects CheckDupeMsg calls duplicates.
  std::vector<std::string> Dupes;

  bool TossNetmail(TMemMsg* Msg, TLinkRec*, int32_t) override {
    return Record("net:" + Msg->Subject);
  }
  bool StoreEchomail(TAreaRec* Area, TMemMsg* Msg) override {
    if (!Area || !Msg) return true;
    return Record("echo:" + Area->Tag + ":" + Msg->Subject);
  }
  bool HandleBadMsg(TMemMsg* Msg) override { return Record("bad:" + Msg->Subject); }
  bool HandleDupeMsg(TMemMsg* Msg) override {
    ++DupeCount;
    return Record("dupe:" + Msg->Subject);
  }
  void ForwardEchomail(TAreaRec* Area, TMemMsg* Msg, TLinkRec*) override {
    Forwarded.push_back(Area->Tag + ":" + Msg->Subject);
  }
  std::vector<std::string> Forwarded;
  // Bad: no sender, no area, or a passive area.
  bool CheckBadMsg(TMemMsg*, TAreaRec*& Area, TLinkRec* Link) override {
    return !Link || !Area || Area->HasFlag(afPassive);
  }
  int32_t CheckDupeMsg(TAreaRec*, TMemMsg* Msg, TLinkRec* Link) override {
    for (const std::string& s : Dupes) {
      if (s != Msg->Subject) continue;
      if (Link) ++Link->DupeCount;
      return dmDupe;
    }
    return dmNew;
  }
  void SysopInfo(std::string_view Text) override {
    if (!Text.empty()) SysopLines.emplace_back(Text);
  }
  void LinkNotice(const TNetAddr& Addr, uint16_t Code, std::string_view Text) override {
    Notices.push_back(A(Addr) + " " + std::to_string(Code) + " " + std::string(Text));
  }

  bool SysopLineContains(std::string_view Part) const {
    for (const std::string& l : SysopLines)
      if (l.find(Part) != std::string::npos) return true;
    return false;
  }

 private:
  bool Record(std::string What) {
    Stored.push_back(std::move(What));
    return StoreOk;
  }
};

}  // namespace tossnode
