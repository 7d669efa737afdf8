#include "msgbase/base_replace.h"

#include <set>

#include "platform/env.h"
#include "support/file_helpers.h"
#include "support/journal.h"
#include "utils/strings.h"

namespace {

constexpr char kKind[] = "replace";
// 4: names relative to the plan's folder, each new file with its size, and
// the plan's closing record; 3: the same without it; 2: absolute names.
constexpr uint8_t kVersion = 4;
constexpr uint8_t kUnclosedVersion = 3;
constexpr uint8_t kAbsoluteVersion = 2;
constexpr char kMove = 'M';
// The plan of an older run: its head, From and To on a line each, its tail.
constexpr char kOldHead[] = "PLXREPLACE 1";
constexpr char kOldTail[] = "END";

char UpLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Name relative to Folder (ending in "/"); empty when it does not lie there.
std::string Relative(const std::string& Name, const std::string& Folder) {
  return Name.starts_with(Folder) ? Name.substr(Folder.size()) : std::string();
}

uint64_t SizeOf(const std::string& Name) {
  platform::DirEntry e;
  return DosEnv()->Stat(Name, &e) == 0 ? e.size : UINT64_MAX;
}

// Records naming each move relative to the plan's folder, with the size of
// its new file: a plan is finished only on the files it was written for.
bool PlanRecords(std::string_view Journal, const std::vector<TFileMove>& Moves,
                 std::vector<TJournalRecord>& Records) {
  const std::string folder = AddBackslash(platform::FolderOf(std::string(Journal)));
  for (const TFileMove& m : Moves) {
    const std::string from = Relative(m.From, folder), to = Relative(m.To, folder);
    if (from.empty() || to.empty()) return false;
    Records.push_back({kMove, from + '\0' + to + '\0' + std::to_string(SizeOf(m.From))});
  }
  return true;
}

// The moves of a plan's records, named in Folder (ending in "/"); false when
// one does not read, or a new file still to move is not the one it names.
bool PlanMoves(const std::vector<TJournalRecord>& Records, const TJournal::TOrigin& Origin,
               const std::string& Folder, std::vector<TFileMove>& Moves) {
  const std::string written = AddBackslash(Origin.Folder);
  for (const TJournalRecord& r : Records) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      const size_t nul = r.Payload.find('\0', at);
      parts.push_back(r.Payload.substr(at, nul - at));
      if (nul == std::string::npos) break;
      at = nul + 1;
    }
    if (r.Type != kMove || parts.size() < 2 || parts[0].empty() || parts[1].empty()) return false;
    TFileMove m{Folder + parts[0], Folder + parts[1]};
    if (Origin.Version == kAbsoluteVersion && parts.size() == 2) {
      // Names as the earlier form wrote them: those in the folder it was
      // written in are found where the plan lies now.
      auto here = [&](const std::string& Name) {
        const std::string rel = Relative(Name, written);
        return rel.empty() ? Name : Folder + rel;
      };
      m = {here(parts[0]), here(parts[1])};
    } else if ((Origin.Version != kVersion && Origin.Version != kUnclosedVersion) ||
               parts.size() != 3) {
      return false;
    }
    if (parts.size() == 3 && FileExists(m.From) && std::to_string(SizeOf(m.From)) != parts[2])
      return false;
    Moves.push_back(std::move(m));
  }
  return !Moves.empty();
}

// Whether the moves of a plan without a closing record are all it had. Such
// a plan replaced a JAM, Squish or Hudson base: the files every base has
// must all be named, and the last-read file, moved last, must be named or
// have no new file waiting (the new files were all written before the plan).
bool UnclosedPlanWhole(const std::vector<TFileMove>& Moves) {
  struct TSet {
    std::vector<std::string> Needed;
    std::string LastRead;
  };
  static const TSet kSets[] = {
      {{".jdt", ".jdx", ".jhr"}, ".jlr"},
      {{".sqd", ".sqi"}, ".sql"},
      {{"msgtxt.bbs", "msghdr.bbs", "msgidx.bbs", "msginfo.bbs", "msgtoidx.bbs"}, "lastread.bbs"},
  };
  if (Moves.empty()) return false;
  std::string stem = StLocase(Moves.front().From);
  for (const TSet& set : kSets) {
    const std::string& first = set.Needed.front();
    if (!stem.ends_with(first)) continue;
    stem.resize(stem.size() - first.size());
    std::set<std::string> named;
    for (const TFileMove& m : Moves) {
      const std::string from = StLocase(m.From);
      if (!from.starts_with(stem)) return false;
      named.insert(from.substr(stem.size()));
    }
    for (const std::string& name : set.Needed)
      if (!named.contains(name)) return false;
    if (named.size() != set.Needed.size() + (named.contains(set.LastRead) ? 1 : 0)) return false;
    const std::string waiting = Moves.front().From.substr(0, stem.size()) + set.LastRead;
    return named.contains(set.LastRead) || !FileExists(waiting);
  }
  return false;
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

// The moves of the plan Journal, named where the plan lies now, whichever
// node or folder wrote it; false (reported) when it cannot be read.
bool ReadPlan(std::string_view Journal, std::vector<TFileMove>& Moves) {
  std::vector<std::string> lines;
  if (ReadTextLines(Journal, lines) && !lines.empty() && lines.front() == kOldHead &&
      ParseOldPlan(lines, Moves)) {
    return true;
  }
  TJournal plan(std::string(Journal), kKind, kVersion);
  std::vector<TJournalRecord> records;
  TJournal::TOrigin origin;
  // A plan that states its length is whole when it reads; one of an earlier
  // form only when its moves show it.
  if (plan.ReadPlan(records, origin) == TJournal::TRead::kRead &&
      origin.Closed == (origin.Version == kVersion) &&
      PlanMoves(records, origin, AddBackslash(platform::FolderOf(std::string(Journal))), Moves) &&
      (origin.Closed || UnclosedPlanWhole(Moves))) {
    return true;
  }
  Moves.clear();
  MsgOut(-1,
         "The replacement plan " + std::string(Journal) +
             " cannot be read or does not fit the files beside it: the base is left as it is "
             "and refused until the sysop has put its files in order and removed the plan",
         255);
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
  std::vector<TJournalRecord> records;
  if (!PlanRecords(Journal, Moves, records) || plan.WritePlan(records) != 0) {
    MsgOut(-1, "cannot write " + std::string(Journal), 255);
    return false;
  }
  return FinishMoves(Journal, Moves);
}

bool FinishFileSet(std::string_view Journal) {
  if (Journal.empty() || !FileExists(Journal)) return true;
  std::vector<TFileMove> moves;
  // A plan is renamed into place whole, so a damaged one cannot be finished;
  // it stays, and so does the base as it is, for the sysop.
  if (!ReadPlan(Journal, moves)) return false;
  if (!FinishMoves(Journal, moves)) return false;
  MsgOut(1, "finished the interrupted replacement of " + std::string(Journal), 1);
  return true;
}

bool FinishFileSetsIn(std::string_view Dir) {
  std::vector<platform::DirEntry> found;
  if (DosEnv()->FindFiles(std::string(Dir) + "*.rpl", &found) != 0) return true;
  bool all = true;
  for (const platform::DirEntry& e : found)
    if (!e.is_dir() && !FinishFileSet(std::string(Dir) + e.name)) all = false;
  return all;
}
