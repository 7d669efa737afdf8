// What the programs wrote since the last sync point. Every file written and
// every folder whose entries changed through DosEnv() is noted; SyncWritten
// makes them durable, so that nothing lets mail go (erases an inbound packet,
// marks a netmail Sent, names an archive to the mailer) before what replaces
// it would survive a power cut. Journals are synced last. A disk may keep
// unsynced writes in any order, so a journal's record that tells of work
// done is written only after the sync point that made the work durable.
#pragma once

#include <string_view>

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
// files, then the folders, then the journals and their folders. Where there
// are many files, they and their folders are synced with their file systems
// at once (a journal written meanwhile goes with them: a journal's records
// that tell of work done are written after the sync that makes it durable).
// 0, or the first error (what failed stays noted for the next call).
platform::DosError SyncWritten();

// Syncs the journal at Path alone, and its folder where its entries changed:
// for a record that must be durable before what it tells of is done.
platform::DosError SyncJournal(std::string_view Path);

// Forgets what was noted without syncing (a test between runs).
void Forget();

}  // namespace durable
