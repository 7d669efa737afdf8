// The link's outbound side: its open outbound packet, the ArcMail archive its
// packets are bundled into and how the mailer learns of it, and netmail from
// this system to the link.
#include "config/link_packets.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/archivers.h"
#include "config/configuration.h"
#include "config/language.h"
#include "config/links.h"
#include "config/outbound.h"
#include "msgbase/message.h"
#include "msgbase/packet.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/archive_type.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "support/write_refusal.h"
#include "utils/dates.h"

namespace {

const char* const kWeekdays[7] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

// The bytes of copies a link packet holds before it writes them.
constexpr size_t kHeldPerLink = 64 * 1024;

// The size limit that the link or, without one of its own, the configuration
// sets; 0 for none.
int32_t LimitOf(int32_t Own, int32_t Global) {
  return Own > 0 ? Own : Global > 0 ? Global : 0;
}

// Drops every "00", then every "0", while the name is longer than 9 and 8
// characters; then cuts it to 8.
std::string ShortenArcName(std::string S) {
  for (size_t p; S.size() > 9 && (p = S.find("00")) != std::string::npos;) S.erase(p, 2);
  for (size_t p; S.size() > 8 && (p = S.find('0')) != std::string::npos;) S.erase(p, 1);
  return S.substr(0, 8);
}

// The next character of an ArcMail name's counting: 0..9, then a..z, then 0.
char NextNameChar(char C) {
  if (C == '9') return 'a';
  if (C == 'z' || C == 'Z') return '0';
  return static_cast<char>(C + 1);
}

std::string TextOfFlowFile(TCfgBase& Cfg, const TLinkRec& Link) {
  std::string flow, text;
  Cfg.OutboundPath(Link.Addr, FlowExtension(Link.MailStatus & 0xF), false, flow);
  platform::ReadFileToString(DosEnv(), flow, &text);
  return text;
}

// Makes ready the packets of Pkts to be added to the existing Archive. A
// packet that the archive holds already, byte for byte, was packed by a run
// stopped before it could erase it: it moves from Pkts to Held, to be erased
// with the others once the archive is handed over, not packed twice. Every
// other packet whose name the archive holds is renamed to a name that is
// neither there nor in the packet's directory: the archiver would replace
// the older member, and its mail would be lost. False (reported) when the
// archive cannot be read or a packet cannot be renamed.
bool RenameClashingPackets(std::string_view Archive, TStringCollection& Pkts,
                           std::vector<std::string>& Held) {
  std::vector<std::string> members;
  std::vector<uint32_t> crcs;
  if (!ArchiveMembers(Archive, members, &crcs)) return false;
  // The index of the member named like Path, or -1.
  auto member = [&](const std::string& Path) {
    std::string name = StUpcase(JustFilename(Path));
    for (size_t i = 0; i < members.size(); ++i)
      if (StUpcase(members[i]) == name) return static_cast<int>(i);
    return -1;
  };
  // The new names count on as link packets' names do, so that no other
  // waiting archive holds them either.
  uint32_t value = TPktMsgBase::NextNameValue();
  std::vector<std::string> pkts;
  for (int32_t i = 0; i < Pkts.Count(); ++i) pkts.push_back(*Pkts.StrAt(i));
  bool renamed = true;
  for (std::string& pkt : pkts) {
    int m = member(pkt);
    if (!renamed || m < 0) continue;
    uint32_t crc = 0;
    if (FileCrc(pkt, crc) && crc == crcs[static_cast<size_t>(m)]) {
      Held.push_back(pkt);
      pkt.clear();
      continue;
    }
    std::string target;
    platform::DosError err = platform::kDosFileExists;
    for (int tries = 0; tries < 65536 && err == platform::kDosFileExists; ++tries, ++value) {
      target = AddBackslash(JustPathname(pkt)) + TPktMsgBase::NameOfValue(value);
      if (member(target) < 0 && !FileExists(target)) err = DosEnv()->RenameFile(pkt, target, false);
    }
    if (err != 0) {
      MsgOut(-1, "Error-Rename: " + pkt + " >" + FailureText(err), 4);
      renamed = false;
      continue;
    }
    TPktMsgBase::NamesFrom(value);  // past the name taken
    if (ActiveCfg) ActiveCfg->LinkPktNames.Add(JustFilename(target));
    members.push_back(JustFilename(target));
    crcs.push_back(0);
    pkt = target;
  }
  // The list follows the files, also when a later rename failed.
  Pkts.FreeAll();
  for (const std::string& pkt : pkts)
    if (!pkt.empty()) Pkts.InsertStr(pkt);
  return renamed;
}

// Whether the existing archive Name is one a run stopped before it was
// announced: the mailer knows nothing of it (no flow-file line, no ArcMail
// netmail), and it holds one of Pkts byte for byte. Such an archive is
// announced and extended, so its mail is neither lost nor packed twice.
bool LeftUnannounced(TLinkRec& Link, std::string_view Name, TStringCollection* Pkts) {
  if (!ActiveCfg || !Pkts || SizeOfFile(Name) <= 0) return false;
  const bool flow = ActiveCfg->OutboundStyle() == 0x200;
  if (flow ? Link.ArcMailInFlow(Name) : Link.ArcMailAttached(Name)) return false;
  std::vector<std::string> members;
  std::vector<uint32_t> crcs;
  if (!ArchiveMembers(Name, members, &crcs)) return false;
  for (int32_t i = 0; i < Pkts->Count(); ++i) {
    const std::string& pkt = *Pkts->StrAt(i);
    uint32_t crc = 0;
    for (size_t m = 0; m < members.size(); ++m)
      if (StUpcase(members[m]) == StUpcase(JustFilename(pkt)) && FileCrc(pkt, crc) &&
          crc == crcs[m])
        return true;
  }
  return false;
}

// The bytes of a file by their offset, read in blocks.
class BlockReader {
 public:
  explicit BlockReader(platform::File& F) : f_(F) {}
  // The byte at Pos, or -1 past the end of the file or when it cannot be read.
  int At(uint64_t Pos) {
    if (!Holds(Pos) && !Load(Pos)) return -1;
    return static_cast<unsigned char>(buf_[Pos - start_]);
  }
  // The offset of the first NUL at or after Pos, or 0 when the file ends
  // first or cannot be read.
  uint64_t NextZero(uint64_t Pos) {
    for (;;) {
      if (!Holds(Pos) && !Load(Pos)) return 0;
      const char* from = buf_.data() + (Pos - start_);
      const void* zero = std::memchr(from, 0, len_ - (Pos - start_));
      if (zero) return Pos + static_cast<uint64_t>(static_cast<const char*>(zero) - from);
      Pos = start_ + len_;
    }
  }

