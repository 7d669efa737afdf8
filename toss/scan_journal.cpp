#include "toss/scan_journal.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/language.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "toss/area_manager.h"
#include "toss/copy_lookup.h"
#include "toss/scan.h"
#include "toss/tosser.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

constexpr char kBegun = 'B';
constexpr char kDone = 'D';
constexpr char kCopied = 'C';
constexpr int kTxtNotSynced = 3680;
constexpr char kRescan = 'R';
constexpr char kLookUp = 'L';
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
  // Not there, or not longer than before the copy (a power cut may have
  // left it empty): no copy is in it.
  platform::DirEntry e;
  if (DosEnv()->Stat(Packet.Path, &e) != 0 || e.size <= Packet.Size) return true;
  uint64_t cut = 0;
  {
    TPktMsgBase pkt;
    pkt.SetPath(Packet.Path);
    if (pkt.OpenBase() != 0) return false;
    TMemMsg msg(0);
    // Where the first message at or after the recorded size begins, or where
    // the whole messages end: a copy a power cut tore is cut too.
    cut = pkt.ReadOffset();
    while (cut + 2 < Packet.Size && pkt.ReadNextMsg(msg)) cut = pkt.ReadOffset();
  }
  // Whole messages end before the recorded size: what follows is no copy.
  if (cut + 2 < Packet.Size) return true;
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

// The whole state for the unfinished export E (see the header); Copied: its
// copies are on disk, so it is marked.
bool Settle(TTossBase& Toss, const TScanExport& E, bool Copied) {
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
    if (Copied) {
      // Not marked, it goes again with the next scan: the sysop is told.
      if (!MarkExported(*base, E.Number, msg))
        MsgOut(-1, LangText(1200) + E.Tag + " #" + std::to_string(E.Number), 255);
    } else if (area->Typ == 'N') {
      if (NetmailCopied(Toss, msg, E.NetHigh)) ok = MarkExported(*base, E.Number, msg);
    } else {
      ok = CutScanCopies(E);
    }
  }
  CloseMsgBase(base);
  return ok;
}

// The count of a copied record; 0 when it does not read.
size_t CopiedCount(const std::string& Record) {
  int32_t n = 0;
  return Record.size() > 2 && Record[1] == '\t' && Str2Long(Record.substr(2), n) && n > 0
             ? static_cast<size_t>(n)
             : 0;
}

// Whether the request whose rescans the journal holds is answered: its
// replies are stored in the area manager's journal, from which the next MGR
// marks it done. Only one request is under way at a time.
bool RescanAnswered(TTossBase& Toss) {
  TMgrJournal stored;
  return LoadMgrJournal(AddBackslash(Toss.WorkPath) + MgrJournalName, stored) &&
         MgrJournalAnswered(Toss, stored);
}

// The keys (CopyKey) of the copies an earlier scan may have written: the
// messages of the link packets and of the netmail folder.
std::set<std::string> KeysOfCopies(TTossBase& Toss) {
  std::set<std::string> keys;
  for (const std::string& path : OutboundPackets(Toss, false)) KeysInPacket(path, 0, keys);
  TAbsMsgBase* folder = Toss.NetmailBase;
  TMemMsg msg(0);
  if (folder)
    for (folder->SeekMsg(1); folder->SeekFound(); folder->SeekNext())
      if (folder->ReadMsg(&msg) == 0) keys.insert(CopyKey(msg));
  return keys;
}

// Every local message of the scanned areas not yet marked whose copy is on
// disk already is marked: it is not exported again. False when a mark could
// not be written.
bool MarkCopiedBefore(TTossBase& Toss) {
  const std::set<std::string> copies = KeysOfCopies(Toss);
  bool ok = true;
  TMemMsg msg(0);
  for (int32_t i = 0; Toss.AreaList && i < Toss.AreaList->Count() && !copies.empty(); ++i) {
    TAreaRec* area = Toss.AreaList->AreaAt(i);
    if (!IsScanArea(*area) || (area->Typ != 'E' && area->Typ != 'N')) continue;
    TAbsMsgBase* base = Toss.OpenAreaBase(area);
    if (!base) continue;
    for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
      base->ReadMsgHeader(msg);
      if (base->Status != 0 || IsExported(msg) || base->ReadMsg(&msg) != 0 ||
          !copies.count(CopyKey(msg)))
        continue;
      const int32_t n = base->GetMsgNum();
      if (!MarkExported(*base, n, msg)) ok = false;
      MsgOut(1, LangFormat(3256, {area->GetTag(), std::to_string(n)}), 2);
    }
    CloseMsgBase(base);
  }
  return ok;
}

}  // namespace

TScanJournal::TScanJournal(std::string Path)
    : path_(std::move(Path)), file_(path_, kKind, kVersion, 0644) {
  file_.LookUpWhenSetAside();
}

