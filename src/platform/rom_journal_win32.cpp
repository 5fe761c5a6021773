/*
 * Carries out the steps of a journalled in-place write with Win32 calls. A Handle is a HANDLE kept
 * as an integer, and reads and writes carry their own offset, so no step depends on a file
 * position another one left. Paths arrive as narrow strings and are widened for each call that
 * takes one. A folder cannot be flushed here, so publishNew relies on a write-through move to make
 * the journal's name last before the caller changes the ROM.
 */
#include <windows.h>

#include <algorithm>

#include "rom_file_win32.h"
#include "rom_journal.h"
#include "wide_text_win32.h"

namespace journal_file {

namespace {
HANDLE handleOf(Handle File) { return reinterpret_cast<HANDLE>(File); }
Handle fromHandle(HANDLE File) { return File == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<Handle>(File); }
// Returns false every time, so that a caller can write "call != 0 || failed(Error)"; it must run
// before another system call replaces the last error.
bool failed(std::string& Error) {
  Error = systemErrorText(GetLastError());
  return false;
}
// Splits a 64-bit offset into the two halves ReadFile takes: 0x100000010 gives Offset 0x10 and
// OffsetHigh 1.
OVERLAPPED at(uint64_t Offset) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(Offset);
  place.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  return place;
}
// Sharing everything lets an open succeed beside handles that already read, write or may delete
// the file, as far as their own share modes allow.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}  // namespace

Handle openForUpdate(const std::string& Path, std::string& Error) {
  const HANDLE file = CreateFileW(toWide(Path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failed(Error);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The type is asked first because a path can also open a device or a pipe, which is no file on
  // disk.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Error = "is not a regular file";
    CloseHandle(file);
    return -1;
  }
  return fromHandle(file);
}

Handle openPlainToRead(const std::string& Path, std::string& Error) {
  // The reparse point itself is opened, never what it names, and refused.
  const HANDLE file = CreateFileW(toWide(Path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failed(Error);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    // info starts zeroed, so when the query was never made or failed, the second text is chosen.
    Error = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "is a link (a reparse point)"
                                                                        : "is not a regular file";
    CloseHandle(file);
    return -1;
  }
  return fromHandle(file);
}

bool publishNew(const std::string& Path, const uint8_t* Data, uint64_t Length, std::string& Error) {
  // Written whole and flushed under a temporary name of this run's own,
  // then moved to the journal's name, which refuses a name that is taken.
  const std::wstring name = toWide(Path);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Each round changes the last part of the name, as in ".4120-98765-0" and then ".4120-98765-1"
  // for process 4120. Only a name already taken is worth another try; any other error ends the
  // loop, with the last error still set for failed.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
                L"-" + std::to_wstring(attempt);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return failed(Error);
  const Handle handle = fromHandle(file);
  bool ok = writeAt(handle, 0, Data, Length, Error) && flush(handle, Error);
  CloseHandle(file);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, and with write-through it
  // returns only once the move is on the disk.
  if (ok && !MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) ok = failed(Error);
  // Error already holds the reason, so this delete may change the last error freely.
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

bool sizeOf(Handle File, uint64_t& Size, std::string& Error) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(File), &size)) return failed(Error);
  Size = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool readAt(Handle File, uint64_t Offset, uint8_t* Data, uint64_t Length, std::string& Error) {
  uint64_t done = 0;
  while (done < Length) {
    // ReadFile counts in 32 bits, so a long read is split: 5 GiB takes at least five calls of 1
    // GiB, each starting where the last one ended.
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(Length - done, 1u << 30));
    OVERLAPPED place = at(Offset + done);
    DWORD read = 0;
    if (!ReadFile(handleOf(File), Data + done, chunk, &read, &place)) return failed(Error);
    if (read == 0) {
      Error = "the file ended early";
      return false;
    }
    done += read;
  }
  return true;
}

const uint8_t* mapView(Handle File, uint64_t Offset, uint64_t Length) {
  // MapViewOfFile takes a length of zero as "up to the end of the mapping", so zero is turned away
  // here.
  if (Length == 0 || Length > SIZE_MAX) return nullptr;
  // The mapping is sized from the start of the file, so it must reach the window's end: a 1 MiB
  // window at 3 MiB needs a mapping of 4 MiB.
  const uint64_t end = Offset + Length;
  const HANDLE mapping = CreateFileMappingW(handleOf(File), nullptr, PAGE_READONLY, static_cast<DWORD>(end >> 32),
                                            static_cast<DWORD>(end), nullptr);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(Offset >> 32), static_cast<DWORD>(Offset),
                             static_cast<SIZE_T>(Length));
  // The view keeps the mapping alive until it is unmapped.
  CloseHandle(mapping);
  return static_cast<const uint8_t*>(view);
}

// Must come before setSize shortens the file: Windows refuses to cut a file while a view of that
// part is mapped.
void unmapView(const uint8_t* View, uint64_t /*Length*/) {
  if (View != nullptr) UnmapViewOfFile(View);
}

bool writeAt(Handle File, uint64_t Offset, const uint8_t* Data, uint64_t Length, std::string& Error) {
  return win32_rom_file::writeAllAt(handleOf(File), Data, Length, Offset) || failed(Error);
}

bool setSize(Handle File, uint64_t Size, std::string& Error) {
  // Sets the end directly by handle, without moving the file position first as SetEndOfFile would
  // need.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(Size);
  return SetFileInformationByHandle(handleOf(File), FileEndOfFileInfo, &end, sizeof end) != 0 || failed(Error);
}

bool reserve(Handle File, uint64_t Size, bool& NoSpace, std::string& Error) {
  NoSpace = false;
  uint64_t now = 0;
  if (!sizeOf(File, now, Error)) return false;
  // This return also protects the contents: an allocation set below the end of the file would cut
  // the file.
  if (Size <= now) return true;
  // The allocation grows; the end of the file stays where it is.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(Size);
  if (SetFileInformationByHandle(handleOf(File), FileAllocationInfo, &allocation, sizeof allocation)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_CALL_NOT_IMPLEMENTED) {
    return true;  // a file system that cannot reserve
  }
  NoSpace = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
  Error = systemErrorText(error);
  return false;
}

bool flush(Handle File, std::string& Error) { return FlushFileBuffers(handleOf(File)) != 0 || failed(Error); }

bool closeFile(Handle File, std::string& Error) { return CloseHandle(handleOf(File)) != 0 || failed(Error); }

bool removeFile(const std::string& Path, std::string& Error) {
  Error.clear();
  if (DeleteFileW(toWide(Path).c_str())) return true;
  const DWORD error = GetLastError();
  // A missing file leaves Error empty, which removeJournal takes as already removed.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) Error = systemErrorText(error);
  return false;
}

Kind kindAt(const std::string& Path, std::string& Why) {
  const DWORD attributes = GetFileAttributesW(toWide(Path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Any other failure counts as Other, so that recoverFromJournal refuses the run rather than
    // take an unreadable name for no journal.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Kind::None;
    Why = systemErrorText(error);
    return Kind::Other;
  }
  // The attributes are the link's own, not its target's. A link to a directory can carry both
  // bits, so this test comes first to name it as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Why = "is a link (a reparse point)";
    return Kind::Other;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Why = "is a directory";
    return Kind::Other;
  }
  return Kind::Plain;
}

// A folder's entries reach the disk with the files' own flushes on the
// file systems Windows writes; an ordinary user cannot flush a folder.
void flushFolderOf(const std::string& /*Path*/) {}

}  // namespace journal_file