 private:
  bool Holds(uint64_t Pos) const { return Pos >= start_ && Pos - start_ < len_; }
  bool Load(uint64_t Pos) {
    // Large blocks: a packet of many messages is read in few calls.
    if (buf_.empty()) buf_.resize(size_t{1} << 20);
    len_ = 0;
    if (f_.Seek(Pos) != 0 || f_.Read(buf_.data(), buf_.size(), &len_) != 0) len_ = 0;
    start_ = Pos;
    return len_ > 0;
  }

  platform::File& f_;
  std::vector<char> buf_;
  size_t len_ = 0;
  uint64_t start_ = 0;
};

// The offset past a name or subject field at Pos: its text and NUL, or its
// full width; 0 when the file ends inside it.
uint64_t SkipField(BlockReader& R, uint64_t Pos, size_t Width) {
  for (size_t i = 0; i < Width; ++i) {
    int c = R.At(Pos + i);
    if (c < 0) return 0;
    if (c == 0) return Pos + i + 1;
  }
  return Pos + Width;
}

// The offset past the packed message at Pos, or 0 when it is cut short.
uint64_t SkipMessage(BlockReader& R, uint64_t Pos) {
  uint64_t p = Pos + kPackedMsgHeaderSize;
  if (R.At(p - 1) < 0) return 0;
  for (size_t width : {kPackedNameSize, kPackedNameSize, kPackedSubjectSize}) {
    p = SkipField(R, p, width);
    if (p == 0) return 0;
  }
  const uint64_t end = R.NextZero(p);
  return end == 0 ? 0 : end + 1;
}

}  // namespace

