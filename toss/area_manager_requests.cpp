// The area manager's request reader and its area commands: connect and
// disconnect by tag, pattern and "all", the per-line options, rescans, and the
// MGR action that finds the requests in the netmail folder.
//
// Who may do what is decided by the link of the origin address in the
// request's header alone; a link without an area-manager password has no
// access at all.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "config/areas.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "toss/actions.h"
#include "toss/area_manager.h"
#include "toss/toss_journal.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

const TCharSet kBlank = TCharSet::Of(" ");
const TCharSet kTagDelims = TCharSet::Of(" ,");
const TCharSet kValueDelims = TCharSet::Of(" =");
const TCharSet kDaysDelims = TCharSet::Of(" :=");

constexpr char kCR = '\r';

char BaseLetter(const TAreaRec* Area) {
  return StUpcase(std::string(1, Area->BaseTyp))[0];
}

std::string Group(const TAreaRec* Area) {
  return std::string(1, Area->Group);
}

// A remote text with every control character made a blank, so that it can
// neither break a reply line, a log line nor a file it is written into.
std::string Printable(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// The number after the first of Delims in S; 0 when there is none.
int32_t NumberAfter(std::string_view S, std::string_view Delims) {
  size_t at = S.find_first_of(Delims);
  if (at == std::string_view::npos) return 0;
  int32_t n = 0;
  return Str2Long(Trim(S.substr(at + 1)), n) ? n : 0;
}

// A pattern's match: the text before a final "*" as a prefix, anything else
// (the first "*" removed) as the end of the tag. Empty: every tag.
bool MatchesPattern(std::string_view Tag, std::string_view Pattern) {
  size_t star = Pattern.find('*');
  std::string rest(Pattern.substr(0, star));
  if (star != std::string_view::npos) rest += Pattern.substr(star + 1);
  if (rest.empty()) return true;
  if (star + 1 == Pattern.size()) return Tag.starts_with(rest);
  size_t at = Tag.find(rest);
  return at != std::string_view::npos && at + rest.size() == Tag.size();
}

// A tag as the reply shows it; a longer one than any area can have is cut,
// so that the answer after it stays on the line.
std::string PaddedTag(std::string_view Tag) {
  return PadCh(std::string(Tag.substr(0, 60)) + " ", '.', 40) + " ";
}

std::unique_ptr<TMemMsg> MakeMsg() {
  try {
    return std::make_unique<TMemMsg>(0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

TMgrMsgMaker MgrMsgMaker = MakeMsg;

std::unique_ptr<TMemMsg> NewMgrMsg() {
  std::unique_ptr<TMemMsg> msg = MgrMsgMaker();
  if (msg && msg->Status == 0 && msg->TextStart) return msg;
  MsgOut(-1, LangText(31), 255);
  return nullptr;
}

bool IsPlainEchoTag(std::string_view Tag) {
  if (Tag.empty() || Tag.size() > 60) return false;
  if (std::string_view("+-%=").find(Tag.front()) != std::string_view::npos) return false;
  for (char c : Tag) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) return false;
    if (std::string_view(",;*?[]\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string MgrProgId() {
  return ProgName + " v" + ProgVersion;
}

TMgrSession::TMgrSession(TTossBase& AToss, TMemMsg* ARequest, const TNetAddr& ASender,
                         TMgrRunBudget* ABudget)
    : Toss(AToss), Request(ARequest), Sender(ASender), Budget(ABudget ? ABudget : &OwnBudget) {}

TMgrSession::~TMgrSession() {
  if (!Rescanned.empty()) CutRescans();
  for (const auto& request : ToUplinks) WriteUplinkRequest(Toss, *request);
}

// ---- reading the request ----

bool TMgrSession::ReadNextLine(std::string& Line) {
  if (NextWord < SubjectWords.size()) {
    // Switches after the password stand for commands.
    static const std::pair<const char*, const char*> kSwitches[] = {
        {"-L", "%LIST"},     {"-Q", "%QUERY"},  {"-H", "%HELP"},  {"-?", "%HELP"},
        {"-U", "%UNLINKED"}, {"-S", "%STATUS"}, {"-P", "%PAUSE"}, {"-A", "%ACTIV"}};
    Line = StUpcase(SubjectWords[NextWord++]);
    for (const auto& [word, command] : kSwitches)
      if (Line == word) Line = command;
    return true;
  }
  for (;;) {
    if (BodyPos >= Body.size()) return false;
    size_t end = Body.find(kCR, BodyPos);
    if (end == std::string_view::npos) end = Body.size();
    std::string_view raw = Body.substr(BodyPos, end - BodyPos);
    BodyPos = end + 1;
    while (!raw.empty() && raw.front() == '\n') raw.remove_prefix(1);
    if (!raw.empty() && raw.front() == '\x01') continue;  // kludge line
    Line = Trim(Printable(raw.substr(0, kMgrMaxLineLength)));
    return true;
  }
}

bool TMgrSession::Run() {
  Reply = NewMgrMsg();
  if (!Reply) return false;
  Link = Toss.FindLink(Sender);
  StartReply("");
  if (!Link) {
    // Nobody learns here which links are configured, nor under which names.
    Toss.WriteLog(lcAreaMgr, nullptr, LangFormat(kTxtLogNoLink, {AddrToAddrStr(Sender)}), nullptr);
    AddReplyLine(LangText(2895));
    AddReplyLine("");
    FinishReply();
    return true;
  }
  std::string subject = Printable(Request->Subject);
  for (uint8_t i = 1, n = WordCount(subject, kBlank); i <= n; ++i)
    SubjectWords.push_back(ExtractWord(i, subject, kBlank));
  std::string pwd = SubjectWords.empty() ? std::string() : StUpcase(Trim(SubjectWords[0]));
  if (Link->MgrPwd.empty() || pwd != Link->MgrPwd) {
    Toss.WriteLog(lcAreaMgr, Link,
                  LangText(Link->MgrPwd.empty() ? kTxtLogNoMgrPwd : kTxtLogWrongPwd), nullptr);
    AddReplyLine(LangText(2896) + pwd);
    FinishReply();
    return true;
  }
  Body = Request->Text();
  BodyPos = static_cast<size_t>(Request->BodyStart() - Request->TextStart);
  More = BodyPos < Body.size() || SubjectWords.size() > 1;
  std::string line;
  while (More && ReadNextLine(line)) {
    if (++LinesRead > kMgrMaxLines) {
      AddReplyLine(LangText(kTxtRequestCut) + std::to_string(kMgrMaxLines));
      break;
    }
    Dispatch(line);
  }
  FinishReply();
  return true;
}

void TMgrSession::Dispatch(const std::string& Raw) {
  std::string line = StUpcase(Trim(Raw.substr(0, Raw.find(';'))));
  if (line.starts_with("---")) {
    More = false;
    return;
  }
  if (line.empty()) return;
  switch (line[0]) {
    case '%':
      Command(line.substr(1));
      break;
    case '+':
      ConnectLine(line.substr(1));
      break;
    case '-':
      DisconnectLine(line.substr(1));
      break;
    default:
      ConnectLine(line);
      break;
  }
}

void TMgrSession::Command(const std::string& Rest) {
  auto is = [&](std::initializer_list<const char*> Words) {
    for (const char* w : Words)
      if (Rest == w) return true;
    return false;
  };
  auto second = [&](const TCharSet& Delims) { return Trim(ExtractWord(2, Rest, Delims)); };
  if (is({"LIST", "L"})) List();
  if (is({"STATUS"})) Status();
  if (is({"HELP", "HILFE"})) Help();
  if (is({"ALL", "+ALL", "+*"})) ConnectAll();
  if (is({"-ALL", "-*"})) DisconnectAll();
  if (is({"PAUSE"})) {
    Link->SetFlag(lfActive, false);
    Status();
    Toss.WriteLog(lcAreaMgr, Link, "%PAUSE", nullptr);
  }
  if (is({"RESUME", "ACTIV", "ACTIVE"})) {
    Link->SetFlag(lfActive, true);
    Status();
    Query();
    Toss.WriteLog(lcAreaMgr, Link, "%RESUME", nullptr);
  }
  if (is({"QUERY"})) Query();
  if (is({"UNLINKED"})) Unlinked();
  if (is({"AVAIL", "AVAILABLE"})) Avail();
  if (Rest.starts_with("COMPRESS")) Compress(second(kValueDelims));
  if (Rest.starts_with("RESCAN")) RescanCount = NumberAfter(Rest, "=");
  if (Rest.starts_with("DAYS")) RescanDays = NumberAfter(Rest, " :=");
  if (Rest.starts_with("PWD")) Pwd(second(kValueDelims));
  if (Rest.starts_with("PKTPWD")) PktPwd(second(kValueDelims));
  if (Rest.starts_with("NEWAREAINFO") && !Rest.starts_with("NEWAREAINFO-")) {
    Link->SetFlag(lfNewAreaInfo, true);
    AddReplyLine(LangText(2945));
    Toss.WriteLog(lcAreaMgr, Link, "%NEWAREAINFO ON", nullptr);
  }
  if (Rest.starts_with("NEWAREAINFO-")) {
    Link->SetFlag(lfNewAreaInfo, false);
    AddReplyLine(LangText(2946));
    Toss.WriteLog(lcAreaMgr, Link, "%NEWAREAINFO OFF", nullptr);
  }
}

void TMgrSession::ConnectLine(std::string_view Line) {
  std::string tag = Trim(ExtractWord(1, Line, kTagDelims));
  LineHadRescan = false;
  LineOptions(Line);
  if (tag.find('*') == std::string::npos)
    ConnectArea(tag);
  else
    ConnectPattern(tag);
  if (LineHadRescan) RescanCount = -1;
}

void TMgrSession::DisconnectLine(std::string_view Line) {
  std::string rest = Trim(Line);
  if (rest.find('*') == std::string::npos)
    DisconnectArea(rest, true);
  else
    DisconnectPattern(rest);
}

void TMgrSession::LineOptions(std::string_view Line) {
  for (uint8_t i = 2; i <= 3; ++i) {
    std::string word = Trim(ExtractWord(i, Line, kTagDelims));
    if (!word.empty() && (word[0] == '/' || word[0] == '-')) word.erase(0, 1);
    if (word.starts_with('R')) {
      RescanCount = NumberAfter(word, ":=");
      LineHadRescan = true;
    } else if (word.starts_with('D') && word.find_first_of(":=") != std::string::npos) {
      RescanDays = NumberAfter(word, ":=");
    }
  }
}

// ---- connect and disconnect ----

bool TMgrSession::TakeAreaOp() {
  if (AreaOps > kMgrMaxAreaOps) return false;
  if (++AreaOps > kMgrMaxAreaOps) {
    AddReplyLine(LangText(kTxtAreaOpsCut));
    More = false;
    return false;
  }
  return true;
}

void TMgrSession::LogAreaCommand(std::string_view What, std::string_view Tag, TAreaRec* Area) {
  // The log writer names a known area itself; an unknown tag goes in the text.
  std::string text(What);
  if (!Area) (text += ' ') += Tag.substr(0, 60);
  Toss.WriteLog(lcAreaMgr, Link, text, Area);
}

bool TMgrSession::MayRead(TAreaRec* Area) {
  return IsLinkArea(*Area) && Link->InGroup(Group(Area)) && Area->ReadLevel <= Link->Level;
}

void TMgrSession::ConnectNew(std::string_view Tag) {
  std::string padded = PaddedTag(Tag);
  if (!Link->HasFlag(lfForwardMgr)) {
    AddReplyLine(padded + LangText(2909));
    return;
  }
  // Only a plain tag goes on to an uplink, never a command in disguise.
  if (!IsPlainEchoTag(Tag)) {
    AddReplyLine(padded + LangText(kTxtNotATag));
    return;
  }
  if (UplinkRequests >= kMgrMaxUplinkRequests) {
    AddReplyLine(padded + LangText(kTxtUplinkRefused));
    return;
  }
  ++UplinkRequests;
  TAreaRec* made = Toss.RequestFromUplink(Tag, Link, &ToUplinks);
  AddReplyLine(padded + LangText(made ? 2910 : 2911));
}

void TMgrSession::TellConnected(TAreaRec* Area) {
  std::string padded = PaddedTag(Area->GetTag());
  if (Area->HasFlag(afPassive)) {
    AddReplyLine(padded + LangText(2912));
    return;
  }
  bool readOnly = Link->Level < Area->WriteLevel || Area->HasFlag(afReadOnly);
  AddReplyLine(padded + LangText(readOnly ? 2907 : 2906));
  if (BaseLetter(Area) == 'P') AddReplyLine(std::string(41, ' ') + LangText(2890));
  SendRuleFile(Area);
}

void TMgrSession::ConnectArea(std::string_view Tag) {
  if (!TakeAreaOp()) return;
  TAreaRec* area = Toss.FindAreaByTag(Tag);
  LogAreaCommand("requested Area", Tag, area);
  if (!area) {
    ConnectNew(Tag);
    return;
  }
  if (!IsLinkArea(*area)) {
    // Not offered to links: answered as a tag this node does not carry, and
    // never asked of an uplink.
    Toss.WriteLog(lcAreaMgr, Link, LangText(kTxtNotForLinks), area);
    AddReplyLine(PaddedTag(Tag) + LangText(2909));
    return;
  }
  const std::string tag = area->GetTag();
  if (!Link->InGroup(Group(area))) {
    AddReplyLine(LangText(2892) + tag + LangText(2893) + Group(area) + LangText(2894));
    return;
  }
  if (Link->Level < area->ReadLevel) {
    AddReplyLine(LangText(2913) + tag + LangText(2914));
    return;
  }
  if (area->ConnectLink(Link, Toss.LinkList))
    TellConnected(area);
  else
    AddReplyLine(PaddedTag(tag) + LangText(2908));
  if (RescanCount >= 0) RescanArea(area, RescanCount, RescanDays);
}

void TMgrSession::DisconnectArea(std::string_view Tag, bool Verbose) {
  if (!TakeAreaOp()) return;
  TAreaRec* area = Toss.FindAreaByTag(Tag);
  LogAreaCommand("disconnect request for area", Tag, area);
  if (!area) {
    AddReplyLine("Area " + std::string(Tag) + " " + LangText(2917));
    return;
  }
  // Even a silent disconnect names every mandatory area it meets.
  if (area->HasFlag(afMandatory)) {
    AddReplyLine("Area " + area->GetTag() + " " + LangText(2918));
    return;
  }
  if (area->Links->IndexOf(Link) >= 0 && area->DisconnectLink(Link)) {
    AddReplyLine(PaddedTag(area->GetTag()) + LangText(2915));
    return;
  }
  if (Verbose) AddReplyLine("Area " + area->GetTag() + " " + LangText(2916));
}

void TMgrSession::ConnectAll() {
  for (int32_t i = 0; More && Toss.AreaList && i < Toss.AreaList->Count(); ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    if (MayRead(area)) ConnectArea(area->GetTag());
  }
}

void TMgrSession::DisconnectAll() {
  for (int32_t i = 0; More && Toss.AreaList && i < Toss.AreaList->Count(); ++i)
    DisconnectArea(Toss.AreaList->AreaAt(i)->GetTag(), false);
}

void TMgrSession::ConnectPattern(std::string_view Pattern) {
  for (int32_t i = 0; More && Toss.AreaList && i < Toss.AreaList->Count(); ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    if (MayRead(area) && MatchesPattern(area->GetTag(), Pattern)) ConnectArea(area->GetTag());
  }
}

void TMgrSession::DisconnectPattern(std::string_view Pattern) {
  for (int32_t i = 0; More && Toss.AreaList && i < Toss.AreaList->Count(); ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    if (MatchesPattern(area->GetTag(), Pattern)) DisconnectArea(area->GetTag(), false);
  }
}

// ---- rescan ----

void TMgrSession::RescanArea(TAreaRec* Area, int32_t Count, int32_t Days) {
  if (!Area || !Link || Count < 0) return;
  Toss.WriteLog(lcAreaMgr, Link, "%RESCAN", Area);
  const std::string tag = Area->GetTag();
  if (BaseLetter(Area) == 'P') {
    AddReplyLine(std::string(41, ' ') + LangText(2890));
    return;
  }
  // Only echomail, and only to a link that reads the area.
  if (Area->Typ != 'E' || Area->Links->IndexOf(Link) < 0) return;
  if (Budget->Rescans >= kMgrMaxRescans || Budget->RescanMsgs >= kMgrMaxRescanMsgs) {
    AddReplyLine(PaddedTag(tag) + LangText(kTxtRescanRefused));
    return;
  }
  ++Budget->Rescans;
  TAbsMsgBase* base = Toss.OpenAreaBase(Area);
  if (!base) return;
  OpenFileCount = static_cast<uint16_t>(OpenFileCount + BaseFileCost);
  std::unique_ptr<TMemMsg> msg = NewMgrMsg();
  if (msg) {
    // The newest Count messages: Count of them, not one more.
    if (Count == 0) {
      base->SeekMsg(1);
    } else {
      base->SeekLast();
      for (int32_t i = 1; i < Count && base->SeekFound(); ++i) {
        const int32_t n = base->GetMsgNum();
        base->SeekPrior();
        if (!base->SeekFound()) {
          base->SeekMsg(n);
          break;
        }
      }
    }
    if (base->SeekFound()) {
      MsgOut(0, "Areamgr: rescan " + tag, 4);
      const TDayNumber today = Today();
      const TNetAddr own = Toss.AreaAka(*Area);
      bool stopped = false;
      for (; base->SeekFound(); base->SeekNext()) {
        if (Budget->RescanMsgs >= kMgrMaxRescanMsgs) {
          stopped = true;
          break;
        }
        // A stored echomail has lost its AREA line and reads as netmail: the
        // area's type says what it is.
        if (base->ReadMsg(msg.get()) != 0 || msg->TestFlag(maDeleted)) continue;
        // A base that keeps no arrival date has the date written instead.
        const TDateTime16& in = msg->DateArrived.Year != 0 ? msg->DateArrived : msg->DateWritten;
        if (Days > 0 && today - DMYtoDate(in.Day, in.Month, in.Year) > Days) continue;
        msg->SetOrig(Link->OwnAddr());
        msg->SetDest(Link->Addr);
        msg->SetArea(tag);
        msg->SetKludge("\x01RESCANNED", AddrToAddrStr(own));
        if (msg->AddSeenBy(Link->Addr)) msg->WrapSeenBy(75);
        if (!RecordRescanPacket(tag)) {
          RescanUnrecorded = true;
          Toss.AbortFlag = 1;
          break;
        }
        Link->OpenPacket(msg.get(), own);
        ++Budget->RescanMsgs;
      }
      Link->ClosePacket();
      AddReplyLine(LangText(2889));
      if (stopped) AddReplyLine(PaddedTag(tag) + LangText(kTxtRescanStopped));
      if (DebugMode) MsgOut(0, "Areamgr %Rescan " + tag, 1);
    }
  }
  msg.reset();
  CloseMsgBase(base);
  OpenFileCount = OpenFileCount >= BaseFileCost ? OpenFileCount - BaseFileCost : 0;
}

bool TMgrSession::RecordRescanPacket(const std::string& Tag) {
  if (!Link->Packet && !Link->StartPacket(Toss)) return false;
  if (!Rescanned.empty() && Rescanned.back().Packets.front().Path == Link->PktName) return true;
  if (!RescanJournal) {
    // What an earlier scan left under way is whole before records follow it.
    if (!FinishScanExport(Toss)) return false;
    RescanJournal = std::make_unique<TScanJournal>(AddBackslash(Toss.WorkPath) + ScanJournalName);
  }
  platform::DirEntry e;
  if (DosEnv()->Stat(Link->PktName, &e) != 0) {
    MsgOut(-1, LangFormat(1548, {Link->PktName}), 4);
    return false;
  }
  TScanExport record{Tag, 0, 0, {{Link->PktName, e.size}}, true};
  if (!RescanJournal->Begin(record)) return false;
  Rescanned.push_back(std::move(record));
  // On disk before any copy is: a copy no record tells of could not be cut.
  return RescanJournal->Sync();
}

void TMgrSession::KeepRescans() {
  if (RescanJournal) RescanJournal->Erase();
  Rescanned.clear();
}

void TMgrSession::CutRescans() {
  if (Link) Link->ClosePacket();
  bool ok = true;
  for (const TScanExport& r : Rescanned) ok = CutScanCopies(r) && ok;
  Rescanned.clear();
  if (ok) {
    RescanJournal->Erase();
  } else {
    RescanJournal->Close();
    Toss.AbortFlag = 1;
  }
}

// ---- storing and answering ----

namespace {

constexpr int kTxtLeftForNextRun = 3202;
constexpr int kTxtChangeNotStored = 3203;
constexpr int kTxtListsHeld = 3562;

std::string JournalPath(TTossBase& Toss) {
  return AddBackslash(Toss.WorkPath) + MgrJournalName;
}

// What the request wrote (rescanned copies) is on disk; false (reported) when
// it could not be synced.
bool SyncMgrWrites(TTossBase& Toss) {
  const platform::DosError rc = durable::SyncWritten();
  if (rc != platform::kDosOk) ReportFileError(1515, Toss.WorkPath, rc);
  return rc == platform::kDosOk;
}

// The changes of the request carried out in Session go to disk first, then
// its replies into the journal; only then is the request marked done, and
// the replies written into the netmail folder. A kill or a power cut at any
// point leaves either the request to be carried out again (its changes being
// on disk already, it is answered from what they are then) or the journal,
// from which the next run marks the request done and writes the replies.
// Requests to uplinks are in the journal before the changes are stored (a
// request carried out again would find its area made and ask nobody), and
// go with the replies. Request: its number in the folder, 0 for none.
bool StoreAndAnswer(TTossBase& Toss, TMgrSession& Session, int32_t Request) {
  if (!Toss.NetmailBase) return false;
  const std::string path = JournalPath(Toss);
  TMgrJournal journal;
  journal.High = Toss.NetmailBase->GetHighMsgNum();
  journal.Request = Request;
  journal.Delete = Request > 0 && Toss.HasMgrOption(mgrKillAreaMgrReq);
  journal.Head = Session.Request->Header();
  journal.Parts = std::move(Session.Parts);
  const size_t replies = journal.Parts.size();
  for (auto& request : Session.ToUplinks) journal.Parts.push_back(std::move(request));
  Session.ToUplinks.clear();
  journal.ListsPending = journal.Parts.size() > replies;
  // The rescanned copies in the link packets are on disk before a journal
  // that keeps them.
  if (!SyncMgrWrites(Toss) || (journal.ListsPending && !SaveMgrJournal(path, journal)) ||
      !Toss.WriteChangedLists()) {
    // Nor are they written later by this run (it said they were not): the
    // next run carries the request out again, and asks the uplinks then.
    Toss.ForgetListChanges();
    if (journal.ListsPending) DosEnv()->RemoveFile(path);
    ErrorLevel |= elTossBusy;
    MsgOut(-1, LangText(kTxtChangeNotStored), 255);
    return false;
  }
  journal.ListsPending = false;
  bool answered = SaveMgrJournal(path, journal);
  // The request's own buffer reads it again: it is not needed any more.
  if (answered && Request > 0 && !MarkRequestDone(Toss.NetmailBase, journal, *Session.Request)) {
    // The request stays and is answered again next time: not these replies.
    DosEnv()->RemoveFile(path);
    answered = false;
  }
  if (!answered) {
    // The changes may be stored: the uplinks are asked now.
    for (size_t i = replies; i < journal.Parts.size(); ++i)
      Session.ToUplinks.push_back(std::move(journal.Parts[i]));
    return false;
  }
  Session.KeepRescans();
  if (journal.Delete && DebugMode) MsgOut(0, LangText(2888), 1);
  return DeliverMgrReplies(Toss, path, journal, nullptr);
}

// What the run changed in the lists before a request (an autocreated area,
// statistics) is stored before the request is carried out, so that changes
// of the request that cannot be stored are dropped alone. False (said, and
// the run ends busy) when the lists cannot be written now.
bool ListsStoredBefore(TTossBase& Toss, const TNetAddr& Sender) {
  if (Toss.WriteChangedLists()) return true;
  ErrorLevel |= elTossBusy;
  MsgOut(-1, LangFormat(kTxtListsHeld, {AddrToAddrStr(Sender)}), 255);
  return false;
}

// The request and replies a killed run had journalled and not yet finished.
bool FinishJournalled(TTossBase& Toss, TMemMsg& Scratch) {
  TMgrJournal journal;
  const std::string path = JournalPath(Toss);
  if (!LoadMgrJournal(path, journal)) return true;
  // Saved before changes that did not reach the lists: the request is
  // carried out again.
  if (!MgrJournalAnswered(Toss, journal)) return DosEnv()->RemoveFile(path) == platform::kDosOk;
  if (journal.Request > 0 && !MarkRequestDone(Toss.NetmailBase, journal, Scratch)) return false;
  return DeliverMgrReplies(Toss, path, journal, &Scratch);
}

// Carries out the request N of the netmail folder and answers it; false
// when MGR has to stop (what was done is stored, the rest waits).
bool AnswerRequest(TTossBase& Toss, int32_t N, TMemMsg& Msg, const TNetAddr& Main,
                   TMgrRunBudget& Budget) {
  TNetAddr sender = Msg.OrigAddr;
  if (sender.Zone == 0) {
    sender.Zone = Main.Zone;
    if (DebugMode) MsgOut(0, LangText(1672), 1);
  }
  TMgrSession session(Toss, &Msg, sender, &Budget);
  if (!session.LinkHasShare()) {
    Toss.WriteLog(lcAreaMgr, Toss.FindLink(sender), LangText(kTxtLeftForNextRun), nullptr);
    return true;
  }
  if (!ListsStoredBefore(Toss, sender)) return false;
  MsgOut(0, LangText(2887) + " " + Printable(Msg.From), 4);
  if (DebugMode) MsgOut(0, LangFormat(1673, {AddrToAddrStr(Msg.OrigAddr)}), 4);
  if (!session.Run()) return true;
  if (session.RescanUnrecorded) return false;
  return StoreAndAnswer(Toss, session, N);
}

}  // namespace

// ---- the entry of the tosser object ----

bool TTossBase::ProcessMgrRequest(TMemMsg* Msg, const TNetAddr& Sender) {
  if (!Msg) return true;
  // What a killed run left is finished first: a new journal would replace it.
  if (NetmailBase) {
    std::unique_ptr<TMemMsg> scratch = NewMgrMsg();
    if (!scratch || !FinishJournalled(*this, *scratch)) return false;
  }
  if (!ListsStoredBefore(*this, Sender)) return true;
  TMgrSession session(*this, Msg, Sender);
  if (!session.Run() || session.RescanUnrecorded) return false;
  if (!NetmailBase) {
    session.KeepRescans();  // no reply, so nothing to wait for
    return true;
  }
  StoreAndAnswer(*this, session, 0);
  return true;
}

// ---- MGR ----

void TTossActions::DoMgr() {
  if (!NetmailBase) {
    if (DebugMode) MsgOut(-1, "ScanMgr: " + LangText(11), 255);
    return;
  }
  std::unique_ptr<TMemMsg> msg = NewMgrMsg();
  if (!msg) return;
  if (!FinishJournalled(*this, *msg)) return;
  MsgOut(0, "Areamgr: Scan Netmailfolder", 4);
  TAbsMsgBase* folder = NetmailBase;
  // Replies written during the walk get higher numbers and are left alone.
  const int32_t high = folder->GetHighMsgNum();
  TNetAddr main{};
  GetAka(1, main);
  TMgrRunBudget budget;
  for (folder->SeekMsg(1); folder->SeekFound() && !AbortFlag;) {
    const int32_t n = folder->GetMsgNum();
    if (n > high) break;
    if (folder->ReadMsg(msg.get()) == 0 && folder->Status == 0 &&
        !msg->TestFlag(maSent | maReceived | maInTransit) && IsRobotName(msg->To)) {
      TNetAddr dest = msg->DestAddr;
      if (dest.Zone == 0) {
        dest.Zone = main.Zone;
        if (DebugMode) MsgOut(0, LangText(1671), 1);
      }
      if (IsOwnAka(dest) && !AnswerRequest(*this, n, *msg, main, budget)) break;
    }
    folder->SeekMsg(n + 1);
  }
}
