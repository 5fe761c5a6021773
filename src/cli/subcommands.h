// The subcommand interface: `mapgrow info`, `add` and `check`, with
// `--help` and `--version`. It stands beside the positional command line and
// the dialogue (main.cpp) and drives the same edit pipeline.
//
// Standard output carries only the result; the stages' own lines are caught
// while they run and, when a step refuses, become "mapgrow: error: ..."
// lines on standard error with the refusal's own message. Exit status: 0
// success, 1 a refused edit or a check with findings, 2 a malformed command
// line.
#pragma once

constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// True when the command line is the subcommand interface's: the first
// argument is info, add, check, --help or --version, or -h alone.
bool wantsSubcommands(int argc, char** argv);

// Runs the subcommand interface over the whole command line (argv[0] is the
// program) and returns the exit status.
int runSubcommands(int argc, char** argv);
