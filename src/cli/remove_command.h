// `mapgrow remove`: removes actor entries (by index), object numbers or
// both, in one edit, from one header of one map; with --dry-run it prints
// the plan and writes nothing.
#pragma once

#include <string>

#include "subcommands.h"

// Runs `remove`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runRemove(const RemoveRequest& request, std::string& out);
