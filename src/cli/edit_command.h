// What `add`, `remove`, `set` and `apply` share: the options every edit of
// a map's lists takes, read strictly, and the edge of their one run: it
// loads the ROM, hands it with the requests to the edit session
// (edit_session.h), and decides once where the result goes (the plan of a
// dry run, --patch, --output or the ROM itself, and the notes files).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "stage_lines.h"
#include "rom_run.h"
#include "edit_session.h"
#include "object_needs.h"
#include "subcommand_output.h"
#include "command_options.h"

// The common options as numbers.
struct EditNumbers {
  AskedPlace Place;
  bool HasOffset = false;
  uint64_t Offset = 0;
};

// What is wrong with --place and --offset, as a usage error (the caller
// names its subcommand), or empty: the place is gap or end, and an offset a
// multiple of 16 (the two nearest are named).
std::optional<Refusal> placeProblem(const std::string& place, bool hasOffset, uint64_t offset);

// Reads the common options; the usage error when one cannot be read.
std::optional<Refusal> readEditOptions(const EditOptions& options, const std::string& subcommand, EditNumbers& numbers);

// Reads the --needs table at path; the usage error when the
// file cannot be read or a line is not an actor,object pair.
// A name of the names table (when given) may stand for a number.
std::optional<Refusal> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                     const NameTable* names = nullptr);

// Runs the requests in order over one image (see edit_session.h): every
// check first, then the placements, then the one write (or patch). Report
// makes the result from the context after the apply (dry run: nothing
// written). Returns the run's result.
RunResult runListEdits(const EditOptions& options, const std::string& subcommand, std::vector<EditRequest> requests,
                       const std::function<std::string(const RomRun&, bool written)>& report, std::string& out);

// One edit run as a subcommand: its plan, summary or JSON to out.
RunResult runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                      EditKind what, std::string& out);
