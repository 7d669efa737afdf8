// What the programs wrote since the last sync point. Every file written and
// every folder whose entries changed through DosEnv() is noted; SyncWritten
// makes them durable, so that nothing lets mail go (erases an inbound packet,
// marks a netmail Sent, names an archive to the mailer) before what replaces
// it would survive a power cut. Journals are synced last. A disk may keep
// unsynced writes in any order, so a journal's record that tells of work
// done is written only after the sync point that made the work durable.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace durable {

// The tracking layer DosEnv() hands out, passing every call on to Target.
platform::Env* TrackingEnv();
// Makes Target the platform under the tracking layer; the previous one is
// returned.
platform::Env* SetTarget(platform::Env* Target);

// Marks Path as a journal: SyncWritten syncs it after the other files and
// their folders.
void NoteJournal(std::string_view Path);
// Notes a file written by another program (an archiver): it is synced with
// the rest, and so is its folder.
void NoteWritten(std::string_view Path);

// Syncs every file written and every folder changed since the last call: the
// files, then the folders, then the journals and their folders; each of
// these rounds waits for its syncs together (Env::SyncTogether), never for
// what other programs wrote. 0, or the first error (what failed stays noted
// for the next call).
platform::DosError SyncWritten();

// Syncs the journal at Path alone, and its folder where its entries changed:
// for a record that must be durable before what it tells of is done.
platform::DosError SyncJournal(std::string_view Path);

// ---- the order of an append to a message base ----
//
// A reader of a base follows references: an index record to a header, a
// header to its text. A disk writes back what is not synced in any order, so
// an append goes in steps, and each step is made durable before the next one
// writes what points at it:
//
//   1. the data nothing references yet   JAM: texts     Squish: frames
//      -- barrier --
//   2. what points at step 1             JAM: headers   Squish: index, the
//                                                       link of the frame before
//      -- barrier --
//   3. what counts or points at step 2   JAM: index,    Squish: base header
//                                        base header
//      (durable at the action's next sync point, SyncWritten)
//
// A cut then leaves at most bytes at a base's end that nothing references
// (written over or left behind by the next append), never a reference to
// bytes that are not there: a message is in the base exactly when what
// references it is. One barrier per step for a whole batch of messages.
// A *.MSG folder takes two steps a message: its file under a scratch name,
// then the file's number as its name.
//
//   durable::AppendInOrder({{write texts, {jdt}}, {write headers, {jhr}},
//                           {write index and base header, {}}});

// One step: its writes, and the files they go to (nullptr: none).
struct TAppendStep {
  std::function<bool()> Write;
  std::vector<platform::File*> Files;
};

// Writes the steps of an append in the order above, the files of each step
// but the last synced before the next one writes. False when a write or a
// sync failed; nothing after it is written.
bool AppendInOrder(std::initializer_list<TAppendStep> Steps);

// ---- appends to many bases: the barriers shared ----
//
// An append whose steps own what they write, and Done, told whether all of
// it was written.
struct TAppend {
  std::vector<TAppendStep> Steps;
  std::function<void(bool Whole)> Done;
};

// Writes A at once, as AppendInOrder does; while an append group is open,
// A waits for the group's end.
void Append(TAppend A);

// While one is open, appends wait; its end writes the first step of every
// append that waits, then one barrier for all their files, then the second
// step of each, and so on: a group's appends to any number of bases cost one
// barrier per step. An append whose write or sync failed goes no further;
// the others go on. The files of a barrier are synced together, as at a
// sync point.
class TAppendGroup {
 public:
  TAppendGroup();
  TAppendGroup(const TAppendGroup&) = delete;
  TAppendGroup& operator=(const TAppendGroup&) = delete;
  ~TAppendGroup();  // ends it, when End was not called
  // Writes what waits; false when an append was not written whole.
  bool End();

 private:
  bool open_ = true;
};

// Forgets what was noted without syncing (a test between runs).
void Forget();

}  // namespace durable
