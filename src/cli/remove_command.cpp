/*
 * Turns the texts given to `remove` into one edit holding actor indices and object numbers, and
 * hands it to the list editor that does the work. Setting up the command binds its options to a
 * request; running it checks that request step by step, returning at the first step that fails.
 * The options common to edits are read first, then the names table, then the indices and numbers,
 * because an object may be given by a name from that table.
 */
#include "remove_command.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "edit_command.h"
#include "list_edit.h"
#include "names_option.h"
#include "rom_layout.h"
#include "option_numbers.h"

namespace {

// ------------------------------------------------------------- help

const char* const kRemoveExamples =
    "Indices are those info shows; the entries after a removed one move down. A list that no other\n"
    "header uses is rewritten in place: the map keeps its size and its place. A shared list is copied\n"
    "for this header alone and the map moved, unless --all-sharing-headers edits it for all of them.\n"
    "\n"
    "Examples:\n"
    "  mapgrow remove game.z64 --scene 5 --map 1 --actor 2 --dry-run\n"
    "  mapgrow remove game.z64 --scene 5 --map 0 --actor 0 --actor 3\n"
    "  mapgrow remove game.z64 --scene 5 --map 0 --header 0 --object 3\n"
    "  mapgrow remove game.z64 --scene 5 --map 1 --actor 0 --object 3   actors and objects in one edit\n";

}  // namespace

RunResult runRemove(const RemoveRequest& Request, std::string& Out) {
  // Null unless JSON was asked for; each error return below passes it on, so that a failure can be
  // reported in Out too.
  std::string* jsonError = Request.Edit.AsJson ? &Out : nullptr;
  if (Request.Actors.empty() && Request.Objects.empty()) {
    return usageError("say what to remove: --actor INDEX, --object HEX or both", "remove", jsonError);
  }
  EditNumbers numbers;
  if (const std::optional<Refusal> refusal = readEditOptions(Request.Edit, "remove", numbers)) {
    return reportError(*refusal, jsonError);
  }
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Edit.Names, "remove", names)) {
    return reportError(*refusal, jsonError);
  }
  // Stops the run before any edit when the output or the patch would be written over the names
  // table just read.
  if (const std::optional<Refusal> over = namesWrittenOver(names, Request.Edit.Output, Request.Edit.Patch)) {
    return usageError(*over, "remove", jsonError);
  }
  // Shared by both loops: a text that cannot be read adds nothing to its list, and the test after
  // the loops ends the run before a shorter list could be edited.
  std::optional<Refusal> problem;
  std::vector<int64_t> indices;
  for (const std::string& text : Request.Actors) {
    int64_t index = 0;
    // Indices keep the order they were given in, and one given twice is passed on twice.
    if (readDecimal("--actor", text, 0, INT32_MAX, index, problem)) indices.push_back(index);
  }
  std::vector<uint16_t> objects;
  for (const std::string& text : Request.Objects) {
    uint16_t number = 0;
    if (readNamedNumber("--object", text, NameKind::Object, names, number, problem)) objects.push_back(number);
  }
  if (problem) return numberError(*problem, "remove", jsonError);

  RemoveEdit remove;
  remove.Actors = std::move(indices);
  remove.Objects = std::move(objects);
  remove.AllSharingHeaders = Request.AllSharingHeaders;
  // Request is const, so the files read are noted in a copy of its options, which the list editor
  // receives along with the edit.
  EditOptions options = Request.Edit;
  options.ReadFiles = {{names.Path, "the names table"}};
  return runListEdit(options, "remove", numbers, std::move(remove), Out);
}

// The options keep references to Remove's fields and fill them when the command line is parsed, so
// Remove must outlive that parse.
void setUpRemove(CLI::App& Command, RemoveRequest& Remove) {
  addEditPlace(Command, Remove.Edit);
  addRepeatable(Command, "--actor", Remove.Actors,
                "Remove the actor entry with this index, as info shows it (repeatable)", "INDEX");
  addRepeatable(Command, "--object", Remove.Objects, "Remove this object number, hexadecimal or a name (repeatable)",
                "HEX");
  Command.add_flag("--all-sharing-headers", Remove.AllSharingHeaders,
                   "Edit a list that other headers share for all of them, in place");
  addEditOptions(Command, Remove.Edit);
  Command.footer(std::string(kNumbersNote) + kRemoveExamples);
}
