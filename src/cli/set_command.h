// `mapgrow set`: changes the number, variable, position or rotation of one
// actor entry of one header of one map; with --dry-run it prints the plan
// and writes nothing.
#pragma once

#include <string>

#include "subcommands.h"

// Runs `set`; its result goes to out, refusals and usage errors to standard
// error. Returns how the run ended.
RunResult runSet(const SetRequest& request, std::string& out);
