// `mapgrow apply`: many edits in one run. A plan (a JSON file, or standard
// input) lists `add`, `remove` and `set` edits with the subcommands' fields;
// they are checked in order against the image as the earlier ones leave it,
// the edits of each map make one new map, each map is placed once and the
// image is written once, with the file table fixed and one notes record per
// map. With --dry-run it prints the whole plan's effect and writes nothing.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `apply ROM PLAN [--dry-run] [--output FILE | --patch FILE] [--place
// gap|end] [--grow] [--json]`; PLAN "-" is standard input.
struct ApplyRequest : OutputOptions {
  std::string Rom;
  std::string Plan;
  std::string Place;
  bool Grow = false;
  std::string Names;
};

// Sets up `apply`'s options, its help and its footer on command, read into
// apply.
void setUpApply(CLI::App& Command, ApplyRequest& Apply);

// Runs `apply`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runApply(const ApplyRequest& Request, std::string& Out);
