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

std::string SerialFile;
uint32_t LastSerial = 0;
bool Reported = false;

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

// Where a lost counter starts again: well above the time-based value of now
// and above where it started the last time (the counter may have run on
// from there faster than the clock), which a file of its own keeps.
platform::DosError RestartSerial(uint32_t& Start) {
  const std::string path = ForceExtension(SerialFile, kRestartExtension);
  std::string bytes;
  uint32_t last = 0;
  if (platform::ReadFileToString(DosEnv(), path, &bytes) != platform::kDosOk ||
      !StoredSerial(bytes.data(), bytes.size(), last))
    last = 0;
  Start = std::max(ClockBase(), last) + kRestartMargin;
  return platform::WriteFileAtomic(DosEnv(), path, Encoded(Start));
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
  if (!StoredSerial(bytes, got, stored)) {
    if ((rc = RestartSerial(stored)) != platform::kDosOk) return rc;
    MsgOut(1, LangFormat(kTxtRestarted, {SerialFile, HexL(stored)}), 1);
  }
  Serial = After(std::max(stored, LastSerial), Base);
  const std::string next = Encoded(Serial);
  if ((rc = file->Seek(0)) != platform::kDosOk || (rc = file->Write(next.data(), next.size())) != 0)
    return rc;
  return file->Close();
}

}  // namespace

void SetMsgIdSerialFile(std::string Path) {
  SerialFile = std::move(Path);
  Reported = false;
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
