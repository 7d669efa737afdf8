#include "msgbase/msgid_serial.h"

#include <memory>

#include "platform/coding.h"
#include "support/file_helpers.h"
#include "utils/strings.h"

namespace {

// How long a program waits for another one that is handing out a serial: it
// holds the lock for one read and one write only.
constexpr int kLockTries = 500;
constexpr int64_t kLockPauseMicros = 10000;

// The floor counts 1/32 seconds; on 1 December 2026 (Unix time 0x6B0E0E00)
// it stood at that value, above every serial the counting by seconds before
// it had handed out, and it wraps about four years later.
constexpr int64_t kFloorMicros = 31250;
constexpr uint32_t kFloorEpoch = 0x6B0E0E00;

// Where a lost counter starts again, above the floor of now: a clock may
// have been set back, and serials made faster than the floor rises run
// ahead of it. About nine hours' worth.
constexpr uint32_t kRestartMargin = 1u << 20;
// A stored serial further ahead of the floor of now (about three months)
// was never handed out: the file is damaged.
constexpr uint32_t kMostAhead = 1u << 28;
// How long after a restart its point still counts: a serial below it comes
// from a copy older than the restart. About three months.
constexpr uint32_t kRestartKept = 1u << 28;
// The file beside the serial file that keeps where the counter last started
// again.
constexpr char kRestartExtension[] = "rst";

constexpr int kTxtUnusable = 3540;
constexpr int kTxtRestarted = 3541;
constexpr int kTxtBelowRestart = 3542;

std::string SerialFile;
TOwnSerialFinder OwnSerialFinder;
uint32_t LastSerial = 0;
bool HandedOut = false;  // LastSerial is one this program handed out
bool Reported = false;
// Where the counter last started again (0: never), read once per file.
uint32_t RestartAt = 0;
bool RestartRead = false;

// Whether A lies above B on the circle of serials (less than half of it).
bool Above(uint32_t A, uint32_t B) {
  const uint32_t d = A - B;
  return d != 0 && d < (1u << 31);
}

// Whether Value lies above Floor, and not further than Most.
bool AboveWithin(uint32_t Value, uint32_t Floor, uint32_t Most) {
  return Above(Value, Floor) && Value - Floor <= Most;
}

// The serial after Last (when Known), at least Floor.
uint32_t After(uint32_t Last, bool Known, uint32_t Floor) {
  return Known && !Above(Floor, Last + 1) ? Last + 1 : Floor;
}

// The serial Got bytes of a serial file hold; false when they hold none that
// the node can have handed out.
bool StoredSerial(const char* Bytes, size_t Got, uint32_t& Stored) {
  if (Got != 4 && Got != 8) return false;
  Stored = coding::DecodeFixed32(Bytes);
  if (Got == 8 && coding::DecodeFixed32(Bytes + 4) != ~Stored) return false;
  const uint32_t floor = MsgIdSerialFloor();
  return !Above(Stored, floor) || AboveWithin(Stored, floor, kMostAhead);
}

// The serial and its complement, as the files hold them.
std::string Encoded(uint32_t Serial) {
  std::string bytes;
  coding::PutFixed32(&bytes, Serial);
  coding::PutFixed32(&bytes, ~Serial);
  return bytes;
}

// Where the counter last started again, as the file of its own beside the
// serial file keeps it; false when it never did.
bool RestartPoint(uint32_t& Point) {
  if (!RestartRead) {
    std::string bytes;
    if (platform::ReadFileToString(DosEnv(), ForceExtension(SerialFile, kRestartExtension),
                                   &bytes) != platform::kDosOk ||
        bytes.size() != 8 ||
        coding::DecodeFixed32(bytes.data() + 4) != ~coding::DecodeFixed32(bytes.data()))
      RestartAt = 0;
    else
      RestartAt = coding::DecodeFixed32(bytes.data());
    RestartRead = true;
  }
  Point = RestartAt;
  return RestartAt != 0;
}

// Whether a restart at Point still says which serials were handed out: it
// lies not far above the floor, or not far below it.
bool RestartCounts(uint32_t Point) {
  const uint32_t floor = MsgIdSerialFloor();
  return Point - floor <= kMostAhead || floor - Point <= kRestartKept;
}

// Where the counter starts again: at the floor for a node that never handed
// out a serial (Margin false), otherwise well above it, above where it
// started the last time (the counter may have run on from there faster than
// the floor) and above the highest serial of the node's own messages in its
// bases (Found), which also holds when both files were lost. The point is
// kept for the next restart.
platform::DosError RestartSerial(uint32_t Found, bool Margin, uint32_t& Start) {
  const uint32_t floor = MsgIdSerialFloor();
  Start = floor;
  uint32_t point = 0;
  if (RestartPoint(point) && RestartCounts(point) && Above(point, Start)) Start = point;
  if (AboveWithin(Found, floor, kMostAhead) && Above(Found, Start)) Start = Found;
  if (Margin) Start += kRestartMargin;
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
// made at the floor, without a report.
platform::DosError CheckStoredSerial(const char* Bytes, size_t Got, uint32_t& Stored) {
  const bool readable = StoredSerial(Bytes, Got, Stored);
  uint32_t restart = 0;
  const bool restarted = RestartPoint(restart) && RestartCounts(restart);
  if (readable && !(restarted && Above(restart, Stored))) return platform::kDosOk;
  const uint32_t held = Stored;
  const uint32_t found = OwnSerialFinder ? OwnSerialFinder() : 0;
  const bool lost = readable || Got != 0 || restarted || found != 0;
  const platform::DosError rc = RestartSerial(found, lost, Stored);
  if (rc != platform::kDosOk) return rc;
  if (readable)
    MsgOut(1, LangFormat(kTxtBelowRestart, {SerialFile, HexL(held), HexL(restart), HexL(Stored)}), 1);
  else if (lost)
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
platform::DosError AdvanceNodeSerial(uint32_t& Serial) {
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
  // This program's last serial counts too: the file may have been put back
  // meanwhile.
  if (HandedOut && Above(LastSerial, stored)) stored = LastSerial;
  Serial = After(stored, true, MsgIdSerialFloor());
  const std::string next = Encoded(Serial);
  if ((rc = file->Seek(0)) != platform::kDosOk || (rc = file->Write(next.data(), next.size())) != 0)
    return rc;
  return file->Close();
}

}  // namespace

uint32_t MsgIdSerialFloor() {
  const int64_t ticks = DosEnv()->NowMicros() / kFloorMicros;
  return static_cast<uint32_t>(ticks - 31 * int64_t{kFloorEpoch});
}

void SetMsgIdSerialFile(std::string Path, TOwnSerialFinder Finder) {
  // The serials handed out from another node's file say nothing of this one.
  if (Path != SerialFile) HandedOut = false;
  SerialFile = std::move(Path);
  OwnSerialFinder = std::move(Finder);
  Reported = false;
  RestartRead = false;
}

bool NextMsgIdSerial(uint32_t& Serial) {
  Serial = After(LastSerial, HandedOut, MsgIdSerialFloor());
  if (!SerialFile.empty()) {
    const platform::DosError rc = AdvanceNodeSerial(Serial);
    if (rc != platform::kDosOk) {
      if (!Reported) ReportFileError(kTxtUnusable, SerialFile, rc);
      Reported = true;
      return false;
    }
  }
  LastSerial = Serial;
  HandedOut = true;
  return true;
}
