// The ROM's lock: one retry loop (lockRomPath), written once over the small
// calls each platform gives it (rom_file_lock_posix.cpp, _win32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "rom_file.h"

// How opening the ROM for its lock went: Opened (Handle set); Passing, when
// the name is denied for a moment while another run moves its finished copy
// over it (worth another try until the wait is over); Failed, with Problem's
// kind and reason set.
enum class LockOpen { Opened, Passing, Failed };
LockOpen openForLock(const std::string& Path, intptr_t& Handle, RomFileProblem& Problem);

// One try at the exclusive lock, without waiting: Locked, Held (another run
// holds it) or Unsupported (the file system has no locks: the check before
// the replacing rename still keeps a changed file from being replaced).
enum class LockTry { Locked, Held, Unsupported };
LockTry tryLockOnce(intptr_t Handle);

// The open file's identity; false with Problem's kind and reason set.
bool identityOfHandle(intptr_t Handle, FileIdentity& Identity, RomFileProblem& Problem);

// Whether Path names the file that Identity describes now (the same device
// and index).
bool pathNamesFile(const std::string& Path, const FileIdentity& Identity);

void closeLockHandle(intptr_t Handle);

// The pause between two tries.
void pauseBeforeRetry();

// Opens the ROM at Lock.Path and takes the exclusive lock on it, waiting up
// to WaitMilliseconds; then makes sure that the path still names the locked
// file. A run that finished meanwhile has replaced the file: the new one is
// opened and locked in its turn. True with Lock's Handle, Locked and Loaded
// set; false with Lock.Problem (Busy when the wait ran out).
bool lockRomPath(RomFileLock& Lock, int WaitMilliseconds);
