// The daily area statistics: on the first run of a day, one message per area
// group into the group's statistics area, listing the areas that received
// mail and how many messages each. The messages go into a packet in the
// local inbound, so the next TOSS stores and forwards them like any other.
#include <string>

#include "config/areas.h"
#include "config/groups.h"
#include "config/language.h"
#include "msgbase/packet.h"
#include "toss/actions.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr uint8_t kStatWidth = 44;
constexpr uint8_t kTagWidth = 40;

// Yesterday by the platform's clock: the day whose traffic is counted.
std::string YesterdayText() {
  TDateTime16 now = DosNow();
  return DateToString(DMYtoDate(now.Day, now.Month, now.Year) - 1);
}

// The statistics message of Group for Area, its statistics area.
void FillStatistics(TTossBase& Toss, const TGroupRec& Group, TAreaRec& Area, TMemMsg& Msg) {
  const std::string tag = Group.StatArea.Get();
  Msg.Clear(mkEcho);
  Msg.SetFlag(maLocal, true);
  Msg.SetOrig(Toss.AreaAka(Area));
  Msg.SetArea(tag);
  Msg.SetFrom(ProgName);
  Msg.SetTo("All");
  Msg.SetSubject(LangFormat(3311, {std::string(1, Group.Tag)}));
  Msg.AddMsgId();
  Msg.SetKludge("\x01PID:", ProgName + " v" + ProgVersion);

  Msg.AppendLine(LangFormat(3312, {YesterdayText()}));
  Msg.AppendLine(LangFormat(3313, {Group.Desc.Get()}));
  const std::string count = LangText(3314);
  Msg.AppendLine(
      Pad("Area", static_cast<uint8_t>(kStatWidth - std::min<size_t>(count.size(), 40))) + count);
  Msg.AppendLine(CharStr('-', kStatWidth));
  bool any = false;
  for (int32_t i = 0; i < Toss.AreaList->Count(); ++i) {
    TAreaRec* a = Toss.AreaList->AreaAt(i);
    if (a->Group != Group.Tag || a->TodayFlow <= 0) continue;
    Msg.AppendLine(PadCh(a->GetTag(), '.', kTagWidth) + " " + std::to_string(a->TodayFlow));
    any = true;
  }
  if (!any) Msg.AppendLine(LangText(3315));
  Msg.AppendLine("---");
  Msg.AppendLine(CutText(CutText(" * Origin: " + Area.GetOrigin(), 76) + " (", 78) +
                 AddrToAddrStr(Toss.AreaAka(Area)) + ")");
}

// One statistics packet into the local inbound; false (reported) when it
// could not be made whole.
bool PostStatistics(TTossBase& Toss, const TGroupRec& Group, TAreaRec& Area, TMemMsg& Msg) {
  TPktMsgBase pkt;
  std::string name;
  const TNetAddr own = Toss.AreaAka(Area);
  pkt.CreateUniquePkt(pkType2Plus, Toss.LocalInbound, own, own, "", name);
  if (name.empty()) {
    MsgOut(-1, LangText(1205) + Toss.LocalInbound, 255);
    return false;
  }
  FillStatistics(Toss, Group, Area, Msg);
  bool written = pkt.WriteMsg(&Msg) == 0;
  written = pkt.CloseBase() == 0 && written;
  if (!written) {
    // A half-written packet would be tossed as damaged; it goes.
    EraseFile(name);
    MsgOut(-1, LangText(1205) + name, 255);
  }
  return written;
}

}  // namespace

bool TTossBase::IsOwnStatistics(TAreaRec& Area, TMemMsg& Msg) {
  if (!GroupList || Msg.From != ProgName || !IsOwnAka(Msg.OrigAddr)) return false;
  std::string pid;
  Msg.GetKludge("\x01PID:", pid);
  if (pid != ProgName + " v" + ProgVersion) return false;
  for (int32_t i = 0; i < GroupList->Count(); ++i) {
    const TGroupRec& group = *static_cast<const TGroupRec*>(GroupList->At(i));
    if (StUpcase(group.StatArea.Get()) == StUpcase(Area.GetTag()))
      return true;
  }
  return false;
}

void TTossActions::DoAreaStatistics() {
  DoClean();
  if (AreaList && GroupList) {
    std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
    for (int32_t i = 0; msg && i < GroupList->Count(); ++i) {
      const TGroupRec& group = *static_cast<const TGroupRec*>(GroupList->At(i));
      if (group.StatArea.Empty()) continue;
      TAreaRec* area = FindAreaByTag(group.StatArea.Get());
      if (!area) {
        MsgOut(-1, LangText(28) + group.StatArea.Get(), 1);
        continue;
      }
      MsgOut(0, LangText(213), 2);
      PostStatistics(*this, group, *area, *msg);
    }
  }
  MsgOut(0, LangText(202), 4);
  for (int32_t i = 0; AreaList && i < AreaList->Count(); ++i) AreaList->AreaAt(i)->TodayFlow = 0;
  if (AreaList) AreaList->Modified = 1;
}
