// `mapgrow add`: adds actor entries or object numbers to one header of one
// map, places the rebuilt map and writes the image back; with --dry-run it
// prints the plan and writes nothing.
#pragma once

#include <string>

#include "command_options.h"
#include "run_result.h"

// `add ROM --scene S --map M [--header H] [--actors N | --actor ENTRY...]
// [--object HEX...] [--needs FILE] [edit options]`
struct AddRequest {
  EditOptions Edit;
  std::string Actors;
  std::vector<std::string> ActorArguments;
  std::vector<std::string> Objects;
  std::string Needs;
};

// Sets up `add`'s options, its help and its footer on command, read into
// add.
void setUpAdd(CLI::App& Command, AddRequest& Add);

// Runs `add`; its result goes to out, refusals and usage errors to standard
// error. Returns how the run ended.
RunResult runAdd(const AddRequest& Request, std::string& Out);