bool FindPktTail(platform::File& F, TPktTail& Tail) {
  Tail = TPktTail{};
  if (F.Size(&Tail.Size) != 0 || Tail.Size < kPktHeaderSize) return false;
  BlockReader r(F);
  uint64_t pos = kPktHeaderSize;
  for (;;) {
    int lo = r.At(pos), hi = pos + 1 < Tail.Size ? r.At(pos + 1) : -1;
    if (lo < 0 || hi < 0) break;
    uint16_t type = static_cast<uint16_t>(lo | hi << 8);
    Tail.Marker = type == 0;
    uint64_t next = type == 2 ? SkipMessage(r, pos) : 0;
    if (next == 0) break;
    pos = next;
  }
  Tail.WholeEnd = pos;
  return true;
}

bool MendLinkPacket(std::string_view Path) {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.share = platform::Share::kDenyWrite;
  std::unique_ptr<platform::File> f;
  // A packet another writer of ours holds is in work, not cut short.
  if (DosEnv()->OpenFile(Path, options, &f) != 0) return true;
  TPktTail tail;
  uint64_t size = 0;
  bool read = FindPktTail(*f, tail);
  if (!read && (f->Size(&size) != 0 || size >= kPktHeaderSize)) return true;
  if (!read || tail.WholeEnd == kPktHeaderSize) {
    // Not one whole message (the writer was killed before its first one):
    // nothing to hand over, and a mailer or a packer would choke on it.
    f.reset();
    platform::DosError rc = DosEnv()->RemoveFile(Path);
    MsgOut(rc == 0 ? 1 : -1, LangFormat(rc == 0 ? 3154 : 3155, {std::string(Path)}),
           rc == 0 ? 2 : 255);
    return rc == 0;
  }
  // Bytes past the end marker are what a power cut left in place of later
  // messages (zeros): a writer appending after them would be hidden behind
  // the marker.
  if (tail.Marker && tail.WholeEnd + 2 == tail.Size) return true;
  // Cut first: a kill between the two leaves a packet that is mended again.
  static const char kEnd[2] = {0, 0};
  bool ok = f->Seek(tail.WholeEnd) == 0 && f->Truncate() == 0 && f->Write(kEnd, 2) == 0 &&
            f->Close() == 0;
  MsgOut(ok ? 1 : -1,
         LangText(1400) + std::string(Path) + " (" + std::to_string(tail.Size) + " -> " +
             std::to_string(tail.WholeEnd + 2) + ")",
         ok ? 2 : 255);
  return ok;
}

void MendLinkPackets(TCfgBase& Cfg) {
  const std::string& dir = Cfg.TmpOutbound.empty() ? Cfg.Outbound : Cfg.TmpOutbound;
  if (dir.empty()) return;
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(AddBackslash(dir) + "*.pkt", &found);
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) MendLinkPacket(AddBackslash(dir) + e.name);
  Cfg.LinkPktNames.Set(dir, found);
}

namespace {

// How far ahead of the last name the count file is written: one write for
// this many packets.
constexpr uint32_t kNamesCountedAhead = 256;

}  // namespace

void TLinkPktNames::SetCountFile(std::string Path) {
  count_file_ = std::move(Path);
  count_read_ = false;
  counted_ = 0;
  count_reported_ = false;
}

