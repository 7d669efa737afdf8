// The area manager's replies: the reply builder that splits a long answer
// into several netmails, the lists (areas, connected, unconnected, the
// uplinks' lists), the status, help and settings commands, the rule file
// sent to a newly connected link, and the BCL area list of a link.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/groups.h"
#include "config/language.h"
#include "config/links.h"
#include "platform/env.h"
#include "support/archive_type.h"
#include "support/file_helpers.h"
#include "toss/area_manager.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

// Room kept free in a reply part for its closing lines.
constexpr size_t kPartReserve = 1024;

std::string Dashes(uint8_t N) {
  return CharStr('-', N);
}

// The key of the sorted lists: group letter (when wanted) and tag, cut to 40.
std::string SortKey(const TAreaRec* Area, bool ByGroup) {
  // The group letter comes first only for the grouped lists, so areas sort by group and then by
  // tag: group 'A' with tag "FIDO.TEST" gives "AFIDO.TEST". Keys that agree in their first 40
  // characters compare equal.
  std::string key = ByGroup ? std::string(1, Area->Group) : std::string();
  return (key + Area->Tag).substr(0, 40);
}

// File Name of the configuration directory, or Name itself; empty when
// neither exists.
std::string ConfigOrGiven(const std::string& BasePath, const std::string& Name) {
  // An empty name returns empty without looking at the disk. A file in the configuration directory
  // wins over one at the given path.
  if (Name.empty()) return {};
  std::string inBase = DiskFileName(PathJoin(BasePath, Name));
  if (FileExists(inBase)) return inBase;
  return FileExists(Name) ? Name : std::string();
}

std::string DescOfGroup(TTossBase& Toss, char Group) {
  std::string desc;
  Toss.GroupDesc(Group, desc);
  return desc;
}

}  // namespace

// A null area list gives an empty vector. Stable sorting keeps areas with equal keys in their area
// list order.
std::vector<TAreaRec*> SortedAreas(TAreaList* Areas, bool ByGroup) {
  std::vector<TAreaRec*> sorted;
  for (int32_t i = 0; Areas && i < Areas->Count(); ++i) sorted.push_back(Areas->AreaAt(i));
  std::stable_sort(sorted.begin(), sorted.end(), [&](const TAreaRec* a, const TAreaRec* b) {
    return SortKey(a, ByGroup) < SortKey(b, ByGroup);
  });
  return sorted;
}

// ---- the reply builder ----

bool TMgrSession::StartReply(std::string_view Subject) {
  // A reply already held is cleared and reused. ClosePart moves each finished part away, so after
  // it a new one is allocated here.
  if (!Reply) Reply = NewMgrMsg();
  if (!Reply) {
    // No room for the next part: the answer ends with what it has.
    ReplyFull = true;
    More = false;
    return false;
  }
  TMemMsg& r = *Reply;
  r.Clear(mkNet);
  // The configured sender name is used when one is set; otherwise the program id is.
  r.SetFrom(!Toss.AreaMgrMsgFrom.empty() ? Toss.AreaMgrMsgFrom : MgrProgId());
  r.SetTo(Request->From);
  // Kept so that AddReplyLine can open each continuation part under the same subject.
  ReplySubject = Subject;
  r.SetSubject(!Subject.empty() ? std::string(Subject) : LangText(2900));
  TNetAddr orig{};
  // The origin is the link's own address. For a sender that is no link, it is the aka chosen for
  // the request's destination, or else aka 1.
  if (Link)
    orig = Link->OwnAddr();
  else if (!Toss.PickOwnAka(Request->DestAddr, orig))
    Toss.GetAka(1, orig);
  r.SetOrig(orig);
  r.SetDest(Sender);
  r.AddMsgId();
  r.AddIntl();
  std::string msgid;
  Request->GetKludge("\x01MSGID:", msgid);
  // Threads the reply to the request, but only when the request carried a MSGID.
  if (!msgid.empty()) r.SetKludge("\x01REPLY:", Trim(msgid));
  r.Attr = maLocal | maPrivate | (Toss.HasMgrOption(mgrKillAreaMgrMsg) ? maKillSent : 0);
  // Called after Attr is assigned, so the assignment above cannot overwrite what the link sets
  // here.
  if (Link) Link->MsgMailAttr(&r);
  r.SetKludge("\x01PID:", MgrProgId());
  ReplyLines = 0;
  return true;
}

