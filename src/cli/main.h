// The entry point's run of the tool, and the positional command line, over a
// console of the caller's choosing (main.cpp).
#pragma once

#include "console.h"
#include "rom_run.h"

// Runs the tool as main does once the console is ready: the subcommand
// interface, the positional command line or the dialogue, as the arguments
// say (argv[0] is the program's path; the notes file and the checksum
// program are beside it). Console is where the run reads its answers and
// writes what it prints; the result is the exit code main returns.
int runMapgrow(int argc, char** argv, const ConsoleStreams& Console);

// The command-line front end: every choice from a fixed position, over the
// run's edit context. Returns -1 on any refusal or failure, 0 after a full
// run, or the count a count query prints.
int cmdLine(int argc, char** argv, RomRun& Context);
