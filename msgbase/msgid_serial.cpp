#include "msgbase/msgid_serial.h"

#include <algorithm>
#include <memory>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "utils/dates.h"
#include "utils/strings.h"

namespace {

// How long a program waits for another one that is handing out a serial: it
// holds the lock for one read and one write only.
constexpr int kLockTries = 500;
constexpr int64_t kLockPauseMicros = 10000;

// Where a lost counter starts again, above the time-based value of now: that
// value falls back by a day at midnight and differs from UTC by the zone,
// serials made faster than one a second run ahead of it, and a clock may
// have been set back. About twelve days' worth.
constexpr uint32_t kRestartMargin = 1u << 20;
// A stored serial further ahead of the time-based value of now (years) was
// never handed out: the file is damaged.
constexpr uint32_t kMostAhead = 1u << 28;
// The file beside the serial file that keeps where the counter last started
// again.
constexpr char kRestartExtension[] = "rst";

constexpr int kTxtUnusable = 3540;
constexpr int kTxtRestarted = 3541;
constexpr int kTxtBelowRestart = 3542;

std::string SerialFile;
TOwnSerialFinder OwnSerialFinder;
uint32_t LastSerial = 0;
bool Reported = false;
// Where the counter last started again (0: never), read once per file.
uint32_t RestartAt = 0;
bool RestartRead = false;

// The serial after Last, at least Base; after the highest value it starts
// again at Base.
uint32_t After(uint32_t Last, uint32_t Base) {
  return Last == UINT32_MAX ? Base : std::max(Base, Last + 1);
}

// The time-based value of this moment, as a message written now gives it.
uint32_t ClockBase() {
  const TDateTime16 now = DosNow();
  return DTToUnixDate(now) + now.Hour * 3600u + now.Minute * 60u + now.Second;
}

// The serial Got bytes of a serial file hold; false when they hold none that
// the node can have handed out.
bool StoredSerial(const char* Bytes, size_t Got, uint32_t& Stored) {
  if (Got != 4 && Got != 8) return false;
  Stored = coding::DecodeFixed32(Bytes);
  if (Got == 8 && coding::DecodeFixed32(Bytes + 4) != ~Stored) return false;
  return Stored <= ClockBase() || Stored - ClockBase() <= kMostAhead;
}

// The serial and its complement, as the files hold them.
std::string Encoded(uint32_t Serial) {
  std::string bytes;
  coding::PutFixed32(&bytes, Serial);
  coding::PutFixed32(&bytes, ~Serial);
  return bytes;
}

// Where the counter last started again, as the file of its own beside the
// serial file keeps it; 0 when it never did.
uint32_t RestartPoint() {
  if (RestartRead) return RestartAt;
  std::string bytes;
  if (platform::ReadFileToString(DosEnv(), ForceExtension(SerialFile, kRestartExtension), &bytes) !=
          platform::kDosOk ||
      !StoredSerial(bytes.data(), bytes.size(), RestartAt))
    RestartAt = 0;
  RestartRead = true;
  return RestartAt;
}

// Where a lost counter starts again: well above the time-based value of now,
// above where it started the last time (the counter may have run on from
// there faster than the clock) and above the highest serial of the node's
// own messages in its bases (Found), which also holds when both files were
// lost. The point is kept for the next restart.
platform::DosError RestartSerial(uint32_t Found, uint32_t& Start) {
  Start = std::max({ClockBase(), RestartPoint(), Found}) + kRestartMargin;
  const platform::DosError rc =
      platform::WriteFileAtomic(DosEnv(), ForceExtension(SerialFile, kRestartExtension), Encoded(Start));
  if (rc == platform::kDosOk) RestartAt = Start;
  return rc;
}

// Starts the counter again when the file holds no serial it can have handed
// out: none at all, or one below where it last started again (every serial
// handed out since lies above that point). Stored becomes the new start. A
// node that never handed out a serial (an empty new file, no restart point,
// none of its messages in the bases) has lost nothing: its file is simply
// made, without a report.
platform::DosError CheckStoredSerial(const char* Bytes, size_t Got, uint32_t& Stored) {
  const bool readable = StoredSerial(Bytes, Got, Stored);
  const uint32_t restart = RestartPoint();
  if (readable && Stored >= restart) return platform::kDosOk;
  const uint32_t held = Stored;
  const uint32_t found = OwnSerialFinder ? OwnSerialFinder() : 0;
  const platform::DosError rc = RestartSerial(found, Stored);
  if (rc != platform::kDosOk) return rc;
  if (readable)
    MsgOut(1, LangFormat(kTxtBelowRestart, {SerialFile, HexL(held), HexL(restart), HexL(Stored)}), 1);
  else if (Got != 0 || restart != 0 || found != 0)
    MsgOut(1, LangFormat(kTxtRestarted, {SerialFile, HexL(Stored)}), 1);
  return platform::kDosOk;
}

platform::DosError LockSerial(platform::File& File) {
  platform::DosError rc = platform::kDosLockViolation;
  for (int i = 0; i < kLockTries && rc == platform::kDosLockViolation; ++i) {
    rc = File.Lock(0, 1);
    if (rc == platform::kDosLockViolation) DosEnv()->SleepForMicroseconds(kLockPauseMicros);
  }
  return rc;
}

// Reads the node's last serial, stores the next one and hands it out. The
// value is written in place with one write under the lock: a run killed at
// any moment leaves the old value or the new one.
platform::DosError AdvanceNodeSerial(uint32_t Base, uint32_t& Serial) {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> file;
  platform::DosError rc = DosEnv()->OpenFile(SerialFile, options, &file);
  if (rc != platform::kDosOk) return rc;
  if ((rc = LockSerial(*file)) != platform::kDosOk) return rc;
  char bytes[8] = {};
  size_t got = 0;
  if ((rc = file->Read(bytes, sizeof bytes, &got)) != platform::kDosOk) return rc;
  uint32_t stored = 0;
  if ((rc = CheckStoredSerial(bytes, got, stored)) != platform::kDosOk) return rc;
  Serial = After(std::max(stored, LastSerial), Base);
  const std::string next = Encoded(Serial);
  if ((rc = file->Seek(0)) != platform::kDosOk || (rc = file->Write(next.data(), next.size())) != 0)
    return rc;
  return file->Close();
}

}  // namespace

void SetMsgIdSerialFile(std::string Path, TOwnSerialFinder Finder) {
  SerialFile = std::move(Path);
  OwnSerialFinder = std::move(Finder);
  Reported = false;
  RestartRead = false;
}

bool NextMsgIdSerial(uint32_t Base, uint32_t& Serial) {
  Serial = After(LastSerial, Base);
  if (!SerialFile.empty()) {
    const platform::DosError rc = AdvanceNodeSerial(Base, Serial);
    if (rc != platform::kDosOk) {
      if (!Reported) ReportFileError(kTxtUnusable, SerialFile, rc);
      Reported = true;
      return false;
    }
  }
  LastSerial = Serial;
  return true;
}
