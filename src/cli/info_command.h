// `mapgrow info`: what a ROM, a scene or one header of a map holds, in
// columns or as JSON.
#pragma once

#include <string>

#include "stage_lines.h"
#include "command_options.h"
#include "run_result.h"

// `info ROM [SCENE [MAP]] [--header H] [--all | --files] [--json]`
struct InfoRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header;
  bool All = false;
  bool Files = false;  // --files: the file table
  bool AsJson = false;
  // The names table (or MAPGROW_NAMES), and rotations shown in degrees.
  std::string Names;
  bool Degrees = false;
};

// Sets up `info`'s options, its help and its footer on command, read into
// info.
void setUpInfo(CLI::App& Command, InfoRequest& Info);

// Runs `info`; its result goes to out, refusals and usage errors to
// standard error. Returns how the run ended.
RunResult runInfo(const InfoRequest& Request, std::string& Out);
