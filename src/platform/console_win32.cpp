#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "console.h"
#include "console_input.h"
#include "wide_text_win32.h"

namespace {

// The UTF-8 arguments live until the program ends.
std::vector<std::string>& argumentTexts() {
  static std::vector<std::string> texts;
  return texts;
}
std::vector<char*>& argumentPointers() {
  static std::vector<char*> pointers;
  return pointers;
}

bool isConsole(DWORD Which) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(Which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

UINT savedOutputCodePage = 0;

void restoreOutputCodePage() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

// Takes the command line again as UTF-16: the C runtime's argv holds it in
// the ANSI code page, where a name such as "Zoë" may not survive.
void takeWideArguments(int& argc, char**& argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  std::vector<std::string>& texts = argumentTexts();
  texts.clear();
  for (int n = 0; n < count; ++n) texts.push_back(fromWide(wide[n]));
  LocalFree(wide);
  std::vector<char*>& pointers = argumentPointers();
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

}  // namespace

void prepareConsole(int& argc, char**& argv) {
  takeWideArguments(argc, argv);

  // Everything printed is UTF-8; a console is told so, and given back its
  // own code page when the program ends.
  if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
    savedOutputCodePage = GetConsoleOutputCP();
    if (SetConsoleOutputCP(CP_UTF8)) {
      std::atexit(restoreOutputCodePage);
    } else {
      savedOutputCodePage = 0;
    }
  }

  // A console's input is read as UTF-16 and handed to std::cin as UTF-8.
  // Input from a pipe or a file is read as the bytes it holds, through the
  // C runtime; the two are never mixed.
  if (isConsole(STD_INPUT_HANDLE)) {
    static Utf16InputBuffer consoleInput([](char16_t* Into, size_t Room) -> size_t {
      DWORD got = 0;
      if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), Into, static_cast<DWORD>(Room), &got, nullptr)) return 0;
      return got;
    });
    std::cin.rdbuf(&consoleInput);
  }
}