void TLinkPktNames::ReadCount() {
  if (count_read_ || count_file_.empty()) return;
  count_read_ = true;
  std::string bytes;
  if (platform::ReadFileToString(DosEnv(), count_file_, &bytes) != platform::kDosOk ||
      bytes.size() != 8)
    return;
  const uint32_t value = coding::DecodeFixed32(bytes.data());
  // A damaged file counts for nothing: the folder and the clock still hold.
  if (coding::DecodeFixed32(bytes.data() + 4) != ~value) return;
  counted_ = value;
  TPktMsgBase::NamesFrom(value);
}

void TLinkPktNames::CountPast(uint32_t Value) {
  if (count_file_.empty() || Value < counted_ || Value > UINT32_MAX - kNamesCountedAhead) return;
  const uint32_t next = Value + kNamesCountedAhead;
  std::string bytes;
  coding::PutFixed32(&bytes, next);
  coding::PutFixed32(&bytes, ~next);
  // Eight bytes written in place: a cut leaves the old value or the new one.
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> file;
  platform::DosError rc = DosEnv()->OpenFile(count_file_, options, &file);
  if (rc == platform::kDosOk) rc = file->Write(bytes.data(), bytes.size());
  if (rc == platform::kDosOk) rc = file->Close();
  if (rc == platform::kDosOk) {
    counted_ = next;
  } else if (!count_reported_) {
    count_reported_ = true;
    ReportFileError(1515, count_file_, rc);
  }
}

void TLinkPktNames::Set(std::string_view Dir, const std::vector<platform::DirEntry>& Found) {
  ReadCount();
  dir_ = Dir;
  std::string actual;
  folder_ = AddBackslash(DosEnv()->ResolveName(Dir, &actual) == 0 ? actual : dir_);
  known_ = true;
  names_.clear();
  for (const platform::DirEntry& e : Found) names_.insert(StLocase(e.name));
}

void TLinkPktNames::Load(std::string_view Dir) {
  if (known_ && dir_ == Dir) return;
  std::vector<platform::DirEntry> found;
  DosEnv()->FindFiles(AddBackslash(Dir) + "*.pkt", &found);
  Set(Dir, found);
}

bool TLinkPktNames::Taken(std::string_view Name) const {
  return names_.contains(StLocase(Name));
}

void TLinkPktNames::Add(std::string_view Name) {
  names_.insert(StLocase(Name));
  uint32_t value = 0;
  if (TPktMsgBase::ValueOfName(Name, value)) CountPast(value);
}

uint32_t TLinkPktNames::FreeRun(uint32_t Want, uint32_t& First) const {
  First = TPktMsgBase::NextNameValue();
  if (!known_) return 0;
  // A name an earlier run counted ahead to is passed over, as the writer does.
  while (Taken(TPktMsgBase::NameOfValue(First)) && First != UINT32_MAX) ++First;
  uint32_t n = 0;
  while (n < Want && n < UINT32_MAX - First && !Taken(TPktMsgBase::NameOfValue(First + n))) ++n;
  return n;
}

TNetAddr TLinkRec::OwnAddr() {
  if (UseAka.Zone != 0 || !ActiveCfg) return UseAka;
  TNetAddr own;
  if (!ActiveCfg->PickOwnAka(Addr, own)) ActiveCfg->GetAka(1, own);
  return own;
}

