#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_file_win32.h"
#include "rom_journal.h"
#include "wide_text_win32.h"

using namespace win32_rom_file;

bool win32_rom_file::writeAllAt(HANDLE File, const uint8_t* Data, uint64_t Size, uint64_t Offset) {
  uint64_t done = 0;
  while (done < Size) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(Size - done, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(Offset + done);
    at.OffsetHigh = static_cast<DWORD>((Offset + done) >> 32);
    DWORD written = 0;
    if (!WriteFile(File, Data + done, chunk, &written, &at)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

namespace {

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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

// A run that dies in the instant between naming its finished copy and
// moving it over the ROM leaves that copy behind under the temporary name.
// A name of that form may as well be the user's own file: the next write
// (under the ROM's lock) only names each one on standard error.
void reportStaleCopies(const std::wstring& Directory, const std::wstring& Name) {
  const std::wstring prefix = L"." + Name + L".mapgrow-";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((Directory + prefix + L"??????").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // Named as a person writes the path, without the long-path prefix.
      std::string shown = fromWide(Directory + name);
      if (shown.rfind("\\\\?\\", 0) == 0) shown.erase(0, 4);
      reportToStandardError(staleCopyLine(shown));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// "<Directory>.<Name>.mapgrow-" and six random letters.
std::wstring siblingName(const std::wstring& Directory, const std::wstring& Name) {
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 pick = [] {
    std::random_device entropy;
    return std::mt19937(entropy() ^ GetCurrentProcessId() ^ static_cast<unsigned>(GetTickCount64()));
  }();
  std::wstring made = Directory + L"." + Name + L".mapgrow-";
  for (int k = 0; k < 6; ++k) made += kLetters[pick() % (sizeof kLetters / sizeof kLetters[0] - 1)];
  return made;
}

// A new, empty file with a fresh sibling name, opened for writing and for
// deletion with the given flags; INVALID_HANDLE_VALUE (Error set) when none
// can be made.
HANDLE makeSibling(const std::wstring& Directory, const std::wstring& Name, DWORD Flags, std::wstring& Made,
                   DWORD& Error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Made = siblingName(Directory, Name);
    const HANDLE file =
        CreateFileW(Made.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW, Flags, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    Error = GetLastError();
    if (Error != ERROR_FILE_EXISTS && Error != ERROR_ALREADY_EXISTS) break;
  }
  Made.clear();
  return INVALID_HANDLE_VALUE;
}

// Writes the finished copy beside the file and gives it a name of its own,
// in Named. The copy is deleted by the system if the run dies before it is
// named: it is made with FILE_FLAG_DELETE_ON_CLOSE, and its finished
// contents get a second, random name (a hard link) that the close leaves.
// Where hard links cannot be made, the copy is marked for deletion while it
// is written, and the mark is taken off just before the move. 0 or the
// system's error; ERROR_CANNOT_MAKE when no file can be made at all.
DWORD writeCopy(const std::wstring& Directory, const std::wstring& Name, DWORD Attributes, const DynamicArray& BUFFER,
                std::wstring& Named, DWORD& MakeError) {
  DWORD error = 0;
  std::wstring unnamed;
  HANDLE copy = makeSibling(Directory, Name, Attributes | FILE_FLAG_DELETE_ON_CLOSE, unnamed, MakeError);
  if (copy == INVALID_HANDLE_VALUE) return ERROR_CANNOT_MAKE;
  if (!writeAllAt(copy, BUFFER.getAddress(), BUFFER.getSIZE(), 0) || !FlushFileBuffers(copy)) {
    error = GetLastError();
    CloseHandle(copy);
    return error != 0 ? error : ERROR_WRITE_FAULT;
  }
  bool linked = false;
  for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
    Named = siblingName(Directory, Name);
    linked = CreateHardLinkW(Named.c_str(), unnamed.c_str(), nullptr) != 0;
    if (!linked) {
      error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
  }
  CloseHandle(copy);  // the delete-on-close name goes; the link keeps the contents
  if (linked) return 0;

  // No hard links here.
  copy = makeSibling(Directory, Name, Attributes, Named, error);
  if (copy == INVALID_HANDLE_VALUE) return error != 0 ? error : ERROR_CANNOT_MAKE;
  const bool marked = setDeleteOnClose(copy, true);
  bool ok = writeAllAt(copy, BUFFER.getAddress(), BUFFER.getSIZE(), 0) && FlushFileBuffers(copy);
  ok = ok && (!marked || setDeleteOnClose(copy, false));
  error = ok ? 0 : GetLastError();
  if (!CloseHandle(copy) && ok) {
    error = GetLastError();
    ok = false;
  }
  if (!ok) {
    DeleteFileW(Named.c_str());
    Named.clear();
    return error != 0 ? error : ERROR_WRITE_FAULT;
  }
  return 0;
}

// Opens the file at Path for writing when it exists (File, with its Info;
// INVALID_HANDLE_VALUE when there is none). An existing file must itself be
// writable, exactly as when it is overwritten directly: a file marked
// read-only is refused even where the system would let a move replace it.
// A file that does not exist yet is only ever made by the move. False, with
// Problem, when it cannot be opened.
bool openExisting(const std::wstring& Path, HANDLE& File, BY_HANDLE_FILE_INFORMATION& Info, RomFileProblem& Problem) {
  const DWORD seen = GetFileAttributesW(Path.c_str());
  File = INVALID_HANDLE_VALUE;
  if (seen != INVALID_FILE_ATTRIBUTES) {
    if ((seen & FILE_ATTRIBUTE_DIRECTORY) == 0 && (seen & FILE_ATTRIBUTE_READONLY) != 0) {
      failWithSystemError(Problem, RomFileFailure::Open, ERROR_ACCESS_DENIED);
      return false;
    }
    DWORD error = 0;
    File = openRegular(Path, GENERIC_WRITE, Problem, error);
    if (File == INVALID_HANDLE_VALUE) {
      if ((seen & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        fail(Problem, RomFileFailure::DanglingLink, "is a link to a File that does not exist; it was left as it is");
      }
      return false;
    }
    if (!GetFileInformationByHandle(File, &Info)) {
      failWithSystemError(Problem, RomFileFailure::Open, GetLastError());
      CloseHandle(File);
      return false;
    }
  } else {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      failWithSystemError(Problem, RomFileFailure::Open, error);
      return false;
    }
  }
  return true;
}

// Moves the finished copy Named over Target, giving up the lock (Held)
// just before: a file open by another handle cannot be replaced everywhere.
// The copy is deleted when the file is no longer the one read, or the move
// fails.
bool moveCopyOver(const std::wstring& Named, const std::wstring& Target, const FileIdentity* Expected,
                  RomFileLock* Held, RomFileProblem& Problem) {
  if (Held != nullptr) releaseRomFile(*Held);
  if (Expected != nullptr && !stillAsRead(Target, *Expected, Problem)) {
    DeleteFileW(Named.c_str());
    return false;
  }
  if (!MoveFileExW(Named.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(Named.c_str());
    failWithSystemError(Problem, RomFileFailure::Write, error);
    return false;
  }
  return true;
}

// Replaces the file at Given by the image (see writeROM), checking first,
// when Expected is given, that it is still the file that was read. Files
// named like a stale copy are named on standard error first when Clean (the
// caller holds the lock). Held, the
// lock on the file, is given up just before the move: a file open by
// another handle cannot be replaced everywhere. Another run that takes the
// lock in that instant finds the file replaced when it checks before its
// own move.
bool writeImage(const std::string& Given, const DynamicArray& Image, const FileIdentity* Expected, bool Clean,
                bool InPlace, RomFileLock* Held, RomFileProblem& Problem) {
  Problem.Path = Given;
  const std::wstring given = toWide(Given);

  HANDLE file = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!openExisting(given, file, info, Problem)) return false;
  const bool exists = file != INVALID_HANDLE_VALUE;
  if (Image.getAddress() == nullptr) {
    if (exists) CloseHandle(file);
    fail(Problem, RomFileFailure::Write, "there is no image to write");
    return false;
  }
  if (exists && (InPlace || info.nNumberOfLinks > 1)) {
    // Asked for, or a file with several names, which must all see the new
    // contents: written in place, under a rollback journal, the lock held.
    CloseHandle(file);
    if (Expected != nullptr && !stillAsRead(given, *Expected, Problem)) return false;
    if (!InPlace) reportToStandardError(inPlaceWarning(Given, info.nNumberOfLinks));
    return writeUnderJournal(Given, Given, Image, Problem);
  }

  // Write a complete copy beside the file, flush it, then move it over the
  // file: at every moment the file is either the old one or the new one. A
  // link is followed, so that its target is what gets replaced.
  const std::wstring target = exists ? resolvedTarget(file, given) : given;
  const PathParts parts = splitPath(fromWide(target), PathStyle::Windows);
  const std::wstring dir = toWide(parts.Directory);
  const std::wstring name = toWide(parts.Name);
  const DWORD attributes = exists && (info.dwFileAttributes & kKeptAttributes) != 0
                               ? info.dwFileAttributes & kKeptAttributes
                               : FILE_ATTRIBUTE_NORMAL;
  if (Clean) reportStaleCopies(dir, name);
  std::wstring named;
  DWORD makeError = ERROR_CANNOT_MAKE;
  DWORD error = writeCopy(dir, name, attributes, Image, named, makeError);
  if (error == ERROR_CANNOT_MAKE) {
    if (!exists) {
      failWithSystemError(Problem, RomFileFailure::Open, makeError);
      return false;
    }
    // No copy can be made beside the file: in place under a journal, which
    // refuses when no journal can be made there either.
    CloseHandle(file);
    if (Expected != nullptr && !stillAsRead(given, *Expected, Problem)) return false;
    return writeUnderJournal(Given, Given, Image, Problem);
  }
  if (exists) CloseHandle(file);
  if (error != 0) {
    failWithSystemError(Problem, RomFileFailure::Write, error);
    return false;
  }
  return moveCopyOver(named, target, Expected, Held, Problem);
}

}  // namespace

bool win32_rom_file::writeImageFile(const std::string& Given, const DynamicArray& Image, const FileIdentity* Expected,
                                    bool Clean, bool InPlace, RomFileLock* Held, RomFileProblem& Problem) {
  return writeImage(Given, Image, Expected, Clean, InPlace, Held, Problem);
}

std::optional<Refusal> readFileStart(const std::string& Path, uint8_t* Data, size_t Length, size_t& Got) {
  Got = 0;
  const HANDLE file = CreateFileW(toWide(Path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refusalOf(systemErrorText(GetLastError()));
  while (Got < Length) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(Length - Got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file, Data + Got, chunk, &read, nullptr)) {
      const Refusal why = refusalOf(systemErrorText(GetLastError()));
      CloseHandle(file);
      return why;
    }
    if (read == 0) break;
    Got += read;
  }
  CloseHandle(file);
  return std::nullopt;
}

std::optional<Refusal> patchFile(const std::string& Path, uint64_t Offset, const uint8_t* Data, size_t Length) {
  const std::wstring path = toWide(Path);
  // A file marked read-only is not written, whoever runs the program.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return refusalOf(systemErrorText(ERROR_ACCESS_DENIED));
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refusalOf(systemErrorText(GetLastError()));
  std::optional<Refusal> why;
  if (!writeAllAt(file, Data, Length, Offset) || !FlushFileBuffers(file)) why = refusalOf(systemErrorText(GetLastError()));
  if (!CloseHandle(file) && !why) why = refusalOf(systemErrorText(GetLastError()));
  return why;
}
