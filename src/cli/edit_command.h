// What `add`, `remove` and `set` share: the options every edit of a map's
// lists takes, read strictly, and the one run that gives the chosen header
// its new lists, places the map (in place, at --offset or where the finder
// says) and writes the image back, or prints the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "stage_lines.h"
#include "rom_run.h"
#include "object_needs.h"
#include "subcommand_output.h"
#include "subcommands.h"

// The common options as numbers.
struct EditNumbers {
  AskedPlace Place;
  bool HasOffset = false;
  uint64_t Offset = 0;
};

// What is wrong with --place and --offset, or empty: the place is gap or
// end, and an offset a multiple of 16 (the two nearest are named).
std::string placeProblem(const std::string& place, bool hasOffset, uint64_t offset);

// Reads the common options; the usage error's exit status when one cannot
// be read (with --json also written to *jsonError).
std::optional<int> readEditOptions(const EditOptions& options, const std::string& subcommand, EditNumbers& numbers,
                                   std::string* jsonError);

// Reads the --needs table at path; the usage error's exit status when the
// file cannot be read or a line is not an actor,object pair.
// A name of the names table (when given) may stand for a number.
std::optional<int> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                 std::string* jsonError, const NameTable* names = nullptr);

// How an edit makes the header's new lists. Actors and Objects: the lists it
// changes for certain, which the header must have. Make changes Lists (the
// header's lists as the edits before it left them) into the new ones and
// records each change in Changes; it returns the refusal's line, or empty,
// and may name the element at fault (Element: "actors[0]"). Where names the
// header ("the main header of map 1 of scene 5", "alternate header 0 of map
// 1 of scene 5").
struct ListMaker {
  bool Actors = false;
  bool Objects = false;
  bool AllSharingHeaders = false;
  std::function<std::string(const std::string& Where, HeaderContents& Lists, ListChanges& Changes,
                            std::string& Element)>
      Make;
};

// One edit of a run: the header it edits, how it makes the new lists, and
// the offset asked for its map. Path is where a plan names it
// ("edits[3].remove"); empty for a subcommand's one edit.
struct ListEditStep {
  AskedPlace Place;
  ListMaker Maker;
  bool HasOffset = false;
  uint64_t Offset = 0;
  std::string Path;
};

// Runs the edits in order over one image: each is checked against the image
// as the edits before it leave it (stopping at the first refused); the edits
// of one header are combined into its lists' final entries before they are
// placed (list_combine.h), the edits of one map are rebuilt into one new map, and the maps are then placed in
// the order the edits first name them, each against the image as it stands
// then; the image is written once. Report makes the result from the context
// after the apply (dry run: nothing written). Returns the exit status.
int runListEdits(const EditOptions& options, const std::string& subcommand, const std::vector<ListEditStep>& steps,
                 const std::function<std::string(const RomRun&, bool written)>& report, std::string& out);

// The same over an image already loaded (useLoadedImage), without writing
// it: every check, then the placements and applies. 0, or the refusal's
// status (its lines printed on standard error). For the fuzz harness.
int makeListEditsInMemory(RomRun& context, const EditOptions& options, const std::vector<ListEditStep>& steps);

// One edit run as a subcommand: its plan, summary or JSON to out.
int runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                const ListMaker& maker, std::string& out);
