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
#include "report_lines.h"
#include "rom_file.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "run_records.h"
#include "subcommand_output.h"

namespace {

// ------------------------------------------------------------ the dry run

std::string commandBytes(const std::array<uint8_t, 8>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(cell);
  }
  return text;
}

// What a pointer write is, in words.
std::string writeSite(const PointerWrite& write, int32_t mapNumber) {
  static const char* const kMapWords[2] = {"start", "end"};
  static const char* const kFileWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};
  const std::string map = "map " + std::to_string(mapNumber);
  switch (write.Site) {
    case RepairSite::MainMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the main header's map list";
    case RepairSite::AlternateMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the map list of the alternate header at " +
             hexUpper(write.Which);
    case RepairSite::FileTable:
      return std::string(kFileWords[write.Word & 3]) + " in file table entry " + std::to_string(write.Which);
  }
  return "a pointer";
}

std::string whatIsAdded(const EditContext& context) {
  const int32_t n = context.edit().Choice.Add;
  std::string what = addsActors(context.edit().Choice) ? (n == 1 ? "actor" : "actors") : (n == 1 ? "object" : "objects");
  if (addsActors(context.edit().Choice) && context.edit().Actors.empty()) what = (n == 1 ? "placeholder actor" : "placeholder actors");
  return std::to_string(n) + " " + what + " to " + headerName(context.edit().Header) + " of map " +
         std::to_string(context.edit().Choice.Map) + " of scene " + std::to_string(context.edit().Choice.Scene);
}

