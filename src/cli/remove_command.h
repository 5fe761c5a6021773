// `mapgrow remove`: removes actor entries (by index), object numbers or
// both, in one edit, from one header of one map; with --dry-run it prints
// the plan and writes nothing.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `remove ROM --scene S --map M [--header H] (--actor INDEX... | --object
// HEX...) [--all-sharing-headers] [edit options]`
struct RemoveRequest {
  EditOptions Edit;
  std::vector<std::string> Actors;
  std::vector<std::string> Objects;
  bool AllSharingHeaders = false;
};

// Sets up `remove`'s options, its help and its footer on command, read into
// remove.
void setUpRemove(CLI::App& Command, RemoveRequest& Remove);

// Runs `remove`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runRemove(const RemoveRequest& Request, std::string& Out);
