// The PACK journal (see pack_journal.h for the record layout).
#include "toss/pack_journal.h"

#include <cstdio>

#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

constexpr char kKind[] = "pack";
constexpr uint8_t kVersion = 2;

// The words of a record: its type, then its fields. The last field of a W
// record (the packet) may hold blanks and takes the rest.
void SplitRecord(const TJournalRecord& Record, std::vector<std::string>& Words) {
  Words.assign(1, std::string(1, Record.Type));
  std::string_view rest = Record.Payload;
  const size_t words = Record.Type == 'W' ? 5 : 4;
  while (Words.size() + 1 < words && !rest.empty()) {
    size_t blank = rest.find(' ');
    Words.emplace_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  if (!rest.empty()) Words.emplace_back(rest);
}

bool Number(const std::string& Word, uint64_t& N) {
  char* end = nullptr;
  N = std::strtoull(Word.c_str(), &end, 10);
  return !Word.empty() && end && *end == 0;
}

// One record into Entries; false when its words do not read.
bool TakeRecord(const std::vector<std::string>& W, std::vector<TPackJournal::TEntry>& Entries,
                bool& LookUpAll) {
  uint64_t num = 0, content = 0, third = 0;
  if (W.size() < 2 || !Number(W[1], num)) return false;
  if (W[0] == "L" && W.size() == 2) {
    LookUpAll = true;
    return true;
  }
  if (W[0] == "C" && W.size() == 2) {
    for (TPackJournal::TEntry& e : Entries) e.Confirmed = true;
    return true;
  }
  if (W[0] == "F" && W.size() == 2) {
    for (TPackJournal::TEntry& e : Entries)
      if (e.Num == static_cast<int32_t>(num)) e.Finished = true;
    return true;
  }
  if (W.size() < 4 || !Number(W[2], content) || !Number(W[3], third)) return false;
  TPackJournal::TEntry* entry = nullptr;
  for (TPackJournal::TEntry& e : Entries)
    if (e.Num == static_cast<int32_t>(num) && e.Content == content && !e.Finished) entry = &e;
  if (!entry) {
    Entries.push_back({});
    entry = &Entries.back();
    entry->Num = static_cast<int32_t>(num);
    entry->Content = static_cast<uint32_t>(content);
  }
  if (W[0] == "W" && W.size() == 5) {
    entry->Offset = third;
    entry->Packet = W[4];
    entry->Confirmed = false;
    return true;
  }
  if (W[0] == "D" && W.size() == 4) {
    entry->Done = true;
    entry->Attr = static_cast<TMsgAttr>(third);
    return true;
  }
  return false;
}

// The check of a line of the form an earlier release wrote.
uint32_t EarlierCheck(std::string_view Record) {
  return jcrc32(Record.data(), Record.size(), 0xFFFFFFFF);
}

}  // namespace

uint32_t NetmailContentCrc(const TMemMsg& Msg) {
  const TDateTime16& d = Msg.DateWritten;
  std::string key = Msg.From + '\0' + Msg.To + '\0' + Msg.Subject + '\0' +
                    AddrToAddrStr(Msg.OrigAddr) + '\0' + AddrToAddrStr(Msg.DestAddr) + '\0';
  for (uint16_t v : {d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second})
    key += std::to_string(v) + ' ';
  uint32_t crc = jcrc32(key.data(), key.size(), 0xFFFFFFFF);
  std::string_view text = Msg.Text();
  return jcrc32(text.data(), text.size(), crc);
}

TPackJournal::TPackJournal(std::string Path)
    : path_(std::move(Path)), file_(path_, kKind, kVersion) {
  file_.LookUpWhenSetAside();
}

TPackJournal::TLoad TPackJournal::Load(std::vector<TEntry>& Entries) {
  Entries.clear();
  std::vector<TJournalRecord> records;
  TLoad load = TLoad::kRead;
  std::string data;
  if (platform::ReadFileToString(DosEnv(), path_, &data) == platform::kDosOk &&
      ReadLineJournal(data, EarlierCheck, records)) {
    // An earlier release's form: its records are read, and the file is
    // kept aside for the sysop (reported); the look-up does the rest.
    file_.SetAside();
    load = TLoad::kUntrusted;
  } else {
    switch (file_.Read(records)) {
      case TJournal::TRead::kFailed:
        return TLoad::kFailed;
      case TJournal::TRead::kNone:
        return TLoad::kNone;
      case TJournal::TRead::kSetAside:
        return TLoad::kUntrusted;
      case TJournal::TRead::kRead:
        if (file_.Untrusted()) load = TLoad::kUntrusted;
        break;
    }
  }
  std::vector<std::string> words;
  bool lookUpAll = false;
  for (const TJournalRecord& r : records) {
    SplitRecord(r, words);
    if (!TakeRecord(words, Entries, lookUpAll)) break;
  }
  return lookUpAll ? TLoad::kUntrusted : load;
}

bool TPackJournal::Append(const std::string& Record) {
  if (file_.Append(Record[0], std::string_view(Record).substr(2)) == platform::kDosOk) return true;
  if (!reported_) MsgOut(-1, LangFormat(3156, {path_}), 255);
  reported_ = true;
  return false;
}

bool TPackJournal::Writing(int32_t Num, uint32_t Content, const std::string& Packet,
                           uint64_t Offset) {
  if (!Append("W " + std::to_string(Num) + " " + std::to_string(Content) + " " +
              std::to_string(Offset) + " " + Packet))
    return false;
  const bool returned = Packet == PackReturned || Packet == PackReturnedLooping;
  if (!returned && !announced_.insert(Packet).second) return true;
  // The disk may write the packet back before the journal: the record that
  // tells where the run's netmails in it begin is on disk first.
  if (platform::DosError rc = Sync()) {
    announced_.erase(Packet);
    MsgOut(-1, LangFormat(3670, {"PACK", FailureText(rc)}), 255);
    return false;
  }
  return true;
}

bool TPackJournal::Done(int32_t Num, uint32_t Content, TMsgAttr Attr) {
  return Append("D " + std::to_string(Num) + " " + std::to_string(Content) + " " +
                std::to_string(Attr));
}

bool TPackJournal::Finished(int32_t Num) {
  return Append("F " + std::to_string(Num));
}

bool TPackJournal::Clear() {
  announced_.clear();
  return file_.Erase() == platform::kDosOk;
}

bool TPackJournal::Confirmed() {
  return Append("C 0");
}

bool TPackJournal::LookUpAll() {
  announced_.clear();
  // In place of the journal that asked for it, by one rename: a cut never
  // leaves the node without either.
  if (platform::DosError rc = file_.Rewrite({{'L', "0"}})) {
    MsgOut(-1, LangFormat(3670, {"PACK", FailureText(rc)}), 255);
    return false;
  }
  return true;
}

platform::DosError TPackJournal::Sync() { return file_.Sync(); }
