// SCAN by the export lists that message editors and bulletin-board programs
// leave behind: ECHOMAIL.BBS and NETMAIL.BBS of the Hudson base, ECHOMAIL.JAM
// and NETMAIL.JAM, the echotoss log and the Ezycom msgexprt.bbs.
//
// A list another program appends to is renamed to "<list>.scan" before it is
// read, so a line appended meanwhile goes into a new list and is read by the
// next scan. An entry whose base could not be opened or whose mail could not
// be sent is kept in "<list>.kept" and tried again first by the next scan;
// the claimed list is erased only after that. A "<list>.scan" that a run left
// behind when it ended early is read again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "toss/scan.h"
#include "utils/strings.h"

namespace {

constexpr int32_t kEchoTossLogTo = 134217727;
constexpr int32_t kEzycomBoardTo = 2147483647;

const TCharSet kBlank = TCharSet::Of(" ");

// One entry of a list: a line, or a 16-bit word of a Hudson list.
using TEntryProc = std::function<bool(const std::string& Entry)>;

enum class TListForm : uint8_t { Lines, Words };

std::vector<std::string> SplitEntries(const std::string& Bytes, TListForm Form) {
  std::vector<std::string> entries;
  if (Form == TListForm::Words) {
    for (size_t i = 0; i + 2 <= Bytes.size(); i += 2) entries.push_back(Bytes.substr(i, 2));
    return entries;
  }
  for (size_t at = 0; at < Bytes.size();) {
    size_t end = Bytes.find('\n', at);
    if (end == std::string::npos) end = Bytes.size();
    std::string line = Bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries.push_back(line);
    at = end + 1;
  }
  return entries;
}

std::string JoinEntries(const std::vector<std::string>& Entries, TListForm Form) {
  std::string out;
  for (const std::string& e : Entries) out += Form == TListForm::Lines ? e + "\n" : e;
  return out;
}

// Reads a list file whole; false (reported) when it exists and cannot be read.
bool ReadList(const std::string& Name, std::string& Bytes) {
  Bytes.clear();
  if (!FileExists(Name)) return true;
  if (platform::ReadFileToString(DosEnv(), DiskFileName(Name), &Bytes) == 0) return true;
  MsgOut(-1, LangText(1202) + Name, 255);
  return false;
}

// One round over a list: the kept entries of earlier scans and the claimed
// list, each entry handed to Proc; false when the round could not finish (the
// files stay as they are for the next scan).
bool ListRound(const std::string& List, TListForm Form, const TEntryProc& Proc) {
  const std::string claimed = List + ".scan";
  const std::string kept = List + ".kept";
  std::string keptBytes, claimedBytes;
  if (!ReadList(kept, keptBytes)) return false;
  if (!FileExists(claimed) && FileExists(List) && !RenameNew(DiskFileName(List), claimed)) {
    MsgOut(-1, LangText(1203) + List, 255);
    return false;
  }
  if (!ReadList(claimed, claimedBytes)) return false;
  if (keptBytes.empty() && claimedBytes.empty() && !FileExists(claimed)) return true;

  std::vector<std::string> failed;
  for (const std::string* bytes : {&keptBytes, &claimedBytes})
    for (const std::string& entry : SplitEntries(*bytes, Form))
      if (!Proc(entry)) failed.push_back(entry);

  if (!failed.empty()) {
    if (platform::WriteFileAtomic(DosEnv(), kept, JoinEntries(failed, Form)) != 0) {
      MsgOut(-1, LangText(1202) + kept, 255);
      return false;
    }
    MsgOut(-1, LangText(1204) + kept, 4);
  } else if (FileExists(kept)) {
    EraseFile(kept);
  }
  if (FileExists(claimed)) EraseFile(claimed);
  return true;
}

// Reads List (a file name spelt in lower case) with Proc. A claimed list that
// an earlier run left behind is read first, then the list itself.
void ReadExportList(const std::string& List, TListForm Form, const TEntryProc& Proc) {
  const bool leftover = FileExists(List + ".scan");
  if (ListRound(List, Form, Proc) && leftover && FileExists(List)) ListRound(List, Form, Proc);
}

// Whether the list, an entry kept from an earlier scan or a claimed list waits.
bool ListWaits(const std::string& List) {
  return FileExists(List) || FileExists(List + ".kept") || FileExists(List + ".scan");
}

void ReportMissing(const std::string& Path, const std::string& Name) {
  if (DebugMode) MsgOut(0, LangText(10) + " " + Path + Name, 1);
}

// A line of a JAM list: the base path and the message number.
bool ParseJamLine(const std::string& Line, std::string& Path, int32_t& Number) {
  // The line is trimmed, so its first word starts it.
  const std::string line = StUpcase(Trim(Line));
  const std::string word = ExtractWord(1, line, kBlank);
  if (word.empty()) return false;
  Path = SlashPath(word);
  return Str2Long(Trim(std::string_view(line).substr(word.size())), Number);
}

char BaseLetter(const TAreaRec& Area) {
  return StUpcase(std::string(1, Area.BaseTyp))[0];
}

bool IsEchoOrNet(const TAreaRec& Area) {
  return Area.Typ == 'E' || Area.Typ == 'N';
}

// ECHOMAIL.JAM or NETMAIL.JAM: each line walks the message it names and its
// neighbours. A path that names no area is reported (as an error for
// echomail) and dropped.
void ScanJamList(TTossBase& Toss, const std::string& Name, int16_t UnknownLevel) {
  MsgOut(0, LangText(1000) + Toss.JamLog + StUpcase(Name), 4);
  const std::string list = Toss.JamLog + Name;
  if (!ListWaits(list)) {
    ReportMissing(Toss.JamLog, StUpcase(Name));
    return;
  }
  if (DebugMode) MsgOut(0, "Open " + Toss.JamLog + StUpcase(Name), 1);
  ReadExportList(list, TListForm::Lines, [&](const std::string& Line) {
    std::string path;
    int32_t number = 0;
    if (!ParseJamLine(Line, path, number)) return true;
    TAreaRec* area = Toss.FindAreaByPath(path);
    if (!area) {
      MsgOut(UnknownLevel, "Area " + path + LangText(1001), 4);
      return true;
    }
    if (BaseLetter(*area) != 'J' || !IsEchoOrNet(*area)) return true;
    return ScanArea(Toss, area, number - 1, number + 1);
  });
}

void ScanEchoTossLog(TTossBase& Toss) {
  const std::string& name = Toss.EchoTossLog;
  MsgOut(0, LangText(1000) + name, 4);
  if (!ListWaits(name)) {
    ReportMissing("", name);
    return;
  }
  if (DebugMode) MsgOut(0, "Open " + name, 1);
  ReadExportList(name, TListForm::Lines, [&](const std::string& Line) {
    std::string tag = Trim(Line);
    if (tag.empty()) return true;
    TAreaRec* area = Toss.FindAreaByTag(tag);
    if (!area || !IsEchoOrNet(*area)) {
      MsgOut(0, "Area " + tag + LangText(1001), 4);
      return true;
    }
    return ScanArea(Toss, area, 1, kEchoTossLogTo);
  });
}

// The Ezycom area of a board: a Hudson area may use the same board number.
TAreaRec* EzycomArea(TTossBase& Toss, uint16_t Board) {
  for (int32_t i = 0; i < Toss.AreaList->Count(); ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    if (BaseLetter(*area) == 'E' && area->Nr == Board) return area;
  }
  return nullptr;
}

// msgexprt.bbs: one byte per board, non-zero when the board has mail to send.
// A byte is cleared before its board is walked, so a mark set meanwhile
// stays for the next scan, and set again when the walk failed.
void ScanEzycomExport(TTossBase& Toss) {
  TAreaRec* first = nullptr;
  for (int32_t i = 0; i < Toss.AreaList->Count() && !first; ++i)
    if (BaseLetter(*Toss.AreaList->AreaAt(i)) == 'E') first = Toss.AreaList->AreaAt(i);
  if (!first) return;
  const std::string dir = AddBackslash(first->GetBasePath());
  const std::string name = DiskFileName(dir + "msgexprt.bbs");
  std::string marks;
  if (!FileExists(name)) {
    ReportMissing(dir, "msgexprt.bbs");
    return;
  }
  MsgOut(0, LangText(3322), 4);
  if (!ReadList(name, marks)) return;
  for (size_t i = 0; i < marks.size() && !Toss.AbortFlag; ++i) {
    if (marks[i] == 0) continue;
    static const char kClear = 0, kSet = 1;
    const auto at = static_cast<int32_t>(i);
    if (WriteBlockAt(name, &kClear, 1, at) != 0) {
      MsgOut(-1, LangText(1202) + name, 255);
      return;
    }
    TAreaRec* area = EzycomArea(Toss, static_cast<uint16_t>(i + 1));
    if (area && IsEchoOrNet(*area) && !ScanArea(Toss, area, 1, kEzycomBoardTo))
      WriteBlockAt(name, &kSet, 1, at);
  }
}

// The Hudson base for its export lists; a base that cannot be opened is
// reported and queued for the sysop, and the lists stay.
TAbsMsgBase* OpenHudsonForLists(TTossBase& Toss, bool Fatal) {
  TAbsMsgBase* base = OpenMsgBase('H', Toss.HmbPath, 0);
  if (base) {
    OpenFileCount = static_cast<uint16_t>(OpenFileCount + 4);
    return base;
  }
  const std::string text = "Error: Hudson Messagebase defekt";
  MsgOut(-1, text, 255);
  Toss.SysopInfo(Fatal ? "Fatal-" + text : text);
  return nullptr;
}

}  // namespace

