#include "poster/post.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "config/areas.h"
#include "config/configuration.h"
#include "config/exit_codes.h"
#include "config/key_check.h"
#include "config/language.h"
#include "config/links.h"
#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"

TCfgBase* PostCfg = nullptr;

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kKludgeRoom = 128;

bool ZeroNet(const TNetAddr& A) {
  return A.Zone == 0 && A.Net == 0;
}

// A language text; before any configuration object has loaded the texts, the
// compiled file (or the source beside the program) is loaded first.
std::string Text(int32_t N) {
  std::string text = LangText(N);
  if (text.empty() && !LangLoaded && FileExists(LangSourceName())) {
    ClearLangTexts();
    CompileLangFile(LangSourceName());
    text = LangText(N);
  }
  return text;
}

std::string Blanks(std::string S) {
  for (char& c : S)
    if (c == '_') c = ' ';
  return S;
}

// The post's configuration: PostCfg, or one made here and released with this
// object. Ready() reports why it cannot be used.
class TPostConfig {
 public:
  ~TPostConfig() {
    if (own_) {
      own_.reset();
      PostCfg = nullptr;
    }
  }
  TCfgBase* Ready(bool Netmail) {
    if (PostCfg == nullptr) {
      // With Multiline, another run's busy lock is waited for.
      own_.reset(new (std::nothrow) TCfgBase(0, BusyLockWaitMs));
      if (!own_) {
        MsgOut(-1, Text(1958), 255);
        return nullptr;
      }
      PostCfg = own_.get();
    }
    if (LockHeld()) {
      MsgOut(-1, LangFormat(3561, {AddBackslash(PostCfg->BasePath) + "pellix.bsy"}), 255);
      return nullptr;
    }
    if (PostCfg->Status != csOk || (Netmail && PostCfg->NetmailBase == nullptr)) {
      MsgOut(-1, Text(1959), 255);
      return nullptr;
    }
    return PostCfg;
  }
  // Another run held the busy lock past the wait.
  bool LockHeld() const { return PostCfg != nullptr && PostCfg->Status == csLockHeld; }

 private:
  std::unique_ptr<TCfgBase> own_;
};

// The text file's lines after the message's text, then Trailer; a line
// longer than a message line goes on in the next one. A file that is no text
// (a NUL byte) or does not fit into one message whole is refused (reported):
// nothing of it is posted.
bool AppendTextFile(TMemMsg& Msg, const std::string& Name,
                    const std::vector<std::string>& Trailer) {
  std::vector<std::string> lines;
  if (!ReadTextLines(Name, lines)) {
    MsgOut(-1, Text(1950) + Name + Text(1951), 4);
    return false;
  }
  std::vector<std::string_view> pieces;
  size_t bytes = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.find('\0') != std::string::npos) {
      MsgOut(-1, LangFormat(3254, {Name, std::to_string(n + 1)}), 4);
      return false;
    }
    size_t at = 0;
    do {
      pieces.push_back(std::string_view(line).substr(at, kLineMax));
      bytes += pieces.back().size() + 1;
      at += kLineMax;
    } while (at < line.size());
  }
  for (const std::string& t : Trailer) bytes += t.size() + 1;
  // A posted text may be as long as a tossed one, measured the same way
  // (without kludges and SEEN-BY lines, which grow on the way). Buffer room
  // is kept for the addresses each copy of a group netmail puts into its
  // kludges.
  const size_t used = MeasuredTextSize(Msg.Text());
  const size_t bound = static_cast<size_t>(MsgSizeLimit);
  const size_t room = bound > used ? bound - used : 0;
  if (bytes > room || !Msg.MakeRoom(bytes + kKludgeRoom)) {
    MsgOut(-1, LangFormat(3255, {Name, std::to_string(bytes), std::to_string(room)}), 4);
    return false;
  }
  for (std::string_view piece : pieces) Msg.AppendLine(piece);
  for (const std::string& t : Trailer) Msg.AppendLine(t);
  return true;
}

std::string TearLine() {
  return "--- " + ProgName + " v" + ProgVersion;
}

// Our own address that suits Dest; the main address when none is in its zone.
TNetAddr OwnAkaFor(TCfgBase& Cfg, const TNetAddr& Dest) {
  TNetAddr aka{};
  if (!Cfg.PickOwnAka(Dest, aka)) Cfg.GetAka(1, aka);
  return aka;
}

bool WriteNetmail(TCfgBase& Cfg, TMemMsg& Msg) {
  if (Cfg.NetmailBase->WriteMsg(&Msg) != 0) {
    MsgOut(-1, Text(1968) + AddrToAddrStr(Msg.DestAddr), 4);
    return false;
  }
  MsgOut(0, "post Netmail to " + AddrToAddrStr(Msg.DestAddr), 4);
  return true;
}

