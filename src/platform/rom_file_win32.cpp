#include <windows.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>

#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "wide_text_win32.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Writes all of [Data, Data + Size) at the file's Offset, checking every call.
bool writeAllAt(HANDLE File, const uint8_t* Data, uint64_t Size, uint64_t Offset) {
  uint64_t done = 0;
  while (done < Size) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(Size - done, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(Offset + done);
    at.OffsetHigh = static_cast<DWORD>((Offset + done) >> 32);
    DWORD written = 0;
    if (!WriteFile(File, Data + done, chunk, &written, &at) || written == 0) return false;
    done += written;
  }
  return true;
}

bool cutAt(HANDLE File, uint64_t Size) {
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(Size);
  return SetFilePointerEx(File, end, nullptr, FILE_BEGIN) && SetEndOfFile(File);
}

// Overwrites the file in place: used where no sibling file can be made or
// where the file has several names that must all see the new contents.
int writeInPlace(HANDLE File, const DynamicArray& BUFFER) {
  bool ok = writeAllAt(File, BUFFER.getAddress(), BUFFER.getSIZE(), 0) && cutAt(File, BUFFER.getSIZE()) &&
            FlushFileBuffers(File);
  ok = CloseHandle(File) && ok;
  if (!ok) {
    std::cout << kRomWriteError;
    return -1;
  }
  return 0;
}

// The file's path with every link resolved, as the system names it; the
// given path when the system cannot say.
std::wstring resolvedTarget(HANDLE File, const std::wstring& Given) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(File, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return Given;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
  return Given;
}

bool setDeleteOnClose(HANDLE File, bool Delete) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = Delete ? TRUE : FALSE;
  return SetFileInformationByHandle(File, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A run that dies in the instant between taking the delete mark off its
// finished copy and moving it over the ROM leaves that copy behind under the
// temporary name. The next write removes such copies of the same ROM.
void removeStaleCopies(const std::wstring& Directory, const std::wstring& Name) {
  const std::wstring prefix = L"." + Name + L".mapgrow-";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((Directory + prefix + L"??????").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW((Directory + name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A new, empty file named "<Directory>.<Name>.mapgrow-XXXXXX", opened for
// writing and for deletion; INVALID_HANDLE_VALUE when none can be made.
HANDLE makeSibling(const std::wstring& Directory, const std::wstring& Name, DWORD Attributes,
                   std::wstring& Made) {
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device entropy;
  std::mt19937 pick(entropy() ^ GetCurrentProcessId() ^ static_cast<unsigned>(GetTickCount64()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    Made = Directory + L"." + Name + L".mapgrow-";
    for (int k = 0; k < 6; ++k) Made += kLetters[pick() % (sizeof kLetters / sizeof kLetters[0] - 1)];
    const HANDLE file = CreateFileW(Made.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, Attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  Made.clear();
  return INVALID_HANDLE_VALUE;
}

}  // namespace

int writeROM(std::string FileName, DynamicArray& BUFFER) {
  const std::wstring given = toWide(FileName);

  // An existing ROM must itself be writable, exactly as when it is
  // overwritten directly: a file marked read-only is refused even where the
  // system would let a rename replace it. A ROM that does not exist yet is
  // only ever made by the rename.
  HANDLE file = CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  const bool exists = file != INVALID_HANDLE_VALUE;
  if (!exists) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      std::cout << kRomOpenError;
      return -1;
    }
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (exists) {
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      std::cout << kRomWriteError;
      return -1;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      CloseHandle(file);
      std::cout << kRomOpenError;
      return -1;
    }
  }
  if (BUFFER.getAddress() == nullptr) {
    if (exists) CloseHandle(file);
    std::cout << kRomWriteError;
    return -1;
  }
  if (exists && info.nNumberOfLinks > 1) {
    reportToStandardError(inPlaceWarning(FileName, info.nNumberOfLinks));
    return writeInPlace(file, BUFFER);
  }

  // Write a complete copy beside the ROM, flush it, then move it over the
  // ROM: at every moment the ROM file is either the old one or the new one.
  // A link is followed, so that its target is what gets replaced. The copy
  // is marked for deletion while it is written, so a run that dies on the
  // way leaves nothing behind; the mark is taken off just before the move.
  const std::wstring target = exists ? resolvedTarget(file, given) : given;
  const PathParts parts = splitPath(fromWide(target), PathStyle::Windows);
  const DWORD attributes =
      exists && (info.dwFileAttributes & kKeptAttributes) != 0 ? info.dwFileAttributes & kKeptAttributes
                                                                : FILE_ATTRIBUTE_NORMAL;
  removeStaleCopies(toWide(parts.Directory), toWide(parts.Name));
  std::wstring temp;
  const HANDLE copy = makeSibling(toWide(parts.Directory), toWide(parts.Name), attributes, temp);
  if (copy == INVALID_HANDLE_VALUE) {
    if (!exists) {
      std::cout << kRomOpenError;
      return -1;
    }
    reportToStandardError(inPlaceWarning(FileName, 1));
    return writeInPlace(file, BUFFER);
  }
  if (exists) CloseHandle(file);

  const bool marked = setDeleteOnClose(copy, true);
  bool ok = writeAllAt(copy, BUFFER.getAddress(), BUFFER.getSIZE(), 0) && FlushFileBuffers(copy);
  ok = ok && (!marked || setDeleteOnClose(copy, false));
  ok = CloseHandle(copy) && ok;
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileW(temp.c_str());
    std::cout << kRomWriteError;
    return -1;
  }
  return 0;
}

bool readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got, std::string& Error) {
  Got = 0;
  const HANDLE file = CreateFileW(toWide(Path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Error = systemErrorText(GetLastError());
    return false;
  }
  while (Got < Length) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(Length - Got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, Data + Got, chunk, &read, nullptr)) {
      Error = systemErrorText(GetLastError());
      CloseHandle(file);
      return false;
    }
    if (read == 0) break;
    Got += read;
  }
  CloseHandle(file);
  return true;
}

bool patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length,
               std::string& Error) {
  const std::wstring path = toWide(Path);
  // A file marked read-only is not written, whoever runs the program.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Error = systemErrorText(ERROR_ACCESS_DENIED);
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Error = systemErrorText(GetLastError());
    return false;
  }
  bool ok = writeAllAt(file, Data, Length, Offset) && FlushFileBuffers(file);
  if (!ok) Error = systemErrorText(GetLastError());
  if (!CloseHandle(file) && ok) {
    Error = systemErrorText(GetLastError());
    ok = false;
  }
  return ok;
}
