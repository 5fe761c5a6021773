// The subcommand interface: `mapgrow info`, `add`, `remove`, `set`, `check`
// and `patch`, with `--help` and `--version`. It stands beside the positional
// command line and the dialogue (main.cpp) and drives the same edit
// pipeline.
//
// Standard output carries only the result; the stages' own lines are caught
// while they run and, when a step refuses, become "mapgrow: error: ..."
// lines on standard error with the refusal's own message. Exit status: 0
// success, 1 a refused edit or a check with findings, 2 a malformed command
// line.
//
// This file and subcommands.cpp hold the dispatch: the program's help text,
// the table of subcommands and the parse of the command line. Each
// subcommand is in its own file (info_command, room_command, add_command,
// remove_command, set_command, apply_command, check_command, patch_command,
// decompress_command, compress_command) with the record its options are
// read into and their set-up; the options several share are in
// command_options, what the edits share in edit_command.
#pragma once

#include <string>

#include "run_result.h"

// True when the command line is the subcommand interface's: the first
// argument is a subcommand's name, --help or --version, or -h alone.
bool wantsSubcommands(int argc, char** argv);

// Runs the subcommand interface over the whole command line (argv[0] is the
// program) and returns how the run ended.
RunResult runSubcommandLine(int argc, char** argv);

// runSubcommandLine's result as the exit status (exitStatus, run_result.h).
int runSubcommands(int argc, char** argv);

// The line (without the "mapgrow: " prefix) for a first word that is no
// subcommand, given to the positional command line instead: "'inof' is not
// a command (info, add, check); see mapgrow --help". The word is shown with
// its control characters escaped.
std::string notACommandLine(const std::string& Word);
