// The toss journal (see toss_journal.h for the record layout).
#include "toss/toss_journal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/areas.h"
#include "config/language.h"
#include "config/link_packets.h"
#include "dupedb/dupe_database.h"
#include "msgbase/abstract_base.h"
#include "msgbase/open_base.h"
#include "platform/coding.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "toss/tosser.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

constexpr char kPacket = 'P';
constexpr char kMessage = 'M';
constexpr char kLink = 'L';
constexpr char kEnded = 'E';
constexpr char kKept = 'K';
constexpr char kLocalToss = 'T';
constexpr char kMessageCopies = 'W';
constexpr char kLinkSize = 'N';
constexpr char kCopiesWritten = 'F';
constexpr char kSettled = 'C';
constexpr char kReserved = 'R';
constexpr char kLookedUp = 'U';
constexpr char kKind[] = "toss";
constexpr uint8_t kVersion = 3;

// The names the first reservation of a run holds; each later one holds
// twice as many as the one before, up to the last.
constexpr uint32_t kFirstReserved = 4096;
constexpr uint32_t kMostReserved = 1u << 20;

// The size a link packet is recorded with that was not there: cut back to
// nothing, it is erased.
constexpr uint64_t kNoPacket = 0;

std::string EncodeId(const TPacketId& Id) {
  std::string out;
  coding::PutFixed64(&out, Id.Size);
  coding::PutFixed64(&out, static_cast<uint64_t>(Id.MTimeNs));
  out += Id.Path;
  return out;
}

bool DecodeId(coding::Reader& in, TPacketId& Id) {
  uint64_t mtime = 0;
  if (!in.U64(&Id.Size) || !in.U64(&mtime)) return false;
  Id.MTimeNs = static_cast<int64_t>(mtime);
  return in.Bytes(in.remaining(), &Id.Path);
}

std::string Frame(char Type, std::string_view Payload) {
  return EncodeJournalRecord(Type, Payload);
}

// Opens the packet at Path to read it only. A packet a journal names may be
// gone since (taken up whole, or packed): it has nothing to look at, and is
// no failure to report.
bool OpenToLook(TPktMsgBase& Pkt, std::string_view Path) {
  if (!FileExists(std::string(Path))) return false;
  Pkt.SetPath(Path);
  Pkt.LookOnly = true;
  return Pkt.OpenBase() == 0;
}

// The last message of the packet at Path that was written whole, read with
// a buffer of Size bytes; null when it has none.
std::unique_ptr<TMemMsg> LastWholeMessage(std::string_view Path, int32_t Size) {
  TPktMsgBase pkt;
  if (!OpenToLook(pkt, Path)) return nullptr;
  std::unique_ptr<TMemMsg> last, msg = std::make_unique<TMemMsg>(Size);
  while (pkt.ReadNextMsg(*msg) && pkt.Status == 0) {
    std::swap(last, msg);
    if (!msg) msg = std::make_unique<TMemMsg>(Size);
  }
  return last;
}

uint32_t MinuteOf(const TDateTime16& d) {
  return ((((uint32_t{d.Year} * 13 + d.Month) * 32 + d.Day) * 24 + d.Hour) * 60) + d.Minute;
}

TMsgMark MarkOf(const TMemMsg& Msg) {
  TMsgMark mark{Msg.From, Msg.To, Msg.Subject, {}, MinuteOf(Msg.DateWritten), ContentCrc(Msg)};
  const_cast<TMemMsg&>(Msg).GetKludge("\x01MSGID:", mark.MsgId);
  return mark;
}

// Whether Stored is Msg (SameMessage); a Receipt is told by its sender,
// addressee, subject and text alone.
bool Matches(const TMsgMark& Stored, const TMsgMark& Msg, bool Attach, bool Receipt) {
  if (Stored.From != Msg.From || Stored.To != Msg.To || Stored.Crc != Msg.Crc) return false;
  if ((Receipt || !Attach) && Stored.Subject != Msg.Subject) return false;
  // To the minute: Hudson bases keep no seconds, Squish and Ezycom even ones.
  // A robot posts twice a minute under one header and no MSGID: the text
  // tells its messages apart.
  return Receipt || (Stored.Minute == Msg.Minute && Stored.MsgId == Msg.MsgId);
}