void TTossBase::ScanAreaNumbers(uint16_t Word, TAbsMsgBase& Base) {
  Base.SetBoard(0);
  Base.SeekMsg(static_cast<int32_t>(Word) + 1);
  if (!Base.SeekFound()) return;
  std::unique_ptr<TMemMsg> msg = NewTossMsg(0);
  if (!msg) {
    ++ScanFailures;
    return;
  }
  MsgOut(0, LangText(270), 4);
  if (Base.ReadMsg(msg.get()) != 0) {
    ++ScanFailures;
    return;
  }
  const int32_t n = Base.GetMsgNum();
  const uint16_t board = Base.GetBoard();
  TAreaRec* area = nullptr;
  for (int32_t i = 0; AreaList && i < AreaList->Count() && !area; ++i) {
    TAreaRec* a = AreaList->AreaAt(i);
    if (BaseLetter(*a) == 'H' && a->Nr == board) area = a;
  }
  if (!area || (area->Links->Count() == 0 && area->Typ != 'N') || IsExported(*msg)) return;
  if (ExportScannedMsg(*this, *area, Base, *msg, n, TScanWalk::HudsonList) == TScanResult::Failed)
    ++ScanFailures;
}

void TTossBase::ScanHudsonLists() {
  TAbsMsgBase* base = nullptr;
  struct ListDef {
    const char* Name;
    bool Fatal;
  };
  for (const ListDef& def : {ListDef{"echomail.bbs", false}, ListDef{"netmail.bbs", true}}) {
    const std::string shown = StUpcase(def.Name);
    MsgOut(0, LangText(1000) + HmbPath + shown, 4);
    const std::string list = HmbPath + def.Name;
    if (!ListWaits(list)) {
      ReportMissing(HmbPath, shown);
      continue;
    }
    if (!base && !(base = OpenHudsonForLists(*this, def.Fatal))) return;
    ReadExportList(list, TListForm::Words, [&](const std::string& Entry) {
      const uint32_t before = ScanFailures;
      ScanAreaNumbers(coding::DecodeFixed16(Entry.data()), *base);
      // An entry whose mark failed is kept for the next scan.
      if (!FinishScanGroup()) ++ScanFailures;
      CloseLinkFiles(0, nullptr);
      return ScanFailures == before;
    });
  }
  if (base) {
    CloseMsgBase(base);
    OpenFileCount = static_cast<uint16_t>(OpenFileCount - 4);
  }
}

void TTossBase::ScanByLists() {
  MsgOut(0, LangText(1000) + " ECHOMAIL.JAM/ECHOTOSS.LOG", 4);
  // A list directory that is not set names no list.
  if (!HmbPath.empty()) ScanHudsonLists();
  if (!JamLog.empty()) {
    ScanJamList(*this, "echomail.jam", -1);
    ScanJamList(*this, "netmail.jam", 0);
  }
  if (!EchoTossLog.empty()) ScanEchoTossLog(*this);
  if (AreaList) ScanEzycomExport(*this);
}
