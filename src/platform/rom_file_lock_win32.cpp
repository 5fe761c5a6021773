#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_file_lock.h"
#include "rom_file_win32.h"
#include "rom_journal.h"
#include "wide_text_win32.h"

namespace win32_rom_file {

void fail(RomFileProblem& Problem, RomFileFailure Kind, const std::string& Reason) {
  Problem.Kind = Kind;
  Problem.Reason = Reason;
}

void failWithSystemError(RomFileProblem& Problem, RomFileFailure Kind, DWORD Code) {
  fail(Problem, Kind, systemErrorText(Code));
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& Info) {
  FileIdentity id;
  id.Known = true;
  id.Device = Info.dwVolumeSerialNumber;
  id.Index = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  id.Size = (static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow;
  id.Modified = static_cast<int64_t>((static_cast<uint64_t>(Info.ftLastWriteTime.dwHighDateTime) << 32) |
                                     Info.ftLastWriteTime.dwLowDateTime);
  return id;
}

// The identity of the file Path names now, links followed.
bool identityOfPath(const std::wstring& Path, FileIdentity& Id) {
  const HANDLE file = CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (ok) Id = identityOf(info);
  return ok;
}

// Opens Path (Access: GENERIC_READ or GENERIC_WRITE) if it is a file on a
// disk, or a link to one; a directory, a pipe or a device is refused.
// INVALID_HANDLE_VALUE, with Problem's kind and reason set (its path is the
// caller's), otherwise; Error then holds the system's code, if any.
HANDLE openRegular(const std::wstring& Path, DWORD Access, RomFileProblem& Problem, DWORD& Error) {
  Error = 0;
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(Problem, RomFileFailure::NotRegular, "is a directory");
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file =
      CreateFileW(Path.c_str(), Access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Error = GetLastError();
    failWithSystemError(Problem, RomFileFailure::Open, Error);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    fail(Problem, RomFileFailure::NotRegular,
         type == FILE_TYPE_PIPE   ? "is a FIFO"
         : type == FILE_TYPE_CHAR ? "is a device"
                                  : "is a directory");
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE handleOf(const RomFileLock& Lock) { return reinterpret_cast<HANDLE>(Lock.Handle); }

// False, with the reason in Problem, unless the file at Path is still the
// one described by Expected, as it was then.
bool stillAsRead(const std::wstring& Path, const FileIdentity& Expected, RomFileProblem& Problem) {
  FileIdentity now;
  if (!identityOfPath(Path, now)) {
    fail(Problem, RomFileFailure::Changed,
         "the file is gone after this run read it (" + systemErrorText(GetLastError()) + "); nothing was written");
    return false;
  }
  if (now.Device != Expected.Device || now.Index != Expected.Index || now.Size != Expected.Size ||
      now.Modified != Expected.Modified) {
    fail(Problem, RomFileFailure::Changed, "the file at this path changed after this run read it; nothing was written");
    return false;
  }
  return true;
}

// Locks the file at Lock.Path when it is there and is a file (the write
// refuses anything else on its own); a file still to be made needs no lock.
bool lockIfThere(RomFileLock& Lock) {
  const DWORD attributes = GetFileAttributesW(toWide(Lock.Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  RomFileProblem ignored;
  DWORD error = 0;
  const HANDLE probe = openRegular(toWide(Lock.Path), GENERIC_READ, ignored, error);
  if (probe == INVALID_HANDLE_VALUE) return true;
  CloseHandle(probe);
  return lockRomPath(Lock, kRomLockWaitMilliseconds) && recoverLocked(Lock);
}

bool recoverLocked(RomFileLock& Lock) {
  if (!recoverFromJournal(Lock.Path, Lock.Problem)) {
    releaseRomFile(Lock);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(handleOf(Lock), &held)) {
    failWithSystemError(Lock.Problem, RomFileFailure::Open, GetLastError());
    releaseRomFile(Lock);
    return false;
  }
  Lock.Loaded = identityOf(held);
  return true;
}

}  // namespace win32_rom_file

using namespace win32_rom_file;

LockOpen openForLock(const std::string& Path, intptr_t& Handle, RomFileProblem& Problem) {
  DWORD error = 0;
  const HANDLE file = openRegular(toWide(Path), GENERIC_READ, Problem, error);
  if (file == INVALID_HANDLE_VALUE) {
    // While another run moves its finished copy over the ROM, the name is
    // briefly denied to everyone: wait for it as for the lock.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? LockOpen::Passing : LockOpen::Failed;
  }
  Handle = reinterpret_cast<intptr_t>(file);
  return LockOpen::Opened;
}

// The lock is one byte far past any end of file: it keeps other runs out
// without keeping anyone from reading the image.
LockTry tryLockOnce(intptr_t Handle) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (LockFileEx(reinterpret_cast<HANDLE>(Handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return LockTry::Locked;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::Held : LockTry::Unsupported;
}

bool identityOfHandle(intptr_t Handle, FileIdentity& Identity, RomFileProblem& Problem) {
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(Handle), &held)) {
    failWithSystemError(Problem, RomFileFailure::Open, GetLastError());
    return false;
  }
  Identity = identityOf(held);
  return true;
}

bool pathNamesFile(const std::string& Path, const FileIdentity& Identity) {
  FileIdentity named;
  return identityOfPath(toWide(Path), named) && named.Device == Identity.Device && named.Index == Identity.Index;
}

void closeLockHandle(intptr_t Handle) { CloseHandle(reinterpret_cast<HANDLE>(Handle)); }

void pauseBeforeRetry() { Sleep(20); }

bool loadRomFile(const std::string& Path, DynamicArray& Image, RomFileLock& Lock, bool TakeLock, int WaitMilliseconds) {
  releaseRomFile(Lock);
  Lock.Path = Path;
  Lock.Loaded = FileIdentity{};
  Lock.Problem = RomFileProblem{RomFileFailure::None, Path, ""};
  if (TakeLock) {
    if (!lockRomPath(Lock, WaitMilliseconds) || !recoverLocked(Lock)) return false;
  } else {
    DWORD error = 0;
    const HANDLE file = openRegular(toWide(Path), GENERIC_READ, Lock.Problem, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (!lookForPendingEdit(Path, Lock)) {
      CloseHandle(file);
      return false;
    }
    Lock.Handle = reinterpret_cast<intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
      failWithSystemError(Lock.Problem, RomFileFailure::Open, GetLastError());
      releaseRomFile(Lock);
      return false;
    }
    Lock.Loaded = identityOf(info);
  }
  const HANDLE file = handleOf(Lock);
  const uint64_t size = Lock.Loaded.Size;
  if (!takeImageBlock(Image, Lock)) return false;
  // A short read would leave zeros where the ROM has data: a failed load.
  uint64_t got = 0;
  while (got < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(size - got, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got);
    at.OffsetHigh = static_cast<DWORD>(got >> 32);
    DWORD read = 0;
    const bool ok = ReadFile(file, Image.getAddress() + got, chunk, &read, &at) != 0;
    if (!ok || read == 0) {
      fail(Lock.Problem, RomFileFailure::Read,
           !ok ? systemErrorText(GetLastError())
               : "the file ended after " + std::to_string(got) + " of its " + std::to_string(size) + " bytes");
      Image.release();
      releaseRomFile(Lock);
      return false;
    }
    got += read;
  }
  noteBytesRead(Lock, Image);
  if (!Lock.Locked) releaseRomFile(Lock);
  return true;
}
void releaseRomFile(RomFileLock& Lock) {
  // Closing the handle gives up its lock.
  if (Lock.Handle != -1) CloseHandle(handleOf(Lock));
  Lock.Handle = -1;
  Lock.Locked = false;
}

bool sameFile(const std::string& A, const std::string& B) {
  FileIdentity a, b;
  return identityOfPath(toWide(A), a) && identityOfPath(toWide(B), b) && a.Device == b.Device && a.Index == b.Index;
}
