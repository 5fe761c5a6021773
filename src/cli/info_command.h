// `mapgrow info`: what a ROM, a scene or one header of a map holds, in
// columns or as JSON.
#pragma once

#include <string>

#include "stage_lines.h"
#include "subcommands.h"

// Runs `info`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runInfo(const InfoRequest& request, std::string& out);
