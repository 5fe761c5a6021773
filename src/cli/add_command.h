// `mapgrow add`: adds actor entries or object numbers to one header of one
// map, places the rebuilt map and writes the image back; with --dry-run it
// prints the plan and writes nothing.
#pragma once

#include <string>

#include "subcommands.h"

// Runs `add`; its result goes to out, refusals and usage errors to standard
// error. Returns how the run ended.
RunResult runAdd(const AddRequest& request, std::string& out);
