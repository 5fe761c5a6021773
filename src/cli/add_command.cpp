#include "add_command.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "actor_entry.h"
#include "edit_plan.h"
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
    text += "file table:      left as it is (no --fix-file-table)\n";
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
  int64_t Scene = 0;
  int64_t Map = 0;
  int64_t Header = -1;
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

  std::optional<NumberProblem> problem;
  readDecimal("--scene", request.Scene, INT32_MIN, INT32_MAX, numbers.Scene, problem);
  readDecimal("--map", request.Map, INT32_MIN, INT32_MAX, numbers.Map, problem);
  readDecimal("--header", request.Header, INT32_MIN, INT32_MAX, numbers.Header, problem);
  if (!request.Actors.empty()) readDecimal("--actors", request.Actors, INT32_MIN, INT32_MAX, numbers.Amount, problem);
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

// Runs the edit's steps in their order, then prints the plan (dry run) or
// writes the image back.
int addToRom(EditContext& context, const AddRequest& request, const AddNumbers& numbers, std::string& out) {
  const int32_t procedure = request.Objects.empty() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  CapturedOutput stages;
  EditOutcome step = openRom(context);
  if (step == EditOutcome::Ok) step = chooseScene(context, static_cast<int32_t>(numbers.Scene));
  if (step == EditOutcome::Ok) step = chooseMap(context, static_cast<int32_t>(numbers.Map));
  if (step == EditOutcome::Ok) step = chooseHeaderByNumber(context, static_cast<int32_t>(numbers.Header));
  if (step == EditOutcome::Ok) step = chooseContent(context, procedure, static_cast<int32_t>(numbers.Amount));
  if (step == EditOutcome::Ok) {
    context.edit().Objects = numbers.Objects;
    context.edit().Actors = numbers.Actors;
    step = buildNewMap(context);
  }
  if (step == EditOutcome::Ok) {
    step = request.Offset.empty() ? placeByFinder(context) : placeAt(context, static_cast<uint32_t>(numbers.Offset));
  }
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages);

  if ((step = applyEdit(context, request.FixFileTable)) != EditOutcome::Ok) return reportRefusal(context, step, stages);
  const EditPlan plan = describeEdit(context);
  if (request.DryRun) {
    stages.takeLines();
    out = describePlan(context, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(context)) != EditOutcome::Ok) return reportRefusal(context, step, stages);
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for the map: worth knowing, but not the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  std::string summary = "added " + whatIsAdded(context) + ": the map is now " + hexUpper(plan.NewSize) + " bytes at " +
                        hexUpper(plan.NewOffset);
  if (plan.FileTableFixed && plan.FileEntryFound) summary += ", file table entry fixed";
  if (plan.ChecksumRecomputed) summary += ", checksum words updated";
  out = summary + "; wrote " + context.writtenPath() + "\n";
  return kExitSuccess;
}

}  // namespace

int runAdd(const AddRequest& request, std::string& out) {
  AddNumbers numbers;
  if (const std::optional<int> status = readAddNumbers(request, numbers)) return *status;
  return withEdit(request.Rom, request.Output, !request.DryRun,
                  [&](EditContext& context) { return addToRom(context, request, numbers, out); });
}