void TLinkRec::OpenPacket(TMemMsg* Msg, const TNetAddr& ViaAddr) {
  if (!Msg) {
    ClosePacket();
    return;
  }
  TCfgBase* cfg = ActiveCfg;
  if (!cfg) return;
  // A passive link (%PAUSE, or put on hold for old ArcMail) takes netmail
  // only: a backlog of echomail would reach it all at once on %RESUME.
  if (!HasFlag(lfActive) && Msg->Kind != mkNet) return;
  if (!Packet && !StartPacket(*cfg)) return;
  Packet->Hold(cfg->LinkCopies.On);
  if (Msg->Kind == mkEcho) {
    Msg->SetOrig(OwnAddr());
    Msg->SetDest(Addr);
    if (ViaAddr.Zone > 0) Msg->AddPath(ViaAddr);
  }
  const size_t held = Packet->Held();
  if (Packet->WriteMsg(Msg) != 0) {
    // The message did not reach the packet: the run must not go on as if
    // it had been forwarded.
    PacketNotWritten();
    ClosePacket();
    return;
  }
  if (cfg->LinkCopies.On) {
    ++cfg->LinkCopies.Copies;
    cfg->LinkCopies.Bytes += Packet->Held() - held;
    // A small buffer, written whenever it is full, is used again and again.
    if (Packet->Held() >= kHeldPerLink && !FlushPacket()) {
      ClosePacket();
      return;
    }
  }
  int32_t limit = LimitOf(MaxPktSize, cfg->MaxPktSize);
  if (limit > 0 && Packet->GetPktSize() >= limit) {
    ClosePacket();
    PktName.clear();
  }
  ++Flow;
  ++MsgsSent;
  BytesSent += static_cast<uint32_t>(Msg->Text().size());
}

void TLinkRec::PacketNotWritten() {
  ++FileErrorCount;
  MsgOut(-1, LangFormat(3303, {PktName, AddrToAddrStr(Addr)}), 4);
  if (!ActiveCfg) return;
  ActiveCfg->AbortFlag = 1;
  if (ActiveCfg->LinkCopies.On) ActiveCfg->LinkCopies.CutDue = true;
}

bool TLinkRec::FlushPacket() {
  if (!Packet || Packet->Held() == 0) return true;
  TLinkCopyHold* hold = ActiveCfg ? &ActiveCfg->LinkCopies : nullptr;
  if ((hold && hold->Announce && !hold->Announce()) || Packet->Flush() != 0) {
    PacketNotWritten();
    return false;
  }
  if (ActiveCfg) ActiveCfg->LinkCopies.Written[PktName] = Packet->WrittenSize();
  return true;
}

bool TLinkRec::StartPacket(TCfgBase& Cfg) {
  // A budget of 0 (not configured) sets no limit.
  if (Cfg.MaxFilesOpen > 0 && OpenFileCount >= Cfg.MaxFilesOpen) {
    Cfg.CloseAreasForRoom(2, nullptr);
    if (OpenFileCount >= Cfg.MaxFilesOpen) Cfg.CloseLinkFiles(2, this);
  }
  Packet = new (std::nothrow) TPktMsgBase();
  if (!Packet) {
    MsgOut(-1, LangText(1547), 4);
    Cfg.AbortFlag = 1;
    return false;
  }
  if (!PktName.empty()) {
    Packet->SetPath(PktName);
    if (Packet->OpenBase() == 0) {
      KeepWithinBudget(Cfg);
      return true;
    }
    // Packed meanwhile, or damaged: the messages go into a new packet.
    MsgOut(-1, LangFormat(1548, {PktName}), 4);
    PktName.clear();
  }
  const std::string& dir = Cfg.TmpOutbound.empty() ? Cfg.Outbound : Cfg.TmpOutbound;
  TLinkPktNames& names = Cfg.LinkPktNames;
  names.Load(dir);
  Packet->KnowNames([&names](std::string_view Name) { return names.Taken(Name); });
  Packet->CreateUniquePkt(Capability == 0 ? pkType2Plus : Capability, names.Folder(), OwnAddr(),
                          Addr, PktPwd, PktName);
  if (!PktName.empty()) names.Add(JustFilename(PktName));
  if (PktName.empty()) {
    ++FileErrorCount;
    MsgOut(-1,
           LangFormat(1549, {AddrToAddrStr(Addr), dir}) + ": " + FailureText(Packet->CreateError),
           4);
    Cfg.AbortFlag = 1;
    delete Packet;
    Packet = nullptr;
    return false;
  }
  if (DebugMode) MsgOut(0, "Link Pkt for " + AddrToAddrStr(Addr) + " created " + PktName, 4);
  KeepWithinBudget(Cfg);
  return true;
}

