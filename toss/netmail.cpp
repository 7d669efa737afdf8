// Netmail while tossing, and the netmail services that tossing and PACK share:
// return receipts, bounces, conversion into the outbound, copies for alias
// names and the test for ArcMail names.
//
// Tossing only stores netmail. Mail in transit stays in the netmail folder
// with InTransit (and Hold where it must wait) for PACK to route, and requests
// to the area manager stay there for MGR.
//
// A netmail that came from another system may name files in its subject. Only
// files that lie in the inbound its packet came through are kept there, so a
// sender can never make this system send or erase any other file of its own.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "toss/main_routine.h"
#include "toss/toss_journal.h"
#include "toss/tosser.h"
#include "utils/strings.h"

namespace {

// The attribute bit of the JAM layout that makes the mailer erase the
// attached files after sending.
constexpr TMsgAttr maKillFileSent = 0x8000;
// Cleared on the copy for an alias: in transit, received, sent, crash.
constexpr TMsgAttr kAliasCopyClear = 0x11A;
// Every subject of a split file attach stays below this length.
constexpr size_t kSubjectRoom = 72;
constexpr int32_t kReceiptBufSize = 10000;

const TCharSet kSubjectDelims = TCharSet::Of(" ,;");
const TCharSet kBlank = TCharSet::Of(" ");

std::string A(const TNetAddr& a) {
  return AddrToAddrStr(a);
}

std::string ProgId() {
  return ProgName + " v" + ProgVersion;
}

// The attribute word of a netmail this system writes itself.
TMsgAttr OwnNetmailAttr(TTossBase& Toss) {
  return maLocal | maPrivate | (Toss.HasOption(optKillSentNM) ? maKillSent : 0);
}

// Into the netmail folder; a failure is reported.
bool WriteNetmail(TTossBase& Toss, TMemMsg& Msg) {
  if (Toss.NetmailBase->WriteMsg(&Msg) == 0) return true;
  Toss.NetmailNotWritten();
  // The folder cannot be written now (a full disk): the run stops and the
  // netmail waits in its packet for the next one.
  Toss.AbortFlag = 1;
  return false;
}

// A path with a ".." step, which could leave its folder.
bool ClimbsOut(std::string_view Path) {
  for (size_t start = 0; start <= Path.size();) {
    size_t end = Path.find('/', start);
    if (end == std::string_view::npos) end = Path.size();
    if (Path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Files of an inbound that belong to the toss or the file processor, whoever
// sent them: packets (also those set aside), TIC files and mail bundles.
bool IsMailFile(TTossBase& Toss, std::string_view Name) {
  static const char* const kExts[] = {"pkt", "tic", "bad", "pwd", "dst", "xxx", "nst"};
  std::string ext = StLocase(JustExtension(Name));
  for (const char* e : kExts)
    if (ext == e) return true;
  return Toss.IsArcmailName(Name);
}

// Whether the file Full may go out as an attach: a regular file, not a link
// (which could point anywhere), and no file of the mail processing.
bool AttachableFile(TTossBase& Toss, const std::string& Full) {
  if (IsMailFile(Toss, JustFilename(Full))) return false;
  std::error_code ec;
  return std::filesystem::symlink_status(Full, ec).type() == std::filesystem::file_type::regular;
}

// The plain file of Dir that Word names by its file part, spelt as on disk;
// empty when there is none, when it is a link or no regular file, when it is
// a file of the mail processing, or Word has a ".." step. A remote's subject
// may carry its own directory ("C:\OUT\FILES.ZIP"): the file came into Dir
// under its bare name.
std::string InboundFile(TTossBase& Toss, std::string_view Dir, std::string_view Word) {
  if (Dir.empty()) return {};
  std::string word = SlashPath(Word);
  std::string name = JustFilename(word);
  if (name.empty() || name == "." || ClimbsOut(word)) return {};
  std::string full = DiskFileName(AddBackslash(Dir) + name);
  return AttachableFile(Toss, full) ? full : std::string();
}

// Whether File (a full name) lies directly in one of the inbounds.
bool InAnyInbound(TTossBase& Toss, std::string_view File) {
  if (File.empty() || ClimbsOut(File)) return false;
  std::string dir = JustPathname(File);
  for (const std::string* in :
       {&Toss.Inbound, &Toss.TmpInbound, &Toss.UnsecInbound, &Toss.LocalInbound})
    if (!in->empty() && AddBackslash(dir) == *in) return AttachableFile(Toss, std::string(File));
  return false;
}

// Flavour of the flow-file lines: Hold wins over Direct over Crash.
uint8_t AttachFlavour(const TMemMsg& Msg) {
  uint8_t flavour = 0;
  if (Msg.TestFlag(maCrash)) flavour = msCrash;
  if (Msg.TestFlag(maDirect)) flavour = msDirect;
  if (Msg.TestFlag(maHold)) flavour = msHold;
  return flavour;
}

// Extension of the netmail packet: Crash wins over Direct over Hold.
std::string NetmailPktExt(const TMemMsg& Msg) {
  std::string ext = ".out";
  if (Msg.TestFlag(maHold)) ext = ".hut";
  if (Msg.TestFlag(maDirect)) ext = ".dut";
  if (Msg.TestFlag(maCrash)) ext = ".cut";
  return ext;
}

// The folder the files of a file attach came into: the one the toss names
// for its packet, else the inbound of the pass.
const std::string& PassInbound(TTossBase& Toss, int32_t Level) {
  if (!Toss.AttachDir.empty()) return Toss.AttachDir;
  if (Level == tlUnsecure) return Toss.UnsecInbound;
  if (Level == tlLocal) return Toss.LocalInbound;
  return Toss.Inbound;
}

// A request to the area manager that the link of its packet did not write
// itself (no link, or another origin in the message) is not the area
// manager's to act on: anybody can write an origin address. It is marked
// received, so MGR leaves it, and the sysop is told.
void GuardMgrRequest(TTossBase& Toss, TMemMsg& Msg, TLinkRec* Link, int32_t Level) {
  if (Level == tlLocal || !Toss.IsRobotName(Msg.To)) return;
  if (Link && Link->Addr == Msg.OrigAddr) return;
  Msg.SetFlag(maReceived, true);
  std::string text = LangFormat(
      1565, {A(Msg.OrigAddr), Link ? LangFormat(1566, {A(Link->Addr)}) : LangText(1567)});
  MsgOut(-1, text, 2);
  Toss.SysopInfo(text);
}

// The file-attach subject of a tossed netmail rewritten to name the files in
// the inbound of the pass. A subject longer than one message can hold is
// split: each full part is written into the netmail folder here, and Msg is
// left with the last part. From another system, a word that names no file of
// the inbound is dropped and reported; without any file left, the netmail
// stays as a plain one. False when a part could not be written.
bool StoreAttachParts(TTossBase& Toss, TMemMsg& Msg, int32_t Level) {
  const std::string& dir = PassInbound(Toss, Level);
  const bool remote = Level != tlLocal;
  std::vector<std::string> entries;
  bool allInbound = true;
  for (int i = WordCount(Msg.Subject, kSubjectDelims); i >= 1; --i) {
    std::string word = ExtractWord(static_cast<uint8_t>(i), Msg.Subject, kSubjectDelims);
    std::string file = InboundFile(Toss, dir, word);
    if (file.size() + 2 >= kSubjectRoom) {
      // A name no subject can hold would reach the mailer cut short.
      std::string text = LangFormat(3310, {A(Msg.OrigAddr), file});
      MsgOut(-1, text, 2);
      Toss.SysopInfo(text);
    } else if (!file.empty()) {
      entries.push_back(file + " ");
    } else if (!remote) {
      entries.push_back(word);
      allInbound = false;
    } else {
      std::string text = LangFormat(1568, {A(Msg.OrigAddr), word});
      MsgOut(-1, text, 2);
      Toss.SysopInfo(text);
    }
  }
  if (entries.empty()) {
    Msg.SetFlag(maFileAttach | maKillFileSent, false);
    return true;
  }
  // The mailer erases sent files only when all of them came in here.
  Msg.SetFlag(maKillFileSent, Toss.HasOption(optKillSentNM) && allInbound);
  bool written = true;
  std::string subject;
  for (const std::string& entry : entries) {
    if (subject.size() + entry.size() >= kSubjectRoom) {
      if (!subject.empty()) {
        Msg.SetSubject(subject);
        written = WriteNetmail(Toss, Msg) && written;
      }
      subject.clear();
    }
    subject += entry + " ";
  }
  Msg.SetSubject(subject);
  return written;
}

}  // namespace

// ---- netmail while tossing ----

bool TTossBase::TossNetmail(TMemMsg* Msg, TLinkRec* Link, int32_t Level) {
  if (!Msg) return true;
  if (!NetmailBase) {
    MsgOut(-1, LangText(112), 255);
    return WriteLocalToss(Msg);
  }
  if (HasOption(optKill0ByteNM) && Msg->BodySize() == 0) {
    if (!Msg->TestFlag(maFileAttach) && IsOwnAka(Msg->DestAddr)) {
      if (DebugMode) MsgOut(0, "kill 0-Byte Netmail >" + Msg->Subject, 1);
      return true;
    }
    // The announcement of an ArcMail archive that a link's tosser sends along.
    if (Msg->From == "ARCmail" && Link && (Level == tlSecure || Level == tlLocal)) return true;
  }

  Msg->SetFlag(maPrivate, true);
  if (Msg->DestAddr.Zone == 0)
    Msg->DestAddr.Zone = DefaultZone > 0 ? DefaultZone : Msg->OrigAddr.Zone;
  if (IsOwnAka(Msg->DestAddr)) {
    Msg->SetFlag(maInTransit, false);
    GuardMgrRequest(*this, *Msg, Link, Level);
  } else {
    Msg->DeleteLineStarting(
        "\x01"
        "FLAGS");
    Msg->SetFlag(maInTransit, true);
    if (Level == tlUnsecure) Msg->SetFlag(maHold, FindLink(Msg->DestAddr) == nullptr);
  }

  if (Msg->TestFlag(maFileAttach)) {
    if (DebugMode) MsgOut(0, LangFormat(1574, {A(Msg->OrigAddr), Msg->From, Msg->Subject}), 1);
    if (!Link) {
      Msg->SetFlag(maHold, true);
      if (DebugMode) MsgOut(0, LangText(1569), 1);
    } else if (!Link->HasFlag(lfFAttachOk)) {
      Msg->SetFlag(maHold, true);
      if (DebugMode) MsgOut(0, LangText(1570), 1);
    }
  }
  Msg->SetFlag(maKillSent, HasOption(optKillSentNM));
  Msg->SetFlag(maSent, false);

  bool parts = !Msg->TestFlag(maFileAttach) || StoreAttachParts(*this, *Msg, Level);
  // The netmail a stopped run was storing may be in the folder already, and
  // its receipt not yet.
  if (!Journal || !Journal->StoredIn(*NetmailBase, *Msg)) {
    if (!WriteNetmail(*this, *Msg)) return false;
    ErrorLevel |= elNetmail;
  }
  // Only a link's or our own netmail is answered: the origin of anybody
  // else's is only what the packet claims.
  if (Msg->TestFlag(maReceiptReq) && Link) ReturnReceipt(Msg);
  return parts;
}

void TTossBase::NetmailNotWritten() {
  ++FileErrorCount;
  MsgOut(-1, LangFormat(113, {NetmailPath}), 255);
}

// ---- return receipt ----

void TTossBase::ReturnReceipt(TMemMsg* Msg) {
  if (!Msg || !Msg->TestFlag(maReceiptReq) || !IsOwnAka(Msg->DestAddr)) return;
  if (!HasOption(optReturnReceipt)) {
    SysopInfo(LangFormat(1571, {A(Msg->OrigAddr)}));
    return;
  }
  if (!NetmailBase) return;
  std::unique_ptr<TMemMsg> receipt = NewTossMsg(kReceiptBufSize);
  if (!receipt) return;
  MsgOut(0, "ReturnReceiptMsg to " + A(Msg->OrigAddr), 4);
  receipt->Clear(mkNet);
  receipt->SetSubject(LangText(2880));
  receipt->AppendLine(LangText(2881));
  receipt->AppendLine(LangText(2882) + PlainText(Msg->Subject));
  receipt->AppendLine(LangText(2883) + PlainText(Msg->To) + "    " + A(Msg->DestAddr));
  receipt->AppendLine(LangText(2884));
  receipt->AppendLine("");
  receipt->AppendLine("--- " + CutText(ProgName, 24));
  receipt->SetFrom(Msg->To);
  receipt->SetTo(Msg->From);
  receipt->SetDest(Msg->OrigAddr);
  receipt->SetOrig(Msg->DestAddr);
  receipt->AddMsgId();
  receipt->SetKludge("\x01PID:", ProgId());
  receipt->AddIntl();
  receipt->Attr = OwnNetmailAttr(*this);
  if (Journal && Journal->ReceiptIn(*NetmailBase, *receipt)) return;
  WriteNetmail(*this, *receipt);
}

// ---- bounce ----

void TTossBase::BounceNetmail(TMemMsg* Msg, TLinkRec* Via) {
  if (!Msg || !NetmailBase) return;
  std::unique_ptr<TMemMsg> copy = CopyTossMsg(Msg);
  if (!copy) return;
  copy->StripKludges();
  std::string text = LangFormat(1675, {A(Msg->OrigAddr), A(Msg->DestAddr)});
  MsgOut(0, text, 4);
  SysopInfo(text);

  std::vector<std::string> head = {LangText(124), LangText(125)};
  if (Via && !Via->HasFlag(lfActive)) head.push_back(LangText(126) + " (" + A(Via->Addr) + ")");
  head.push_back(LangText(127));
  head.push_back("> an:    " + PlainText(Msg->To) + "    " + A(Msg->DestAddr));
  head.push_back(">");
  head.push_back(LangText(128));
  head.push_back(LangText(129));
  copy->BodyStart();
  for (const std::string& line : head) copy->InsertLine(line);

  TNetAddr orig;
  if (!PickOwnAka(Msg->OrigAddr, orig)) GetAka(1, orig);
  copy->SetFrom(ProgId());
  copy->SetTo(Msg->From);
  copy->SetDest(Msg->OrigAddr);
  copy->SetOrig(orig);
  copy->Kind = mkNet;
  copy->AddMsgId();
  copy->SetKludge("\x01PID:", ProgId());
  copy->AddIntl();
  copy->Attr = OwnNetmailAttr(*this);
  WriteNetmail(*this, *copy);
  // The returned netmail is routed in this run.
  SetActions(actPack);
}

// ---- conversion into the outbound ----

bool TTossBase::ConvertNetmail(TMemMsg* Msg, TLinkRec* Via) {
  if (!Msg || Msg->TestFlag(maSent)) return false;
  TNetAddr target = Msg->DestAddr, orig;
  std::string pwd = " ";
  if (Via) {
    target = Via->Addr;
    orig = Via->OwnAddr();
    pwd = Via->PktPwd;
  } else if (!PickOwnAka(target, orig)) {
    GetAka(1, orig);
  }

  if (Msg->TestFlag(maFileAttach)) {
    // Files of a netmail from elsewhere are sent only from the inbounds.
    const bool local = Msg->TestFlag(maLocal);
    std::string subject = Trim(Msg->Subject);
    for (uint8_t i = 1, n = WordCount(subject, kBlank); i <= n; ++i) {
      std::string word = ExtractWord(i, subject, kBlank);
      if (!local && !InAnyInbound(*this, word)) {
        std::string text = LangFormat(1568, {A(Msg->OrigAddr), word});
        MsgOut(-1, text, 2);
        SysopInfo(text);
        continue;
      }
      if (!AddToFlowFile(word, target, AttachFlavour(*Msg), 0)) return false;
      if (DebugMode) MsgOut(0, LangFormat(1563, {word}), 1);
    }
  }

  std::string name = ConvertTarget(*Msg, Via);
  if (name.empty()) return false;
  TAbsMsgBase* base = OpenOrCreateMsgBase('K', name, 0);
  auto* pkt = dynamic_cast<TPktMsgBase*>(base);
  if (!pkt) {
    CloseMsgBase(base);
    return false;
  }
  MsgOut(0, "Netmail-convert to: " + A(target), 2);
  if (DebugMode) MsgOut(0, "       Output File: " + name, 1);
  pkt->SetPktHeader(pkType2Plus, orig, target, pwd, true);
  bool written = pkt->WriteMsg(Msg) == 0;
  written = CloseMsgBase(base) && written;
  // A netmail that is not in the packet whole must be sent again.
  if (!written) return false;
  Msg->SetFlag(maSent, true);
  return true;
}

std::string TTossBase::ConvertTarget(const TMemMsg& Msg, TLinkRec* Via) {
  std::string name;
  OutboundPath(Via ? Via->Addr : Msg.DestAddr, NetmailPktExt(Msg), true, name);
  return name;
}

// ---- copy for an alias ----

void TTossBase::CopyAliasMsg(TMemMsg* Msg, TAreaRec* Area) {
  if (!Msg) return;
  MsgOut(0, "copy Alias Msg", 2);
  std::unique_ptr<TMemMsg> copy = CopyTossMsg(Msg);
  if (!copy) return;
  std::string tag;
  FindAlias(Msg->To, tag);
  TAreaRec* target = tag.empty() ? nullptr : FindAreaByTag(tag);
  if (!target && !NetmailBase) {
    MsgOut(-1, LangFormat(1572, {Msg->From}), 2);
    return;
  }
  copy->ParseKludges();
  TNetAddr dest{};
  if (target)
    dest = AreaAka(*target);
  else
    GetAka(1, dest);
  copy->SetDest(dest);
  copy->SetFlag(maLocal | maPrivate, true);
  copy->SetFlag(kAliasCopyClear, false);
  copy->AddIntl();
  copy->DeleteLineStarting("AREA:");
  copy->BodyStart();
  copy->InsertLine(LangText(210) + " " + (Area ? Area->GetTag() : std::string()));
  copy->Kind = mkNet;

  if (!target) {
    WriteNetmail(*this, *copy);
    return;
  }
  // Stored like every tossed message: through the area, which creates a base
  // that does not exist yet and lists the area as written; never exported.
  copy->SetFlag(maScanned, true);
  if (!target->Base && OpenFileCount + BaseFileCost > MaxFilesOpen) CloseAreasForRoom(0, target);
  if (!target->WriteMsg(copy.get())) MsgOut(-1, LangFormat(1573, {tag}), 255);
}

// ---- ArcMail names ----

bool TTossBase::IsArcmailName(std::string_view FileName) {
  static constexpr std::string_view kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  std::string ext = StUpcase(CutText("." + JustExtension(FileName), 4));
  if (ext.size() < 4) return false;
  bool day = false;
  for (std::string_view d : kDays) day = day || ext.compare(1, 2, d) == 0;
  char last = ext[3];
  return day && ((last >= '0' && last <= '9') || (last >= 'A' && last <= 'Z'));
}