std::string TMgrSession::BudgetKey() {
  // Senders that are no link share one budget, whatever address they forge.
  return Toss.FindLink(Sender) ? AddrToAddrStr(Sender) : std::string();
}

int32_t TMgrSession::PartShare() {
  // The share is the smaller of what this session may still close and what the sender's budget has
  // left. Using the map's operator[] adds a zero entry for a sender not seen before. For example,
  // with 2 parts closed here and 5 spent by the link, the share is min(kMgrMaxParts-2,
  // kMgrMaxParts-5).
  int32_t spent = Budget->PartsByLink[BudgetKey()];
  return std::min(kMgrMaxParts - static_cast<int32_t>(Parts.size()), kMgrMaxParts - spent);
}

bool TMgrSession::LinkHasShare() {
  return PartShare() > 0;
}

// Appends the closing lines and moves the part into Parts, which leaves Reply null. The part also
// counts against the sender's budget for later requests.
void TMgrSession::ClosePart() {
  Reply->AppendLine(" ");
  Reply->AppendLine("");
  Reply->AppendLine("--- " + MgrProgId());
  Parts.push_back(std::move(Reply));
  ++Budget->PartsByLink[BudgetKey()];
  ReplyLines = 0;
}

void TMgrSession::CutReply() {
  // The answer has had its share: it says so, and the request ends here, so
  // that nothing is done that the link is not told of.
  Reply->AppendLine(" ");
  Reply->AppendLine(LangText(kTxtReplyCut));
  ClosePart();
  ReplyFull = true;
  More = false;
}

// Lines are dropped when there is no reply or it is full. Each line is cut to MaxShortString.
void TMgrSession::AddReplyLine(std::string_view Text) {
  if (!Reply || ReplyFull) return;
  const std::string line(Text.substr(0, MaxShortString));
  const size_t room = static_cast<size_t>(Reply->BufSize);
  // A part is split once it has more than kMgrPartLines lines, or when the line would leave less
  // than kPartReserve bytes free for the closing lines.
  if (ReplyLines > kMgrPartLines || Reply->Text().size() + line.size() + kPartReserve > room) {
    // The open part is not in Parts yet, so a share of 1 means it is the last part allowed. It
    // then ends with the cut notice instead of a continuation note.
    if (PartShare() <= 1) {
      CutReply();
      return;
    }
    Reply->AppendLine(" ");
    Reply->AppendLine(LangText(2901));
    ClosePart();
    // If no new part can be allocated, StartReply marks the reply full and this line is lost.
    if (!StartReply(ReplySubject)) return;
  }
  Reply->AppendLine(line);
  ++ReplyLines;
}

// An empty current part is not sent; it is only restarted under the new subject. The lists call
// this with "" at their end to close their part and open a fresh one with the default subject.
void TMgrSession::NewReplyPart(std::string_view Subject) {
  if (!Reply || ReplyFull) return;
  if (ReplyLines > 0) {
    if (PartShare() <= 1) {
      CutReply();
      return;
    }
    ClosePart();
  }
  StartReply(Subject);
}

void TMgrSession::FinishReply() {
  // Only a part holding lines is closed; a reply cut by CutReply has already closed its last part.
  if (Reply && !ReplyFull && ReplyLines > 0) ClosePart();
  Reply.reset();
  ReplyLines = 0;
}

// ---- lists ----

std::string TMgrSession::ReadOnlyNote(TAreaRec* Area) {
  // Needs a non-null Link. An area is read-only for the link when its level is below the area's
  // write level or the area is flagged read-only.
  bool readOnly = Link->Level < Area->WriteLevel || Area->HasFlag(afReadOnly);
  return readOnly ? LangText(2891) : std::string();
}

void TMgrSession::GroupLines(char& LastGroup, TAreaRec* Area) {
  // Callers start LastGroup at '\xff', so the first area always gets a group header. Headers only
  // make sense on lists sorted by group.
  if (Area->Group == LastGroup) return;
  LastGroup = Area->Group;
  AddReplyLine("");
  AddReplyLine(LangText(kTxtGroupHeader) + std::string(1, Area->Group) + "  " +
               DescOfGroup(Toss, Area->Group));
  AddReplyLine("");
}

