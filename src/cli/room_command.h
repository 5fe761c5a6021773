// `mapgrow room`: one map header's room, as the tool reads it: the map's
// mesh, the scene's collision, the header's actors with the floor under
// each, and every problem met; in words, as JSON, or drawn from above as an
// SVG picture.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `room ROM SCENE MAP [--header H] [--names FILE] [--degrees] [--json]
// [--svg FILE]`
struct RoomRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header;
  bool AsJson = false;
  std::string Names;
  bool Degrees = false;
  std::string Svg;  // the picture is written here
};

// Sets up `room`'s options, its help and its footer on command, read into
// room.
void setUpRoom(CLI::App& Command, RoomRequest& Room);

// Runs `room`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runRoom(const RoomRequest& Request, std::string& Out);
