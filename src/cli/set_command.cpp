/*
 * Reads the options of `set` into one edit of an actor entry and hands it to runListEdit. setUpSet
 * binds the options to a SetRequest, the numbers still as text, and runSet converts them later. A
 * problem with the shared edit options or the names table stops the run at once. The readers of
 * the entry's own fields instead share one problem slot, which is tested after they have all run
 * and before the SetEdit is built.
 */
#include "set_command.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <CLI/CLI.hpp>

#include "command_line_numbers.h"
#include "edit_command.h"
#include "list_edit.h"
#include "names_option.h"
#include "option_numbers.h"

namespace {

// ------------------------------------------------------------- help

const char* const kSetExamples =
    "Fields left out keep their values. The entry is changed in place unless its list is shared.\n"
    "\n"
    "Examples:\n"
    "  mapgrow set game.z64 --scene 40 --map 1 --actor 0 --position 0,100,0 --dry-run\n"
    "  mapgrow set game.z64 --scene 5 --map 0 --actor 2 --number 10 --variable 1\n"
    "  mapgrow set game.z64 --scene 5 --map 1 --actor 0 --rotation 0,-22.5deg,0x4000\n";

// Three numbers of 16 bits, comma-separated: a position (decimal, or
// hexadecimal with 0x) or a rotation (raw units or degrees, parseRotation).
// With onFloor given, a position's y may be the word floor (then 0, and
// *onFloor true).
bool readTriple(const std::string& Option, const std::string& Text, bool Rotation,
                std::optional<std::array<int16_t, 3>>& Triple, std::optional<Refusal>& Problem,
                bool* OnFloor = nullptr) {
  // Triple is assigned only after all three fields pass, so a failed call leaves it as it was.
  // *OnFloor is set as soon as y is read and stays true if z then fails, so callers must look at
  // the result or Problem first.
  std::array<int16_t, 3> values{};
  std::string_view rest = Text;
  for (size_t k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    // The first two fields must be followed by a comma and the third must not: "1,2" fails at k =
    // 1, "1,2,3,4" at k = 2. An empty field passes this test and is left to the number readers.
    if ((k < 2) == (comma == std::string_view::npos)) {
      if (!Problem) Problem = numberProblem(Option, Text, "is not three numbers X,Y,Z");
      return false;
    }
    int64_t value = 0;
    const std::string field(rest.substr(0, comma));
    uint16_t units = 0;
    if (k == 1 && OnFloor != nullptr && field == "floor") {
      *OnFloor = true;
    } else if (Rotation && parseRotation(field, units)) {
      // Rotations from 32768 up wrap to the negative value with the same 16 bits: 0xC000 is stored
      // as -16384, 65535 as -1.
      value = static_cast<int16_t>(units);
    } else if (Rotation) {
      if (!Problem) {
        Problem = numberProblem(Option, field,
                                "is not a rotation: units from -32768 to 65535 (or 0x0 to 0xFFFF), or degrees such "
                                "as 90deg");
      }
      return false;
    } else if (!readDecimal(Option, field, INT16_MIN, INT16_MAX, value, Problem)) {
      return false;
    }
    values[k] = static_cast<int16_t>(value);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  Triple = values;
  return true;
}

}  // namespace

RunResult runSet(const SetRequest& Request, std::string& Out) {
  // With --json the error document takes the place of the result in Out; otherwise the pointer is
  // null and errors go to standard error alone.
  std::string* jsonError = Request.Edit.AsJson ? &Out : nullptr;
  EditNumbers numbers;
  if (const std::optional<Refusal> refusal = readEditOptions(Request.Edit, "set", numbers)) {
    return reportError(*refusal, jsonError);
  }
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Edit.Names, "set", names)) {
    return reportError(*refusal, jsonError);
  }
  if (const std::optional<Refusal> over = namesWrittenOver(names, Request.Edit.Output, Request.Edit.Patch)) {
    return usageError(*over, "set", jsonError);
  }
  std::optional<Refusal> problem;
  int64_t index = 0;
  // The returned bool can be dropped because a failure is left in problem, which is tested before
  // index is used.
  readDecimal("--actor", Request.Actor, 0, INT32_MAX, index, problem);
  ActorFields fields;
  uint64_t number = 0;
  uint16_t actorNumber = 0;
  // An empty string means the option was not given. The field then stays unset, which keeps the
  // entry's value.
  if (!Request.Number.empty() &&
      readNamedNumber("--number", Request.Number, NameKind::Actor, names, actorNumber, problem)) {
    fields.Number = actorNumber;
  }
  // The limit of 0xFFFF makes the cast to 16 bits lossless.
  if (!Request.Variable.empty() && readHex("--variable", Request.Variable, 0xFFFF, number, problem)) {
    fields.Variable = static_cast<uint16_t>(number);
  }
  if (!Request.Position.empty()) {
    readTriple("--position", Request.Position, false, fields.Position, problem, &fields.PositionOnFloor);
  }
  if (!Request.Rotation.empty()) readTriple("--rotation", Request.Rotation, true, fields.Rotation, problem);
  if (problem) return numberError(*problem, "set", jsonError);
  // This must follow the test of problem: a lone --variable that cannot be read also leaves every
  // field unset, and would otherwise be reported as nothing to change.
  if (!fields.any()) {
    return usageError("say what to change: --number, --variable, --position or --rotation", "set", jsonError);
  }

  SetEdit set;
  set.Actor = index;
  set.Fields = fields;
  set.AllSharingHeaders = Request.AllSharingHeaders;
  EditOptions options = Request.Edit;
  // The list is set on a copy, since Request is const; it names the names table as a file this run
  // reads.
  options.ReadFiles = {{names.Path, "the names table"}};
  return runListEdit(options, "set", numbers, std::move(set), Out);
}

// CLI11 keeps references to Set's members and fills them while parsing, so Set must outlive the
// parse. --actor is required, which is why runSet reads it without testing for an empty string.
void setUpSet(CLI::App& Command, SetRequest& Set) {
  addEditPlace(Command, Set.Edit);
  Command.add_option("--actor", Set.Actor, "The actor entry's index, as info shows it")->required()->type_name("INDEX");
  Command.add_option("--number", Set.Number, "The new actor number (hexadecimal, or a name)")->type_name("HEX");
  Command.add_option("--variable", Set.Variable, "The new variable (hexadecimal)")->type_name("HEX");
  Command.add_option("--position", Set.Position, "The new position (decimal, or hexadecimal with 0x)")
      ->type_name("X,Y,Z");
  Command.add_option("--rotation", Set.Rotation, "The new rotation: units, or degrees with deg (90deg)")
      ->type_name("RX,RY,RZ");
  Command.add_flag("--all-sharing-headers", Set.AllSharingHeaders,
                   "Edit a list that other headers share for all of them, in place");
  addEditOptions(Command, Set.Edit);
  Command.footer(std::string(kNumbersNote) + kRotationNote + kSetExamples);
}
