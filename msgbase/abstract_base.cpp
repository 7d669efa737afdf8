/*
 * Gives the default behaviour formats inherit from TAbsMsgBase, maps between a format's stored
 * attribute bits and the common ones, and coordinates durability for newly made bases. Bases
 * handed over while a TNewBasesTogether stands gather in one process-wide TWaitingBases. They are
 * synced together when 64 wait, when 256 messages have been counted by WriteMsg, on an explicit
 * SyncWaitingBases, or when the last TNewBasesTogether ends. A mutex-guarded pool keeps up to 32
 * emptied batch buffers, so successive batches reuse their memory.
 */
#include "msgbase/abstract_base.h"

#include <mutex>
#include <set>
#include <vector>

#include "msgbase/message.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

// Every table entry whose stored bit is set adds its attribute. With {{0x1,0x10},{0x2,0x20}},
// stored 0x3 gives 0x30, and stored bits absent from the table are dropped.
uint32_t AttrFromBits(uint32_t Stored, std::span<const TAttrBit> Table) {
  uint32_t attr = 0;
  for (const TAttrBit& b : Table) {
    if (Stored & b.stored) attr |= b.attr;
  }
  return attr;
}

uint32_t BitsFromAttr(uint32_t Attr, std::span<const TAttrBit> Table) {
  uint32_t stored = 0;
  for (const TAttrBit& b : Table) {
    if (Attr & b.attr) stored |= b.stored;
  }
  return stored;
}

TAbsMsgBase::~TAbsMsgBase() {
  Status = 0;
}

void TAbsMsgBase::ClearStatus() {
  Status = 0;
}
void TAbsMsgBase::SetPath(std::string_view S) {
  Path.assign(S);
}
void TAbsMsgBase::SetBaseName(std::string_view) {}
void TAbsMsgBase::SetBoard(uint16_t) {}
void TAbsMsgBase::SetDefaultZone(uint16_t Zone) {
  DefaultZone = Zone;
}
uint16_t TAbsMsgBase::CloseBase() {
  return 0;
}
uint16_t TAbsMsgBase::DeleteBase() {
  return CloseBase();
}

// One SyncTogether call covers the header file and its folder. True only on kDosOk.
bool MakeNewBaseDurable(TDosFile& HeaderFile) {
  const std::string name = HeaderFile.Name();
  return DosEnv()->SyncTogether({name}, {platform::FolderOf(name)}) == platform::kDosOk;
}

namespace {

// A base waiting for its sync: the name of its header file, and the file
// itself where it was handed over (nullptr where the base keeps it open).
struct TWaitingBase {
  std::string name;
  std::unique_ptr<TDosFile> file;
};

struct TWaitingBases {
  int together = 0;  // TNewBasesTogether standing
  std::vector<TWaitingBase> bases;
  size_t stored_since = 0;  // messages stored since the first came
  std::set<std::string> failed;  // header files whose sync failed
};

TWaitingBases& Waiting() {
  // Allocated once and never deleted, so it stays usable even while static objects are being
  // destroyed.
  static TWaitingBases* waiting = new TWaitingBases;
  return *waiting;
}

// Takes one more base into the waiting ones: true, or false when no
// TNewBasesTogether stands.
bool AddWaiting(TWaitingBase Base) {
  TWaitingBases& w = Waiting();
  if (w.together == 0) return false;
  // The message count restarts when the first base arrives, so kNewBaseWaitMessages is measured
  // from that base.
  if (w.bases.empty()) w.stored_since = 0;
  w.bases.push_back(std::move(Base));
  if (w.bases.size() >= kNewBasesWaiting) SyncWaitingBases();
  return true;
}

}  // namespace

TNewBasesTogether::TNewBasesTogether() {
  ++Waiting().together;
}

TNewBasesTogether::~TNewBasesTogether() {
  if (--Waiting().together == 0) SyncWaitingBases();
}

