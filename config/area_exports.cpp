// AREAS.BBS, TimEd, GoldEd and Squish area lists from the area list.
#include "config/area_exports.h"

#include "config/areas.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/list_io.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

constexpr char kEol[] = "\r\n";

std::string Line(std::string_view Text) {
  return std::string(Text) + kEol;
}

std::string CommentHeader() {
  return Line("; created by " + ProgName + " " + ProgVersion + "   " + DateToString(Today())) +
         Line(";");
}

// A folder without its trailing "/": the editors want the folder itself. A
// path configured without the "/" stays whole, so the folder is never taken
// for its parent.
std::string DirText(std::string_view Path) {
  // Trailing slashes are trimmed, but a lone "/" is kept because the loop stops at size 1. For
  // example, "/msg/net//" becomes "/msg/net", and "/" stays "/".
  std::string dir(Path);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string Quoted(std::string_view Text) {
  return "\"" + std::string(Text) + "\"";
}

// An area without a description uses its tag, so the quoted description field is never empty.
std::string Description(const TAreaRec& Area) {
  return Area.Desc.empty() ? Area.Tag : Area.Desc;
}

// The board number right-aligned in three columns.
std::string Board(const TAreaRec& Area) {
  return LeftPad(Long2Str(Area.Nr), 3);
}

// A main AKA with zone 0 counts as unset, in this file and in SquishOwnAddr.
bool HasAka(const TAreaRec& Area) {
  return Area.MainAka.Zone != 0;
}

// The address text of Addr without the parts it shares with Prev: the zone
// when the zones are equal, the net as well when both are.
std::string ShortAddr(const TNetAddr& Addr, const TNetAddr& Prev) {
  // Worked example with Prev 2:240/1: Addr 2:240/5 gives "5", Addr 2:241/1 gives "241/1", and
  // 3:240/1 stays whole. A point stays on the end, so 2:240/5.1 gives "5.1".
  std::string text = AddrToAddrStr(Addr);
  if (Addr.Zone != Prev.Zone) return text;
  text.erase(0, text.find(':') + 1);
  if (Addr.Net == Prev.Net) text.erase(0, text.find('/') + 1);
  return text;
}

// ---- AREAS.BBS ----

std::string AreasBbsColumn(TAreaRec& Area) {
  // Ezycom and Hudson areas share the board-number form. JAM areas get "!" and Squish areas get
  // "$" before the base path, and passthrough areas get "P". Any other base type, such as a *.MSG
  // folder, gives an empty column, and the caller skips that area.
  switch (UpLetter(Area.BaseTyp)) {
    case 'E':
    case 'H':
      return Long2Str(Area.Nr) + " " + Area.Tag;
    case 'J':
      return "!" + Area.GetBasePath() + " " + Area.Tag;
    case 'P':
      return "P " + Area.Tag;
    case 'S':
      return "$" + Area.GetBasePath() + " " + Area.Tag;
    default:
      return {};
  }
}

std::string AreasBbsText(TAreaList& Areas) {
  // The "=" line sits between the comment header and the first area line.
  std::string out = CommentHeader() + Line("=");
  for (int32_t i = 0; i < Areas.Count(); ++i) {
    TAreaRec& area = *Areas.AreaAt(i);
    std::string column = AreasBbsColumn(area);
    if (column.empty()) continue;
    std::string line = Pad(column, 40) + "  ";
    // Prev starts at zero for each area, so each line is shortened only against that line's own
    // earlier links.
    TNetAddr prev{};
    for (int32_t n = 0; n < area.Links->Count(); ++n) {
      const TNetAddr& addr = area.Links->LinkAt(n)->Addr;
      line += ShortAddr(addr, prev) + " ";
      prev = addr;
    }
    out += Line(line);
  }
  return out;
}

// ---- TimEd ----

std::string TimEdNetmailSuffix(TCfgBase& Cfg) {
  // A Hudson netmail base gives its board number, or 0 when the configuration holds no netmail
  // base object. Ezycom and *.MSG netmail add nothing. Any other type is reported (text 2302), and
  // the export still goes on without a suffix.
  switch (UpLetter(Cfg.NetmailBaseTyp)) {
    case 'H':
      return Cfg.NetmailBase ? " " + Long2Str(Cfg.NetmailBase->GetBoard()) + " -H" : " 0 -H";
    case 'J':
      return " -J";
    case 'S':
      return " -$";
    case 'E':
    case 'N':
      return {};
    default:
      MsgOut(-1, LangText(2302), 4);
      return {};
  }
}

std::string TimEdKind(char Typ) {
  switch (UpLetter(Typ)) {
    case 'L':
      return "LocalArea";
    case 'N':
      return "NetArea  ";
    default:
      return "EchoArea ";
  }
}

// The base part of an area's line; empty for an area without a base the
// editor could show (a passthrough area).
std::string TimEdBase(TAreaRec& Area) {
  switch (UpLetter(Area.BaseTyp)) {
    case 'H':
      return " " + Long2Str(Area.Nr) + " -H";
    case 'J':
      return " " + Area.GetBasePath() + " -J";
    case 'N':
      return " " + DirText(Area.GetBasePath());
    case 'S':
      return " " + Area.GetBasePath() + " -$";
    default:
      return {};
  }
}

std::string TimEdText(TCfgBase& Cfg, TAreaList& Areas) {
  std::string out = CommentHeader();
  // The netmail line is written whatever NetmailPath holds, even when it is empty.
  out += Line("NetArea \"NetFolder\" NetFolder " + Cfg.NetmailPath + TimEdNetmailSuffix(Cfg) +
              " -Apk");
  out += Line(";");
  for (int32_t i = 0; i < Areas.Count(); ++i) {
    TAreaRec& area = *Areas.AreaAt(i);
    std::string base = TimEdBase(area);
    // TimEdBase has no Ezycom case, so Ezycom areas are left out of the TimEd list along with
    // passthrough areas.
    if (base.empty()) continue;
    std::string line =
        TimEdKind(area.Typ) + " " + Quoted(Description(area)) + " " + area.Tag + base;
    if (HasAka(area)) line += " -P" + AddrToAddrStr(area.MainAka);
    out += Line(line);
  }
  return out;
}

// ---- GoldEd ----

std::string GoldEdBase(TAreaRec& Area) {
  // The second letter tells netmail ("N") from everything else ("E"), local areas included. For
  // example, a JAM netmail area gives "JN /path".
  std::string kind = UpLetter(Area.Typ) == 'N' ? "N" : "E";
  switch (UpLetter(Area.BaseTyp)) {
    case 'E':
      return "E" + kind + " " + Board(Area);
    case 'H':
      return "H" + kind + " " + Board(Area);
    case 'J':
      return "J" + kind + " " + Area.GetBasePath();
    case 'N':
      return "F" + kind + " " + DirText(Area.GetBasePath());
    case 'S':
      return "M" + kind + " " + Area.GetBasePath();
    default:
      return {};
  }
}

std::string GoldEdText(TCfgBase& Cfg, TAreaList& Areas) {
  std::string out = CommentHeader();
  // The netmail area is written only when netmail is kept in a *.MSG folder, the "FN" form. Other
  // netmail base types get no AREA line here.
  if (!Cfg.HmbPath.empty()) out += Line("HUDSONPATH " + Cfg.HmbPath);
  if (!Cfg.EzyMsgBase.empty()) out += Line("EZYCOMMSGBASE " + Cfg.EzyMsgBase);
  if (!Cfg.NetmailPath.empty() && UpLetter(Cfg.NetmailBaseTyp) == 'N')
    out += Line("AREA NETMAIL \"Netmail\" FN " + Cfg.NetmailPath + " PVT");
  for (int32_t i = 0; i < Areas.Count(); ++i) {
    TAreaRec& area = *Areas.AreaAt(i);
    std::string base = GoldEdBase(area);
    if (base.empty()) continue;
    std::string line = "AREA " + area.Tag + " " + Quoted(Description(area)) + " " + base;
    if (HasAka(area)) line += " " + AddrToAddrStr(area.MainAka);
    out += Line(line);
  }
  return out;
}

// ---- GoldEd 2.5 ----

std::string GoldEd25Kind(char Typ) {
  switch (UpLetter(Typ)) {
    case 'L':
      return "Local";
    case 'N':
      return "Net";
    default:
      return "Echo";
  }
}

std::string GoldEd25Base(TAreaRec& Area) {
  switch (UpLetter(Area.BaseTyp)) {
    case 'E':
      return " Ezycom " + Board(Area);
    case 'H':
      return " Hudson " + Board(Area);
    case 'J':
      return " Jam " + Area.GetBasePath();
    case 'N':
      return " Fido " + DirText(Area.GetBasePath());
    case 'S':
      return " Squish " + Area.GetBasePath();
    default:
      return {};
  }
}

// The group field; an area without a group letter gets "0", the editor's
// own word for no group, so the fields after it keep their places.
std::string GroupField(char Group) {
  // A group of NUL or blank maps to "0", and any other character is written as itself.
  return Group == 0 || Group == ' ' ? std::string("0") : std::string(1, Group);
}

std::string GoldEd25Text(TCfgBase& Cfg, TAreaList& Areas) {
  std::string out = CommentHeader();
  if (!Cfg.HmbPath.empty()) {
    out += Line("HUDSONPATH  " + Cfg.HmbPath);
    out += Line("HUDSONSYSPATH " + Cfg.HmbPath);
  }
  if (!Cfg.JamLog.empty()) out += Line("JAMPATH " + Cfg.JamLog);
  if (!Cfg.EzyMsgBase.empty()) out += Line("EZYCOMMSGBASE " + Cfg.EzyMsgBase);
  if (!Cfg.NetmailPath.empty() && UpLetter(Cfg.NetmailBaseTyp) == 'N')
    out += Line("AREADEF NETMAIL \"Netmail\" 0 Net Fido " + Cfg.NetmailPath + " . " + " (Loc Pvt)");
  for (int32_t i = 0; i < Areas.Count(); ++i) {
    TAreaRec& area = *Areas.AreaAt(i);
    std::string base = GoldEd25Base(area);
    if (base.empty()) continue;
    // The two " " pieces put two blanks between the quoted description and the group field.
    std::string line = "AREADEF " + area.Tag + " " + Quoted(Description(area)) + " " + " " +
                       GroupField(area.Group) + " " + GoldEd25Kind(area.Typ) + base;
    // An area without a main AKA gets "." in the address field, so "(Loc)" stays in the last
    // place.
    line += HasAka(area) ? " " + AddrToAddrStr(area.MainAka) + " (Loc)" : " . (Loc)";
    out += Line(line);
  }
  return out;
}

// ---- Squish ----

std::string SquishKeyword(char Typ) {
  // Local areas have no keyword, so SquishLine drops them.
  switch (UpLetter(Typ)) {
    case 'B':
      return "BadArea";
    case 'D':
      return "DupeArea";
    case 'E':
      return "EchoArea";
    case 'N':
      return "NetArea";
    default:
      return {};
  }
}

// The address Squish reads after -p as the area's own (primary) one: its
// MainAka, else the own address the system picks for its first link; zone 0
// when it has neither.
TNetAddr SquishOwnAddr(TCfgBase& Cfg, TAreaRec& Area) {
  // If MainAka is unset and the area has links, the own address for the first link is tried. If
  // that pick fails, AKA 1 is used. If the area has no links, zone 0 comes back and no -p is
  // written.
  TNetAddr own = Area.MainAka;
  if (own.Zone == 0 && Area.Links->Count() > 0 && !Cfg.PickOwnAka(Area.Links->LinkAt(0)->Addr, own))
    Cfg.GetAka(1, own);
  return own;
}

std::string SquishLine(TCfgBase& Cfg, TAreaRec& Area) {
  std::string keyword = SquishKeyword(Area.Typ);
  if (keyword.empty()) return {};
  // The keyword is padded to 15 columns and the tag to 20.
  std::string line = Pad(keyword, 15) + " " + Pad(Area.Tag, 20) + " ";
  switch (UpLetter(Area.BaseTyp)) {
    case 'N':
      // Only *.MSG folders, Squish bases ("-$") and passthrough ("-0") are written. Areas with
      // Hudson, Ezycom or JAM bases give an empty line and are dropped.
      line += Pad(DirText(Area.Path), 15) + " ";
      break;
    case 'S':
      line += Pad(DirText(Area.Path), 15) + " -$ ";
      break;
    case 'P':
      line += "-0 ";
      break;
    default:
      return {};
  }
  // -p names the area's own address; its links follow as plain addresses.
  if (TNetAddr own = SquishOwnAddr(Cfg, Area); own.Zone != 0)
    line += "-p" + AddrToAddrStr(own) + " ";
  for (int32_t n = 0; n < Area.Links->Count(); ++n)
    line += AddrToAddrStr(Area.Links->LinkAt(n)->Addr) + " ";
  return line;
}

std::string SquishText(TCfgBase& Cfg, TAreaList& Areas) {
  // The Squish text has no comment header, unlike the other forms.
  std::string out;
  for (int32_t i = 0; i < Areas.Count(); ++i) {
    std::string line = SquishLine(Cfg, *Areas.AreaAt(i));
    if (!line.empty()) out += Line(line);
  }
  return out;
}

// What the export reports before it writes, and at which detail.
struct TExportReport {
  std::string Text;
  uint16_t Detail;
};

// AREAS.BBS is reported with only the file name, at detail 0. The editor and Squish forms are
// reported at detail 4 with a label, and the GoldEd (AREA) form omits the file name. The return
// after the switch covers a Form value outside the enum.
TExportReport ReportOf(TAreaExport Form, std::string_view FileName) {
  std::string name = " (" + std::string(FileName) + ")";
  switch (Form) {
    case TAreaExport::AreasBbs:
      return {name, 0};
    case TAreaExport::TimEd:
      return {" TimEd Config" + name, 4};
    case TAreaExport::GoldEd:
      return {" GoldEd Config", 4};
    case TAreaExport::GoldEd25:
      return {" GoldEd 2.5 Config" + name, 4};
    case TAreaExport::Squish:
      return {" Squish Config" + name, 4};
  }
  return {name, 4};
}

}  // namespace

