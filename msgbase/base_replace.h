// Replacing the files of a message base by a rewritten set as one step.
//
// A base is several files that point into each other, so renaming them one by
// one would leave a mix of old and new files behind a crash. The moves are
// first written to a journal beside the base (written new, synced and renamed
// into place): once the journal exists the new files are complete and synced,
// and whoever opens the base next finishes the moves the journal lists. Each
// move renames its source over its target when the source is still there, so
// finishing twice does no harm.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TFileMove {
  std::string From;
  std::string To;
};

// The journal of a base: Path + ".rpl" for a base named by its files' stem
// (JAM, Squish), the directory + "msgbase.rpl" for a Hudson base; empty for
// formats whose files are replaced one by one.
std::string ReplaceJournalOf(char Letter, std::string_view Path);

// Syncs every From file and its folder, writes the journal, makes the moves,
// syncs their folders and removes the journal. False when a From file cannot
// be synced or the journal cannot be written (nothing moved then), or when a
// move or a sync after it fails (the journal stays, so the next opener
// finishes the moves).
bool ReplaceFileSet(std::string_view Journal, const std::vector<TFileMove>& Moves);

// Finishes the moves of a journal an interrupted ReplaceFileSet left; true
// when there is none or all are done. The journal names the files relative
// to its folder, so it is finished wherever the folder now lies and by any
// node that opens the base; one that cannot be read, or whose new files are
// not the ones it names, is left in place (reported) and false returned: the
// base is then not to be opened.
bool FinishFileSet(std::string_view Journal);

// Finishes every journal in Dir (which ends in "/"); false when one is left.
bool FinishFileSetsIn(std::string_view Dir);

// Syncs the folder of each of Names once, so that their entries (files made,
// moved or erased there) survive a power cut; false, reported, when one
// cannot be synced.
bool SyncFoldersOf(const std::vector<std::string>& Names);
