/*
 * Turns an add request into a list edit. setUpAdd binds the command line options to the request's
 * fields, and runAdd has them read into numbers and entries, then hands the result to runListEdit,
 * which carries out the edit. Reading stops with a refusal before runListEdit is reached, so a
 * request that cannot be read starts no edit. The names table is read before the entries, because
 * objects, actors and needs may all be given by name.
 */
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
  // Runs parallel to Actors when they come from --actor; stays empty when they are placeholders
  // from --actors.
  std::vector<bool> OnFloor;
  bool Placeholders = false;
  std::vector<uint16_t> Objects;
  bool HasNeeds = false;
  ObjectNeeds Needs;
  NamesFile Names;
};

// Reads the request's numbers and entries; the usage error when one cannot
// be read or what to add is not said.
std::optional<Refusal> readAddNumbers(const AddRequest& Request, AddNumbers& Numbers) {
  // These are tests on the option texts, not on their values: "--actors 0" passes here and is
  // refused by the range check further down. --needs alone is not enough, since it only
  // supplements the actors being added.
  if (Request.Actors.empty() && Request.ActorArguments.empty() && Request.Objects.empty()) {
    return usageRefusal("say what to add: --actors N, --actor ENTRY or --object HEX", "add");
  }
  // Keeps the actor list either all placeholders or all described entries, which the single
  // Placeholders flag relies on. --object goes with either.
  if (!Request.Actors.empty() && !Request.ActorArguments.empty()) {
    return usageRefusal("--actors and --actor cannot be combined", "add");
  }
  if (std::optional<Refusal> refusal = readEditOptions(Request.Edit, "add", Numbers.Edit)) return refusal;
  if (std::optional<Refusal> refusal = readNamesOption(Request.Edit.Names, "add", Numbers.Names)) return refusal;
  // This refusal comes back without the subcommand set, so it is filled in here, as for the others
  // below that are not built with "add".
  if (std::optional<Refusal> over = namesWrittenOver(Numbers.Names, Request.Edit.Output, Request.Edit.Patch)) {
    over->Subcommand = "add";
    return over;
  }

  std::optional<Refusal> problem;
  // An edit adds at least one entry: one that adds nothing would still move
  // the map and rewrite the ROM.
  int64_t amount = 0;
  if (!Request.Actors.empty()) readDecimal("--actors", Request.Actors, 1, MAX_LIST_ENTRIES, amount, problem);
  for (const std::string& text : Request.Objects) {
    uint16_t number = 0;
    if (readNamedNumber("--object", text, NameKind::Object, Numbers.Names, number, problem)) {
      Numbers.Objects.push_back(number);
    }
  }
  // One test serves the count and the objects. Objects read before a bad one are already stored,
  // but the caller drops the numbers on a refusal.
  if (problem) {
    problem->Subcommand = "add";
    return problem;
  }
  Numbers.Placeholders = amount > 0;
  // Without --actors the amount is still 0, so this leaves an empty list for the loop below to
  // fill.
  Numbers.Actors.assign(static_cast<size_t>(amount), placeholderActor());
  for (const std::string& text : Request.ActorArguments) {
    ActorEntry entry;
    bool onFloor = false;
    if (const std::optional<Refusal> bad = parseActorArgument(text, entry, namesOf(Numbers.Names), &onFloor))
      return usageRefusal("--actor \"" + text + "\": " + refusalText(*bad), "add");
    Numbers.Actors.push_back(entry);
    // Grows the flags to match the entry just pushed: for the second --actor the size goes from 1
    // to 2 and back() is index 1.
    Numbers.OnFloor.resize(Numbers.Actors.size(), false);
    Numbers.OnFloor.back() = onFloor;
  }
  if (!Request.Needs.empty()) {
    if (std::optional<Refusal> refusal = readNeedsFile(Request.Needs, "add", Numbers.Needs, namesOf(Numbers.Names))) {
      return refusal;
    }
    Numbers.HasNeeds = true;
    // What the run writes must not be the table it read.
    for (const auto& [option, written] :
         {std::pair{"--output", &Request.Edit.Output}, std::pair{"--patch", &Request.Edit.Patch}}) {
      if (std::optional<Refusal> over = writesOverInput(option, *written, Request.Needs, "the needs file")) {
        over->Subcommand = "add";
        return over;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RunResult runAdd(const AddRequest& Request, std::string& Out) {
  AddNumbers numbers;
  // With JSON output asked for, the refusal is also given Out to report into; otherwise the
  // pointer is null.
  std::string* jsonError = Request.Edit.AsJson ? &Out : nullptr;
  if (const std::optional<Refusal> refusal = readAddNumbers(Request, numbers)) return reportError(*refusal, jsonError);
  AddEdit add;
  add.Actors = std::move(numbers.Actors);
  add.OnFloor = std::move(numbers.OnFloor);
  add.Placeholders = numbers.Placeholders;
  add.Objects = std::move(numbers.Objects);
  add.HasNeeds = numbers.HasNeeds;
  add.Needs = std::move(numbers.Needs);
  // Copied because the request is const and the paths of the files read have to be added. The
  // needs path is empty when --needs was not given.
  EditOptions options = Request.Edit;
  options.ReadFiles = {{Request.Needs, "the needs file"}, {numbers.Names.Path, "the names table"}};
  return runListEdit(options, "add", numbers.Edit, std::move(add), Out);
}

// The options write into Add by reference when the command line is parsed, so Add must outlive the
// parsing. The count and the entries are kept as text and are read strictly later, in
// readAddNumbers.
void setUpAdd(CLI::App& Command, AddRequest& Add) {
  addEditPlace(Command, Add.Edit);
  // The range in this help text is written out, while the check uses MAX_LIST_ENTRIES, so the two
  // must be changed together.
  Command.add_option("--actors", Add.Actors, "Add N (1 to 255) placeholder actors (number 0x0008, variable 0x000C)")
      ->type_name("N");
  addRepeatable(Command, "--actor", Add.ActorArguments, "Add an actor NUM[,VAR[,X,Y,Z[,RX,RY,RZ]]] (repeatable)",
                "ENTRY");
  addRepeatable(Command, "--object", Add.Objects, "Add an object number in hexadecimal, or a name (repeatable)", "HEX");
  Command.add_option("--needs", Add.Needs, "Also add the objects the new actors need, from this actor,object table")
      ->type_name("FILE");
  addEditOptions(Command, Add.Edit);
  Command.footer(std::string(kNumbersNote) + kRotationNote + kAddExamples);
}