// The whole messages of the packet at Path, the last Count of them.
std::vector<TMsgMark> LastWholeMarks(std::string_view Path, int32_t Size, size_t Count) {
  std::vector<TMsgMark> marks;
  TPktMsgBase pkt;
  if (!OpenToLook(pkt, Path)) return marks;
  TMemMsg msg(Size);
  while (pkt.ReadNextMsg(msg) && pkt.Status == 0) {
    if (marks.size() == Count) marks.erase(marks.begin());
    marks.push_back(MarkOf(msg));
  }
  return marks;
}

// The messages of the packet at Path from Offset to its end.
size_t MessagesFrom(std::string_view Path, uint64_t Offset) {
  TPktMsgBase pkt;
  if (!OpenToLook(pkt, Path) || !pkt.ResumeAt(Offset)) return 0;
  TMemMsg msg(0);
  size_t n = 0;
  while (pkt.ReadNextMsg(msg)) ++n;
  return n;
}

// Whether Line is one a store or a forward adds, drops or moves: the AREA
// line, SEEN-BY lines and kludges (which some bases keep apart from the text).
bool RewrittenLine(std::string_view Line) {
  return Line.starts_with('\x01') || Line.starts_with("AREA:") || Line.starts_with("SEEN-BY:");
}

}  // namespace

bool PacketIdOf(std::string_view Path, TPacketId& Id) {
  platform::DirEntry e;
  if (DosEnv()->Stat(Path, &e) != platform::kDosOk || e.is_dir()) return false;
  Id = TPacketId{std::string(Path), e.size, e.mtime_ns};
  return true;
}

uint32_t ContentCrc(const TMemMsg& Msg) {
  std::string_view text = Msg.Text();
  uint32_t crc = 0xFFFFFFFF;
  size_t blank = 0;  // empty lines not yet counted: trailing ones never are
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with('\n')) line.remove_prefix(1);
    if (RewrittenLine(line)) continue;
    if (line.empty()) {
      ++blank;
      continue;
    }
    for (; blank > 0; --blank) crc = jcrc32("\r", 1, crc);
    crc = jcrc32(line.data(), line.size(), crc);
    crc = jcrc32("\r", 1, crc);
  }
  return crc;
}

bool SameMessage(const TMemMsg& Stored, const TMemMsg& Msg) {
  return Matches(MarkOf(Stored), MarkOf(Msg), Msg.Attr & maFileAttach, false);
}

bool CutHeldCopies(std::string_view WorkPath, bool& SetAside) {
  TTossJournal journal(AddBackslash(WorkPath) + TossJournalName);
  if (!journal.Replay(false)) return true;
  SetAside = SetAside || journal.SaysNothing();
  return journal.CutLinkPackets();
}

TTossJournal::TTossJournal(std::string Path)
    : path_(std::move(Path)), file_(path_, kKind, kVersion), reserve_next_(kFirstReserved) {
  file_.LookUpWhenSetAside();
}

TTossJournal::~TTossJournal() {
  file_.Close();
}