bool WaitForNewBaseSync(std::unique_ptr<TDosFile>& HeaderFile) {
  // Checked before the move: otherwise the file would be moved into AddWaiting's argument and
  // destroyed there when nothing stands, instead of staying with the caller.
  if (Waiting().together == 0) return false;
  const std::string name = HeaderFile->Name();
  return AddWaiting({name, std::move(HeaderFile)});
}

bool WaitForNewBaseSync(const std::string& HeaderName) {
  return AddWaiting({HeaderName, nullptr});
}

bool SyncWaitingBases(const std::string& HeaderName) {
  TWaitingBases& w = Waiting();
  if (!w.bases.empty()) {
    std::vector<std::string> files;
    std::set<std::string> folders;
    for (const TWaitingBase& b : w.bases) {
      files.push_back(b.name);
      folders.insert(platform::FolderOf(b.name));
    }
    // One sync covers every waiting file, with each folder listed once however many bases share
    // it.
    const bool ok = DosEnv()->SyncTogether(files, {folders.begin(), folders.end()}) ==
                    platform::kDosOk;
    for (const TWaitingBase& b : w.bases) {
      // Failed names are never removed here, so a later SyncWaitingBases(name) still answers false
      // for that base.
      if (!ok) w.failed.insert(b.name);
      // Handed-over files close only after the sync, so their locks outlast it. Bases that kept
      // their own file (null here) release it themselves.
      if (b.file) b.file->Close();
    }
    w.bases.clear();
  }
  // An empty name answers true even when the sync failed.
  return HeaderName.empty() || w.failed.count(HeaderName) == 0;
}

void SyncWaitingBasesWhenDue() {
  TWaitingBases& w = Waiting();
  // Counts only while bases wait. The 256th message since the first base arrived triggers the
  // sync.
  if (!w.bases.empty() && ++w.stored_since >= kNewBaseWaitMessages) SyncWaitingBases();
}

uint16_t TAbsMsgBase::CreateArea(uint16_t, uint16_t) {
  Status = MakeDirTree(Path) ? 0 : mbCreateError;
  return Status;
}

uint16_t TAbsMsgBase::CheckBase() {
  return 0;
}
int32_t TAbsMsgBase::GetReplyTo() {
  return 0;
}
int32_t TAbsMsgBase::GetNextReply() {
  return 0;
}
int32_t TAbsMsgBase::GetSiblingReply() {
  return 0;
}
void TAbsMsgBase::SetSiblingReply(int32_t) {}
void TAbsMsgBase::SeekMsg(int32_t) {}
int32_t TAbsMsgBase::SeekEnd() {
  return 0;
}
void TAbsMsgBase::SeekNext() {}
void TAbsMsgBase::SeekPrior() {}
int32_t TAbsMsgBase::GetHighMsgNum() {
  return 0;
}
int32_t TAbsMsgBase::GetLowMsgNum() {
  return 1;
}
uint16_t TAbsMsgBase::GetBoard() {
  return 0;
}

void TAbsMsgBase::WriteHeader(int32_t N, const TMsgHeader&) {
  SeekMsg(N);
  // The base class ignores the header passed in and only rereads message N's stored header when
  // the seek finds it.
  if (SeekFound()) ReadHeader();
}

bool TAbsMsgBase::DeleteMsg(int32_t N) {
  Status = 0;
  SeekMsg(N);
  if (!SeekFound()) return false;
  ReadHeader();
  // SeekMsg may land on the next existing message above N, so this refuses anything but N itself.
  if (GetMsgNum() != N) return false;
  TMemMsg msg(0);
  HeaderToMsg(msg);
  msg.SetFlag(maDeleted, true);
  MsgToHeader(msg);
  WriteHeader(N, msg);
  // Status as WriteHeader left it.
  return Status == 0;
}

