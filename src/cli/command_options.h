// The options several subcommands take: where the result goes (OutputOptions),
// what every edit of a map's lists takes (EditOptions), their set-up on the
// command line and the notes on numbers that the helps end with. Each
// subcommand's own options are beside it, in its *_command.h.
#pragma once

#include <string>
#include <vector>

#include "output_path.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

// Where a subcommand's result goes and how it is shown, for every
// subcommand that writes: --output FILE (the ROM left untouched), --patch
// FILE (a BPS patch instead of the image), --dry-run (nothing written),
// --in-place (over the ROM in place, under a rollback journal) and --json.
// Each subcommand takes the ones its help names; outputProblem
// (result_place.h) checks how they combine and resultPlace says where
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

// The notes on numbers and on rotations, ending a subcommand's help.
extern const char* const kNumbersNote;
extern const char* const kRotationNote;

// --names FILE: the table of actor and object names.
void addNamesOption(CLI::App& Command, std::string& Names);

// The place (ROM, --scene, --map, --header) and the options every edit of a
// map's lists takes. The place comes first in the help, the rest after the
// subcommand's own options.
void addEditPlace(CLI::App& Command, EditOptions& Edit);
void addEditOptions(CLI::App& Command, EditOptions& Edit);

// A repeatable option that takes one value each time.
CLI::Option* addRepeatable(CLI::App& Command, const std::string& Name, std::vector<std::string>& Values,
                           const std::string& Help, const std::string& Type);
