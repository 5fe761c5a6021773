#include "add_command.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "actor_entry.h"
#include "edit_plan.h"
#include "edit_report.h"
#include "rom_layout.h"
#include "run_records.h"
#include "subcommand_output.h"

namespace {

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
// With --json the usage error is also written to *jsonError.
std::optional<int> readAddNumbers(const AddRequest& request, AddNumbers& numbers, std::string* jsonError) {
  const int given = (!request.Actors.empty() ? 1 : 0) + (!request.ActorArguments.empty() ? 1 : 0) +
                    (!request.Objects.empty() ? 1 : 0);
  if (given == 0) return usageError("say what to add: --actors N, --actor ENTRY or --object HEX", "add", jsonError);
  if (given > 1) return usageError("--actors, --actor and --object cannot be combined", "add", jsonError);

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

// Runs the edit's steps in their order, then prints the plan (dry run) or
// writes the image back.
int addToRom(EditContext& context, const AddRequest& request, const AddNumbers& numbers, std::string& out) {
  const int32_t procedure = request.Objects.empty() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  std::string* jsonError = request.AsJson ? &out : nullptr;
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
  if (step != EditOutcome::Ok) return reportRefusal(context, step, stages, jsonError);

  if ((step = applyEdit(context, request.FixFileTable)) != EditOutcome::Ok) {
    return reportRefusal(context, step, stages, jsonError);
  }
  const EditPlan plan = describeEdit(context);
  if (request.DryRun) {
    stages.takeLines();
    out = request.AsJson ? editJson(context, plan, false) : describePlan(context, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(context)) != EditOutcome::Ok) return reportRefusal(context, step, stages, jsonError);
  writeNotesBesideRom(context);
  // A successful edit's stages say something only when the file table fix
  // found no entry for the map: worth knowing, but not the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  out = request.AsJson ? editJson(context, plan, true) : describeDoneEdit(context, plan);
  return kExitSuccess;
}

}  // namespace

int runAdd(const AddRequest& request, std::string& out) {
  AddNumbers numbers;
  if (const std::optional<int> status = readAddNumbers(request, numbers, request.AsJson ? &out : nullptr)) {
    return *status;
  }
  return withEdit(request.Rom, request.Output, !request.DryRun,
                  [&](EditContext& context) { return addToRom(context, request, numbers, out); });
}