bool TTossJournal::Replay(bool Keys) {
  std::vector<TJournalRecord> records;
  // A journal set aside is reported, and the toss goes on without it: the
  // duplicate check and the look-ups take over (LookUpInstead).
  const TJournal::TRead read = file_.Read(records);
  if (read == TJournal::TRead::kFailed) return false;
  // A damaged tail lost what the records after it said, maybe that a
  // packet was begun: the toss cannot rely on what is left either.
  says_nothing_ = read == TJournal::TRead::kSetAside || file_.Untrusted();
  std::string current;
  uint64_t mtime = 0;
  uint64_t begun = 0;  // packets begun so far, in the order of the records
  std::map<std::string, uint64_t> sizes;  // 'N' records waiting for their 'F'
  std::vector<std::pair<TNameRun, bool>> runs;  // reserved names, not settled since
  for (const TJournalRecord& record : records) {
    const uint8_t type = static_cast<uint8_t>(record.Type);
    const std::string& payload = record.Payload;
    coding::Reader p(payload);
    if (type != kLinkSize && type != kCopiesWritten) sizes.clear();
    switch (static_cast<char>(type)) {
      case kPacket: {
        TPacketId id;
        uint8_t level = 0;
        if (!p.U64(&id.Size) || !p.U64(&mtime) || !p.U8(&level) ||
            !p.Bytes(p.remaining(), &id.Path))
          break;
        id.MTimeNs = static_cast<int64_t>(mtime);
        current = id.Path;
        auto it = open_.find(current);
        if (it == open_.end() || !(it->second.Id == id))
          open_[current] = {id, kPktHeaderSize, static_cast<int32_t>(level) - 1, {}, ++begun};
        break;
      }
      case kMessage:
      case kMessageCopies: {
        uint64_t next = 0;
        if (!p.U64(&next)) break;
        auto it = open_.find(current);
        if (it != open_.end()) {
          if (type == kMessageCopies) it->second.Reforward.insert(it->second.Next);
          it->second.Next = next;
        }
        if (p.remaining() > 0) holds_keys_ = true;
        TDupeKey k;
        while (Keys && p.U32(&k.Area) && p.U32(&k.Key)) crccheckkey(k.Area, k.Key);
        break;
      }
      case kLink:
      case kLinkSize: {
        uint64_t size = 0;
        std::string path;
        if (!p.U64(&size) || !p.Bytes(p.remaining(), &path)) break;
        if (type == kLinkSize) {
          sizes[path] = size;
          break;
        }
        old_link_packets_.push_back(path);
        cut_sizes_[path] = size;
        break;
      }
      case kCopiesWritten: {
        uint64_t offset = 0;
        if (!p.U64(&offset)) break;
        for (const auto& [path, size] : sizes) cut_sizes_[path] = size;
        sizes.clear();
        auto it = open_.find(current);
        if (it != open_.end()) {
          auto& redo = it->second.Reforward;
          redo.erase(redo.begin(), redo.lower_bound(offset));
        }
        break;
      }
      case kReserved: {
        TNameRun run;
        if (p.U32(&run.First) && p.U32(&run.Count) && p.Bytes(p.remaining(), &run.Folder))
          runs.emplace_back(std::move(run), true);
        break;
      }
      case kSettled:
        cut_sizes_.clear();
        for (auto& run : runs) run.second = false;
        break;
      case kLocalToss:
        old_local_toss_.push_back(payload);
        break;
      case kLookedUp: {
        uint64_t count = 0;
        if (p.U64(&count)) looked_up_ = std::max(looked_up_, count);
        break;
      }
      case kEnded:
      case kKept: {
        TPacketId id;
        if (!DecodeId(p, id)) break;
        open_.erase(id.Path);
        if (type == kKept) kept_.push_back(id);
        break;
      }
      default:
        break;
    }
  }
  // The copies past the sizes recorded are those of the inbound packets
  // begun and not ended that are still there: they forward them again.
  // Unless one is there and every one gone was recorded tossed to its end,
  // the journal's end is not proved: records may be lost after packets whose
  // erasure they told of, and cutting the link packets back would lose those
  // packets' copies for good.
  TakeUpReserved(runs);
  if (!cut_sizes_.empty() && !EndProved()) Settle();
  return true;
}

bool TTossJournal::TNameRun::Holds(std::string_view Path) const {
  uint32_t value = 0;
  return Path.starts_with(Folder) && TPktMsgBase::ValueOfName(Path.substr(Folder.size()), value) &&
         value >= First && value - First < Count;
}

