// `mapgrow check`: what in a ROM disagrees with itself, in lines or as
// JSON.
#pragma once

#include <string>

#include "subcommands.h"

// Runs `check`; its result goes to out. Returns the exit status: success
// when the image is consistent, refused when anything was found or the ROM
// cannot be read.
int runCheck(const CheckRequest& request, std::string& out);
