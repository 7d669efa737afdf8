#include "config/own_msgids.h"

#include <algorithm>
#include <string>

#include "config/areas.h"
#include "config/configuration.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "utils/strings.h"

namespace {

// How many of a base's newest messages are looked at. Serials only grow, so
// the node's newest message of a base holds its highest serial there; the
// node's own post lies among the newest unless much foreign mail came after.
constexpr int32_t kLookBack = 64;

// The serial of Msg's MSGID when one of Cfg's addresses made it.
bool OwnSerial(TCfgBase& Cfg, TMemMsg& Msg, uint32_t& Serial) {
  std::string id;
  Msg.GetKludge("\x01MSGID:", id);
  const size_t blank = id.rfind(' ');
  if (blank == std::string::npos || id.size() - blank - 1 != 8) return false;
  TNetAddr addr{};
  if (!ParseAddr(std::string_view(id).substr(0, blank), addr, addr) || !Cfg.IsOwnAka(addr))
    return false;
  const std::string hex = id.substr(blank + 1);
  if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  Serial = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  return true;
}

// The highest own serial among the newest messages of one base.
uint32_t HighestIn(TCfgBase& Cfg, char Letter, const std::string& Path, uint16_t Board) {
  if (Path.empty() || Letter == 0 || Letter == 'P' || Letter == 'p') return 0;
  TAbsMsgBase* base = OpenMsgBase(Letter, Path, Board);
  if (!base) return 0;
  TMemMsg msg(0);
  uint32_t highest = 0, serial = 0;
  base->SeekLast();
  for (int32_t i = 0; i < kLookBack && base->SeekFound(); ++i, base->SeekPrior())
    if (base->ReadMsg(&msg) == 0 && OwnSerial(Cfg, msg, serial)) highest = std::max(highest, serial);
  CloseMsgBase(base);
  return highest;
}

}  // namespace

uint32_t HighestOwnMsgIdSerial(TCfgBase& Cfg) {
  uint32_t highest = HighestIn(Cfg, Cfg.NetmailBaseTyp, Cfg.NetmailPath, 0);
  for (int32_t i = 0; Cfg.AreaList && i < Cfg.AreaList->Count(); ++i) {
    TAreaRec* area = Cfg.AreaList->AreaAt(i);
    highest = std::max(highest, HighestIn(Cfg, area->BaseTyp, area->GetBasePath(), area->Nr));
  }
  return highest;
}