void TTossJournal::TakeUpReserved(const std::vector<std::pair<TNameRun, bool>>& Runs) {
  std::set<std::string> folders;
  for (const auto& run : Runs) folders.insert(run.first.Folder);
  for (const std::string& folder : folders) {
    std::vector<platform::DirEntry> found;
    DosEnv()->FindFiles(folder + "*.pkt", &found);
    for (const platform::DirEntry& e : found) {
      const std::string path = folder + e.name;
      bool held = false, pending = false;
      for (const auto& [run, open] : Runs) {
        if (e.is_dir() || !run.Holds(path)) continue;
        held = true;
        pending = pending || open;
      }
      if (held) old_link_packets_.push_back(path);
      // Made under a reserved name by the run that reserved it: cut back to
      // its last size recorded, or to nothing.
      if (pending) cut_sizes_.emplace(path, kNoPacket);
    }
  }
}

bool TTossJournal::EndProved() const {
  bool standing = false;
  for (const auto& [path, open] : open_) {
    if (open.Level == tlLocalToss) continue;
    TPacketId now;
    if (PacketIdOf(path, now) && now == open.Id)
      standing = true;
    else if (open.Next + 2 < open.Id.Size)  // gone before its end was recorded
      return false;
  }
  return standing;
}

uint64_t TTossJournal::ResumeOffset(const TPacketId& Id) const {
  auto it = open_.find(Id.Path);
  if (it == open_.end() || !(it->second.Id == Id)) return 0;
  const TOpen& open = it->second;
  return open.Reforward.empty() ? open.Next : std::min(open.Next, *open.Reforward.begin());
}

TTossJournal::TMsgState TTossJournal::StateAt(uint64_t Offset) {
  ForgetTossedMark();
  tossing_ = true;
  auto it = open_.find(current_.Path);
  if (it == open_.end() || !(it->second.Id == current_) || Offset >= it->second.Next)
    return TMsgState::kNew;
  return it->second.Reforward.contains(Offset) ? TMsgState::kReforward : TMsgState::kDone;
}

std::vector<std::pair<std::string, int32_t>> TTossJournal::OpenPackets() const {
  std::vector<const std::pair<const std::string, TOpen>*> begun;
  for (const auto& entry : open_) begun.push_back(&entry);
  std::sort(begun.begin(), begun.end(), [](auto* a, auto* b) { return a->second.Seq < b->second.Seq; });
  std::vector<std::pair<std::string, int32_t>> list;
  for (const auto* entry : begun) list.emplace_back(entry->first, entry->second.Level);
  return list;
}

bool TTossJournal::InboundOpen() const {
  for (const auto& [path, open] : open_)
    if (open.Level != tlLocalToss) return true;
  return false;
}

bool TTossJournal::LocalTossOpen() const {
  for (const auto& [path, open] : open_)
    if (open.Level == tlLocalToss && FileExists(path)) return true;
  return false;
}

bool TTossJournal::WasTossed(const TPacketId& Id) const {
  for (const TPacketId& k : kept_)
    if (k == Id) return true;
  return false;
}

void TTossJournal::Hold(char Type, std::string_view Payload) {
  held_ += Frame(Type, Payload);
}

bool TTossJournal::AppendDurable(char Type, const std::string& Payload) {
  Hold(Type, Payload);
  return MakeDurable();
}

bool TTossJournal::AppendAhead(const std::string& Records) {
  platform::DosError rc = file_.AppendEncoded(Records);
  if (rc == platform::kDosOk) rc = durable::SyncJournal(path_);
  return rc == platform::kDosOk || Refused(rc);
}

bool TTossJournal::MakeDurable() {
  // The data first: a record never reaches the disk before what it tells of.
  platform::DosError rc = durable::SyncWritten();
  if (rc == platform::kDosOk && !held_.empty()) rc = file_.AppendEncoded(held_);
  if (rc == platform::kDosOk) rc = durable::SyncWritten();
  if (rc != platform::kDosOk) {
    DropHeld();
    return Refused(rc);
  }
  ClearHeld();
  return true;
}

void TTossJournal::DropHeld() {
  // Their messages stay in flight for the next run, which must not find them
  // in the duplicate database, or it would forward them nowhere.
  for (const TDupeKey& k : held_keys_) crcforgetkey(k.Area, k.Key);
  ClearHeld();
}

