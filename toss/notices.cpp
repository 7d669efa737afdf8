// What the engine tells people: the sysop information netmail of collected
// lines, and the error notices to links, queued in plsayerr.plx and sent as
// netmails by SAYERR.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/language.h"
#include "config/links.h"
#include "msgbase/open_base.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "toss/actions.h"
#include "utils/strings.h"

namespace {

constexpr char kNoticeFile[] = "plsayerr.plx";
constexpr uint16_t kAreaIsDown = 7;

// The keyword of notice code n at [n - 1].
constexpr std::array<const char*, 13> kNoticeWords = {
    "PKTPWDERR",  "WRITELEVEL", "AREACREATE", "NOT-LINKED", "ECHOAKAERR",
    "SEND-DUPES", "AREAISDOWN", "MSGROUTING", "PKTORIGAKA", "PKTDESTAKA",
    "TXTNACHEOM", "AUTOPASSIV", "READONLY"};

// The code of a keyword, 0 for none.
uint16_t NoticeCode(std::string_view Word) {
  for (size_t i = 0; i < kNoticeWords.size(); ++i)
    if (Word == kNoticeWords[i]) return static_cast<uint16_t>(i + 1);
  return 0;
}

std::string NoticeFileName(const TCfgBase& Cfg) {
  return DiskFileName(PathJoin(Cfg.BasePath, kNoticeFile));
}

// The netmail folder, opened when it is not open yet; nullptr when it cannot be.
TAbsMsgBase* NetmailFolder(TCfgBase& Cfg) {
  if (!Cfg.NetmailBase) Cfg.NetmailBase = OpenMsgBase(Cfg.NetmailBaseTyp, Cfg.NetmailPath, 0);
  return Cfg.NetmailBase;
}

// Appends Line and CR LF to the notice file, creating it when missing.
bool AppendNotice(const TCfgBase& Cfg, const std::string& Line) {
  platform::OpenOptions opt;
  opt.access = platform::Access::kReadWrite;
  opt.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> f;
  if (DosEnv()->OpenFile(NoticeFileName(Cfg), opt, &f) != platform::kDosOk) return false;
  std::string data = Line + "\r\n";
  uint64_t size = 0;
  bool ok = f->Size(&size) == platform::kDosOk && f->Seek(size) == platform::kDosOk &&
            f->Write(data.data(), data.size()) == platform::kDosOk;
  return f->Close() == platform::kDosOk && ok;
}

// The text of a notice line, which stays one line of the file whatever the
// text that a remote system chose holds.
std::string NoticeText(std::string_view Text) {
  std::string text = PlainText(Text);
  if (text.empty()) return text;
  if (text.front() != '"') text.insert(text.begin(), '"');
  if (text.size() == 1 || text.back() != '"') text += '"';
  return text;
}

// Builds the sysop information netmail from the waiting lines and writes it.
// The files named by "@" lines are erased only once the netmail is stored.
void SendSysopLines(TTossBase& Toss) {
  std::string body;
  std::vector<std::string> files;
  for (uint8_t i = 0; i < Toss.SysopCount; ++i) {
    const std::string& line = Toss.SysopLines[i];
    if (!line.starts_with('@')) {
      (body += line) += '\r';
      continue;
    }
    std::string name = DiskFileName(line.substr(1));
    std::vector<std::string> lines;
    if (!FileExists(name) || !ReadTextLines(name, lines)) continue;
    for (const std::string& l : lines) (body += CutText(l, 255)) += '\r';
    files.push_back(name);
  }
  std::unique_ptr<TMemMsg> msg =
      NewTossMsg(std::max<int32_t>(10000, static_cast<int32_t>(body.size()) + 2048));
  if (!msg) return;
  TNetAddr main{};
  Toss.GetAka(1, main);
  const std::string program = ProgName + " v" + ProgVersion;
  msg->Clear(mkNet);
  msg->SetOrig(main);
  msg->SetDest(main);
  msg->SetFlag(maLocal | maPrivate, true);
  msg->AddMsgId();
  msg->AddIntl();
  msg->SetKludge("\x01PID:", program);
  msg->SetFrom(program);
  msg->SetTo("Sysop");
  msg->SetSubject(LangText(1592));
  msg->Cursor = msg->TextEnd;
  msg->WriteStr(body);
  if (Toss.NetmailBase->WriteMsg(msg.get()) != 0) {
    MsgOut(-1, LangText(1593), 255);
    return;
  }
  for (const std::string& f : files) EraseFile(f);
}

// One notice as a netmail to its link; false when the netmail folder did not
// take it, so the notice can wait for the next SAYERR.
bool SendNotice(TTossBase& Toss, int32_t Code, const TNetAddr& Addr, std::string_view Text) {
  if (Code <= 0 || !NetmailFolder(Toss)) return true;
  // Notices go to configured links only, never to an address someone wrote.
  TLinkRec* link = Toss.FindLink(Addr);
  if (!link) {
    MsgOut(-1, LangFormat(1594, {AddrToAddrStr(Addr)}), 2);
    return true;
  }
  if (Code == kAreaIsDown && !link->HasFlag(lfSendErrMsg)) return true;
  const TNetAddr orig = link->OwnAddr();

  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) return false;
  msg->Clear(mkNet);
  msg->SetFlag(maLocal | maPrivate, true);
  msg->SetOrig(orig);
  msg->SetDest(Addr);
  msg->SetFrom("Pellix Network-Watchdog");
  msg->SetTo(link->GetSysop());
  msg->SetSubject(LangText(3000));
  msg->AddIntl();
  msg->AddMsgId();
  msg->SetKludge("\x01PID:", ProgName);
  link->MsgMailAttr(msg.get());
  std::string body = LangText(3000 + Code);
  size_t at = body.find("%%ERR%%");
  if (at != std::string::npos) body.replace(at, 7, Text);
  msg->Cursor = msg->TextEnd;
  msg->WriteLine(body);
  msg->WriteLine("\r\r<end of Msg>\r");
  msg->SetFlag(maKillSent, true);
  return Toss.NetmailBase->WriteMsg(msg.get()) == 0;
}

}  // namespace