void TLinkRec::KeepWithinBudget(TCfgBase& Cfg) {
  // Past the budget the packet opens its file for each write instead.
  if (Cfg.MaxFilesOpen > 0 && OpenFileCount >= Cfg.MaxFilesOpen) Packet->Detach();
  if (Packet->HoldsFile()) PacketFiles.Hold(1);
}

void TLinkRec::ArcMailBaseName(std::string& Name) {
  platform::LocalTime now = DosEnv()->LocalNow();
  TNetAddr own = OwnAddr();
  bool point = Addr.Point != 0;
  if (HasFlag(lfArcMail060)) {
    Name = HexW(static_cast<uint16_t>(own.Net - Addr.Net)) +
           HexW(point ? Addr.Point : static_cast<uint16_t>(own.Node - Addr.Node));
  } else {
    std::string s = point ? "1" : Addr.Node > 0 ? "6" : "B";
    s += HexW(point ? Addr.Point : Addr.Node);
    s += HexW(static_cast<uint16_t>(HasFlag(lfFillArcMail) ? now.month : now.day));
    s += HexW(Addr.Net) + HexW(Addr.Zone);
    Name = ShortenArcName(s);
  }
  if (HasFlag(lfFillArcMail) || now.weekday > 6) {
    Name += ".mo0";
  } else {
    Name += std::string(".") + kWeekdays[now.weekday] + "0";
  }
  Name = StLocase(Name);
}

void TLinkRec::ArcMailName(std::string_view Dir, bool& IsNew, std::string& Name) {
  std::string base;
  ArcMailBaseName(base);
  Name = AddBackslash(Dir) + base;
  IsNew = true;
  // The counting reaches back over the eight characters of the base name,
  // never into the directory.
  const size_t last = Name.size() - 1;
  for (size_t k = 4;;) {
    if (!FileExists(Name)) {
      IsNew = true;
      return;
    }
    Name = DiskFileName(Name);
    if (HoldOldArcMail(Name)) {
      IsNew = false;
      return;
    }
    if (LeftUnannounced(*this, Name, PktList)) return;  // IsNew: still to announce
    if (Name[last] < '9') {
      ++Name[last];
      continue;
    }
    if (k > 11) {
      Name.clear();
      return;
    }
    Name[last - k] = NextNameChar(Name[last - k]);
    Name[last] = '0';
    ++k;
  }
}

void TLinkRec::OutboundDir(uint16_t Style, std::string_view Dir, std::string& Result) {
  if (Style != 0x200) {
    Result = AddBackslash(Dir);
    return;
  }
  Result.clear();
  if (!ActiveCfg) return;
  std::string path;
  ActiveCfg->OutboundPath(Addr, "xxx", true, path);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) Result = path.substr(0, slash + 1);
}

bool TLinkRec::HoldOldArcMail(std::string_view Name) {
  TCfgBase* cfg = ActiveCfg;
  int32_t size = SizeOfFile(Name);
  if (size < 0 || !cfg) return false;
  int state = size == 0 ? 2 : 0;
  int32_t limit = LimitOf(MaxZipSize, cfg->MaxZipSize);
  if (limit > 0 && size >= limit) state = 1;
  if (state == 0) {
    TArcType type = ArcTypeOfLetter(Packer);
    if (type == atUnknown || DetectArcType(Name) != type) state = 1;
  }
  if (state == 2) return false;
  bool pending = cfg->OutboundStyle() == 0x200 ? ArcMailInFlow(Name) : ArcMailAttached(Name);
  if (!pending) return false;
  TDateTime16 dt;
  UnpackFileDate(DateOfFile(Name), dt);
  TDayNumber made = DMYtoDate(dt.Day, dt.Month, dt.Year);
  if (cfg->HoldDays > 0 && made != InvalidDate && made + cfg->HoldDays < Today() &&
      HasFlag(lfActive)) {
    cfg->WriteLog(lcOldArcM, this, "", nullptr);
    SetFlag(lfActive, false);
    MsgOut(0, "old Arcmail " + AddrToAddrStr(Addr) + " = HOLD", 2);
    SendNetmail("", "", "Wichtige Mitteilung", LangText(3012));
  }
  return state == 0;
}

