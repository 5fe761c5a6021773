// What the POSIX ROM file code shares between the load, with its lock
// (rom_file_lock_posix.cpp), and the write-back (rom_file_posix.cpp).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "rom_file.h"

namespace posix_rom_file {

// Sets the problem's kind and reason (its path is the caller's).
void fail(RomFileProblem& Problem, RomFileFailure Kind, const std::string& Reason);

// What a file that is not a regular file is, in the words of the refusal.
const char* notRegularReason(mode_t Mode);

// The file a stat describes, as the check before the rename compares it.
FileIdentity identityOf(const struct stat& Info);

// Opens Path (Access: O_RDONLY or O_WRONLY) if it is a regular file or a
// link to one, without blocking; -1, with Problem's kind and reason set,
// when it cannot be opened or is something else.
int openRegular(const std::string& Path, int Access, RomFileProblem& Problem);

// False, with the reason in Problem, unless the file at Path is still the
// one described by Expected, as it was then.
bool stillAsRead(const std::string& Path, const FileIdentity& Expected, RomFileProblem& Problem);

// Locks the file at Lock.Path when it is there and is a regular file; a
// file still to be made needs no lock. False only when the lock cannot be
// had.
bool lockIfThere(RomFileLock& Lock);

// Writes Image to the file Given crash-safely: a new file beside it, flushed,
// renamed over it, or with InPlace (and for a file with several names) over
// the file itself under a rollback journal; over the file only while it
// still is Expected (when given). Clean: the lock is held on the file being
// replaced (Held, which some systems must close first), and files named like
// a copy a killed run left are named on standard error. False with Problem
// set otherwise.
bool writeImageFile(const std::string& Given, const DynamicArray& Image, const FileIdentity* Expected, bool Clean,
                    bool InPlace, RomFileLock* Held, RomFileProblem& Problem);

// Under the lock just taken: puts the ROM back from a journal an
// interrupted write left (rom_journal.h), then reads the locked file's
// identity again. False, with Lock.Problem set and the file let go, when the
// run must not go on.
bool recoverLocked(RomFileLock& Lock);

// Writes all of [Data, Data + Size) at the file's Offset, checking every
// call; false with errno saying why.
bool writeAllAt(int Fd, const uint8_t* Data, uint64_t Size, uint64_t Offset);

}  // namespace posix_rom_file
