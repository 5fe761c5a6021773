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
// This file and subcommands.cpp hold the dispatch: the command line's
// set-up, its help texts and the table of subcommands. Each subcommand runs
// in its own file (info_command, room_command, add_command, remove_command, set_command,
// check_command, patch_command, decompress_command, compress_command) over the request record below that its
// options are read into; what the edits share is in edit_command, what all
// share in subcommand_output.
#pragma once

#include <string>
#include <vector>

#include "output_path.h"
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
std::string notACommandLine(const std::string& word);

// What each subcommand's options are read into, as written: numbers are
// read by the subcommand itself, strictly.

// `info ROM [SCENE [MAP]] [--header H] [--all | --files] [--json]`
struct InfoRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header;
  bool All = false;
  bool Files = false;  // --files: the file table
  bool AsJson = false;
  // The names table (or MAPGROW_NAMES), and rotations shown in degrees.
  std::string Names;
  bool Degrees = false;
};

// `room ROM SCENE MAP [--header H] [--names FILE] [--degrees] [--json]
// [--svg FILE]`
struct RoomRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header;
  bool AsJson = false;
  std::string Names;
  bool Degrees = false;
  std::string Svg;  // the picture is written here
};

// Where a subcommand's result goes and how it is shown, for every
// subcommand that writes: --output FILE (the ROM left untouched), --patch
// FILE (a BPS patch instead of the image), --dry-run (nothing written),
// --in-place (over the ROM in place, under a rollback journal) and --json.
// Each subcommand takes the ones its help names; outputProblem
// (subcommand_output.h) checks how they combine and resultPlace says where
// the result goes.
struct OutputOptions {
  std::string Output;
  std::string Patch;
  bool DryRun = false;
  bool InPlace = false;
  bool AsJson = false;
};

// The options every edit of a map's lists takes (add, remove, set): the
// place, --offset (a list that could stay in place is then appended and
// the map moved there), the file table handling (fixed unless
// KeepFileTable; --fix-file-table says the default out loud), and where the
// result goes.
struct EditOptions : OutputOptions {
  std::string Rom;
  // How a map that moves is placed: "gap" (the default) or "end"; Grow lets
  // the image grow when nothing fits.
  std::string Place;
  bool Grow = false;
  std::string Scene;
  std::string Map;
  std::string Header = "-1";
  std::string Offset;
  bool FixFileTable = false;
  bool KeepFileTable = false;
  // The names table for actor and object numbers (or MAPGROW_NAMES).
  std::string Names;
  // The files the run reads besides the ROM (the plan, needs files, the
  // names table), set by the subcommand once it has read them: no notes
  // record may be one of them.
  std::vector<RunFile> ReadFiles;
};

// `add ROM --scene S --map M [--header H] [--actors N | --actor ENTRY...]
// [--object HEX...] [--needs FILE] [edit options]`
struct AddRequest {
  EditOptions Edit;
  std::string Actors;
  std::vector<std::string> ActorArguments;
  std::vector<std::string> Objects;
  std::string Needs;
};

// `remove ROM --scene S --map M [--header H] (--actor INDEX... | --object
// HEX...) [--all-sharing-headers] [edit options]`
struct RemoveRequest {
  EditOptions Edit;
  std::vector<std::string> Actors;
  std::vector<std::string> Objects;
  bool AllSharingHeaders = false;
};

// `set ROM --scene S --map M [--header H] --actor INDEX [--number HEX]
// [--variable HEX] [--position X,Y,Z] [--rotation RX,RY,RZ]
// [--all-sharing-headers] [edit options]`
struct SetRequest {
  EditOptions Edit;
  std::string Actor;
  std::string Number;
  std::string Variable;
  std::string Position;
  std::string Rotation;
  bool AllSharingHeaders = false;
};

// `apply ROM PLAN [--dry-run] [--output FILE | --patch FILE] [--place
// gap|end] [--grow] [--json]`; PLAN "-" is standard input.
struct ApplyRequest : OutputOptions {
  std::string Rom;
  std::string Plan;
  std::string Place;
  bool Grow = false;
  std::string Names;
};

// `check ROM [--fix-file-table [--dry-run | --in-place]] [--needs FILE]
// [--floors] [--json]`
struct CheckRequest : OutputOptions {
  std::string Rom;
  std::string Needs;
  bool Floors = false;
  bool FixFileTable = false;
  std::string Names;
};

// `decompress ROM [--output FILE] [--json]`
struct DecompressOptions : OutputOptions {
  std::string Rom;
};

// `compress ROM (--like ORIGINAL [--grow] | --entries RANGES [--size MIB]
// [--fill zero|count]) [--output FILE] [--jobs N] [--json]`
struct CompressOptions : OutputOptions {
  std::string Rom;
  std::string Like;
  bool Grow = false;
  std::string Entries;
  std::string Size;
  std::string Fill;
  std::string Jobs;
};

// `patch ROM PATCH [--output OUT | --in-place] [--json]`; PatchFile is
// the patch applied (the inherited Patch, a patch written, is not taken).
struct PatchRequest : OutputOptions {
  std::string Rom;
  std::string PatchFile;
};
