// `mapgrow set`: changes the number, variable, position or rotation of one
// actor entry of one header of one map; with --dry-run it prints the plan
// and writes nothing.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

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

// Sets up `set`'s options, its help and its footer on command, read into
// set.
void setUpSet(CLI::App& Command, SetRequest& Set);

// Runs `set`; its result goes to out, refusals and usage errors to standard
// error. Returns how the run ended.
RunResult runSet(const SetRequest& Request, std::string& Out);
