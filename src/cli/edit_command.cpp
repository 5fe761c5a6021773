#include "edit_command.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "compression.h"
#include "edit_plan.h"
#include "edit_report.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_file.h"
#include "rom_info.h"

namespace {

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

// The file table fix finds the map's entry as the first one whose virtual
// start is the map's start. When none does, an earlier edit moved the map
// without fixing its entry, and moving it again would lose the last trace of
// which entry was its own: the edit is refused (the plan made at placement
// knows). A map that grows or is edited where it is keeps its start, and is
// not refused.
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

// "the main header of map 1 of scene 5", "alternate header 0 of map 1 of
// scene 5".
std::string headerWhere(const EditContext& context) {
  const MapEdit& edit = context.edit();
  return headerName(edit.Header) + " of map " + std::to_string(edit.Choice.Map) + " of scene " +
         std::to_string(edit.Choice.Scene);
}

// Runs the edit's steps in their order, then prints the plan (dry run) or
// writes the image back.
int editRom(EditContext& context, const EditOptions& options, const EditNumbers& numbers, const ListMaker& maker,
            std::string& out) {
  const bool fixFileTable = !options.KeepFileTable;
  const AskedPlace& place = numbers.Place;
  std::string* jsonError = options.AsJson ? &out : nullptr;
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
  if (maker.Actors) step = headerListOutcome(context, PROCEDURE_ADD_ACTORS);
  if (step == EditOutcome::Ok && maker.Objects) step = headerListOutcome(context, PROCEDURE_ADD_OBJECTS);
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place, jsonError);

  MapEdit& edit = context.edit();
  std::string problem;
  if (!readHeaderContents(context.Image, edit.Level, edit.NewLists, problem)) {
    return refuseWith(headerWhere(context) + ": " + problem, stages, jsonError);
  }
  if (const std::string refused = maker.Make(headerWhere(context), edit.NewLists, edit.Changes); !refused.empty()) {
    return refuseWith(refused, stages, jsonError);
  }
  edit.Rules.AllSharingHeaders = maker.AllSharingHeaders;
  edit.Rules.Append = numbers.HasOffset;
  step = chooseNewLists(context);
  if (step == EditOutcome::Ok) step = buildNewMap(context);
  if (step == EditOutcome::Ok) {
    step = edit.Placed.InPlace ? placeInPlace(context)
           : numbers.HasOffset ? placeAt(context, static_cast<uint32_t>(numbers.Offset))
                               : placeByFinder(context);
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
  if (options.DryRun) {
    stages.takeLines();
    out = options.AsJson ? editJson(context, plan, false) : describePlan(context, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(context)) != EditOutcome::Ok) return reportRefusal(context, step, stages, nullptr, jsonError);
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  out = options.AsJson ? editJson(context, plan, true) : describeDoneEdit(context, plan);
  return kExitSuccess;
}

}  // namespace

std::optional<int> readEditOptions(const EditOptions& options, const std::string& subcommand, EditNumbers& numbers,
                                   std::string* jsonError) {
  if (options.FixFileTable && options.KeepFileTable) {
    return usageError("--fix-file-table and --keep-file-table cannot be combined", subcommand, jsonError);
  }
  std::optional<NumberProblem> problem;
  readPlaceNumber("--scene", options.Scene, numbers.Place.Scene, problem);
  readPlaceNumber("--map", options.Map, numbers.Place.Map, problem);
  readPlaceNumber("--header", options.Header, numbers.Place.Header, problem);
  if (!options.Offset.empty()) {
    numbers.HasOffset = readHex("--offset", options.Offset, UINT32_MAX, numbers.Offset, problem);
  }
  if (problem) return numberError(*problem, subcommand, jsonError);
  return std::nullopt;
}

std::optional<int> readNeedsFile(const std::string& path, const std::string& subcommand, ObjectNeeds& needs,
                                 std::string* jsonError) {
  std::ifstream file(fileSystemPath(path), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || file.bad()) {
    return usageError("--needs \"" + path + "\": the file cannot be read", subcommand, jsonError);
  }
  std::string why;
  if (!parseObjectNeeds(text, needs, why)) return usageError("--needs \"" + path + "\": " + why, subcommand, jsonError);
  return std::nullopt;
}

int runListEdit(const EditOptions& options, const std::string& subcommand, const EditNumbers& numbers,
                const ListMaker& maker, std::string& out) {
  std::string* jsonError = options.AsJson ? &out : nullptr;
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  if (!options.Output.empty() && sameFile(options.Rom, options.Output)) {
    return usageError("--output \"" + options.Output + "\" is the ROM itself; leave --output out to edit it in place",
                      subcommand, jsonError);
  }
  return withEdit(options.Rom, options.Output, !options.DryRun,
                  [&](EditContext& context) { return editRom(context, options, numbers, maker, out); });
}