bool TScanJournal::Append(const std::string& Record) {
  if (file_.Append(Record[0], std::string_view(Record).substr(1)) == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(3253, {path_}), 255);
  return false;
}

bool TScanJournal::Begin(const TScanExport& Export) {
  // A record that could not be written leaves the group as it was.
  if (!Append(Encode(Export))) return false;
  in_flight_ = true;
  bool announces = Export.Packets.empty();  // a netmail copy: a record each
  for (const TScanExport::TPacket& p : Export.Packets)
    announces = announced_.insert(p.Path).second || announces;
  return !announces || Sync();
}

bool TScanJournal::Copied(size_t Count) {
  return Append(std::string(1, kCopied) + "\t" + std::to_string(Count)) && Sync();
}

bool TScanJournal::Sync() {
  if (file_.Sync() == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(3253, {path_}), 255);
  return false;
}

bool TScanJournal::Done() {
  announced_.clear();
  in_flight_ = !Append(std::string(1, kDone));
  return !in_flight_;
}

void TScanJournal::Erase() {
  in_flight_ = false;
  Close();
}

void TScanJournal::Close() {
  file_.Close();
  announced_.clear();
  if (!in_flight_) file_.Erase();
}

bool TScanJournal::ReadRecords(std::vector<TJournalRecord>& Records, bool& Untrusted) {
  std::string data;
  Untrusted = true;
  // An earlier release's form: its records are read, and the file is kept
  // aside for the sysop (reported); the look-up does the rest.
  if (platform::ReadFileToString(DosEnv(), path_, &data) == platform::kDosOk &&
      ReadLineJournal(data, StrCRC, Records)) {
    file_.SetAside();
    return true;
  }
  switch (file_.Read(Records)) {
    case TJournal::TRead::kFailed:
      MsgOut(-1, LangFormat(3253, {path_}), 255);
      Untrusted = false;
      return false;
    case TJournal::TRead::kNone:
      Untrusted = false;
      return false;
    case TJournal::TRead::kSetAside:
      return true;
    case TJournal::TRead::kRead:
      Untrusted = file_.Untrusted();
      return true;
  }
  return false;
}

// A group's exports add up until it is done; so do the rescans of a request.
bool TScanJournal::Unfinished(std::vector<TScanExport>& Open, size_t* Copied, bool* Untrusted) {
  std::vector<TJournalRecord> records;
  Open.clear();
  bool untrusted = false;
  if (!ReadRecords(records, untrusted)) records.clear();
  size_t copied = 0;
  for (const TJournalRecord& r : records) {
    const std::string record = r.Type + r.Payload;
    TScanExport e;
    if (r.Type == kDone) {
      Open.clear();
      copied = 0;
    } else if (r.Type == kCopied) {
      copied = CopiedCount(record);
    } else if (r.Type == kLookUp) {
      untrusted = true;
    } else if (Decode(record, e)) {
      Open.push_back(std::move(e));
    }
  }
  if (Copied) *Copied = std::min(copied, Open.size());
  if (Untrusted) *Untrusted = untrusted;
  return !Open.empty();
}

bool TScanJournal::LookUpAll() {
  in_flight_ = true;
  // In place of the journal that asked for it, by one rename: a cut never
  // leaves the node without either.
  if (platform::DosError rc = file_.Rewrite({{kLookUp, ""}})) {
    MsgOut(-1, LangFormat(kTxtNotSynced, {std::to_string(rc)}), 255);
    return false;
  }
  return true;
}

bool SyncScanWrites() {
  const platform::DosError rc = durable::SyncWritten();
  if (rc == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(kTxtNotSynced, {std::to_string(rc)}), 255);
  return false;
}

bool CutScanCopies(const TScanExport& Export) {
  bool ok = true;
  for (const TScanExport::TPacket& p : Export.Packets) ok = CutCopy(p) && ok;
  return ok;
}

bool FinishScanExport(TTossBase& Toss) {
  TScanJournal journal(AddBackslash(Toss.WorkPath) + ScanJournalName);
  std::vector<TScanExport> open;
  size_t copied = 0;
  bool untrusted = false;
  if (journal.Unfinished(open, &copied, &untrusted) || untrusted) {
    if (untrusted && !journal.LookUpAll()) return false;
    const bool answered = RescanAnswered(Toss);
    for (size_t i = 0; i < open.size(); ++i) {
      const TScanExport& e = open[i];
      const bool ok = e.Rescan ? answered || CutScanCopies(e) : Settle(Toss, e, i < copied);
      if (!ok) return false;
    }
    if (untrusted && !MarkCopiedBefore(Toss)) return false;
    // The marks and cuts are on disk before the journal that asked for them
    // goes.
    if (!SyncScanWrites()) return false;
  }
  journal.Erase();  // nothing of this run is under way
  return true;
}
