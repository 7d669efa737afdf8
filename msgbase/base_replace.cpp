#include "msgbase/base_replace.h"

#include <set>

#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/journal.h"

namespace {

constexpr char kKind[] = "replace";
constexpr uint8_t kVersion = 2;
constexpr char kMove = 'M';
// The plan of an older run: its head, From and To on a line each, its tail.
constexpr char kOldHead[] = "PLXREPLACE 1";
constexpr char kOldTail[] = "END";

char UpLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<TJournalRecord> PlanRecords(const std::vector<TFileMove>& Moves) {
  std::vector<TJournalRecord> records;
  for (const TFileMove& m : Moves) records.push_back({kMove, m.From + '\0' + m.To});
  return records;
}

// The moves of a plan's records; false when one does not read.
bool PlanMoves(const std::vector<TJournalRecord>& Records, std::vector<TFileMove>& Moves) {
  for (const TJournalRecord& r : Records) {
    const size_t nul = r.Payload.find('\0');
    if (r.Type != kMove || nul == std::string::npos) return false;
    Moves.push_back({r.Payload.substr(0, nul), r.Payload.substr(nul + 1)});
  }
  return !Moves.empty();
}

// The moves of a whole plan of an older run; false for a text that is not one.
bool ParseOldPlan(const std::vector<std::string>& Lines, std::vector<TFileMove>& Moves) {
  if (Lines.size() < 2 || Lines.front() != kOldHead || Lines.back() != kOldTail ||
      Lines.size() % 2 != 0) {
    return false;
  }
  for (size_t i = 1; i + 1 < Lines.size(); i += 2) Moves.push_back({Lines[i], Lines[i + 1]});
  return true;
}

// The moves of the plan Journal; false (reported) when there are none to
// make: a plan that is not this node's, or damaged, is set aside.
bool ReadPlan(std::string_view Journal, std::vector<TFileMove>& Moves) {
  std::vector<std::string> lines;
  if (!ReadTextLines(Journal, lines)) return false;
  if (!lines.empty() && lines.front() == kOldHead) return ParseOldPlan(lines, Moves);
  TJournal plan(std::string(Journal), kKind, kVersion);
  std::vector<TJournalRecord> records;
  if (plan.Read(records) != TJournal::TRead::kRead) return false;
  if (PlanMoves(records, Moves)) return true;
  plan.SetAside();
  return false;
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

// The new files are whole on disk, data and names, before a journal names them.
bool SourcesDurable(const std::vector<TFileMove>& Moves) {
  std::vector<std::string> sources;
  for (const TFileMove& m : Moves) {
    if (platform::SyncFile(DosEnv(), m.From) != 0) {
      MsgOut(-1, "cannot write " + m.From, 255);
      return false;
    }
    sources.push_back(m.From);
  }
  return SyncFoldersOf(sources);
}

// Makes the moves, and only once they are on disk removes the journal, whose
// removal is made durable too: a power cut brings back either the journal
// with what it still has to do or the finished base, never a base half moved
// without its journal.
bool FinishMoves(std::string_view Journal, const std::vector<TFileMove>& Moves) {
  if (!DoMoves(Moves)) return false;
  std::vector<std::string> targets;
  for (const TFileMove& m : Moves) targets.push_back(m.To);
  if (!SyncFoldersOf(targets) || DosEnv()->RemoveFile(Journal) != 0) return false;
  return SyncFoldersOf({std::string(Journal)});
}

}  // namespace

bool SyncFoldersOf(const std::vector<std::string>& Names) {
  std::set<std::string> folders;
  for (const std::string& name : Names) folders.insert(platform::FolderOf(name));
  for (const std::string& folder : folders) {
    if (const platform::DosError rc = DosEnv()->SyncDir(folder)) {
      MsgOut(-1, LangFormat(3692, {folder, FailureText(rc)}), 255);
      return false;
    }
  }
  return true;
}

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

bool ReplaceFileSet(std::string_view Journal, const std::vector<TFileMove>& Moves) {
  if (!SourcesDurable(Moves)) return false;
  TJournal plan(std::string(Journal), kKind, kVersion);
  if (plan.Rewrite(PlanRecords(Moves)) != 0) {
    MsgOut(-1, "cannot write " + std::string(Journal), 255);
    return false;
  }
  return FinishMoves(Journal, Moves);
}

bool FinishFileSet(std::string_view Journal) {
  if (Journal.empty() || !FileExists(Journal)) return true;
  std::vector<TFileMove> moves;
  // A plan is renamed into place whole, so a damaged one was never ours to
  // finish: it is left for the sysop.
  if (!ReadPlan(Journal, moves)) return false;
  if (!FinishMoves(Journal, moves)) return false;
  MsgOut(1, "finished the interrupted replacement of " + std::string(Journal), 1);
  return true;
}

void FinishFileSetsIn(std::string_view Dir) {
  std::vector<platform::DirEntry> found;
  if (DosEnv()->FindFiles(std::string(Dir) + "*.rpl", &found) != 0) return;
  for (const platform::DirEntry& e : found)
    if (!e.is_dir()) FinishFileSet(std::string(Dir) + e.name);
}
