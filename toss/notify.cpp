// NOTIFY: area-manager requests written on behalf of links, as if each link
// had sent them, so the area manager answers the links (status, area lists).
//
//   plx32 NOTIFY <address or *> [%command ...]
#include <string>
#include <vector>

#include "config/language.h"
#include "config/links.h"
#include "toss/actions.h"
#include "utils/strings.h"

namespace {

constexpr size_t kMaxCommands = 10;
constexpr size_t kCommandsUsed = 5;
constexpr size_t kCommandWidth = 40;

// The target and the commands of the command line; false when it holds no
// NOTIFY. A run without parameters (from the window) notifies every link.
bool NotifyArgs(std::string& Target, std::vector<std::string>& Commands) {
  const std::vector<std::string> params = DosEnv()->CommandLineArgs();
  Commands.clear();
  if (params.empty()) {
    Target = "*";
    return true;
  }
  size_t i = 0;
  while (i < params.size() && !params[i].empty() && StUpcase(params[i]) != "NOTIFY") ++i;
  if (i >= params.size() || params[i].empty()) return false;
  Target = i + 1 < params.size() ? params[i + 1] : std::string();
  for (size_t k = i + 2; k < params.size() && Commands.size() < kMaxCommands; ++k) {
    const std::string& p = params[k];
    if (p.empty() || p[0] != '%') break;
    std::string command = CutText(p, kCommandWidth);
    Commands.push_back(Commands.empty() ? StUpcase(command) : command);
  }
  return true;
}

}  // namespace

void TTossActions::DoNotify() {
  if (!NetmailBase) {
    MsgOut(-1, LangText(11), 255);
    return;
  }
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return;
  std::string target;
  std::vector<std::string> commands;
  if (!NotifyArgs(target, commands)) return;
  if (commands.empty()) {
    commands.push_back("%STATUS");
    MsgOut(-1, LangText(3316), 4);
  }
  if (commands.size() > kCommandsUsed) commands.resize(kCommandsUsed);

  std::vector<TNetAddr> addressees;
  if (target == "*") {
    for (int32_t i = 0; LinkList && i < LinkList->Count(); ++i)
      if (LinkList->LinkAt(i)->HasFlag(lfNotify)) addressees.push_back(LinkList->LinkAt(i)->Addr);
  } else {
    TNetAddr addr{};
    AddrStrToAddr(target, addr);
    addressees.push_back(addr);
  }
  for (const TNetAddr& addr : addressees) {
    if (addr.Zone == 0) continue;
    TLinkRec* link = FindLink(addr);
    if (!link) {
      MsgOut(-1, LangFormat(3324, {AddrToAddrStr(addr)}) + LangText(1001), 4);
      continue;
    }
    msg->Clear(mkNet);
    msg->SetFrom(link->Sysop);
    msg->SetTo("Areamgr");
    msg->SetSubject(link->MgrPwd);
    msg->SetDest(link->OwnAddr());
    msg->SetOrig(link->Addr);
    msg->Attr = maLocal | maPrivate;
    for (const std::string& command : commands) msg->AppendLine(command);
    msg->AppendLine("");
    msg->AppendLine("---");
    MsgOut(0, LangText(212) + AddrToAddrStr(addr), 4);
    ProcessMgrRequest(msg.get(), addr);
  }
}
