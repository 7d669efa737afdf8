// Link records, plxlink.ini, plxlink.plx and the link list.
#include "config/links.h"

#include <new>
#include <set>

#include "config/configuration.h"
#include "config/language.h"
#include "config/list_io.h"
#include "msgbase/message.h"
#include "msgbase/open_base.h"
#include "msgbase/packet.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/ini_file.h"

namespace {

// The flag keys of plxlink.ini in the order they are written; lfActive is
// written inverted as "Passive".
constexpr TFlagKey kLinkFlagKeys[] = {
    {lfCheckPktPwd, "CheckPktPWD"}, {lfChangePwdOk, "ChangePwdOk"}, {lfSendErrMsg, "SendErrMsg"},
    {lfAutocreate, "Autocreate"},   {lfForwardMgr, "ForwardMgr"},   {lfPackNetmail, "PackNetmail"},
    {lfPackHoldNet, "PackHoldNet"}, {lfFillArcMail, "FillArcMail"}, {lfAutoconnect, "Autoconnect"},
    {lfNotify, "Notify"},           {lfFAttachOk, "FAttachOk"},     {lfNewAreaInfo, "NewAreaInfo"},
    {lfArcMail060, "ArcMail060"},   {lfReadOnly, "ReadOnly"},
};

// "H", "D", "C" anywhere in the text give hold, direct, crash.
uint8_t ParseStatusLetters(std::string_view S) {
  // Upper-casing first lets lower-case letters count too, and other letters are ignored, so "hc"
  // gives msHold | msCrash, 0x5.
  std::string up = StUpcase(S);
  uint8_t nibble = 0;
  if (up.find('H') != std::string::npos) nibble |= msHold;
  if (up.find('D') != std::string::npos) nibble |= msDirect;
  if (up.find('C') != std::string::npos) nibble |= msCrash;
  return nibble;
}

// The letters always come in the order H, D, C, so 0x5 gives "HC". An empty nibble gives "N",
// which ParseStatusLetters reads back as 0 because N is none of its letters.
std::string StatusLetters(uint8_t Nibble) {
  std::string s;
  if (Nibble & msHold) s += 'H';
  if (Nibble & msDirect) s += 'D';
  if (Nibble & msCrash) s += 'C';
  return s.empty() ? "N" : s;
}

// Sets or clears the message attributes that match a status nibble.
uint8_t ApplyStatus(uint8_t Nibble, TMemMsg* Msg) {
  // With a null Msg only the nibble is returned. Otherwise each of the three attributes is set or
  // cleared, so a hold or crash left over from earlier is removed too.
  if (Msg) {
    Msg->SetFlag(maHold, (Nibble & msHold) != 0);
    Msg->SetFlag(maDirect, (Nibble & msDirect) != 0);
    Msg->SetFlag(maCrash, (Nibble & msCrash) != 0);
  }
  return Nibble;
}

// The sysop name as the sysop sort sees it: its second word when it has more
// than one, else the whole; at most 40 characters.
std::string SysopSortKey(const std::string& Sysop) {
  // The cut to 40 comes before the split. For "A B C" the key is "B", and a one-word name is used
  // whole.
  static const TCharSet kBlank = TCharSet::Of(" ");
  std::string name = CutText(Sysop, 40);
  return WordCount(name, kBlank) > 1 ? ExtractWord(2, name, kBlank) : name;
}

// Compares zone, then net, node and point, stopping at the first field that differs, and returns
// -1, 0 or 1. Example: 2:5020/1 against 2:5020/1.1 differs only in point (0 against 1), giving -1.
int CompareAddr(const TNetAddr& A, const TNetAddr& B) {
  const uint16_t a[] = {A.Zone, A.Net, A.Node, A.Point};
  const uint16_t b[] = {B.Zone, B.Net, B.Node, B.Point};
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// A date key of plxlink.ini; the value unchanged when the key is empty.
void ReadDate(TIniData& Ini, std::string_view Section, std::string_view Key, TDayNumber& Date) {
  // Reading with an empty default tells a missing key from a present one, so only a key that is
  // there replaces the old date.
  std::string v = Ini.ReadString(Section, Key, "");
  if (!v.empty()) Date = DateStringToDate(v);
}

// A size limit: an empty key leaves it, a value above 0 and below Min is Min.
void ReadLimit(TIniData& Ini, std::string_view Section, std::string_view Key, int32_t Min,
               int32_t& Limit) {
  // Example with Min 100000: a value of 5000 becomes 100000. A value of 0 or below is stored as
  // read.
  if (Ini.ReadString(Section, Key, "").empty()) return;
  int32_t n = Ini.ReadInteger(Section, Key, 0);
  Limit = n > 0 && n < Min ? Min : n;
}

}  // namespace

// ---- TLinkRec ----

TLinkRec::TLinkRec() = default;

// The packet is closed first so its buffered copies are flushed before anything is freed. The
// strings in PktList are freed before the collection itself.
TLinkRec::~TLinkRec() {
  ClosePacket();
  if (PktList) {
    PktList->FreeAll();
    delete PktList;
  }
}

// The field order here must match Decode exactly, because plxlink.plx records are read back by
// position.
std::string TLinkRec::Encode() const {
  std::string out;
  out.reserve(kRecSize);
  coding::PutShortString(&out, Sysop, 40);
  PutNetAddr(&out, Addr);
  PutNetAddr(&out, UseAka);
  coding::PutShortString(&out, PktPwd, 9);
  coding::PutShortString(&out, MgrPwd, 15);
  coding::PutFixed16(&out, Level);
  coding::PutFixed8(&out, static_cast<uint8_t>(Packer));
  coding::PutShortString(&out, Groups, 15);
  coding::PutFixed8(&out, MailStatus);
  coding::PutFixed16(&out, Capability);
  coding::PutFixed32(&out, Flags);
  coding::PutFixed32(&out, static_cast<uint32_t>(Flow));
  coding::PutFixed32(&out, static_cast<uint32_t>(FlowKB));
  coding::PutShortString(&out, Comment, 40);
  coding::PutFixed32(&out, static_cast<uint32_t>(MaxPktSize));
  coding::PutFixed32(&out, static_cast<uint32_t>(MaxZipSize));
  coding::PutFixed32(&out, static_cast<uint32_t>(StatDate));
  coding::PutFixed32(&out, static_cast<uint32_t>(LastInDate));
  return out;
}

// Parsing goes into locals, and the fields are assigned only after every read succeeded, so a
// failed decode leaves the record unchanged. Bytes past kRecSize are ignored.
bool TLinkRec::Decode(std::string_view Bytes) {
  coding::Reader r(Bytes.substr(0, kRecSize));
  std::string sysop, pktPwd, mgrPwd, groups, comment;
  TNetAddr addr{}, useAka{};
  uint16_t level = 0, capability = 0;
  uint8_t packer = 0, mailStatus = 0;
  uint32_t flags = 0;
  int32_t flow = 0, flowKB = 0, maxPkt = 0, maxZip = 0, statDate = 0, lastIn = 0;
  bool ok = r.ExactShortString(40, &sysop) && GetNetAddr(r, addr) && GetNetAddr(r, useAka) &&
            r.ExactShortString(9, &pktPwd) && r.ExactShortString(15, &mgrPwd) && r.U16(&level) &&
            r.U8(&packer) && r.ExactShortString(15, &groups) && r.U8(&mailStatus) &&
            r.U16(&capability) && r.U32(&flags) && r.I32(&flow) && r.I32(&flowKB) &&
            r.ExactShortString(40, &comment) && r.I32(&maxPkt) && r.I32(&maxZip) &&
            r.I32(&statDate) && r.I32(&lastIn);
  // The && chain stopped at the first failing read, so nothing has been assigned yet.
  if (!ok) return false;
  Sysop = sysop;
  Addr = addr;
  UseAka = useAka;
  PktPwd = pktPwd;
  MgrPwd = mgrPwd;
  Level = level;
  Packer = static_cast<char>(packer);
  Groups = groups;
  MailStatus = mailStatus;
  Capability = capability;
  Flags = flags;
  Flow = flow;
  FlowKB = flowKB;
  Comment = comment;
  MaxPktSize = maxPkt;
  MaxZipSize = maxZip;
  StatDate = statDate;
  LastInDate = lastIn;
  return true;
}

bool TLinkRec::PktPwdMatches(std::string_view Pwd) const {
  // A packet carries 8 password bytes, the record keeps 9: the ninth never travels.
  constexpr size_t kPktPwdBytes = 8;
  // Example: a field "PASS\0xyz" is cut to its first 8 bytes and then at the NUL, leaving "PASS".
  std::string_view carried = Pwd.substr(0, kPktPwdBytes);
  carried = carried.substr(0, carried.find('\0'));
  // Letter for letter, case included: "secret" is not the password "SECRET".
  return carried == std::string_view(PktPwd).substr(0, kPktPwdBytes);
}

// Integer division drops the remainder: 3000 bytes add 2 to FlowKB and the other 952 are cleared
// with BytesSent.
void TLinkRec::FoldBytesSent() {
  FlowKB += static_cast<int32_t>(BytesSent / 1024);
  BytesSent = 0;
}

std::string TLinkRec::GetSysop() {
  return Sysop;
}

// Modified is cleared only when the stream reports no error after the write.
void TLinkRec::StoreRec(TDosStream& S) {
  FoldBytesSent();
  std::string rec = Encode();
  S.Write(rec.data(), static_cast<uint32_t>(rec.size()));
  if (S.Status == stOk) Modified = 0;
}

// The section name is the address text, which ReadIniSection turns back into Addr with AddrOf.
void TLinkRec::WriteIniSection(TIniData& Ini) {
  const std::string sec = AddrToAddrStr(Addr);
  Ini.WriteString(sec, "sysop", Sysop);
  if (!Comment.empty()) Ini.WriteString(sec, "comment", Comment);
  Ini.WriteString(sec, "useaka", AddrToAddrStr(UseAka));
  Ini.WriteString(sec, "pktpwd", PktPwd);
  Ini.WriteString(sec, "mgrpwd", MgrPwd);
  Ini.WriteInteger(sec, "level", Level);
  Ini.WriteString(sec, "packer", LetterValue(Packer));
  Ini.WriteString(sec, "group", Groups);
  // Example: MailStatus 0x41 is written as arcmailstatus "H" and msgmailstatus "C".
  Ini.WriteString(sec, "arcmailstatus", StatusLetters(MailStatus & 0xF));
  Ini.WriteString(sec, "msgmailstatus", StatusLetters(MailStatus >> 4));
  // Rights are written only when set, because the reader treats any value as set. A cleared right
  // is expressed by leaving its key out.
  if (!(Flags & lfActive)) Ini.WriteString(sec, "Passive", "1");
  for (const TFlagKey& f : kLinkFlagKeys) {
    if (Flags & f.Bit) Ini.WriteString(sec, f.Key, "1");
  }
  // 2 gives "2" and 3 gives "2+". Any other value is written as "*", which the reader maps back to
  // 0.
  Ini.WriteString(sec, "Capability", Capability == 2 ? "2" : Capability == 3 ? "2+" : "*");
  Ini.WriteInteger(sec, "MaxPktSize", MaxPktSize);
  Ini.WriteInteger(sec, "MaxZipSize", MaxZipSize);
  if (Flow > 0) Ini.WriteInteger(sec, "flow", Flow);
  // Pending bytes are folded in first, so flowkb includes text sent in this run.
  FoldBytesSent();
  if (FlowKB > 0) Ini.WriteInteger(sec, "flowkb", FlowKB);
  if (StatDate != 0) Ini.WriteString(sec, "StatDate", DateToString(StatDate));
  if (LastInDate != 0) Ini.WriteString(sec, "LastInDate", DateToString(LastInDate));
  Modified = 0;
}

// The read is a fixed kRecSize bytes. If the stream already failed, its status is left as it is. A
// failed decode sets stReadError, which ends the read loop in LoadPlx.
void TLinkRec::LoadRec(TDosStream& S) {
  std::string rec(kRecSize, '\0');
  S.Read(rec.data(), kRecSize);
  if (S.Status != stOk) return;
  if (!Decode(rec)) {
    S.Status = stReadError;
    return;
  }
  Modified = 0;
}

void TLinkRec::ReadIniSection(TIniData& Ini, std::string_view Section) {
  Decode(std::string(kRecSize, '\0'));
  Addr = AddrOf(Section);
  // Set after the reset so that a link is active unless Passive or a FLAGS word says otherwise.
  Flags = lfActive;
  auto str = [&](std::string_view Key) { return Ini.ReadString(Section, Key, ""); };

  Sysop = CutText(str("SYSOP"), 40);
  if (!str("USEAKA").empty()) UseAka = AddrOf(str("USEAKA"));
  // Passwords are kept in upper case, cut to 9 and 15 characters.
  if (!str("PKTPWD").empty()) PktPwd = CutText(StUpcase(str("PKTPWD")), 9);
  if (!str("MGRPWD").empty()) MgrPwd = CutText(StUpcase(str("MGRPWD")), 15);
  Level = static_cast<uint16_t>(Ini.ReadInteger(Section, "LEVEL", 0));
  // The default blank means no packer. UpLetter changes only a to z.
  Packer = UpLetter(Ini.ReadChar(Section, "PACKER", ' '));
  Groups = CutText(str("GROUP"), 15);

  uint8_t arc = 0, msg = 0;
  if (!str("ARCMAILSTATUS").empty()) arc = ParseStatusLetters(str("ARCMAILSTATUS"));
  if (!str("MSGMAILSTATUS").empty()) msg = ParseStatusLetters(str("MSGMAILSTATUS"));
  // The netmail nibble goes into the high four bits. Example: arc "D" (2) and msg "HC" (5) give
  // 0x52.
  MailStatus = static_cast<uint8_t>(arc | (msg << 4));

  // Older files keep the whole word; the single keys then change it.
  if (!str("FLAGS").empty()) Flags = static_cast<uint32_t>(Ini.ReadInteger(Section, "FLAGS", 0));
  // A right is there when its key has any value, "0" too: a right the link
  // shall not have is left out (the start-up check names a "0").
  if (!str("PASSIVE").empty()) Flags &= ~lfActive;
  // The single keys only add bits to a FLAGS word. Passive is the only key that clears one.
  for (const TFlagKey& f : kLinkFlagKeys) {
    if (!str(f.Key).empty()) Flags |= f.Bit;
  }

  std::string cap = str("CAPABILITY");
  // "2+" becomes 3. Anything else except "2", "*" included, becomes 0.
  Capability = cap == "2" ? 2 : cap == "2+" ? 3 : 0;
  Flow = Ini.ReadInteger(Section, "FLOW", 0);
  FlowKB = Ini.ReadInteger(Section, "FLOWKB", 0);
  ReadDate(Ini, Section, "STATDATE", StatDate);
  ReadDate(Ini, Section, "LASTINDATE", LastInDate);
  Comment = CutText(str("COMMENT"), 40);
  ReadLimit(Ini, Section, "MAXPKTSIZE", 100000, MaxPktSize);
  ReadLimit(Ini, Section, "MAXZIPSIZE", 64000, MaxZipSize);
  // The record was just read, so it matches the file.
  Modified = 0;
}

bool TLinkRec::HasFlag(uint32_t Mask) {
  return (Flags & Mask) != 0;
}

// The comparison is case-sensitive. Example: Groups "ABC" with Letters "xB" matches on B. Empty
// Letters match only when Groups holds "*".
bool TLinkRec::InGroup(std::string_view Letters) {
  if (Letters.find('*') != std::string_view::npos) return true;
  if (Groups.find('*') != std::string::npos) return true;
  return Groups.find_first_of(Letters) != std::string::npos;
}

void TLinkRec::SetFlag(uint32_t Mask, bool On) {
  Flags = On ? Flags | Mask : Flags & ~Mask;
  Modified = 1;
}

void TLinkRec::SetArcMailStatus(uint8_t Nibble) {
  // Only the low nibble is replaced. Example: 0x52 with Nibble 4 gives 0x54.
  MailStatus = static_cast<uint8_t>((MailStatus & 0xF0) | (Nibble & 0xF));
  Modified = 1;
}

void TLinkRec::SetMsgMailStatus(uint8_t Nibble) {
  // Only the high nibble is replaced. Bits of Nibble above 0xF are dropped before the shift.
  MailStatus = static_cast<uint8_t>((MailStatus & 0x0F) | ((Nibble & 0xF) << 4));
  Modified = 1;
}

uint8_t TLinkRec::ArcMailAttr(TMemMsg* Msg) {
  return ApplyStatus(MailStatus & 0xF, Msg);
}

uint8_t TLinkRec::MsgMailAttr(TMemMsg* Msg) {
  return ApplyStatus(MailStatus >> 4, Msg);
}

bool TLinkRec::ClosePacket() {
  // Packet is cleared before the close so the link no longer points at the base whatever the close
  // returns. The result is true even when the close failed; that failure is reported.
  if (!Packet) return false;
  FlushPacket();
  TAbsMsgBase* base = Packet;
  Packet = nullptr;
  // Without its end marker the packet may not be read whole by the link.
  if (!CloseMsgBase(base)) MsgOut(-1, LangText(1210) + PktName, 255);
  PacketFiles.Release();
  return true;
}

// ---- TLinkList ----

TLinkList::TLinkList(int32_t ALimit, int32_t ADelta) : TSortedCollection(ALimit, ADelta) {
  // Equal keys are allowed, so links with the same sort key, such as the same level, can all be
  // listed.
  Duplicates = true;
}

// The sections are read by index from 1 until SectionName returns an empty name.
TLinkList::TLinkList(std::string_view IniFileName) : TSortedCollection(256, 50) {
  std::string fileName(IniFileName);
  if (DebugMode) MsgOut(0, "read " + fileName, 1);
  // Taken before the file is read: a change made meanwhile makes it stale.
  TFileStamp stamp = StampOf(fileName);
  TIniData ini(fileName);
  // The first section of an address is kept. Later sections with the same address are reported and
  // deleted.
  std::set<std::string> seen;  // encoded addresses, so loading stays linear
  std::string name;
  for (int32_t i = 1; ini.SectionName(i, name), !name.empty(); ++i) {
    TLinkRec* link = new (std::nothrow) TLinkRec();
    if (!link) {
      // A failed allocation is reported and only that section is skipped.
      MsgOut(-1, LangText(1520), 4);
      continue;
    }
    link->ReadIniSection(ini, name);
    std::string key;
    PutNetAddr(&key, link->Addr);
    if (!seen.insert(key).second) {
      MsgOut(-1, LangFormat(1521, {AddrToAddrStr(link->Addr)}), 255);
      delete link;
    } else {
      InsertNew(*this, link);
    }
  }
  Modified = 0;
  // The remembered image and stamp become the base for later merged writes and for the stamp check
  // in WritePlx.
  FileState.Remember(Image(), stamp);
}

// IndexOf matches the pointer itself, so a different record with an equal address is still
// inserted.
void TLinkList::Insert(void* Item) {
  if (InsertOnce(*this, Item)) Modified = 1;
}

// All modes return -1, 0 or 1, as the binary search in InsertNew expects.
int TLinkList::Compare(const void* Key1, const void* Key2) const {
  const auto* a = static_cast<const TLinkRec*>(Key1);
  const auto* b = static_cast<const TLinkRec*>(Key2);
  switch (SortMode) {
    case lsSysop:
      return CompareBytes(SysopSortKey(a->Sysop), SysopSortKey(b->Sysop));
    case lsAddress:
      return CompareAddr(a->Addr, b->Addr);
    case lsLevel:
      // Reversed so the higher level sorts first: 10 against 5 gives -1.
      return (a->Level < b->Level) - (a->Level > b->Level);
    case lsFullName:
      return CompareBytes(a->Sysop, b->Sysop);
    default:
      return 0;  // every new item goes to the end
  }
}

bool TLinkList::LoadPlx(std::string_view FileName) {
  FreeAll();
  // Limit and Delta are reset to the same values the ini constructor uses.
  Limit = 256;
  Delta = 50;
  Modified = 0;
  if (DebugMode) MsgOut(0, "read " + std::string(FileName), 1);
  TBufStream s(FileName, stOpenRead, 4096);
  if (!s.IsOpen()) {
    MsgOut(-1, std::string(FileName) + " " + LangText(10), 4);
    return false;
  }
  std::string frame(CompiledFrameSize, '\0');
  s.Read(frame.data(), CompiledFrameSize);
  TCompiledFrame head;
  // A foreign signature fails without a message. Only a level mismatch is reported.
  if (s.Status != stOk || !DecodeCompiledFrame(frame, head) || head.Sign != LinkPlxSign) {
    return false;
  }
  if (head.Level != CompiledDataLevel) {
    MsgOut(0, LangFormat(3325, {FileName}), 1);
    return false;
  }
  // Stops at the count from the header or at the first stream error. A record that failed to load
  // is deleted, not listed.
  while (s.Status == stOk && Count() < head.Count) {
    auto* link = new TLinkRec();
    link->LoadRec(s);
    if (s.Status != stOk) {
      delete link;
    } else {
      InsertNew(*this, link);
    }
  }
  // The trailer is read only when every record arrived. It must repeat the signature, the level
  // and the count of the header.
  bool counted = Count() == head.Count;
  bool trailerOk = false;
  if (!counted) {
    MsgOut(-1, LangText(1522), 255);
  } else {
    s.Read(frame.data(), CompiledFrameSize);
    TCompiledFrame tail;
    trailerOk = s.Status == stOk && DecodeCompiledFrame(frame, tail) && tail.Sign == LinkPlxSign &&
                tail.Level == CompiledDataLevel && tail.Count == head.Count;
  }
  // Short reads and a bad trailer are both reported here. Success needs the full count and a
  // matching trailer.
  if (s.Status != stOk || (counted && !trailerOk)) MsgOut(-1, LangFormat(3326, {FileName}), 1);
  Modified = 0;
  return counted && trailerOk;
}

void TLinkList::ReSort(uint8_t NewMode) {
  // ReSortList reinserts every item under the new mode and restores Modified, because reordering
  // changes no content.
  ReSortList(*this, SortMode, Modified, NewMode);
}

TLinkRec* TLinkList::FindByAddr(const TNetAddr& Addr) {
  // A linear scan that works in any sort mode and returns the first match.
  for (void* item : Items) {
    auto* link = static_cast<TLinkRec*>(item);
    if (link->Addr == Addr) return link;
  }
  return nullptr;
}

bool TLinkList::IsModified() {
  return Modified || AnyItemModified<TLinkRec>(*this);
}

bool TLinkList::WritePlx(std::string_view FileName) {
  // The lock and the stamp check apply to the ini file beside FileName. Its stamp is stored in the
  // compiled file so ReadSourceStamp can read it later.
  return WriteCompiledOf(ForceExtension(FileName, "ini"), FileState,
                         [this, FileName](const TFileStamp& Source) {
                           return WritePlxFile(FileName, Source);
                         });
}

bool TLinkList::WritePlxFile(std::string_view FileName, const TFileStamp& Source) {
  // The text ends in a blank of its own.
  MsgOut(0, TrimTrail(LangText(1002)) + " plxlink.plx", 1);
  // The same count is written in the header and in the trailer frame, as LoadPlx checks.
  const uint16_t count = static_cast<uint16_t>(Count());
  std::string data = EncodeCompiledFrame(LinkPlxSign, count);
  for (void* item : Items) {
    auto* link = static_cast<TLinkRec*>(item);
    link->FoldBytesSent();
    data += link->Encode();
  }
  data += EncodeCompiledFrame(LinkPlxSign, count);
  data += EncodeSourceStamp(Source);
  // The records hold passwords.
  if (platform::DosError rc =
          platform::WriteFileAtomic(DosEnv(), FileName, SealCompiled(std::move(data)), 0600)) {
    ReportFileError(1515, FileName, rc);
    return false;
  }
  // Records are marked clean only after the file was written. The list's own Modified stays as it
  // was.
  for (void* item : Items) static_cast<TLinkRec*>(item)->Modified = 0;
  return true;
}

TListImage TLinkList::Image() {
  return ImageOfRecords<TLinkRec>(*this);
}

void TLinkList::RememberFile(std::string_view FileName) {
  // A missing file is remembered as an empty list together with its stamp.
  FileState.Remember(FileExists(FileName) ? Image() : TListImage{}, StampOf(FileName));
}

bool TLinkList::WriteIni(std::string_view FileName) {
  MsgOut(0, TrimTrail(LangText(1002)) + " PLLINK.INI " + std::string(FileName), 1);
  // The merge uses FileState as its base and updates it after a successful write.
  return WriteRecordsMerged<TLinkRec>(*this, Modified, FileName, FileState, TListKeys{});
}

void TLinkList::RaiseCapability(const TNetAddr& Addr, uint16_t Value) {
  TLinkRec* link = FindByAddr(Addr);
  // An unknown address is ignored, and the value only ever rises: 3 followed by 2 stays 3.
  if (link && link->Capability < Value) {
    link->Capability = Value;
    link->Modified = 1;
  }
}

void TLinkList::UpdateLastIn(const TNetAddr& Addr, TDayNumber Date) {
  TLinkRec* link = FindByAddr(Addr);
  // A date that is not later than LastInDate is ignored, so the date only moves forward.
  if (link && link->LastInDate < Date) {
    link->LastInDate = Date;
    link->Modified = 1;
  }
}