std::string describePlan(const EditContext& context, const EditPlan& plan) {
  std::string text = "dry run: nothing was written\n";
  text += "edit:            add " + whatIsAdded(context) + "\n";
  text += "new map:         " + hexUpper(plan.NewSize) + " bytes at " + hexUpper(plan.NewOffset) + " (to " +
          hexUpper(static_cast<uint64_t>(plan.NewOffset) + plan.NewSize) + ")\n";
  text += "old map:         " + hexUpper(plan.OldStart) + "-" + hexUpper(plan.OldEnd) + " (" +
          hexUpper(plan.OldEnd - plan.OldStart) + " bytes)\n";
  for (const CommandChange& c : plan.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(plan.NewOffset) + c.FileOff) +
            " in the new map): " + commandBytes(c.Old) + " -> " + commandBytes(c.New) + "\n";
  }
  text += "pointer writes:  " + std::to_string(plan.Writes.size()) + "\n";
  std::vector<std::vector<std::string>> rows;
  for (const PointerWrite& w : plan.Writes) {
    rows.push_back({"  at " + hexPadded(w.Off, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8),
                    writeSite(w, context.edit().Choice.Map)});
  }
  text += formatTable(rows, 4);
  if (plan.FileTableFixed && !plan.FileEntryFound) {
    text += "file table:      no entry starts at " + hexUpper(plan.OldStart) + "; none is changed\n";
  } else if (!plan.FileTableFixed) {
    text += "file table:      left as it is (--keep-file-table)\n";
  }
  if (plan.Freed.empty()) {
    text += "frees:           nothing (the new map covers the old one)\n";
  } else {
    for (const auto& [start, end] : plan.Freed) {
      text += "frees:           " + hexUpper(start) + "-" + hexUpper(end) + " (" + hexUpper(end - start) +
              " bytes, cleared to zero)\n";
    }
  }
  const std::string oldWords = hexPadded(plan.OldChecksum.CRC1, 8) + " " + hexPadded(plan.OldChecksum.CRC2, 8);
  if (plan.ChecksumRecomputed) {
    text += "checksum words:  " + oldWords + " -> " + hexPadded(plan.NewChecksum.CRC1, 8) + " " +
            hexPadded(plan.NewChecksum.CRC2, 8) + "\n";
  } else {
    text += "checksum words:  " + oldWords + ", unchanged\n";
  }
  return text;
}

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
std::optional<int> readAddNumbers(const AddRequest& request, AddNumbers& numbers) {
  const int given = (!request.Actors.empty() ? 1 : 0) + (!request.ActorArguments.empty() ? 1 : 0) +
                    (!request.Objects.empty() ? 1 : 0);
  if (given == 0) return usageError("say what to add: --actors N, --actor ENTRY or --object HEX", "add");
  if (given > 1) return usageError("--actors, --actor and --object cannot be combined", "add");
  if (request.FixFileTable && request.KeepFileTable) {
    return usageError("--fix-file-table and --keep-file-table cannot be combined", "add");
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
  if (problem) return numberError(*problem, "add");
  for (const std::string& text : request.ActorArguments) {
    ActorEntry entry;
    std::string why;
    if (!parseActorArgument(text, entry, why)) return usageError("--actor \"" + text + "\": " + why, "add");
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
int refuseWith(const std::string& line, CapturedOutput& stages) {
  stages.takeLines();
  printError(line);
  return kExitRefused;
}

// Runs the edit's steps in their order, then prints the plan (dry run) or
// writes the image back.
int addToRom(EditContext& context, const AddRequest& request, const AddNumbers& numbers, std::string& out) {
  const int32_t procedure = request.Objects.empty() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  const bool fixFileTable = !request.KeepFileTable;
  const AskedPlace& place = numbers.Place;
  CapturedOutput stages;
  EditOutcome step = openRom(context);
  if (step == EditOutcome::Ok) step = chooseScene(context, place.Scene.Value);
  if (step == EditOutcome::Ok) step = chooseMap(context, place.Map.Value);
  // The header scan reads the map's range.
  if (step == EditOutcome::Ok) step = chooseHeaderByNumber(context, place.Header.Value);
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place);
  if (const std::string compressed = compressedRefusal(context); !compressed.empty()) {
    return refuseWith(compressed, stages);
  }
  step = chooseContent(context, procedure, static_cast<int32_t>(numbers.Amount));
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place);
  if (const std::string repeated = repeatedObject(context, numbers.Objects); !repeated.empty()) {
    return refuseWith(repeated, stages);
  }
  context.edit().Objects = numbers.Objects;
  context.edit().Actors = numbers.Actors;
  step = buildNewMap(context);
  if (step == EditOutcome::Ok) {
    step = request.Offset.empty() ? placeByFinder(context) : placeAt(context, static_cast<uint32_t>(numbers.Offset));
  }
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, &place);
  if (fixFileTable) {
    if (const std::string stale = staleFileTableRefusal(context); !stale.empty()) return refuseWith(stale, stages);
  }

  if ((step = applyEdit(context, fixFileTable)) != EditOutcome::Ok) return reportRefusal(context, step, stages);
  const EditPlan plan = describeEdit(context);
  if (request.DryRun) {
    stages.takeLines();
    out = describePlan(context, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(context)) != EditOutcome::Ok) return reportRefusal(context, step, stages);
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for a map that grew where it is: worth knowing, but not
  // the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  std::string summary = "added " + whatIsAdded(context) + ": the map is now " + hexUpper(plan.NewSize) + " bytes at " +
                        hexUpper(plan.NewOffset);
  if (plan.FileTableFixed && plan.FileEntryFound) summary += ", file table entry fixed";
  if (plan.ChecksumRecomputed) summary += ", checksum words updated";
  out = summary + "; wrote " + printableName(context.writtenPath()) + "\n";
  return kExitSuccess;
}

}  // namespace

int runAdd(const AddRequest& request, std::string& out) {
  AddNumbers numbers;
  if (const std::optional<int> status = readAddNumbers(request, numbers)) return *status;
  // The ROM under another name (a link, a symbolic link, a path of its
  // own): the crash-safe write to an output file is not the edit in place.
  if (!request.Output.empty() && sameFile(request.Rom, request.Output)) {
    return usageError("--output \"" + request.Output + "\" is the ROM itself; leave --output out to edit it in place",
                      "add");
  }
  return withEdit(request.Rom, request.Output, !request.DryRun,
                  [&](EditContext& context) { return addToRom(context, request, numbers, out); });
}