bool TLinkRec::ArcMailInFlow(std::string_view Name) {
  if (!ActiveCfg) return false;
  return FlowTextLists(TextOfFlowFile(*ActiveCfg, *this), Name);
}

bool TLinkRec::ArcMailAttached(std::string_view Name) {
  TAbsMsgBase* base = ActiveCfg ? ActiveCfg->NetmailBase : nullptr;
  if (!base) return false;
  std::string name = StUpcase(Name);
  // The whole message: a *.MSG header holds no zone, its INTL line does.
  TMemMsg msg(0);
  for (base->SeekMsg(1); base->SeekFound(); base->SeekNext()) {
    if (base->ReadMsg(&msg) != 0) continue;
    if (!msg.TestFlag(maSent) && msg.TestFlag(maFileAttach) && msg.DestAddr == Addr &&
        StUpcase(msg.From) == "ARCMAIL" && StUpcase(msg.Subject) == name)
      return true;
  }
  return false;
}

bool SyncWrittenOrReport(std::string_view Action) {
  platform::DosError rc = durable::SyncWritten();
  if (rc == platform::kDosOk) return true;
  MsgOut(-1, LangFormat(3670, {std::string(Action), FailureText(rc)}), 255);
  return false;
}

namespace {

// Tells the mailer of the new archive Archive of Link (a flow-file line, or
// the ArcMail netmail for a folder-style mailer). The archive is on disk
// before the mailer learns of it, and the notice before the packets in it
// go. False when the packets must stay.
bool HandOver(TCfgBase& Cfg, TLinkRec& Link, const std::string& Archive, bool IsNew) {
  durable::NoteWritten(Archive);
  if (!SyncWrittenOrReport("ZIP")) return false;
  if (!IsNew) return true;
  const uint8_t nibble = Link.MailStatus & 0xF;
  const bool announced =
      Cfg.OutboundStyle() == 0x200
          ? Cfg.AddToFlowFile(Archive, Link.Addr, nibble, flTruncate)
          : Cfg.PostArcMailNotice(Archive, Link.Sysop, Link.Addr, Link.OwnAddr(), nibble);
  return announced && SyncWrittenOrReport("ZIP");
}

// Gives the new archive made under the scratch name Making its own name
// Archive, once its bytes are durable; false (reported) when it cannot: the
// scratch file goes, the packets stay.
bool TakeArchiveName(const std::string& Making, const std::string& Archive) {
  durable::NoteWritten(Making);
  if (!SyncWrittenOrReport("ZIP")) {
    DosEnv()->RemoveFile(Making);
    return false;
  }
  const platform::DosError rc = DosEnv()->RenameFile(Making, Archive, false);
  if (rc == platform::kDosOk) return true;
  ReportFileError(1515, Archive, rc);
  DosEnv()->RemoveFile(Making);
  return false;
}

// Names why the archive could not be written: the rights of the archive or
// its folder when they stand in the way, else the packer's exit code. The
// run's last line gives the status (-19) its own text after this one.
void ReportPackFailure(TCfgBase& Cfg, const std::string& Archive, int32_t Result) {
  std::string cause = WriteRefusal(Archive, Cfg.NodeFolders());
  // The archive is named once.
  if (cause.starts_with(Archive + ": ")) cause.erase(0, Archive.size() + 2);
  if (cause.empty()) cause = LangFormat(3546, {std::to_string(Result)});
  const std::string text = LangFormat(1551, {Archive}) + ": " + cause;
  MsgOut(-1, text, 4);
}

}  // namespace