int32_t TAbsMsgBase::GetMsgCount() {
  return 0;
}
int32_t TAbsMsgBase::GetLastRead(int32_t) {
  return 0;
}
void TAbsMsgBase::SetLastRead(int32_t, int32_t) {}

int32_t TAbsMsgBase::SeekLast() {
  SeekMsg(GetHighMsgNum());
  // When the highest number is not found, SeekPrior steps back to the last existing message.
  if (!SeekFound()) SeekPrior();
  return SeekFound() ? GetMsgNum() : 0;
}

uint16_t TAbsMsgBase::ReadMsg(TMemMsg* Msg) {
  if (Msg == nullptr) return mbNilMsg;
  ReadMsgHeader(*Msg);
  // The text is read only after a successful header read; zones default either way.
  if (Status == 0) ReadMsgText(*Msg);
  if (Msg->OrigAddr.Zone == 0) Msg->OrigAddr.Zone = DefaultZone;
  if (Msg->DestAddr.Zone == 0) Msg->DestAddr.Zone = DefaultZone;
  return Status;
}

uint16_t TAbsMsgBase::WriteMsg(TMemMsg* Msg) {
  if (Msg == nullptr || Msg->TextStart == nullptr) return mbNilMsg;
  if (Msg->Kind == mkNet) {
    if (Msg->OrigAddr.Point != 0)
      Msg->SetKludge(
          "\x01"
          "FMPT",
          Long2Str(Msg->OrigAddr.Point));
    if (Msg->DestAddr.Point != 0)
      Msg->SetKludge(
          "\x01"
          "TOPT",
          Long2Str(Msg->DestAddr.Point));
  }
  // Counted before the message is written, so due bases are synced before this append.
  SyncWaitingBasesWhenDue();
  WriteNewMsg(*Msg);
  return Status;
}

void TAbsMsgBase::ReadMsgHeader(TMemMsg& Msg) {
  Status = 0;
  Msg.Clear(mkLocal);
  ReadHeader();
  HeaderToMsg(Msg);
}

void TAbsMsgBase::ReadMsgText(TMemMsg& Msg) {
  Msg.ParseKludges();
}
void TAbsMsgBase::ReadHeader() {
  Status = 0;
}
void TAbsMsgBase::BeginBatch() {}
uint16_t TAbsMsgBase::EndBatch() {
  return 0;
}
bool TAbsMsgBase::ReleaseFiles() {
  return false;
}

namespace {

// The rooms kept: twice the text of one group of packets a toss makes
// durable together.
constexpr size_t kSpareRooms = 32;

struct TSpareRooms {
  std::mutex Mutex;
  std::vector<std::string> Rooms;
};

TSpareRooms& SpareRooms() {
  static TSpareRooms* spare = new TSpareRooms;
  return *spare;
}

}  // namespace

// Takes a pooled buffer under the lock; a fresh 1 MiB reservation happens after the lock is
// released.
std::string TakeBatchRoom() {
  TSpareRooms& spare = SpareRooms();
  {
    std::lock_guard<std::mutex> hold(spare.Mutex);
    if (!spare.Rooms.empty()) {
      std::string room = std::move(spare.Rooms.back());
      spare.Rooms.pop_back();
      return room;
    }
  }
  std::string room;
  room.reserve(kBatchMaxBytes);
  return room;
}

void GiveBatchRoom(std::string&& Room) {
  std::string room = std::move(Room);
  // Only capacities from 1 MiB to 2 MiB are kept; a 3 MiB string, for example, is simply freed.
  if (room.capacity() < kBatchMaxBytes || room.capacity() > 2 * kBatchMaxBytes) return;
  room.clear();
  TSpareRooms& spare = SpareRooms();
  std::lock_guard<std::mutex> hold(spare.Mutex);
  // Beyond 32 kept buffers, the string is freed when room leaves scope.
  if (spare.Rooms.size() < kSpareRooms) spare.Rooms.push_back(std::move(room));
}