void TMgrSession::List() {
  Toss.WriteLog(lcAreaMgr, Link, "%LIST", nullptr);
  NewReplyPart("Areamgr: " + LangText(2902));
  AddReplyLine("");
  AddReplyLine(Dashes(30));
  AddReplyLine(LangText(2902));
  AddReplyLine(Dashes(30));
  AddReplyLine(LangText(2903));
  AddReplyLine(" ");
  int32_t listed = 0, ordered = 0;
  char last = '\xff';
  for (TAreaRec* area : SortedAreas(Toss.AreaList, true)) {
    if (!MayRead(area)) continue;
    GroupLines(last, area);
    ++listed;
    // Areas the link is connected to are marked with '*'.
    const bool linked = area->Links->IndexOf(Link) >= 0;
    if (linked) ++ordered;
    const std::string head = std::string(linked ? "*" : " ") + Pad(area->GetTag(), 25) + " ";
    const std::string note = ReadOnlyNote(area);
    // A description of up to 49 characters stays on the tag's line. A longer one is split at 45,
    // and its rest goes under it, indented by 26 so that it lines up with the description column
    // and cut to 86. For example, a 60-character description gives 45 characters on the first line
    // and 15 on the second.
    if (area->Desc.empty()) {
      AddReplyLine(head + note);
    } else if (area->Desc.size() <= 49) {
      AddReplyLine(head + area->Desc + " " + note);
    } else {
      AddReplyLine(head + area->Desc.substr(0, 45) + " " + note);
      AddReplyLine(CutText(std::string(26, ' ') + area->Desc.substr(45), 86));
    }
  }
  AddReplyLine("");
  AddReplyLine("> " + std::to_string(listed) + LangText(kTxtAreasAvailable));
  AddReplyLine("> " + std::to_string(ordered) + LangText(kTxtAreasConnected));
  NewReplyPart("");
}

void TMgrSession::Query() {
  Toss.WriteLog(lcAreaMgr, Link, "%QUERY", nullptr);
  NewReplyPart("Areamgr: " + LangText(2904));
  AddReplyLine(Dashes(28));
  AddReplyLine(LangText(2904));
  AddReplyLine(Dashes(28));
  int32_t count = 0;
  char last = '\xff';
  for (TAreaRec* area : SortedAreas(Toss.AreaList, true)) {
    // Lists every connected area without the MayRead check used by List. Mandatory areas get an
    // extra note.
    if (area->Links->IndexOf(Link) < 0) continue;
    GroupLines(last, area);
    ++count;
    std::string note = ReadOnlyNote(area);
    if (area->HasFlag(afMandatory)) note += LangText(2886);
    if (!area->Desc.empty())
      AddReplyLine(Pad(area->GetTag(), 30) + " " + area->Desc + note);
    else
      AddReplyLine(area->GetTag() + "  " + note);
  }
  AddReplyLine("");
  AddReplyLine("> " + std::to_string(count) + LangText(kTxtAreasConnected));
  NewReplyPart("");
}

void TMgrSession::Unlinked() {
  Toss.WriteLog(lcAreaMgr, Link, "%UNLINKED", nullptr);
  NewReplyPart("Areamgr: " + LangText(2905));
  AddReplyLine(Dashes(33));
  AddReplyLine(LangText(2905));
  AddReplyLine(Dashes(33));
  int32_t count = 0;
  // Sorted by tag alone, so this list has no group headers.
  for (TAreaRec* area : SortedAreas(Toss.AreaList, false)) {
    if (!MayRead(area) || area->Links->IndexOf(Link) >= 0) continue;
    ++count;
    const std::string note = ReadOnlyNote(area);
    if (!area->Desc.empty())
      AddReplyLine(Pad(area->GetTag(), 30) + " " + area->Desc + note);
    else
      AddReplyLine(area->GetTag() + note);
  }
  AddReplyLine("");
  AddReplyLine(count > 0 ? std::to_string(count) + LangText(kTxtAreasListed) : LangText(2947));
  NewReplyPart("");
}

