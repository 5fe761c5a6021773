#include "add_command.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "actor_entry.h"
#include "compression.h"
#include "edit_plan.h"
#include "edit_report.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "run_records.h"
#include "subcommand_output.h"

namespace {

// ---------------------------------------------------------------- the edit

// The request's numbers and entries, read strictly.
struct AddNumbers {
  AskedPlace Place;
  int64_t Amount = 0;
  uint64_t Offset = 0;
  std::vector<uint16_t> Objects;
  std::vector<uint8_t> Actors;
};

// Reads the request's numbers and entries; a usage error's exit status when
// one cannot be read or what to add is not said once.
// With --json the usage error is also written to *jsonError.
std::optional<int> readAddNumbers(const AddRequest& request, AddNumbers& numbers, std::string* jsonError) {
  const int given = (!request.Actors.empty() ? 1 : 0) + (!request.ActorArguments.empty() ? 1 : 0) +
                    (!request.Objects.empty() ? 1 : 0);
  if (given == 0) return usageError("say what to add: --actors N, --actor ENTRY or --object HEX", "add", jsonError);
  if (given > 1) return usageError("--actors, --actor and --object cannot be combined", "add", jsonError);
  if (request.FixFileTable && request.KeepFileTable) {
    return usageError("--fix-file-table and --keep-file-table cannot be combined", "add", jsonError);
  }

  std::optional<NumberProblem> problem;
  readPlaceNumber("--scene", request.Scene, numbers.Place.Scene, problem);
  readPlaceNumber("--map", request.Map, numbers.Place.Map, problem);
  readPlaceNumber("--header", request.Header, numbers.Place.Header, problem);
  // An edit adds at least one entry: one that adds nothing would still move
  // the map and rewrite the ROM.
  if (!request.Actors.empty()) readDecimal("--actors", request.Actors, 1, MAX_LIST_ENTRIES, numbers.Amount, problem);
  if (!request.Offset.empty()) readHex("--offset", request.Offset, UINT32_MAX, numbers.Offset, problem);
  for (const std::string& text : request.Objects) {
    uint64_t number = 0;
    if (readHex("--object", text, 0xFFFF, number, problem)) numbers.Objects.push_back(static_cast<uint16_t>(number));
  }
  if (problem) return numberError(*problem, "add", jsonError);
  for (const std::string& text : request.ActorArguments) {
    ActorEntry entry;
    std::string why;
    if (!parseActorArgument(text, entry, why)) return usageError("--actor \"" + text + "\": " + why, "add", jsonError);
    numbers.Actors.resize(numbers.Actors.size() + ACTOR_SIZE);
    storeActorEntry(entry, numbers.Actors.data() + numbers.Actors.size() - ACTOR_SIZE);
  }
  if (!request.ActorArguments.empty()) numbers.Amount = static_cast<int64_t>(request.ActorArguments.size());
  if (!request.Objects.empty()) numbers.Amount = static_cast<int64_t>(request.Objects.size());
  return std::nullopt;
}

std::string mapWithRange(const EditContext& context) {
  const MapEdit& edit = context.edit();
  return "map " + std::to_string(edit.Choice.Map) + " of scene " + std::to_string(edit.Choice.Scene) + " (" +
         hexUpper(edit.Level.MapOff[0]) + "-" + hexUpper(edit.Level.MapOff[1]) + ")";
}

// An edit rewrites the map's file table entry as one stored uncompressed,
// and the stages read the map as it is stored: a compressed image must be
// decompressed first. The refusal's line, or empty.
std::string compressedRefusal(const EditContext& context) {
  const uint32_t start = context.edit().Level.MapOff[0];
  if (!compressedForEdit(context.Image, start)) return "";
  if (imageIsCompressed(context.Image)) {
    return context.RomPath + ": the image is compressed; it must be decompressed first";
  }
  return mapWithRange(context) + ": its file is stored compressed in " + context.RomPath +
         "; the image must be decompressed first";
}

// An object number that is in the header's object list already, or given
// twice: the refusal's line, or empty (also when the list cannot be read,
// which the list stage then refuses in its own words).
std::string repeatedObject(const EditContext& context, const std::vector<uint16_t>& objects) {
  HeaderContents contents;
  std::string problem;
  if (!readHeaderContents(context.Image, context.edit().Level, contents, problem)) return "";
  const std::string where = headerName(context.edit().Header) + " of map " +
                            std::to_string(context.edit().Choice.Map) + " of scene " +
                            std::to_string(context.edit().Choice.Scene);
  for (size_t k = 0; k < objects.size(); ++k) {
    const std::string object = "object " + hexPadded(objects[k], 4);
    if (std::find(contents.Objects.begin(), contents.Objects.end(), objects[k]) != contents.Objects.end()) {
      return where + ": " + object + " is in its object list already";
    }
    if (std::find(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(k), objects[k]) !=
        objects.begin() + static_cast<std::ptrdiff_t>(k)) {
      return where + ": " + object + " is given twice";
    }
  }
  return "";
}

// The file table fix finds the map's entry as the first one whose virtual
// start is the map's start. When none does, an earlier edit moved the map
// without fixing its entry, and moving it again would lose the last trace of
// which entry was its own: the edit is refused (the plan made at placement
// knows). A map that grows where it is keeps its start, and is not refused.
std::string staleFileTableRefusal(const EditContext& context) {
  const MapEdit& edit = context.edit();
  if (!edit.Repair.FileTableLooked || edit.Repair.FileEntryFound) return "";
  if (edit.Choice.InjectionOff == edit.Level.MapOff[0]) return "";
  return mapWithRange(context) + " has no file table entry (none starts at " + hexUpper(edit.Level.MapOff[0]) +
         "): an earlier edit left the file table stale; 'mapgrow check --fix-file-table " + context.RomPath +
         "' can repair it (or edit with --keep-file-table)";
}

// One line of refusal that the front end decides itself.
int refuseWith(const std::string& line, CapturedOutput& stages, std::string* jsonError) {
  stages.takeLines();
  printError(line);
  if (jsonError != nullptr) *jsonError = errorJson("refused", {line});
  return kExitRefused;
}

// Runs the edit's steps in their order, then prints the plan (dry run) or
// writes the image back.
int addToRom(EditContext& context, const AddRequest& request, const AddNumbers& numbers, std::string& out) {
  const int32_t procedure = request.Objects.empty() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  const bool fixFileTable = !request.KeepFileTable;
  const AskedPlace& place = numbers.Place;
  std::string* jsonError = request.AsJson ? &out : nullptr;
  CapturedOutput stages;
  EditOutcome step = openRom(context);
  if (step == EditOutcome::Ok) step = chooseScene(context, place.Scene.Value);
  if (step == EditOutcome::Ok) step = chooseMap(context, place.Map.Value);
  // The header scan reads the map's range.
  if (step == EditOutcome::Ok) step = chooseHeaderByNumber(context, place.Header.Value);
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place, jsonError);
  if (const std::string compressed = compressedRefusal(context); !compressed.empty()) {
    return refuseWith(compressed, stages, jsonError);
  }
  step = chooseContent(context, procedure, static_cast<int32_t>(numbers.Amount));
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place, jsonError);
  if (const std::string repeated = repeatedObject(context, numbers.Objects); !repeated.empty()) {
    return refuseWith(repeated, stages, jsonError);
  }
  context.edit().Objects = numbers.Objects;
  context.edit().Actors = numbers.Actors;
  step = buildNewMap(context);
  if (step == EditOutcome::Ok) {
    step = request.Offset.empty() ? placeByFinder(context) : placeAt(context, static_cast<uint32_t>(numbers.Offset));
  }
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place, jsonError);
  if (fixFileTable) {
    if (const std::string stale = staleFileTableRefusal(context); !stale.empty()) {
      return refuseWith(stale, stages, jsonError);
    }
  }

  if ((step = applyEdit(context, fixFileTable)) != EditOutcome::Ok) {
    return reportRefusal(context, step, stages, nullptr, jsonError);
  }
  const EditPlan plan = describeEdit(context);
  if (request.DryRun) {
    stages.takeLines();
    out = request.AsJson ? editJson(context, plan, false) : describePlan(context, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(context)) != EditOutcome::Ok) return reportRefusal(context, step, stages, nullptr, jsonError);
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  out = request.AsJson ? editJson(context, plan, true) : describeDoneEdit(context, plan);
  return kExitSuccess;
}

}  // namespace

int runAdd(const AddRequest& request, std::string& out) {
  AddNumbers numbers;
  std::string* jsonError = request.AsJson ? &out : nullptr;
  if (const std::optional<int> status = readAddNumbers(request, numbers, jsonError)) return *status;
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  if (!request.Output.empty() && sameFile(request.Rom, request.Output)) {
    return usageError("--output \"" + request.Output + "\" is the ROM itself; leave --output out to edit it in place",
                      "add", jsonError);
  }
  return withEdit(request.Rom, request.Output, !request.DryRun,
                  [&](EditContext& context) { return addToRom(context, request, numbers, out); });
}
