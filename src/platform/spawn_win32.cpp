#include <windows.h>

#include <cstdio>
#include <iostream>

#include "spawn_program.h"
#include "wide_text_win32.h"

namespace {

// An inheritable copy of one of this program's standard handles, for the
// child; the handle itself when there is none to copy.
HANDLE inheritableCopy(DWORD Which) {
  const HANDLE handle = GetStdHandle(Which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

// The program is started by CreateProcessW itself, never through a command
// interpreter: its command line is the program and each argument quoted by
// quoteWindowsArgument, which the child's C runtime splits back exactly, so
// blanks, quotes, '&', '^', '%' or a final backslash reach it unchanged.
// With SearchPath the program is found by the system's search, which looks
// in this program's own directory first, then the current directory, the
// system directories and the PATH.
ProgramRun runProgram(const std::string& Program, const std::vector<std::string>& Arguments, bool SearchPath) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);

  std::string commandLine = quoteWindowsArgument(Program);
  for (const std::string& argument : Arguments) {
    commandLine += ' ';
    commandLine += quoteWindowsArgument(argument);
  }
  std::wstring wideCommandLine = toWide(commandLine);
  const std::wstring application = toWide(Program);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritableCopy(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritableCopy(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritableCopy(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(SearchPath ? nullptr : application.c_str(), wideCommandLine.data(), nullptr,
                                      nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy != nullptr && copy != INVALID_HANDLE_VALUE && copy != GetStdHandle(STD_INPUT_HANDLE) &&
        copy != GetStdHandle(STD_OUTPUT_HANDLE) && copy != GetStdHandle(STD_ERROR_HANDLE)) {
      CloseHandle(copy);
    }
  }

  ProgramRun run;
  if (!started) {
    run.Failure = systemErrorText(startError);
    return run;
  }
  run.Started = true;
  CloseHandle(process.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    run.Failure = systemErrorText(GetLastError());
    CloseHandle(process.hProcess);
    return run;
  }
  CloseHandle(process.hProcess);
  // Windows has no signals: a program ended by an exception exits with the
  // exception's code, which is reported as its exit status.
  run.Exited = true;
  run.ExitStatus = static_cast<int>(code);
  return run;
}