void TMgrSession::Avail() {
  Toss.WriteLog(lcAreaMgr, Link, "%AVAIL", nullptr);
  // Without an uplink list there is no reply at all.
  if (!Toss.UplinkList) return;
  bool sent = false;
  for (int32_t i = 0; i < Toss.UplinkList->Count(); ++i) {
    auto* up = static_cast<TUplinkRec*>(Toss.UplinkList->At(i));
    // Skips uplinks outside the link's groups, uplinks without a list file, and uplinks whose read
    // level is above the link's level.
    if (!Link->InGroup(std::string(1, up->Group)) || up->EchoListFile.empty() ||
        up->ReadLevel > Link->Level)
      continue;
    std::string file = ConfigOrGiven(Toss.BasePath, up->EchoListFile);
    std::vector<std::string> lines;
    if (file.empty() || !ReadTextLines(file, lines)) continue;
    sent = true;
    // Each uplink's list goes into its own part, titled with its group letter.
    NewReplyPart(LangText(2950) + " " + std::string(1, up->Group));
    std::string desc = DescOfGroup(Toss, up->Group);
    AddReplyLine(LangText(2951) + " " + (desc.empty() ? std::string(1, up->Group) : desc));
    AddReplyLine("");
    for (const std::string& line : lines) {
      std::string text = Trim(line);
      if (!text.empty()) AddReplyLine(text);
    }
  }
  // When no list could be sent, a notice part is followed by the full area list.
  if (sent) return;
  NewReplyPart(LangText(2952));
  AddReplyLine(LangText(2953));
  List();
}

// ---- status, help and settings ----

namespace {

std::string SizeLimit(int32_t Bytes) {
  // Values below 1 mean no limit. Others are shown in whole kB, rounded down: 1500 bytes shows as
  // "1 kB".
  return Bytes < 1 ? " no Limit" : std::to_string(Bytes / 1024) + " kB";
}

}  // namespace

void TMgrSession::Status() {
  Toss.WriteLog(lcAreaMgr, Link, "%STATUS", nullptr);
  NewReplyPart("Areamgr: Status");
  if (Link->HasFlag(lfActive))
    AddReplyLine(LangText(2920) + (Link->HasFlag(lfReadOnly) ? " " + LangText(2891) : ""));
  else
    AddReplyLine(LangText(2921));
  AddReplyLine(LangText(Link->HasFlag(lfNotify) ? 2922 : 2923));
  if (Link->HasFlag(lfChangePwdOk)) AddReplyLine(LangText(2944));
  if (Link->HasFlag(lfNewAreaInfo)) AddReplyLine(LangText(2945));
  AddReplyLine(LangText(2924) + ArcExtOfLetter(Link->Packer));
  AddReplyLine(LangText(2925) + SizeLimit(Link->MaxPktSize));
  AddReplyLine(LangText(2926) + SizeLimit(Link->MaxZipSize));
  std::string route = DiskFileName(PathJoin(Toss.BasePath, "plxroute.cfg"));
  if (FileExists(route)) {
    AddReplyLine("");
    AddReplyLine(LangText(2927));
    AddReplyLine("");
    std::vector<std::string> lines;
    bool any = false;
    if (ReadTextLines(route, lines)) {
      for (const std::string& raw : lines) {
        // Read as the routing reads it, and shown in the one form.
        std::vector<std::string> words = RouteStatementWords(raw);
        if (words.size() < 2) continue;
        TNetAddr target{};
        AddrStrToAddr(words[0], target);
        // Only statements whose first word names the sender's address are shown.
        if (!SameAddr(target, Sender)) continue;
        std::string line = words[0];
        for (size_t i = 1; i < words.size(); ++i) line += " " + words[i];
        AddReplyLine(LangText(2928) + " " + line);
        any = true;
      }
    }
    if (!any) AddReplyLine(LangText(2929));
  } else {
    AddReplyLine(LangText(2930));
  }
  AddReplyLine("");
  AddReplyLine(LangText(2936));
  AddReplyLine("");
  for (char g : Link->Groups) AddReplyLine(std::string(1, g) + " - " + DescOfGroup(Toss, g));
  NewReplyPart("");
}

void TMgrSession::Help() {
  // A missing or unreadable help file is only logged; the link gets no reply.
  std::string file = DiskFileName(PathJoin(Toss.BasePath, "AREAFIX.HLP"));
  std::vector<std::string> lines;
  if (!FileExists(file) || !ReadTextLines(file, lines)) {
    MsgOut(-1, LangText(10) + " AREAFIX.HLP", 1);
    return;
  }
  NewReplyPart(LangText(2919));
  for (const std::string& line : lines) AddReplyLine(line);
  NewReplyPart("");
}

