// What the programs wrote since the last sync point. Every file written and
// every folder whose entries changed through DosEnv() is noted; SyncWritten
// makes them durable, so that nothing lets mail go (erases an inbound packet,
// marks a netmail Sent, names an archive to the mailer) before what replaces
// it would survive a power cut. Journals are synced last, so that no record
// of one reaches the disk before what it tells of.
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
// files, then the folders, then the journals and their folders. 0, or the
// first error (what failed stays noted for the next call).
platform::DosError SyncWritten();

// Forgets what was noted without syncing (a test between runs).
void Forget();

}  // namespace durable
