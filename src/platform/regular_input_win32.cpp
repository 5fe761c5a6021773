/*
 * Opens, reads and closes a regular file through Win32, keeping the HANDLE as an integer in
 * RegularInput, where -1 is INVALID_HANDLE_VALUE and means none.
 */
#include <windows.h>

#include <algorithm>

#include "regular_input.h"
#include "rom_file_win32.h"
#include "wide_text_win32.h"

std::optional<Refusal> openRegularInput(const std::string& Path, RegularInput& File) {
  closeRegularInput(File);
  // Opened as the ROM is: a directory, a pipe or a device is refused.
  RomFileProblem problem;
  DWORD error = 0;
  const HANDLE file = win32_rom_file::openRegular(toWide(Path), GENERIC_READ, problem, error);
  if (file == INVALID_HANDLE_VALUE) {
    return refusalOf(problem.Reason);
  }
  File.Handle = reinterpret_cast<intptr_t>(file);
  return std::nullopt;
}

int64_t readRegularInput(const RegularInput& File, char* Into, size_t Size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and a larger Size comes back
  // short.
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(Size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(File.Handle), Into, asked, &got, nullptr)) return -1;
  return got;
}

void closeRegularInput(RegularInput& File) {
  if (File.Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(File.Handle));
  // Makes a second close do nothing.
  File.Handle = -1;
}