// Each form builds its whole text in memory first, and ExportAreaFile writes that text in one
// call.
std::string AreaExportText(TAreaExport Form, TCfgBase& Cfg, TAreaList& Areas) {
  switch (Form) {
    case TAreaExport::AreasBbs:
      return AreasBbsText(Areas);
    case TAreaExport::TimEd:
      return TimEdText(Cfg, Areas);
    case TAreaExport::GoldEd:
      return GoldEdText(Cfg, Areas);
    case TAreaExport::GoldEd25:
      return GoldEd25Text(Cfg, Areas);
    case TAreaExport::Squish:
      return SquishText(Cfg, Areas);
  }
  return {};
}

bool ExportAreaFile(TAreaExport Form, TCfgBase& Cfg, std::string_view FileName, TAreaList* Areas) {
  // An empty file name or no area list counts as success, and nothing is reported.
  if (FileName.empty() || !Areas) return true;
  TExportReport report = ReportOf(Form, FileName);
  MsgOut(0, TrimTrail(LangText(1002)) + report.Text, report.Detail);
  // Only AREAS.BBS is skipped for an empty list; the other forms still write a header-only file.
  // The report above is printed in both cases.
  if (Form == TAreaExport::AreasBbs && Areas->Count() == 0) return true;
  std::string text = AreaExportText(Form, Cfg, *Areas);
  // The atomic write keeps the old file whenever rc is not kDosOk.
  platform::DosError rc = platform::WriteFileAtomic(DosEnv(), FileName, text);
  if (rc == platform::kDosOk) return true;
  std::string why = FailureText(static_cast<uint16_t>(rc));
  // The failure report differs by form. AREAS.BBS puts the reason in brackets after text 2300 at
  // detail 0, and the others fill text 2301 with the name and the reason at the form's detail.
  if (Form == TAreaExport::AreasBbs)
    MsgOut(-1, LangFormat(2300, {FileName}) + " (" + why + ")", 0);
  else
    MsgOut(-1, LangFormat(2301, {FileName, why}), report.Detail);
  return false;
}

bool AutoExportAreaFiles(TCfgBase& Cfg) {
  if (!Cfg.AreaList) return true;
  struct TAuto {
    uint32_t Option;
    std::string TCfgBase::*FileName;
    TAreaExport Form;
  };
  // Each entry links an option bit to the TCfgBase member that holds the file name and to the form
  // to write. Automatic GoldEd export always uses the 2.5 AREADEF form.
  static constexpr TAuto kAuto[] = {
      {optAutoExportAreasBBS, &TCfgBase::AreasBbs, TAreaExport::AreasBbs},
      {optAutoExportTimEdCfg, &TCfgBase::TimEdCfg, TAreaExport::TimEd},
      {optAutoExportGoldEdCfg, &TCfgBase::GoldEdCfg, TAreaExport::GoldEd25},
      {optAutoExportSquishCfg, &TCfgBase::SquishCfg, TAreaExport::Squish},
  };
  bool ok = true;
  for (const TAuto& a : kAuto) {
    const std::string& name = Cfg.*a.FileName;
    if (Cfg.HasOption(a.Option) && !name.empty())
      ok = ExportAreaFile(a.Form, Cfg, name, Cfg.AreaList) && ok;
  }
  return ok;
}