void TMgrSession::Compress(std::string_view Name) {
  const std::string name = StUpcase(Trim(Name));
  const std::string old = ArcExtOfLetter(Link->Packer);
  Toss.NeedPackers();
  // A packer counts only when both its add and extract commands are set. The table is indexed with
  // t - 1.
  auto usable = [&](int t) {
    const TPackerRec& p = Toss.DosPackers[t - 1];
    return !p.Add.empty() && !p.Extract.empty();
  };
  // "?" skips the change and only lists the usable packers.
  if (name != "?") {
    for (int t = atZip; t <= atZoo; ++t) {
      TArcType type = ArcTypeOfExt(name);
      if (ArcExtOfType(static_cast<TArcType>(t)) != name || !usable(t) || type == atUnknown)
        continue;
      char letter = ArcLetterOfType(type);
      // Modified is set only when the packer letter really changes.
      if (letter != Link->Packer) {
        Link->Packer = letter;
        Link->Modified = 1;
      }
      AddReplyLine(LangText(2931) + old + LangText(2932) + name + LangText(2933));
      return;
    }
    // An unknown or unusable name reports the current packer, and the list follows.
    AddReplyLine(LangText(2934) + " " + old);
  }
  AddReplyLine(LangText(2935));
  std::string all;
  for (int t = atZip; t <= atZoo; ++t)
    if (usable(t)) all += " " + ArcExtOfType(static_cast<TArcType>(t));
  AddReplyLine(CutText(all, 80));
}

namespace {

// The texts of one password's change: too long, too short, changed; and the
// log line when none was given.
struct TPwdTexts {
  size_t MaxLen;
  int TooLong, TooShort, Changed, LogMissing;
};

void ChangePassword(TMgrSession& S, std::string_view LogText, std::string& Field,
                    std::string_view Password, const TPwdTexts& Texts) {
  // Logged before any check. An empty password logs the "missing" text instead of LogText.
  S.Toss.WriteLog(lcAreaMgr, S.Link,
                  Password.empty() ? LangText(Texts.LogMissing) : std::string(LogText), nullptr);
  if (!S.Link->HasFlag(lfChangePwdOk)) {
    S.AddReplyLine(LangText(2943));
    return;
  }
  // Without a password the command does nothing and says nothing.
  if (Password.empty()) return;
  // Lengths above MaxLen are refused, and so are lengths of 2 or less. For example, "ab" is too
  // short, while "secret" is stored as "SECRET".
  if (Password.size() > Texts.MaxLen) {
    S.AddReplyLine(LangText(Texts.TooLong));
  } else if (Password.size() <= 2) {
    S.AddReplyLine(LangText(Texts.TooShort));
  } else {
    Field = StUpcase(Password);
    S.Link->Modified = 1;
    S.AddReplyLine(LangText(Texts.Changed));
  }
}

}  // namespace

void TMgrSession::Pwd(std::string_view Password) {
  // The area manager password may have up to 15 characters.
  ChangePassword(*this, "change MGR password", Link->MgrPwd, Password,
                 {15, kTxtPwdTooLong, 2938, 2937, kTxtLogPwdMissing});
}

void TMgrSession::PktPwd(std::string_view Password) {
  // The packet password may have up to 8 characters.
  ChangePassword(*this, "change PKT password", Link->PktPwd, Password,
                 {8, 2942, 2941, 2940, kTxtLogPktPwdMissing});
}

// ---- the rule file of an area ----