std::string PlainText(std::string_view Text) {
  std::string text(Text);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

void TTossBase::SysopInfo(std::string_view Text) {
  if (!NetmailBase) {
    SysopCount = 0;
    return;
  }
  if (HasOption(optNoInfoMsg)) return;
  if (Text.empty() || SysopCount >= SysopLines.size()) {
    if (SysopCount > 0) SendSysopLines(*this);
    SysopCount = 0;
  }
  if (Text.empty()) return;
  // A line may quote what a remote wrote: it stays one line of text.
  SysopLines[SysopCount++] = PlainText(CutText(Text, 255));
}

void TTossBase::LinkNotice(const TNetAddr& Addr, uint16_t Code, std::string_view Text) {
  // Only a configured link that wants them is told.
  TLinkRec* link = FindLink(Addr);
  if (!link || !link->HasFlag(lfSendErrMsg)) return;
  if (Addr.Zone == 0 || Code < 1 || Code > kNoticeWords.size()) return;
  std::string line = std::string(kNoticeWords[Code - 1]) + " " + AddrToAddrStr(Addr);
  std::string text = NoticeText(Text);
  if (!text.empty()) line += " " + text;
  if (!AppendNotice(*this, line)) return;
  if (HasOption(optSayErrDirect)) SetActions(actSayErr);
}

void SendErrorNetmail(TTossBase& Toss, int32_t Code, const TNetAddr& Addr, std::string_view Text) {
  SendNotice(Toss, Code, Addr, Text);
}

void RunSayErr(TTossBase& Toss) {
  const std::string name = NoticeFileName(Toss);
  if (FileExists(name)) {
    if (!NetmailFolder(Toss)) return;
    std::vector<std::string> lines;
    if (ReadTextLines(name, lines)) {
      MsgOut(0, LangFormat(1630, {kNoticeFile}), 4);
      static const TCharSet kBlank = TCharSet::Of(" ");
      static const TCharSet kQuote = TCharSet::Of("\"");
      // Lines whose netmail could not be stored, and those not read yet after
      // an abort, wait for the next SAYERR.
      std::string keep;
      size_t i = 0;
      for (; i < lines.size() && !Toss.AbortFlag; ++i) {
        std::string line = Trim(lines[i]);
        uint16_t code = NoticeCode(StUpcase(ExtractWord(1, line, kBlank)));
        if (code == 0) continue;
        TNetAddr addr{};
        ParseAddr(ExtractWord(2, line, kBlank), TNetAddr{}, addr);
        MsgOut(0, LangFormat(1595, {line}), 2);
        if (!SendNotice(Toss, code, addr, ExtractWord(2, line, kQuote))) keep += lines[i] + "\r\n";
      }
      if (Toss.AbortFlag) {
        MsgOut(0, LangText(1597), 1);
        MsgOut(0, "rename plsayerr.plx in plsayerr.xxx", 1);
      }
      for (; i < lines.size(); ++i) keep += lines[i] + "\r\n";
      if (keep.empty()) {
        EraseFile(name);
      } else if (platform::DosError rc = platform::WriteFileAtomic(DosEnv(), name, keep)) {
        ReportFileError(1596, name, rc);
      }
    }
  }
  MsgOut(0, LangText(1627), 4);
}
