// The area manager's answer journal: the replies of one request, kept in the
// work folder from before the request is marked done until every one of them
// is in the netmail folder.
//
// The file is a journal (support/journal.h) of the kind "mgr". Its first
// record ('J') holds the folder's highest message number before the first
// reply was written, the request (its number, whether it is deleted when
// done, whether its list changes may not have reached the lists yet, its
// header), the number of replies written then, and the replies (header record
// and text each). A delivery taken up looks for each reply in the folder
// before it writes it: after a power cut any of them may be there already.
#include <memory>
#include <new>

#include "config/language.h"
#include "msgbase/abstract_base.h"
#include "platform/coding.h"
#include "support/durable_writes.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "toss/area_manager.h"
#include "toss/toss_journal.h"
#include "toss/tosser.h"

namespace {

constexpr char kKind[] = "mgr";
constexpr uint8_t kVersion = 2;
constexpr char kReplies = 'J';
// The bits of the request's flag byte.
constexpr uint8_t kDeleteBit = 1;
constexpr uint8_t kListsPendingBit = 2;

std::string Encode(const TMgrJournal& J) {
  std::string out;
  coding::PutFixed32(&out, static_cast<uint32_t>(J.High));
  coding::PutFixed32(&out, static_cast<uint32_t>(J.Request));
  coding::PutFixed8(&out, (J.Delete ? kDeleteBit : 0) | (J.ListsPending ? kListsPendingBit : 0));
  out += J.Head.Encode();
  coding::PutFixed32(&out, static_cast<uint32_t>(J.Next));
  coding::PutFixed16(&out, static_cast<uint16_t>(J.Parts.size()));
  for (const auto& part : J.Parts) {
    out += part->Header().Encode();
    std::string_view text = part->Text();
    coding::PutFixed32(&out, static_cast<uint32_t>(text.size()));
    out += text;
  }
  return out;
}

std::unique_ptr<TMemMsg> PartOf(coding::Reader& R) {
  std::string head;
  uint32_t size = 0;
  std::string text;
  if (!R.Bytes(TMsgHeader::kSize, &head) || !R.U32(&size) || !R.Bytes(size, &text)) return nullptr;
  std::unique_ptr<TMemMsg> part = NewMgrMsg();
  if (!part || !part->Header().Decode(head) ||
      static_cast<int64_t>(size) + 1 > static_cast<int64_t>(part->BufSize))
    return nullptr;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    part->AppendLine(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  return part;
}

bool Decode(std::string_view Bytes, TMgrJournal& J) {
  coding::Reader r(Bytes);
  uint32_t high = 0, request = 0, next = 0;
  uint8_t kill = 0;
  std::string head;
  uint16_t count = 0;
  J = TMgrJournal{};
  if (!r.U32(&high) || !r.U32(&request) || !r.U8(&kill) || !r.Bytes(TMsgHeader::kSize, &head) ||
      !J.Head.Decode(head) || !r.U32(&next) || !r.U16(&count) || next > count)
    return false;
  J.High = static_cast<int32_t>(high);
  J.Request = static_cast<int32_t>(request);
  J.Delete = (kill & kDeleteBit) != 0;
  J.ListsPending = (kill & kListsPendingBit) != 0;
  J.Next = static_cast<int32_t>(next);
  for (uint16_t i = 0; i < count; ++i) {
    std::unique_ptr<TMemMsg> part = PartOf(r);
    if (!part) return false;
    J.Parts.push_back(std::move(part));
  }
  return true;
}

// Whether Part is in Folder already: as the number the request left, or
// above the folder's highest number before the first reply.
bool AlreadyWritten(TAbsMsgBase* Folder, const TMgrJournal& J, const TMemMsg& Part,
                    TMemMsg& Stored) {
  auto same = [&] {
    return Folder->ReadMsg(&Stored) == 0 && SameMessage(Stored, Part) &&
           Stored.DestAddr == Part.DestAddr;
  };
  if (J.Delete && J.Request > 0) {
    Folder->SeekMsg(J.Request);
    if (Folder->SeekFound() && Folder->GetMsgNum() == J.Request && same()) return true;
  }
  for (Folder->SeekMsg(J.High + 1); Folder->SeekFound(); Folder->SeekNext())
    if (same()) return true;
  return false;
}

}  // namespace

bool MarkRequestDone(TAbsMsgBase* Folder, const TMgrJournal& J, TMemMsg& Scratch) {
  TMemMsg* msg = &Scratch;
  Folder->SeekMsg(J.Request);
  if (!Folder->SeekFound() || Folder->GetMsgNum() != J.Request) return true;  // deleted
  if (Folder->ReadMsg(msg) != 0) return false;
  const TMsgHeader& h = msg->Header();
  // Another message under its number: the request was deleted, a reply took it.
  if (h.From != J.Head.From || h.To != J.Head.To || h.Subject != J.Head.Subject ||
      !(h.OrigAddr == J.Head.OrigAddr))
    return true;
  if (J.Delete) return Folder->DeleteMsg(J.Request);
  if (msg->TestFlag(maReceived)) return true;
  msg->SetFlag(maReceived, true);
  Folder->WriteHeader(J.Request, *msg);
  return Folder->Status == 0;
}

bool MgrJournalAnswered(TTossBase& Toss, const TMgrJournal& J) {
  if (!J.ListsPending) return true;
  for (const auto& part : J.Parts) {
    // The replies go back to the requesting node; the rest ask uplinks.
    const TNetAddr& to = part->DestAddr;
    const TNetAddr& from = J.Head.OrigAddr;
    if (to.Net == from.Net && to.Node == from.Node && to.Point == from.Point) continue;
    if (!Toss.FindAreaByTag(FirstBodyLine(*part))) return false;
  }
  return true;
}

bool SaveMgrJournal(const std::string& Path, const TMgrJournal& J) {
  TJournal journal(Path, kKind, kVersion);
  if (platform::DosError rc = journal.Rewrite({{kReplies, Encode(J)}})) {
    ReportFileError(1515, Path, rc);
    return false;
  }
  return true;
}

bool LoadMgrJournal(const std::string& Path, TMgrJournal& J) {
  TJournal journal(Path, kKind, kVersion);
  std::vector<TJournalRecord> records;
  switch (journal.Read(records)) {
    case TJournal::TRead::kNone:
    case TJournal::TRead::kSetAside:
      return false;
    case TJournal::TRead::kFailed:
      ReportFileError(1515, Path, platform::kDosAccessDenied);
      return false;
    case TJournal::TRead::kRead:
      break;
  }
  if (!records.empty() && records[0].Type == kReplies && Decode(records[0].Payload, J))
    return true;
  // Nothing can be sent from it; it is kept for the sysop to look at.
  journal.SetAside();
  return false;
}

bool DeliverMgrReplies(TTossBase& Toss, const std::string& Path, TMgrJournal& J, TMemMsg* Resumed) {
  TAbsMsgBase* Folder = Toss.NetmailBase;
  const int32_t total = static_cast<int32_t>(J.Parts.size());
  TJournal journal(Path, kKind, kVersion);
  for (; J.Next < total; ++J.Next) {
    // After a power cut any of the replies may be in the folder already.
    if (Resumed && AlreadyWritten(Folder, J, *J.Parts[J.Next], *Resumed)) continue;
    if (Folder->WriteMsg(J.Parts[J.Next].get()) != 0) {
      Toss.NetmailNotWritten();
      return false;
    }
  }
  // The replies and the request's mark are on disk before the journal goes.
  if (platform::DosError rc = durable::SyncWritten()) {
    ReportFileError(1515, Path, rc);
    return false;
  }
  return journal.Erase() == platform::kDosOk;
}
