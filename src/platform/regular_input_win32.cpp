#include <windows.h>

#include <algorithm>

#include "regular_input.h"
#include "wide_text_win32.h"

bool openRegularInput(const std::string& Path, RegularInput& File, std::string& Why) {
  closeRegularInput(File);
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named as one.
  const HANDLE file = CreateFileW(toWide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Why = systemErrorText(GetLastError());
    return false;
  }
  const DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Why = type == FILE_TYPE_PIPE                                    ? "is a FIFO"
          : type == FILE_TYPE_CHAR                                  ? "is a device"
          : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "is a directory"
                                                                    : "is not a regular file";
    CloseHandle(file);
    return false;
  }
  File.Handle = reinterpret_cast<intptr_t>(file);
  return true;
}

int64_t readRegularInput(const RegularInput& File, char* Into, size_t Size) {
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(Size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(File.Handle), Into, asked, &got, nullptr)) return -1;
  return got;
}

void closeRegularInput(RegularInput& File) {
  if (File.Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(File.Handle));
  File.Handle = -1;
}
