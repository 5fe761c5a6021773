// What the Windows ROM file code shares between the load, with its lock
// (rom_file_lock_win32.cpp), and the write-back (rom_file_win32.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "rom_file.h"

namespace win32_rom_file {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Sets the problem's kind and reason (its path is the caller's); the second
// takes the reason from a system error code.
void fail(RomFileProblem& Problem, RomFileFailure Kind, const std::string& Reason);
void failWithSystemError(RomFileProblem& Problem, RomFileFailure Kind, DWORD Code);

// The file a handle's information describes, as the check before the move
// compares it; the same for a path (false when it cannot be opened).
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& Info);
bool identityOfPath(const std::wstring& Path, FileIdentity& Id);

// Opens Path if it is a regular file (or a link to one); INVALID_HANDLE_VALUE,
// with Problem's kind and reason and Error set, otherwise.
HANDLE openRegular(const std::wstring& Path, DWORD Access, RomFileProblem& Problem, DWORD& Error);

HANDLE handleOf(const RomFileLock& Lock);

// False, with the reason in Problem, unless the file at Path is still the
// one described by Expected, as it was then.
bool stillAsRead(const std::wstring& Path, const FileIdentity& Expected, RomFileProblem& Problem);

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
// call; false with the last error saying why.
bool writeAllAt(HANDLE File, const uint8_t* Data, uint64_t Size, uint64_t Offset);

}  // namespace win32_rom_file