void TTossJournal::ClearHeld() {
  held_.clear();
  held_keys_.clear();
  held_messages_ = false;
}

bool TTossJournal::Refused(platform::DosError Rc) {
  if (write_failures_++ == 0) MsgOut(-1, LangFormat(3660, {path_, FailureText(Rc)}), 255);
  return false;
}

std::string TTossJournal::PacketRecord(const TPacketId& Id, int32_t Level) {
  std::string payload;
  coding::PutFixed64(&payload, Id.Size);
  coding::PutFixed64(&payload, static_cast<uint64_t>(Id.MTimeNs));
  coding::PutFixed8(&payload, static_cast<uint8_t>(Level + 1));
  payload += Id.Path;
  return Frame(kPacket, payload);
}

bool TTossJournal::AnnouncePackets(const std::vector<TPacketId>& Ids, int32_t Level) {
  std::string records;
  for (const TPacketId& id : Ids) records += PacketRecord(id, Level);
  if (records.empty()) return true;
  // The records of the packet before belong before these.
  if ((held_messages_ && !MakeDurable()) || !AppendAhead(records)) return false;
  for (const TPacketId& id : Ids) announced_[id.Path] = id;
  return true;
}

bool TTossJournal::BeginPacket(const TPacketId& Id, int32_t Level, bool Resumed) {
  current_ = Id;
  ForgetTossedMark();
  taking_up_local_ = Level == tlLocalToss;
  keys_.clear();
  begun_.insert(Id.Path);
  // A journal set aside tells nothing of what an earlier run did: every
  // packet is looked for as if a cut run had begun it.
  in_flight_ = copies_in_flight_ = Resumed || says_nothing_;
  if (says_nothing_ || (Resumed && look_back_ == 0)) SetLookBack();
  auto it = announced_.find(Id.Path);
  if (it != announced_.end() && it->second == Id) {
    // Announced with its group: this record only tells the records held
    // after it whose packet they are.
    held_ += PacketRecord(Id, Level);
    return true;
  }
  // The records of the packet before belong before this one.
  if (held_messages_ && !MakeDurable()) return false;
  return AppendAhead(PacketRecord(Id, Level));
}

void TTossJournal::MessageDone(uint64_t NextOffset, bool Copies) {
  std::string payload;
  coding::PutFixed64(&payload, NextOffset);
  for (const TDupeKey& k : keys_) {
    coding::PutFixed32(&payload, k.Area);
    coding::PutFixed32(&payload, k.Key);
  }
  Hold(Copies ? kMessageCopies : kMessage, payload);
  held_messages_ = true;
  held_keys_.insert(held_keys_.end(), keys_.begin(), keys_.end());
  keys_.clear();
  copies_in_flight_ = false;
  ForgetTossedMark();
}

void TTossJournal::CopiesWritten(uint64_t Offset, const std::map<std::string, uint64_t>& Sizes) {
  for (const auto& [path, size] : Sizes) {
    std::string payload;
    coding::PutFixed64(&payload, size);
    Hold(kLinkSize, payload + path);
  }
  std::string payload;
  coding::PutFixed64(&payload, Offset);
  Hold(kCopiesWritten, payload);
  held_messages_ = true;
}

bool TTossJournal::Settle() {
  cut_sizes_.clear();
  reserved_.clear();
  return AppendDurable(kSettled, "");
}

bool TTossJournal::CutLinkPackets() {
  bool cut = true;
  for (const auto& [path, size] : cut_sizes_) {
    platform::OpenOptions options;
    options.access = platform::Access::kReadWrite;
    std::unique_ptr<platform::File> f;
    uint64_t now = 0;
    platform::DosError rc = DosEnv()->OpenFile(path, options, &f);
    if (rc == platform::kDosFileNotFound || rc == platform::kDosPathNotFound) continue;
    if (rc != 0 || f->Size(&now) != 0 ||
        (now > size && (f->Seek(size) != 0 || f->Truncate() != 0)) || f->Close() != 0 ||
        (size == kNoPacket && DosEnv()->RemoveFile(path) != 0)) {
      MsgOut(-1, LangFormat(3105, {path}), 255);
      cut = false;
      continue;
    }
    if (now > size)
      MsgOut(1, LangFormat(3104, {path, std::to_string(now), std::to_string(size)}), 2);
  }
  return cut && (cut_sizes_.empty() || Settle());
}

