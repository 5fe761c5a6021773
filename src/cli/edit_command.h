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
std::optional<Refusal> placeProblem(const std::string& Place, bool HasOffset, uint64_t Offset);

// Reads the common options; the usage error when one cannot be read.
std::optional<Refusal> readEditOptions(const EditOptions& Options, const std::string& Subcommand, EditNumbers& Numbers);

// Reads the --needs table at path; the usage error when the
// file cannot be read or a line is not an actor,object pair.
// A name of the names table (when given) may stand for a number.
std::optional<Refusal> readNeedsFile(const std::string& Path, const std::string& Subcommand, ObjectNeeds& Needs,
                                     const NameTable* Names = nullptr);

// Runs the requests in order over one image (see edit_session.h): every
// check first, then the placements, then the one write (or patch). Report
// makes the result from the context after the apply (dry run: nothing
// written). Returns the run's result.
RunResult runListEdits(const EditOptions& Options, const std::string& Subcommand, std::vector<EditRequest> Requests,
                       const std::function<std::string(const RomRun&, bool Written)>& Report, std::string& Out);

// One edit run as a subcommand: its plan, summary or JSON to out.
RunResult runListEdit(const EditOptions& Options, const std::string& Subcommand, const EditNumbers& Numbers,
                      EditKind What, std::string& Out);
