#include "msgbase/msgid_serial.h"

#include <algorithm>
#include <memory>

#include "platform/coding.h"
#include "support/file_helpers.h"

namespace {

// How long a program waits for another one that is handing out a serial: it
// holds the lock for one read and one write only.
constexpr int kLockTries = 500;
constexpr int64_t kLockPauseMicros = 10000;

std::string SerialFile;
uint32_t LastSerial = 0;
bool Reported = false;

// The serial after Last, at least Base; after the highest value it starts
// again at Base.
uint32_t After(uint32_t Last, uint32_t Base) {
  return Last == UINT32_MAX ? Base : std::max(Base, Last + 1);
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
// value is written in place with one 4-byte write under the lock: a run
// killed at any moment leaves the old value or the new one.
platform::DosError AdvanceNodeSerial(uint32_t Base, uint32_t& Serial) {
  platform::OpenOptions options;
  options.access = platform::Access::kReadWrite;
  options.disposition = platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> file;
  platform::DosError rc = DosEnv()->OpenFile(SerialFile, options, &file);
  if (rc != platform::kDosOk) return rc;
  if ((rc = LockSerial(*file)) != platform::kDosOk) return rc;
  char bytes[4] = {};
  size_t got = 0;
  if ((rc = file->Read(bytes, sizeof bytes, &got)) != platform::kDosOk) return rc;
  const uint32_t stored = got == sizeof bytes ? coding::DecodeFixed32(bytes) : 0;
  Serial = After(std::max(stored, LastSerial), Base);
  coding::EncodeFixed32(bytes, Serial);
  if ((rc = file->Seek(0)) != platform::kDosOk || (rc = file->Write(bytes, sizeof bytes)) != 0)
    return rc;
  return file->Close();
}

}  // namespace

void SetMsgIdSerialFile(std::string Path) {
  SerialFile = std::move(Path);
  Reported = false;
}

uint32_t NextMsgIdSerial(uint32_t Base) {
  uint32_t serial = After(LastSerial, Base);
  if (!SerialFile.empty()) {
    const platform::DosError rc = AdvanceNodeSerial(Base, serial);
    if (rc != platform::kDosOk) {
      serial = After(LastSerial, Base);
      if (!Reported) ReportFileError(3250, SerialFile, rc);
      Reported = true;
    }
  }
  LastSerial = serial;
  return serial;
}