void TTossJournal::MessageDropped() {
  for (const TDupeKey& k : keys_) crcforgetkey(k.Area, k.Key);
  keys_.clear();
  ForgetTossedMark();
}

void TTossJournal::LeavePacket() {
  in_flight_ = false;
  copies_in_flight_ = false;
  ForgetTossedMark();
  keys_.clear();
}

void TTossJournal::EndPacket(const TPacketId& Id, bool Kept) {
  begun_.erase(Id.Path);
  open_.erase(Id.Path);
  announced_.erase(Id.Path);
  if (Kept) kept_.push_back(Id);
  Hold(Kept ? kKept : kEnded, EncodeId(Id));
}

void TTossJournal::LinkPacket(const TLinkRec& Link) {
  if (Link.PktName.empty() || !Link.Packet) return;
  std::string& last = link_packet_of_[&Link];
  if (last == Link.PktName) return;
  last = Link.PktName;
  // Made under a name this run reserved: recorded already, as not there.
  for (const TNameRun& run : reserved_)
    if (run.Holds(Link.PktName)) return;
  std::string payload;
  coding::PutFixed64(&payload, Link.Packet->WrittenSize());
  links_due_ += Frame(kLink, payload + Link.PktName);
}

bool TTossJournal::AnnounceLinks(const TLinkPktNames* Names) {
  // Kept when the disk refuses them: no copy may reach those packets before.
  if (links_due_.empty()) return true;
  TNameRun run;
  if (Names) {
    run.Folder = Names->Folder();
    run.Count = Names->FreeRun(reserve_next_, run.First);
  }
  std::string records = links_due_;
  if (run.Count > 0) {
    std::string payload;
    coding::PutFixed32(&payload, run.First);
    coding::PutFixed32(&payload, run.Count);
    records += Frame(kReserved, payload + run.Folder);
  }
  if (!AppendAhead(records)) return false;
  links_due_.clear();
  if (run.Count > 0) {
    reserved_.push_back(std::move(run));
    reserve_next_ = std::min(2 * reserve_next_, kMostReserved);
  }
  return true;
}

bool TTossJournal::LocalTossFile(std::string_view Path) {
  return AppendAhead(Frame(kLocalToss, Path));
}

bool TTossJournal::StoredIn(TAbsMsgBase& Base, const TMemMsg& Msg) {
  return in_flight_ &&
         TakeMark(Base.Path, Msg, false, [&] { return LastMarks(Base, Msg.BufSize); });
}

bool TTossJournal::ReceiptIn(TAbsMsgBase& Base, const TMemMsg& Receipt) {
  return in_flight_ &&
         TakeMark(Base.Path, Receipt, true, [&] { return LastMarks(Base, Receipt.BufSize); });
}

bool TTossJournal::StoredIn(TAreaRec& Area, const TMemMsg& Msg) {
  if (!in_flight_) return false;
  return TakeMark(std::string(1, Area.BaseTyp) + Area.GetBasePath(), Msg, false, [&] {
    Area.WriteMsg(nullptr);
    std::vector<TMsgMark> marks;
    if (TAbsMsgBase* base = OpenMsgBase(Area.BaseTyp, Area.GetBasePath(), Area.Nr)) {
      marks = LastMarks(*base, Msg.BufSize);
      CloseMsgBase(base);
    }
    return marks;
  });
}

