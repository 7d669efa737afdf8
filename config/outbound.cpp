// Outbound conventions of the mailer: BinkleyTerm-style names of a node's
// files, flow files, and the ArcMail file-attach netmail for mailers that send
// from the netmail folder.
//
// Names are made in lower case, as binkd and the other Linux mailers write
// them; files that another program made in upper case are still found,
// because every lookup ignores case.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/links.h"
#include "config/outbound.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "platform/env.h"
#include "support/file_helpers.h"

namespace {

// The lock that keeps two writers of one flow file apart: the whole file as
// far as any flow file reaches.
constexpr uint64_t kFlowLockLength = uint64_t{1} << 32;

std::string LowerHex(uint16_t W) {
  return StLocase(HexW(W));
}

// The directory of Outbound without its trailing "/", a dot and the last
// three hex digits of Zone.
std::string ZoneOutbound(const std::string& Outbound, uint16_t Zone) {
  std::string dir = Outbound;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "." + LowerHex(Zone).substr(1) + "/";
}

// The rest of the open file F from where it stands.
platform::DosError ReadToEnd(platform::File& F, std::string& Text) {
  char buf[4096];
  size_t done = 0;
  platform::DosError rc;
  while ((rc = F.Read(buf, sizeof buf, &done)) == platform::kDosOk && done > 0)
    Text.append(buf, done);
  return rc;
}

const char* LinePrefix(uint8_t LineType) {
  switch (LineType) {
    case flTruncate:
      return "#";
    case flErase:
      return "^";
    default:
      return "";
  }
}

}  // namespace

const char* FlowExtension(uint8_t Flavour) {
  switch (Flavour) {
    case msHold:
      return ".hlo";
    case msDirect:
      return ".dlo";
    case msCrash:
      return ".clo";
    default:
      return ".flo";
  }
}

bool FlowTextLists(std::string_view Text, std::string_view FileName) {
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(start, end - start);
    // "~" marks a line whose file the mailer has sent already.
    if (!line.empty() && line[0] != '~' && line.find(FileName) != std::string_view::npos)
      return true;
    start = end + 1;
  }
  return false;
}

uint16_t TCfgBase::OutboundStyle() {
  return Mailer & 0x300;
}

void TCfgBase::OutboundPath(const TNetAddr& Addr, std::string_view Ext, bool CreateDirs,
                            std::string& Name) {
  std::string ext = StLocase(CutText(Ext, 4));
  if (ext.empty() || ext[0] != '.') ext = CutText("." + ext, 4);
  std::string base = Outbound;
  if (!Outbound.empty()) {
    std::string zoneDir = ZoneOutbound(Outbound, Addr.Zone);
    TNetAddr main;
    if (DirExists(zoneDir)) {
      base = zoneDir;
    } else {
      if (!GetAka(1, main) || Addr.Zone != main.Zone) base = zoneDir;
      if (CreateDirs) MakeDirTree(base);
    }
  }
  std::string netNode = LowerHex(Addr.Net) + LowerHex(Addr.Node);
  if (Addr.Point != 0) {
    base += netNode + ".pnt/";
    Name = base + "0000" + LowerHex(Addr.Point) + ext;
    if (CreateDirs && !DirExists(base)) MakeDirTree(base);
  } else {
    Name = base + netNode + ext;
  }
}

bool TCfgBase::AddToFlowFile(std::string_view FileName, const TNetAddr& Addr, uint8_t Flavour,
                             uint8_t LineType) {
  std::string flow;
  OutboundPath(Addr, FlowExtension(Flavour), true, flow);
  bool existed = FileExists(flow);
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.share = platform::Share::kDenyWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> file;
  platform::DosError rc = DosEnv()->OpenFile(DiskFileName(flow), options, &file);
  for (int i = 1; i < RetryCount && rc == platform::kDosSharingViolation; ++i) {
    Delay(RetryDelay);
    rc = DosEnv()->OpenFile(DiskFileName(flow), options, &file);
  }
  if (rc != platform::kDosOk) {
    MsgOut(-1,
           existed ? "Error: " + flow + " " + FailureText(rc) + " " + std::string(FileName)
                   : LangFormat(1545, {FileName}),
           1);
    return false;
  }
  rc = file->Lock(0, kFlowLockLength);
  for (int i = 1; i < RetryCount && rc == platform::kDosLockViolation; ++i) {
    Delay(RetryDelay);
    rc = file->Lock(0, kFlowLockLength);
  }
  std::string text;
  if (rc == platform::kDosOk) rc = ReadToEnd(*file, text);
  if (rc == platform::kDosOk && !FlowTextLists(text, FileName)) {
    // A line another program left without its end gets one first.
    std::string line = !text.empty() && text.back() != '\n' ? "\n" : "";
    line += LinePrefix(LineType) + std::string(FileName) + "\n";
    rc = file->Seek(text.size());
    if (rc == platform::kDosOk) rc = file->Write(line.data(), line.size());
    // A line the disk took only in part would name a file that is not there.
    if (rc != platform::kDosOk && file->Seek(text.size()) == platform::kDosOk) file->Truncate();
  }
  file->Unlock(0, kFlowLockLength);
  if (rc != platform::kDosOk) {
    MsgOut(-1, "Error: " + flow + " " + FailureText(rc) + " " + std::string(FileName), 1);
    return false;
  }
  return file->Close() == platform::kDosOk;
}

bool TCfgBase::TextFileHasLine(std::string_view FileName, std::string_view Text) {
  std::vector<std::string> lines;
  if (!ReadTextLines(FileName, lines)) return false;
  for (const std::string& line : lines)
    if (line.find(Text) != std::string::npos) return true;
  return false;
}

bool TCfgBase::PostArcMailNotice(std::string_view Archive, std::string_view ToName,
                                 const TNetAddr& Dest, const TNetAddr& Orig, uint8_t Flavour) {
  if (!NetmailBase) NetmailBase = OpenMsgBase(NetmailBaseTyp, NetmailPath, 0);
  if (!NetmailBase) {
    MsgOut(-1, LangFormat(1546, {Archive}), 4);
    return false;
  }
  NetmailBase->SetDefaultZone(DefaultZone);
  TMemMsg msg(0);
  msg.Clear(mkNet);
  msg.SetFrom("ARCmail");
  msg.SetTo(ToName.size() >= 2 ? ToName : "Sysop");
  msg.SetDest(Dest);
  msg.SetOrig(Orig);
  msg.SetSubject(Archive);
  msg.AddMsgId();
  msg.AddIntl();
  msg.SetKludge("\x01TID:", CutText(ProgName + " v" + ProgVersion, 31));
  msg.SetKludge(
      "\x01"
      "FLAGS",
      "TFS XMA");
  // 0x4000: truncate the file after sending.
  msg.Attr = maLocal | maPrivate | maKillSent | maFileAttach | 0x4000;
  msg.SetFlag(maHold, Flavour == msHold);
  msg.SetFlag(maDirect, Flavour == msDirect);
  msg.SetFlag(maCrash, Flavour == msCrash);
  return NetmailBase->WriteMsg(&msg) == 0;
}
