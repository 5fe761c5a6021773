#include "add_command.h"

#include <optional>
#include <utility>
#include <vector>

#include "actor_entry.h"
#include "edit_command.h"
#include "input_file.h"
#include "output_path.h"
#include "list_edit.h"
#include "names_option.h"
#include "object_needs.h"
#include "rom_layout.h"

namespace {

// What add adds, read strictly.
struct AddNumbers {
  EditNumbers Edit;
  std::vector<ActorEntry> Actors;
  std::vector<bool> OnFloor;
  bool Placeholders = false;
  std::vector<uint16_t> Objects;
  bool HasNeeds = false;
  ObjectNeeds Needs;
  NamesFile Names;
};

// Reads the request's numbers and entries; the usage error when one cannot
// be read or what to add is not said.
std::optional<Refusal> readAddNumbers(const AddRequest& request, AddNumbers& numbers) {
  if (request.Actors.empty() && request.ActorArguments.empty() && request.Objects.empty()) {
    return usageRefusal("say what to add: --actors N, --actor ENTRY or --object HEX", "add");
  }
  if (!request.Actors.empty() && !request.ActorArguments.empty()) {
    return usageRefusal("--actors and --actor cannot be combined", "add");
  }
  if (std::optional<Refusal> refusal = readEditOptions(request.Edit, "add", numbers.Edit)) return refusal;
  if (std::optional<Refusal> refusal = readNamesOption(request.Edit.Names, "add", numbers.Names)) return refusal;
  if (const std::string line = namesWrittenOver(numbers.Names, request.Edit.Output, request.Edit.Patch);
      !line.empty()) {
    return usageRefusal(line, "add");
  }

  std::optional<Refusal> problem;
  // An edit adds at least one entry: one that adds nothing would still move
  // the map and rewrite the ROM.
  int64_t amount = 0;
  if (!request.Actors.empty()) readDecimal("--actors", request.Actors, 1, MAX_LIST_ENTRIES, amount, problem);
  for (const std::string& text : request.Objects) {
    uint16_t number = 0;
    if (readNamedNumber("--object", text, NameKind::Object, numbers.Names, number, problem)) {
      numbers.Objects.push_back(number);
    }
  }
  if (problem) {
    problem->Subcommand = "add";
    return problem;
  }
  numbers.Placeholders = amount > 0;
  numbers.Actors.assign(static_cast<size_t>(amount), placeholderActor());
  for (const std::string& text : request.ActorArguments) {
    ActorEntry entry;
    std::string why;
    bool onFloor = false;
    if (!parseActorArgument(text, entry, why, namesOf(numbers.Names), &onFloor))
      return usageRefusal("--actor \"" + text + "\": " + why, "add");
    numbers.Actors.push_back(entry);
    numbers.OnFloor.resize(numbers.Actors.size(), false);
    numbers.OnFloor.back() = onFloor;
  }
  if (!request.Needs.empty()) {
    if (std::optional<Refusal> refusal = readNeedsFile(request.Needs, "add", numbers.Needs, namesOf(numbers.Names))) {
      return refusal;
    }
    numbers.HasNeeds = true;
    // What the run writes must not be the table it read.
    for (const auto& [option, written] :
         {std::pair{"--output", &request.Edit.Output}, std::pair{"--patch", &request.Edit.Patch}}) {
      if (const std::string line = writesOverInput(option, *written, request.Needs, "the needs file"); !line.empty()) {
        return usageRefusal(line, "add");
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RunResult runAdd(const AddRequest& request, std::string& out) {
  AddNumbers numbers;
  std::string* jsonError = request.Edit.AsJson ? &out : nullptr;
  if (const std::optional<Refusal> refusal = readAddNumbers(request, numbers)) return reportError(*refusal, jsonError);
  AddEdit add;
  add.Actors = std::move(numbers.Actors);
  add.OnFloor = std::move(numbers.OnFloor);
  add.Placeholders = numbers.Placeholders;
  add.Objects = std::move(numbers.Objects);
  add.HasNeeds = numbers.HasNeeds;
  add.Needs = std::move(numbers.Needs);
  EditOptions options = request.Edit;
  options.ReadFiles = {{request.Needs, "the needs file"}, {numbers.Names.Path, "the names table"}};
  return runListEdit(options, "add", numbers.Edit, std::move(add), out);
}