void TTossJournal::SetLookBack() {
  // A look-up of everything reads each base once a run (LookUpInstead).
  if (look_back_fixed_) return;
  // A base may hold messages of every packet a cut run had begun, its last
  // group, in any order of theirs: the look goes back over all of them, and
  // what it reads serves every packet taken up.
  size_t messages = says_nothing_ ? MessagesFrom(current_.Path, kPktHeaderSize) : 0;
  for (const auto& [path, open] : open_) {
    TPacketId now;
    if (PacketIdOf(path, now) && now == open.Id) messages += MessagesFrom(path, ResumeOffset(now));
  }
  look_back_ = 2 * messages + 8;
  marks_.clear();
}

bool TTossJournal::TakeMark(const std::string& Key, const TMemMsg& Msg, bool Receipt,
                            const std::function<std::vector<TMsgMark>()>& Read) {
  auto it = marks_.find(Key);
  if (it == marks_.end()) {
    it = marks_.emplace(Key, TMarkSet()).first;
    for (TMsgMark& m : Read()) it->second.Add(std::move(m));
  }
  return it->second.Take(Receipt ? MarkOf(Msg) : MarkOfTossed(Msg), Msg.Attr & maFileAttach,
                         Receipt);
}

// The message tossed is looked for in its base and among the copies for
// each link, with SEEN-BY and PATH lines added on the way, which its mark
// leaves out: the mark of its text is made once.
TMsgMark TTossJournal::MarkOfTossed(const TMemMsg& Msg) {
  if (!tossing_) return MarkOf(Msg);
  if (marked_ == &Msg && tossed_mark_.From == Msg.From && tossed_mark_.To == Msg.To &&
      tossed_mark_.Subject == Msg.Subject && tossed_mark_.Minute == MinuteOf(Msg.DateWritten))
    return tossed_mark_;
  tossed_mark_ = MarkOf(Msg);
  marked_ = &Msg;
  return tossed_mark_;
}

uint64_t TTossJournal::TMarkSet::KeyOf(const TMsgMark& Mark) {
  const std::hash<std::string_view> hash;
  uint64_t key = hash(Mark.From);
  key = key * 0x9E3779B97F4A7C15ull ^ hash(Mark.To);
  return key * 0x9E3779B97F4A7C15ull ^ Mark.Crc;
}

void TTossJournal::TMarkSet::Add(TMsgMark Mark) {
  by_key_.emplace(KeyOf(Mark), marks_.size());
  marks_.push_back(std::move(Mark));
}

bool TTossJournal::TMarkSet::Take(const TMsgMark& mark, bool attach, bool Receipt) {
  // Of equal marks the one added last goes first.
  auto [from, to] = by_key_.equal_range(KeyOf(mark));
  auto found = by_key_.end();
  for (auto it = from; it != to; ++it)
    if (Matches(marks_[it->second], mark, attach, Receipt) &&
        (found == by_key_.end() || it->second > found->second))
      found = it;
  if (found == by_key_.end()) return false;
  by_key_.erase(found);
  return true;
}

std::vector<TMsgMark> TTossJournal::LastMarks(TAbsMsgBase& Base, int32_t BufSize) const {
  std::vector<TMsgMark> marks;
  // As large as the message's own buffer: a long text must read whole.
  TMemMsg msg(BufSize);
  Base.SeekLast();
  while (Base.SeekFound() && marks.size() < look_back_) {
    if (Base.ReadMsg(&msg) == 0) marks.push_back(MarkOf(msg));
    Base.SeekPrior();
  }
  return marks;
}

