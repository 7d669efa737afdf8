#include "toss/scan_journal.h"

#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "support/file_helpers.h"
#include "toss/area_manager.h"
#include "toss/scan.h"
#include "toss/tosser.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

constexpr char kBegun = 'B';
constexpr char kDone = 'D';
constexpr char kRescan = 'R';
const TCharSet kTab = TCharSet::Of("\t");

constexpr char kKind[] = "scan";
constexpr uint8_t kVersion = 2;

std::string Encode(const TScanExport& E) {
  std::string r = std::string(1, E.Rescan ? kRescan : kBegun) + "\t" + E.Tag + "\t" +
                  std::to_string(E.Number) + "\t" + std::to_string(E.NetHigh);
  for (const TScanExport::TPacket& p : E.Packets)
    r += "\t" + p.Path + "\t" + std::to_string(p.Size);
  return r;
}

bool Decode(const std::string& Record, TScanExport& E) {
  std::vector<std::string> f;
  for (size_t at = 0;;) {
    const size_t tab = Record.find('\t', at);
    f.push_back(Record.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  if (f.size() < 4 || f.size() % 2 != 0 || f[0].size() != 1) return false;
  E = TScanExport{};
  E.Rescan = f[0][0] == kRescan;
  if (!E.Rescan && f[0][0] != kBegun) return false;
  E.Tag = f[1];
  if (!Str2Long(f[2], E.Number) || !Str2Long(f[3], E.NetHigh)) return false;
  for (size_t i = 4; i + 1 < f.size(); i += 2) {
    int32_t size = 0;
    if (!Str2Long(f[i + 1], size) || size < 0) return false;
    E.Packets.push_back({f[i], static_cast<uint64_t>(size)});
  }
  return true;
}

// Cuts the copy that an unfinished export put into a link packet: the
// message that begins at or after the recorded size (where the end marker
// stood, or the end of a packet without one).
bool CutCopy(const TScanExport::TPacket& Packet) {
  if (!FileExists(Packet.Path)) return true;  // nothing was written into it
  uint64_t cut = 0;
  {
    TPktMsgBase pkt;
    pkt.SetPath(Packet.Path);
    if (pkt.OpenBase() != 0) return false;
    TMemMsg msg(0);
    for (uint64_t at = pkt.ReadOffset(); pkt.ReadNextMsg(msg); at = pkt.ReadOffset()) {
      if (at + 2 >= Packet.Size) {
        cut = at;
        break;
      }
    }
  }
  if (cut == 0) return true;
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  std::unique_ptr<platform::File> f;
  static const char kEnd[2] = {0, 0};
  bool ok = DosEnv()->OpenFile(Packet.Path, options, &f) == 0 && f->Seek(cut) == 0 &&
            f->Truncate() == 0 && f->Write(kEnd, 2) == 0 && f->Close() == 0;
  MsgOut(ok ? 1 : -1, LangFormat(3251, {Packet.Path}), ok ? 2 : 255);
  return ok;
}

// Whether the netmail folder holds the copy of Msg above the number High.
bool NetmailCopied(TTossBase& Toss, const TMemMsg& Msg, int32_t High) {
  TAbsMsgBase* folder = Toss.NetmailBase;
  if (!folder) return false;
  TMemMsg copy(0);
  for (folder->SeekMsg(High + 1); folder->SeekFound(); folder->SeekNext()) {
    if (folder->ReadMsg(&copy) != 0) continue;
    if (copy.From == Msg.From && copy.To == Msg.To && copy.Subject == Msg.Subject &&
        copy.DateWritten == Msg.DateWritten)
      return true;
  }
  return false;
}

// Marks message N of Base exported.
bool MarkExported(TAbsMsgBase& Base, int32_t N, TMemMsg& Msg) {
  Msg.SetFlag(maScanned, true);
  Msg.SetFlag(maSent, true);
  Base.ClearStatus();
  Base.WriteHeader(N, Msg);
  return Base.Status == 0;
}

// The whole state for the unfinished export E (see the header).
bool Settle(TTossBase& Toss, const TScanExport& E) {
  TAreaRec* area = Toss.FindAreaByTag(E.Tag);
  TAbsMsgBase* base = area ? Toss.OpenAreaBase(area) : nullptr;
  if (!base) {
    MsgOut(-1, LangFormat(3252, {E.Tag, std::to_string(E.Number)}), 255);
    return true;
  }
  TMemMsg msg(0);
  base->SeekMsg(E.Number);
  bool ok = true;
  if (base->SeekFound() && base->GetMsgNum() == E.Number && base->ReadMsg(&msg) == 0 &&
      !IsExported(msg)) {
    if (area->Typ == 'N') {
      if (NetmailCopied(Toss, msg, E.NetHigh)) ok = MarkExported(*base, E.Number, msg);
    } else {
      ok = CutScanCopies(E);
    }
  }
  CloseMsgBase(base);
  return ok;
}

// Whether the request whose rescans the journal holds is answered: its
// replies are stored in the area manager's journal, from which the next MGR
// marks it done. Only one request is under way at a time.
bool RescanAnswered(TTossBase& Toss) {
  TMgrJournal stored;
  return LoadMgrJournal(AddBackslash(Toss.WorkPath) + MgrJournalName, stored);
}

}  // namespace

TScanJournal::TScanJournal(std::string Path)
    : path_(std::move(Path)), file_(path_, kKind, kVersion, 0644) {}

bool TScanJournal::Append(const std::string& Record) {
  if (file_.Append(Record[0], std::string_view(Record).substr(1)) == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(3253, {path_}), 255);
  return false;
}

bool TScanJournal::Begin(const TScanExport& Export) {
  in_flight_ = Append(Encode(Export));
  return in_flight_;
}

bool TScanJournal::Done() {
  in_flight_ = !Append(std::string(1, kDone));
  return !in_flight_;
}

void TScanJournal::Erase() {
  in_flight_ = false;
  Close();
}

void TScanJournal::Close() {
  file_.Close();
  if (!in_flight_) file_.Erase();
}

bool TScanJournal::Unfinished(std::vector<TScanExport>& Open) {
  std::vector<TJournalRecord> records;
  Open.clear();
  if (file_.Read(records) == TJournal::TRead::kFailed) {
    MsgOut(-1, LangFormat(3253, {path_}), 255);
    return false;
  }
  for (const TJournalRecord& r : records) {
    // A scan's export is one at a time; the rescans of a request add up.
    if (r.Type == kDone || r.Type == kBegun) Open.clear();
    TScanExport e;
    if (r.Type != kDone && Decode(r.Type + r.Payload, e)) Open.push_back(std::move(e));
  }
  return !Open.empty();
}

bool CutScanCopies(const TScanExport& Export) {
  bool ok = true;
  for (const TScanExport::TPacket& p : Export.Packets) ok = CutCopy(p) && ok;
  return ok;
}

bool FinishScanExport(TTossBase& Toss) {
  TScanJournal journal(AddBackslash(Toss.WorkPath) + ScanJournalName);
  std::vector<TScanExport> open;
  if (journal.Unfinished(open)) {
    const bool answered = RescanAnswered(Toss);
    for (const TScanExport& e : open) {
      const bool ok = e.Rescan ? answered || CutScanCopies(e) : Settle(Toss, e);
      if (!ok) return false;
    }
  }
  journal.Close();  // nothing of this run is under way
  return true;
}
