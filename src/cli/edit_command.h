// What `add`, `remove` and `set` share: the options every edit of a map's
// lists takes, read strictly, and the one run that gives the chosen header
// its new lists, places the map (in place, at --offset or where the finder
// says) and writes the image back, or prints the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "edit_pipeline.h"
#include "object_needs.h"
#include "subcommand_output.h"
#include "subcommands.h"

// The common options as numbers.
struct EditNumbers {
  AskedPlace Place;
  bool HasOffset = false;
  uint64_t Offset = 0;
};

// Reads the common options; the usage error's exit status when one cannot
// be read (with --json also written to *jsonError).
std::optional<int> readEditOptions(const EditOptions& options, const std::string& subcommand, EditNumbers& numbers,
                                   std::string* jsonError);

// Reads the --needs table at path; the usage error's exit status when the
// file cannot be read or a line is not an actor,object pair.
std::optional<int> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                 std::string* jsonError);

// How a subcommand makes the header's new lists. Actors and Objects: the
// lists it changes for certain, which the header must have. Make changes
// Lists (the header's lists as the image holds them) into the new ones and
// records each change in Changes; it returns the refusal's line, or empty.
// Where names the header ("the main header of map 1 of scene 5",
// "alternate header 0 of map 1 of scene 5").
struct ListMaker {
  bool Actors = false;
  bool Objects = false;
  bool AllSharingHeaders = false;
  std::function<std::string(const std::string& Where, HeaderContents& Lists, ListChanges& Changes)> Make;
};

// Runs the edit over the ROM and returns the exit status; the plan, the
// summary or the JSON goes to out.
int runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                const ListMaker& maker, std::string& out);
