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

// The serial the file's Got bytes hold; false when they hold none that the
// node can have handed out.
bool StoredSerial(const char* Bytes, size_t Got, uint32_t& Stored) {
  if (Got != 4 && Got != 8) return false;
  Stored = coding::DecodeFixed32(Bytes);
  if (Got == 8 && coding::DecodeFixed32(Bytes + 4) != ~Stored) return false;
  return Stored <= ClockBase() || Stored - ClockBase() <= kMostAhead;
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
    stored = ClockBase() + kRestartMargin;
    MsgOut(1, LangFormat(kTxtRestarted, {SerialFile, HexL(stored)}), 1);
  }
  Serial = After(std::max(stored, LastSerial), Base);
  coding::EncodeFixed32(bytes, Serial);
  coding::EncodeFixed32(bytes + 4, ~Serial);
  if ((rc = file->Seek(0)) != platform::kDosOk || (rc = file->Write(bytes, sizeof bytes)) != 0)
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
