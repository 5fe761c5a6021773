/*
 * Appends text to a disk file through the Win32 API and refuses links, directories, pipes and
 * devices with a reason. The path is checked by name before the open, which gives a precise reason
 * without creating anything, and by handle after it, which judges the object really opened even if
 * the name changed in between. Line ends are converted and bytes written once both checks have
 * passed, and every exit after the open closes the handle.
 */
#include <windows.h>

#include <algorithm>

#include "append_file.h"
#include "wide_text_win32.h"

std::optional<Refusal> appendToRegularFile(const std::string& Path, const std::string& Text) {
  const std::wstring path = toWide(Path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return refusalOf("is a link (a reparse point)");
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return refusalOf("is a directory");
  }
  // FILE_APPEND_DATA alone: every write goes to the end of the file. A
  // reparse point is opened as itself, never followed, and refused below.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return refusalOf(systemErrorText(GetLastError()));
  }
  const DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    const Refusal why = refusalOf(type == FILE_TYPE_PIPE                                        ? "is a FIFO"
                                  : type == FILE_TYPE_CHAR                                      ? "is a device"
                                  : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "is a link (a reparse point)"
                                                                                                : "is not a regular file");
    CloseHandle(file);
    return why;
  }
  // Text files on this system end their lines with CR LF, as a stream
  // opened in text mode writes them.
  std::string lines;
  // Room for one line feed in sixteen bytes: 1600 bytes of text reserve 1700. A text with more of
  // them just makes the string grow.
  lines.reserve(Text.size() + Text.size() / 16);
  for (const char c : Text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  size_t done = 0;
  while (done < lines.size()) {
    // WriteFile counts in a 32-bit DWORD, so a longer text goes out in pieces of at most 1 GiB,
    // and done advances by what was really written.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(lines.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, lines.data() + done, chunk, &written, nullptr) || written == 0) {
      const Refusal why = refusalOf(systemErrorText(GetLastError()));
      CloseHandle(file);
      return why;
    }
    done += written;
  }
  if (!CloseHandle(file)) {
    return refusalOf(systemErrorText(GetLastError()));
  }
  return std::nullopt;
}
