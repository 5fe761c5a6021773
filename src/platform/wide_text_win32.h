// Windows-only helpers shared by the _win32.cpp files: the program's UTF-8
// strings as the wide strings the system's W functions take, and back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text_encoding.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline std::wstring toWide(std::string_view Utf8) {
  const std::u16string units = utf8ToUtf16(Utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string fromWide(std::wstring_view Wide) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(Wide.data()), Wide.size()));
}

// The system's text for an error code, without the trailing line end.
inline std::string systemErrorText(DWORD Code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, Code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 ? fromWide(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(Code);
  return message;
}
