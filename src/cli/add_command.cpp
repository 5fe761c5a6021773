#include "add_command.h"

#include <optional>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "actor_entry.h"
#include "edit_command.h"
#include "input_file.h"
#include "output_path.h"
#include "list_edit.h"
#include "names_option.h"
#include "object_needs.h"
#include "rom_layout.h"
#include "option_numbers.h"

namespace {

// ------------------------------------------------------------- help

const char* const kAddExamples =
    "Fields left out of --actor are 0: --actor 8 is actor 0x0008 with variable 0 at the origin.\n"
    "\n"
    "The map's file table entry is repaired with the edit unless --keep-file-table is given; an\n"
    "edit that moves a map whose entry an earlier edit left stale is refused.\n"
    "\n"
    "Examples:\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actors 3 --dry-run\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actor 0x10,0x1,-120,0,64 --actor 11\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --header 0 --object 1a --object 2b --offset BC0000\n"
    "  mapgrow add game.z64 --scene 5 --map 1 --actors 2 --keep-file-table --output edited.z64\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actor 0x10 --needs needs.txt\n"
    "  mapgrow add game.z64 --scene 5 --map 1 --actor Merchant,0,0,0,0,0,90deg,0 --names names.txt\n"
    "\n"
    "A --needs file holds one actor,object pair of hexadecimal numbers per line ('#' starts a\n"
    "comment): each object that an added actor needs and the header's object list lacks is added\n"
    "in the same edit.\n";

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
  if (std::optional<Refusal> over = namesWrittenOver(numbers.Names, request.Edit.Output, request.Edit.Patch)) {
    over->Subcommand = "add";
    return over;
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
    bool onFloor = false;
    if (const std::optional<Refusal> bad = parseActorArgument(text, entry, namesOf(numbers.Names), &onFloor))
      return usageRefusal("--actor \"" + text + "\": " + refusalText(*bad), "add");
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
      if (std::optional<Refusal> over = writesOverInput(option, *written, request.Needs, "the needs file")) {
        over->Subcommand = "add";
        return over;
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

void setUpAdd(CLI::App& command, AddRequest& add) {
  addEditPlace(command, add.Edit);
  command.add_option("--actors", add.Actors, "Add N (1 to 255) placeholder actors (number 0x0008, variable 0x000C)")
      ->type_name("N");
  addRepeatable(command, "--actor", add.ActorArguments, "Add an actor NUM[,VAR[,X,Y,Z[,RX,RY,RZ]]] (repeatable)",
                "ENTRY");
  addRepeatable(command, "--object", add.Objects, "Add an object number in hexadecimal, or a name (repeatable)", "HEX");
  command.add_option("--needs", add.Needs, "Also add the objects the new actors need, from this actor,object table")
      ->type_name("FILE");
  addEditOptions(command, add.Edit);
  command.footer(std::string(kNumbersNote) + kRotationNote + kAddExamples);
}
