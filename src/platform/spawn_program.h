// Starting another program directly, with no command interpreter in between,
// so that no character of an argument can change what runs.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  bool Started = false;
  std::string Failure;  // why it could not be started, when it was not
  bool Exited = false;  // it ended by itself, with ExitStatus
  int ExitStatus = 0;
  int Signal = 0;  // the signal that ended it, when it did not exit
};

// Runs Program with Arguments (after the program's own name) and waits for
// it to end. Program is a path, or, with SearchPath, a bare name looked up on
// the PATH. Standard output is flushed first, so that what the program prints
// follows what was printed before.
ProgramRun runProgram(const std::string& Program, const std::vector<std::string>& Arguments, bool SearchPath);

// One argument quoted by the Windows command-line rules, so that the started
// program's C runtime splits it back exactly: quoted when it is empty or
// holds a blank, a tab or a quote; each quote escaped with a backslash, and
// every run of backslashes before a quote or before the closing quote
// doubled.
std::string quoteWindowsArgument(const std::string& Argument);