void TLinkRec::PackArcMail(std::string_view Dir) {
  TCfgBase* cfg = ActiveCfg;
  if (!cfg || !PktList || PktList->Count() == 0) return;
  const std::string addr = AddrToAddrStr(Addr);
  if (!HasFlag(lfActive)) {
    // A held link keeps its packets until the hold is lifted.
    if (DebugMode) MsgOut(0, "Link on hold, packets kept " + addr, 1);
    return;
  }
  if (Packer == ' ' || Packer == 0) {
    if (DebugMode) MsgOut(0, "No packer defined " + addr, 1);
    return;
  }
  TArcType type = ArcTypeOfLetter(Packer);
  if (type == atUnknown) {
    MsgOut(-1, "Packer \"" + std::string(1, Packer) + "\" undefined " + addr, 4);
    return;
  }
  bool isNew = false;
  std::string archive;
  ArcMailName(Dir, isNew, archive);
  if (archive.empty()) {
    MsgOut(-1, LangText(1550), 1);
    return;
  }
  std::vector<std::string> packed;
  const bool fresh = !FileExists(archive);
  if (!fresh && !RenameClashingPackets(archive, *PktList, packed)) return;
  // A new archive is made under a scratch name and takes its own name only
  // once it is whole on disk: a packer that dies, or a cut, leaves no empty
  // or broken archive under an ArcMail name (a later ZIP would pass over it
  // for ever); what it leaves under the scratch name goes with the next pack.
  const std::string making = fresh ? archive + ArcMailScratchSuffix : archive;
  MsgOut(0, LangFormat(1552, {addr, ArcExtOfLetter(Packer)}), 2);
  std::vector<std::string> added;
  int32_t result = 0;
  if (PktList->Count() == 0) {
    // Each one was in the archive already.
  } else if (PktList->Count() == 1) {
    result = AddToArchive(type, making, *PktList->StrAt(0), false, added);
  } else {
    std::string list;
    for (int32_t i = 0; i < PktList->Count(); ++i) list += *PktList->StrAt(i) + "\n";
    std::string listFile = PathJoin(cfg->WorkPath, "packlst.plx");
    result = platform::WriteFileAtomic(DosEnv(), listFile, list);
    if (result == 0) result = AddToArchive(type, making, listFile, true, added);
  }
  if (result != 0) {
    if (fresh) DosEnv()->RemoveFile(making);
    ReportPackFailure(*cfg, archive, result);
    return;
  }
  if (fresh && !TakeArchiveName(making, archive)) return;
  packed.insert(packed.end(), added.begin(), added.end());
  if (!HandOver(*cfg, *this, archive, isNew)) return;
  for (const std::string& pkt : packed) EraseFile(pkt);
  // The packets are gone for good before the mailer may send the archive: a
  // packet a power cut brought back would be packed and sent again.
  SyncWrittenOrReport("ZIP");
  PktList->FreeAll();
  delete PktList;
  PktList = nullptr;
  ErrorLevel |= elArcMail;
}

void TLinkRec::SendNetmail(std::string_view FromName, std::string_view ToName,
                           std::string_view Subject, std::string_view Text) {
  TAbsMsgBase* base = ActiveCfg ? ActiveCfg->NetmailBase : nullptr;
  if (!base) return;
  TMemMsg msg(0);
  msg.Clear(mkNet);
  msg.SetOrig(OwnAddr());
  msg.SetDest(Addr);
  msg.SetTo(!ToName.empty() ? ToName : !Sysop.empty() ? std::string_view(Sysop) : "Sysop");
  msg.SetFrom(!FromName.empty() ? FromName : std::string_view(ProgName));
  msg.SetSubject(Subject);
  msg.Attr = maLocal | maPrivate | maKillSent;
  MsgMailAttr(&msg);
  msg.AddMsgId();
  msg.AddIntl();
  msg.SetKludge("\x01PID:", ProgName + " " + ProgVersion);
  msg.AppendLine(Text);
  if (base->WriteMsg(&msg) != 0) MsgOut(-1, LangText(1211) + AddrToAddrStr(Addr), 255);
}