// Makes what the post wrote (a packet, netmails) durable before the post is
// called done: a power cut after it takes nothing posted back. False,
// reported with the folder Where, when the disk does not take it.
bool PostDurable(const std::string& Where) {
  const platform::DosError rc = durable::SyncWritten();
  if (rc == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(3690, {Where, FailureText(rc)}), 4);
  return false;
}

// Gives Msg a MSGID from the node's counter; false (reported) when its origin
// has a zone and the counter cannot be used: the post is not made then.
bool GiveMsgId(TMemMsg& Msg) {
  return Msg.AddMsgId() || Msg.OrigAddr.Zone == 0;
}

}  // namespace

bool ParseCommandLine(TPostRec& Rec) {
  Rec = TPostRec();
  const std::vector<std::string> params = DosEnv()->CommandLineArgs();
  if (params.size() >= 1) Rec.TextFile = params[0];
  const std::string target = params.size() >= 2 ? params[1] : std::string();
  Rec.Area = StUpcase(target);
  if (!FileExists(Rec.TextFile)) {
    MsgOut(-1, Text(1950) + Rec.TextFile + Text(1951), 4);
    return false;
  }
  std::string v;
  Rec.FromName = ParamSwitch("From", v) && !v.empty() ? v : "PLXPost";
  Rec.ToName = ParamSwitch("to", v) && !v.empty() ? v : "All";
  // An address cut short would be read with its missing parts 0 and the post
  // would go to a node nobody meant: refused.
  for (auto [name, addr] : {std::pair{"Orig", &Rec.Orig}, std::pair{"Dest", &Rec.Dest}}) {
    if (!ParamSwitch(name, v)) continue;
    if (!WholeAddress(v)) {
      MsgOut(-1, LangFormat(3967, {v, std::string("-") + name}), 255);
      return false;
    }
    ParseAddr(v, TNetAddr{}, *addr);
  }
  if (ParamSwitch("subj", v)) Rec.Subject = v;
  if (ParamSwitch("f", v)) {
    if (Rec.Subject.empty()) {
      MsgOut(-1, Text(1952), 255);
      return false;
    }
    Rec.FileAttach = 1;
  }
  // Blanks cannot be given inside a name on a command line: "_" stands for
  // them. A file to attach keeps its name.
  Rec.FromName = Blanks(Rec.FromName);
  Rec.ToName = Blanks(Rec.ToName);
  if (!Rec.FileAttach) Rec.Subject = Blanks(Rec.Subject);
  // NETMAIL alone or with ",groups"; an echo tag such as NETMAIL.CHAT is an area.
  if (Rec.Area == "NETMAIL" || Rec.Area.starts_with("NETMAIL,")) {
    Rec.IsNetmail = 1;
    Rec.Group = ExtractWord(2, target, TCharSet::Of(","));
    if (Rec.Group.empty() && ZeroNet(Rec.Dest)) {
      MsgOut(0, Text(1953), 4);
      MsgOut(0, Text(1954), 4);
      MsgOut(0, "", 0);
      MsgOut(0, Text(1955), 4);
      return false;
    }
  }
  Rec.RunBatch = ParamSwitch("run", v) ? 1 : 0;
  return true;
}

bool PostEchomail(TPostRec& Rec) {
  if (Rec.IsNetmail) {
    MsgOut(-1, Text(1960), 0);
    return false;
  }
  if (Rec.Area.empty()) {
    MsgOut(-1, Text(1961), 4);
    return false;
  }
  MsgOut(0, "PLXPost: Start post Echomail", 0);
  TPostConfig config;
  TCfgBase* cfg = config.Ready(false);
  if (cfg == nullptr) return false;
  TAreaRec* area = cfg->FindAreaByTag(Trim(Rec.Area));
  // The netmail, bad and dupe areas take no posted echomail.
  if (area == nullptr || IsSpecialArea(*area)) {
    MsgOut(-1, Text(1962) + Rec.Area + Text(1963), 255);
    return false;
  }
  const TNetAddr own = cfg->AreaAka(*area);
  if (ZeroNet(Rec.Orig)) Rec.Orig = own;
  TMemMsg msg;
  msg.Clear(mkEcho);
  msg.SetFrom(Rec.FromName);
  msg.SetOrig(Rec.Orig);
  msg.SetTo(Rec.ToName);
  msg.SetDest(Rec.Dest);
  msg.SetSubject(Rec.Subject);
  msg.SetArea(area->GetTag());
  if (!GiveMsgId(msg)) return false;
  msg.SetKludge("\x01PID:", ProgName + " " + ProgVersion);
  msg.SetFlag(maLocal, true);
  if (!AppendTextFile(
          msg, Rec.TextFile,
          {"", TearLine(), " * Origin: " + area->GetOrigin() + " (" + AddrToAddrStr(own) + ")"}))
    return false;
  TPktMsgBase pkt;
  std::string name;
  pkt.CreateUniquePkt(3, cfg->LocalInbound, Rec.Orig, Rec.Orig, "", name);
  bool ok = !name.empty() && pkt.WriteMsg(&msg) == 0;
  ok = pkt.CloseBase() == 0 && ok;
  ok = ok && PostDurable(cfg->LocalInbound);
  if (!ok) {
    if (!name.empty()) EraseFile(name);
    MsgOut(-1, Text(1967) + cfg->LocalInbound, 4);
    return false;
  }
  MsgOut(0, Text(1964) + name, 2);
  return true;
}