bool TTossJournal::LookUpInstead(const std::vector<std::string>& LinkPackets,
                                 const std::vector<std::string>& LocalToss,
                                 const std::vector<std::string>& Inbound) {
  says_nothing_ = true;
  old_local_toss_ = LocalToss;
  // A killed run may have stored any message of the inbound there is (its
  // last group is among it, in any order), and one stopped while it looked
  // everything up more: what that one found is recorded, so that its own
  // stores do not push the killed run's out of reach.
  uint64_t messages = 0;
  for (const auto* list : {&Inbound, &LocalToss})
    for (const std::string& path : *list) messages += MessagesFrom(path, kPktHeaderSize);
  for (const auto& [path, open] : open_)
    if (std::find(Inbound.begin(), Inbound.end(), path) == Inbound.end() &&
        std::find(LocalToss.begin(), LocalToss.end(), path) == LocalToss.end())
      messages += MessagesFrom(path, kPktHeaderSize);
  bool recorded = true;
  if (messages > looked_up_) {
    std::string payload;
    coding::PutFixed64(&payload, messages);
    recorded = AppendAhead(Frame(kLookedUp, payload));
  }
  look_back_ = static_cast<size_t>(2 * std::max(messages, looked_up_) + 8);
  look_back_fixed_ = true;
  marks_.clear();
  // Read before this run writes a copy: each copy found stands for one.
  for (const std::string& path : LinkPackets) {
    TPktMsgBase pkt;
    if (!OpenToLook(pkt, path)) continue;
    TNetAddr dest{};
    pkt.GetPktDest(dest);
    pkt.CloseBase();
    TMarkSet& marks = copies_of_[AddrToAddrStr(dest)];
    // As large as a toss's own messages (NewTossMsg), so texts read alike.
    for (TMsgMark& m : LastWholeMarks(path, 0, SIZE_MAX)) marks.Add(std::move(m));
  }
  return recorded;
}

bool TTossJournal::ForwardedTo(const TLinkRec& Link, const TMemMsg& Msg) {
  if (says_nothing_) {
    auto it = copies_of_.find(AddrToAddrStr(Link.Addr));
    return in_flight_ && it != copies_of_.end() &&
           it->second.Take(MarkOfTossed(Msg), Msg.Attr & maFileAttach, false);
  }
  if (!copies_in_flight_) return false;
  // Any packet an earlier run wrote for the link may end with it: a run that
  // took the message up before may have found it in one and written others.
  for (const std::string& path : old_link_packets_) {
    TOldCopy* copy = OldLinkPacket(path);
    // Gone with nothing in it, or packed: it holds no copy to look at.
    if (!copy || !SameAddr(copy->Dest, Link.Addr)) continue;
    if (!copy->LastRead || copy->BufSize != Msg.BufSize) {
      copy->Last = LastWholeMessage(path, Msg.BufSize);
      copy->BufSize = Msg.BufSize;
      copy->LastRead = true;
    }
    if (copy->Last && SameMessage(*copy->Last, Msg)) return true;
  }
  return false;
}

// Every packet taken up asks the earlier run's link packets for their last
// messages again: each is read once, and again only once the file changed.
TTossJournal::TOldCopy* TTossJournal::OldLinkPacket(const std::string& Path) {
  platform::DirEntry now;
  if (DosEnv()->Stat(Path, &now) != platform::kDosOk || now.is_dir()) {
    old_copies_.erase(Path);
    return nullptr;
  }
  auto it = old_copies_.find(Path);
  if (it != old_copies_.end() && now.UnchangedSince(it->second.Seen)) return &it->second;
  old_copies_.erase(Path);
  TPktMsgBase pkt;
  pkt.SetPath(Path);
  if (pkt.OpenBase() != 0) return nullptr;
  TOldCopy& copy = old_copies_[Path];
  copy.Seen = now;
  pkt.GetPktDest(copy.Dest);
  pkt.CloseBase();
  return &copy;
}

bool TTossJournal::Parked(const TMemMsg& Msg) {
  // A local toss file taken up gives its messages to their bases, and puts
  // none aside: found in the file itself, a message would count as stored
  // and go with the file.
  if (!in_flight_ || taking_up_local_) return false;
  for (const std::string& path : old_local_toss_)
    if (TakeMark(path, Msg, false, [&] { return LastWholeMarks(path, Msg.BufSize, look_back_); }))
      return true;
  return false;
}

bool TTossJournal::Finish() {
  std::vector<TJournalRecord> kept;
  for (const TPacketId& id : kept_) {
    TPacketId now;
    if (PacketIdOf(id.Path, now) && now == id) kept.push_back({kKept, EncodeId(id)});
  }
  if (file_.Rewrite(kept) == platform::kDosOk) return true;
  MsgOut(-1, "Error: toss journal " + path_ + " not renewed", 255);
  return false;
}