void TMgrSession::SendRuleFile(TAreaRec* Area) {
  if (!Toss.HasMgrOption(mgrSendStartMsg) || Area->RuleFile.empty()) return;
  // The rule file is not sent to the area's own uplink.
  if (Area->UplinkLink() == Link) {
    MsgOut(0, LangText(1670), 1);
    return;
  }
  const std::string tag = Area->GetTag();
  std::string file = Area->RuleFile;
  // A rule file not found at its given path is looked for in the group's rule folder, and the
  // joined path is cut to 158.
  if (!FileExists(file)) {
    const TGroupRec* group = FindGroup(Toss, Area->Group);
    if (!group) {
      MsgOut(0, "no rulefile msg sent " + tag, 1);
      return;
    }
    file = CutText(AddBackslash(group->RulePath.Get()) + Area->RuleFile, 158);
  }
  std::vector<std::string> lines;
  if (!FileExists(file) || !ReadTextLines(file, lines)) {
    MsgOut(-1, "RuleFile " + LangText(1001) + file, 4);
    return;
  }
  std::unique_ptr<TMemMsg> msg = NewMgrMsg();
  if (!msg) return;
  msg->Clear(mkEcho);
  msg->SetOrig(Toss.AreaAka(*Area));
  msg->SetFrom(ProgName);
  msg->SetTo("All");
  msg->SetSubject("Area-Rule / Startmsg");
  msg->SetArea(tag);
  msg->AddMsgId();
  msg->SetKludge("\x01PID:", MgrProgId());
  // Lines are added until the first one that would eat into the reserve; that line and every line
  // after it are left out.
  const size_t room = static_cast<size_t>(msg->BufSize) - kPartReserve;
  for (const std::string& line : lines) {
    if (msg->Text().size() + line.size() > room) break;
    msg->AppendLine(CutText(line, MaxShortString));
  }
  msg->AppendLine("");
  msg->AppendLine("");
  msg->AppendLine("--- " + ProgName + " " + ProgVersion);
  if (!Area->Origin.empty()) {
    std::string addr = " (" + AddrToAddrStr(Toss.AreaAka(*Area)) + ")";
    // The origin text is cut to 71 before the area's address is appended.
    msg->AppendLine(CutText(" * Origin: " + Area->Origin, 71) + addr);
  }
  // The seen-by line is wrapped at 75 only when the link's address was added.
  if (msg->AddSeenBy(Link->Addr)) msg->WrapSeenBy(75);
  // The message goes out through a packet to the link, from the area's aka.
  Link->OpenPacket(msg.get(), Toss.AreaAka(*Area));
  Link->ClosePacket();
  Toss.WriteLog(lcSendRule, Link, file, Area);
  MsgOut(0, LangFormat(3317, {tag, AddrToAddrStr(Link->Addr)}), 4);
}

// ---- the BCL area list of a link ----

void TTossBase::WriteBclFile(TLinkRec* Link, std::string& FileName) {
  // Cleared first, so a null link leaves the caller with an empty name.
  FileName.clear();
  if (!Link) return;
  // The name is the link's net and node written as hex words; it is stored in lower case in
  // BasePath.
  FileName = HexW(Link->Addr.Net) + HexW(Link->Addr.Node);
  // A 350-byte header filled with zeros: "BCLt" at 0, "AREAMGR" in 31 bytes at 4, the link's aka
  // in 51 bytes at 35, the creation time at 86 and byte 90 set to 1.
  std::string data(350, '\0');
  data.replace(0, 4, "BCLt");
  Str2Az("AREAMGR", 31, &data[4]);
  Str2Az(AddrToAddrStr(Link->UseAka), 51, &data[35]);
  TDateTime16 now{};
  GetActDateTime16(now);
  const uint32_t created = DTToUnixDate(now);
  // The time is stored lowest byte first, in bytes 86 to 89.
  for (int i = 0; i < 4; ++i) data[86 + i] = static_cast<char>(created >> (8 * i));
  data[90] = 1;
  // Each area the link may use: its tag and description, NUL-terminated in 51 bytes.
  for (TAreaRec* area : SortedAreas(AreaList, false)) {
    // Only areas that pass IsLinkArea and belong to one of the link's groups are listed. Each
    // entry takes 102 bytes.
    if (!IsLinkArea(*area) || !Link->InGroup(std::string(1, area->Group))) continue;
    std::string entry(102, '\0');
    Str2Az(area->Tag, 51, &entry[0]);
    Str2Az(area->Desc, 51, &entry[51]);
    data += entry;
  }
  // The file is written atomically. A failure is only reported, and FileName keeps the name.
  if (platform::WriteFileAtomic(DosEnv(), PathJoin(BasePath, StLocase(FileName)), data) !=
      platform::kDosOk)
    MsgOut(-1, "Error: " + PathJoin(BasePath, StLocase(FileName)), 4);
}