bool PostNetmail(TPostRec& Rec) {
  if (!Rec.IsNetmail) {
    MsgOut(-1, Text(1965), 0);
    return false;
  }
  MsgOut(0, "PLXPost: Start post Netmail", 0);
  TPostConfig config;
  TCfgBase* cfg = config.Ready(true);
  if (cfg == nullptr) return false;
  // An address given for the sender holds for every copy; otherwise each
  // copy goes out from our own address that suits its destination.
  const bool fixed_orig = !ZeroNet(Rec.Orig);
  TMemMsg msg;
  msg.Clear(mkNet);
  msg.SetFrom(Rec.FromName);
  msg.SetOrig(fixed_orig ? Rec.Orig : OwnAkaFor(*cfg, Rec.Dest));
  msg.SetDest(Rec.Dest);
  msg.SetTo(Rec.ToName == "All" ? "Sysop" : Rec.ToName);
  msg.SetSubject(Rec.Subject);
  if (!GiveMsgId(msg)) return false;
  msg.SetKludge("\x01PID:", ProgName + " " + ProgVersion);
  msg.AddIntl();
  msg.SetFlag(maLocal | maPrivate, true);
  if (Rec.FileAttach) msg.SetFlag(maFileAttach | maDirect, true);
  if (!AppendTextFile(msg, Rec.TextFile, {"", TearLine()})) return false;
  if (!ZeroNet(Rec.Dest) && Rec.Group.empty())
    return WriteNetmail(*cfg, msg) && PostDurable(cfg->NetmailBase->Path);
  if (Rec.Group.empty()) {
    MsgOut(-1, Text(1966), 4);
    return false;
  }
  bool ok = true;
  for (int32_t i = 0; i < cfg->LinkList->Count(); ++i) {
    TLinkRec* link = cfg->LinkList->LinkAt(i);
    if (!link->InGroup(Rec.Group)) continue;
    msg.SetTo(link->Sysop);
    msg.SetDest(link->Addr);
    msg.SetOrig(fixed_orig ? Rec.Orig : OwnAkaFor(*cfg, link->Addr));
    for (const char* kludge : {"\x01INTL", "\x01MSGID:", "\x01TOPT", "\x01FMPT"})
      msg.DeleteLineStarting(kludge);
    msg.AddIntl();
    if (!GiveMsgId(msg)) return false;
    ok = WriteNetmail(*cfg, msg) && ok;
  }
  return PostDurable(cfg->NetmailBase->Path) && ok;
}

int32_t RunPostBatch() {
  ProgName = "PLXPost";
  const std::vector<std::string> params = DosEnv()->CommandLineArgs();
  TPostRec rec;
  if (params.size() < 2 || params.front() == "?" || !ParseCommandLine(rec)) return 1;
  // One configuration for the whole batch: with Multiline its busy lock is
  // held until every message of the batch is written.
  TPostConfig config;
  if (!config.Ready(rec.IsNetmail != 0)) return config.LockHeld() ? exLockHeld : 1;
  if (!rec.IsNetmail) return PostEchomail(rec) ? 0 : 1;
  if (!rec.Group.starts_with("@")) return PostNetmail(rec) ? 0 : 1;
  const std::string list = rec.Group.substr(1);
  std::vector<std::string> lines;
  if (!FileExists(list) || !ReadTextLines(list, lines)) {
    MsgOut(-1, Text(1956), 4);
    return 1;
  }
  rec.Group.clear();
  bool ok = true;
  for (const std::string& line : lines) {
    const std::string entry = line.substr(0, line.find(';'));
    const std::string addr = Trim(ExtractWord(1, entry, TCharSet::Of(",")));
    if (addr.empty()) continue;
    const std::string name = Trim(ExtractWord(2, entry, TCharSet::Of(",")));
    rec.Dest = TNetAddr{};
    ParseAddr(addr, TNetAddr{}, rec.Dest);
    rec.ToName = name.empty() ? "Sysop" : name;
    if (WholeAddress(addr)) {
      ok = PostNetmail(rec) && ok;
    } else {
      MsgOut(-1, Text(1957) + line, 4);
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
