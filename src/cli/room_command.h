// `mapgrow room`: one map header's room, as the tool reads it: the map's
// mesh, the scene's collision, the header's actors with the floor under
// each, and every problem met; in words, as JSON, or drawn from above as an
// SVG picture.
#pragma once

#include <string>

#include "subcommands.h"

// Runs `room`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runRoom(const RoomRequest& request, std::string& out);
