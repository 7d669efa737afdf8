// The failing exit codes of the programs.
#include "config/exit_codes.h"

#include "config/configuration.h"

int ExitCodeForStatus(int32_t Status) {
  switch (Status) {
    case csOk:
      return 0;
    case csLockHeld:
      return exLockHeld;
    case csArcError:
      return exArchiver;
    default:
      // Any status not listed here becomes exConfigError.
      return exConfigError;
  }
}

int TosserExitCode(uint16_t Level, int Failure) {
  // Other bits of Level are dropped. Level 0x0F with Failure exLockHeld gives 7 | 8 | 16 = 31.
  int code = Level & (elNetmail | elEchomail | elArcMail);
  if (Failure != 0) code |= exFailed;
  if (Failure == exLockHeld) code |= exBusy;
  return code;
}
