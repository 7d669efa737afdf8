#include "msgbase/base_replace.h"

#include <memory>

#include "platform/env.h"
#include "support/file_helpers.h"

namespace {

constexpr char kJournalHead[] = "PLXREPLACE 1";
constexpr char kJournalTail[] = "END";

char UpLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The journal text: its head, From and To on a line each, its tail.
std::string JournalText(const std::vector<TFileMove>& Moves) {
  std::string text = std::string(kJournalHead) + "\n";
  for (const TFileMove& m : Moves) text += m.From + "\n" + m.To + "\n";
  return text + kJournalTail + "\n";
}

// The moves of a whole journal; false for a text that is not one.
bool ParseJournal(const std::vector<std::string>& Lines, std::vector<TFileMove>& Moves) {
  if (Lines.size() < 2 || Lines.front() != kJournalHead || Lines.back() != kJournalTail ||
      Lines.size() % 2 != 0) {
    return false;
  }
  for (size_t i = 1; i + 1 < Lines.size(); i += 2) Moves.push_back({Lines[i], Lines[i + 1]});
  return true;
}

bool DoMoves(const std::vector<TFileMove>& Moves) {
  platform::Env* env = DosEnv();
  for (const TFileMove& m : Moves) {
    platform::DirEntry e;
    if (env->Stat(m.From, &e) != 0) continue;  // moved already
    if (env->RenameFile(m.From, m.To, true) != 0) {
      MsgOut(-1, "cannot move " + m.From + " to " + m.To, 255);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ReplaceJournalOf(char Letter, std::string_view Path) {
  switch (UpLetter(Letter)) {
    case 'J':
    case 'S':
      return std::string(Path) + ".rpl";
    case 'H':
      return AddBackslash(Path) + "msgbase.rpl";
    default:
      return {};
  }
}

bool SyncFile(std::string_view Name) {
  platform::OpenOptions o;
  o.access = platform::Access::kReadWrite;
  std::unique_ptr<platform::File> f;
  return DosEnv()->OpenFile(Name, o, &f) == 0 && f->Sync() == 0 && f->Close() == 0;
}

bool ReplaceFileSet(std::string_view Journal, const std::vector<TFileMove>& Moves) {
  for (const TFileMove& m : Moves) {
    if (!SyncFile(m.From)) {
      MsgOut(-1, "cannot write " + m.From, 255);
      return false;
    }
  }
  if (platform::WriteFileAtomic(DosEnv(), Journal, JournalText(Moves)) != 0) {
    MsgOut(-1, "cannot write " + std::string(Journal), 255);
    return false;
  }
  if (!DoMoves(Moves)) return false;
  return DosEnv()->RemoveFile(Journal) == 0;
}

bool FinishFileSet(std::string_view Journal) {
  if (Journal.empty() || !FileExists(Journal)) return true;
  std::vector<std::string> lines;
  if (!ReadTextLines(Journal, lines)) return false;
  std::vector<TFileMove> moves;
  // A journal is renamed into place whole, so a damaged one was never ours
  // to finish: it is left for the sysop.
  if (!ParseJournal(lines, moves)) return false;
  if (!DoMoves(moves)) return false;
  MsgOut(1, "finished the interrupted replacement of " + std::string(Journal), 1);
  return DosEnv()->RemoveFile(Journal) == 0;
}

void FinishFileSetsIn(std::string_view Dir) {
  std::vector<platform::DirEntry> found;
  if (DosEnv()->FindFiles(std::string(Dir) + "*.rpl", &found) != 0) return;
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) FinishFileSet(std::string(Dir) + e.name);
}
