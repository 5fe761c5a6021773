/*
 * Polls for the ROM's exclusive lock: open, try the lock, read the identity, then check that the
 * path still names that file. One deadline spans all rounds. Lock receives the handle only on
 * success; failures after an open close it first.
 */
#include "rom_file_lock.h"

#include <chrono>

namespace {

void failBusy(RomFileLock& Lock, int WaitMilliseconds) {
  Lock.Problem.Kind = RomFileFailure::Busy;
  // Rounds up to whole seconds: 10000 gives 10, and 1 gives 1, not 0.
  Lock.Problem.Reason = "another run is editing this ROM (waited " + std::to_string((WaitMilliseconds + 999) / 1000) +
                        " seconds for it to finish); nothing was changed";
}

}  // namespace

bool lockRomPath(RomFileLock& Lock, int WaitMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMilliseconds);
  const auto waitIsOver = [&] { return std::chrono::steady_clock::now() >= deadline; };
  Lock.Problem.Path = Lock.Path;
  for (;;) {
    intptr_t handle = -1;
    const LockOpen opened = openForLock(Lock.Path, handle, Lock.Problem);
    if (opened == LockOpen::Failed) return false;
    if (opened == LockOpen::Passing) {
      // Lock.Problem keeps the open error here, not Busy.
      if (waitIsOver()) return false;
      pauseBeforeRetry();
      continue;
    }
    LockTry tried = LockTry::Held;
    while ((tried = tryLockOnce(handle)) == LockTry::Held) {
      // Checked after a try, so even a zero wait tries once.
      if (waitIsOver()) {
        closeLockHandle(handle);
        failBusy(Lock, WaitMilliseconds);
        return false;
      }
      pauseBeforeRetry();
    }
    const bool locked = tried == LockTry::Locked;
    FileIdentity held;
    if (!identityOfHandle(handle, held, Lock.Problem)) {
      closeLockHandle(handle);
      return false;
    }
    // An unsupported lock skips the path check and succeeds with Locked false.
    if (!locked || pathNamesFile(Lock.Path, held)) {
      Lock.Handle = handle;
      Lock.Locked = locked;
      Lock.Loaded = held;
      return true;
    }
    closeLockHandle(handle);
    if (waitIsOver()) {
      failBusy(Lock, WaitMilliseconds);
      return false;
    }
  }
}
