// The PACK journal (see pack_journal.h for the record layout).
#include "toss/pack_journal.h"

#include <cstdio>

#include "config/language.h"
#include "support/file_helpers.h"
#include "utils/crc32.h"
#include "utils/strings.h"

namespace {

uint32_t LineCrc(std::string_view Rest) {
  return jcrc32(Rest.data(), Rest.size(), 0xFFFFFFFF);
}

// The words of Line after its check, or nothing when the check fails. The
// last word of a W record (the packet) may hold blanks and takes the rest.
bool SplitRecord(std::string_view Line, std::vector<std::string>& Words) {
  Words.clear();
  if (Line.size() < 10 || Line[8] != ' ') return false;
  int32_t check = 0;
  if (!HexStr2Long(Line.substr(0, 8), check)) return false;
  std::string_view rest = Line.substr(9);
  if (LineCrc(rest) != static_cast<uint32_t>(check)) return false;
  const size_t words = !rest.empty() && rest[0] == 'W' ? 5 : 4;
  while (Words.size() + 1 < words && !rest.empty()) {
    size_t blank = rest.find(' ');
    Words.emplace_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  if (!rest.empty()) Words.emplace_back(rest);
  return true;
}

bool Number(const std::string& Word, uint64_t& N) {
  char* end = nullptr;
  N = std::strtoull(Word.c_str(), &end, 10);
  return !Word.empty() && end && *end == 0;
}

// One record into Entries; false when its words do not read.
bool TakeRecord(const std::vector<std::string>& W, std::vector<TPackJournal::TEntry>& Entries) {
  uint64_t num = 0, content = 0, third = 0;
  if (W.size() < 2 || !Number(W[1], num)) return false;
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

bool TPackJournal::Load(std::vector<TEntry>& Entries) const {
  Entries.clear();
  std::string data;
  platform::DosError rc = platform::ReadFileToString(DosEnv(), path_, &data);
  if (rc == platform::kDosFileNotFound || rc == platform::kDosPathNotFound) return true;
  if (rc != platform::kDosOk) return false;
  std::vector<std::string> words;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) break;  // cut short by a kill
    if (!SplitRecord(std::string_view(data).substr(at, end - at), words) ||
        !TakeRecord(words, Entries))
      break;
    at = end + 1;
  }
  return true;
}

bool TPackJournal::Append(const std::string& Record) {
  std::string line = StLocase(HexL(LineCrc(Record))) + " " + Record + "\n";
  if (file_.Append(line) == platform::kDosOk) return true;
  if (!reported_) MsgOut(-1, LangFormat(3156, {path_}), 255);
  reported_ = true;
  return false;
}

bool TPackJournal::Writing(int32_t Num, uint32_t Content, const std::string& Packet,
                           uint64_t Offset) {
  return Append("W " + std::to_string(Num) + " " + std::to_string(Content) + " " +
                std::to_string(Offset) + " " + Packet);
}

bool TPackJournal::Done(int32_t Num, uint32_t Content, TMsgAttr Attr) {
  return Append("D " + std::to_string(Num) + " " + std::to_string(Content) + " " +
                std::to_string(Attr));
}

bool TPackJournal::Finished(int32_t Num) {
  return Append("F " + std::to_string(Num));
}

bool TPackJournal::Clear() {
  file_.Close();
  platform::DosError rc = DosEnv()->RemoveFile(path_);
  return rc == platform::kDosOk || rc == platform::kDosFileNotFound;
}

bool TPackJournal::Confirmed() {
  return Append("C 0");
}

platform::DosError TPackJournal::Sync() {
  platform::DosError rc = platform::SyncFile(DosEnv(), path_);
  if (rc == platform::kDosFileNotFound) return platform::kDosOk;  // nothing recorded
  return rc == platform::kDosOk ? DosEnv()->SyncDir(platform::FolderOf(path_)) : rc;
}
