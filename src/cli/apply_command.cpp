#include "apply_command.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "edit_command.h"
#include "edit_report.h"
#include "input_file.h"
#include "output_path.h"
#include "list_edit.h"
#include "object_needs.h"
#include "names_option.h"
#include "plan_json.h"
#include "plan_numbers.h"
#include "rom_layout.h"
#include "result_place.h"
#include "command_options.h"
#include "json_output.h"

namespace {

// ------------------------------------------------------------- help

const char* const kPlanNumbersNote =
    "Numbers: in a plan a JSON number is always decimal and a string with 0x hexadecimal. A string of\n"
    "bare digits for an actor or object number, a variable or an offset could be read either way and\n"
    "is refused: write \"0x17\" or 23. A rotation may also be a string such as \"90deg\" or \"0x4000\".\n"
    "With a names table (--names FILE, or MAPGROW_NAMES), actor numbers and objects may be names.\n"
    "\n";

const char* const kApplyExamples =
    "A plan is {\"edits\": [...]}, each edit {\"add\": {...}}, {\"remove\": {...}} or {\"set\": {...}} with\n"
    "the fields of the subcommand's options (scene, map, header, actors, objects, ...). The edits are\n"
    "checked in order against the image as the earlier ones leave it; nothing is written unless all\n"
    "can be made. The file table is fixed; one notes record is written per map.\n"
    "\n"
    "Examples:\n"
    "  mapgrow apply game.z64 plan.json --dry-run\n"
    "  mapgrow apply game.z64 plan.json --output edited.z64\n"
    "  mapgrow apply game.z64 plan.json --patch edits.bps\n";

// ------------------------------------------------------------ reading

// The edit a plan's path lies in ("edits[3].add.actors[0]": 3), or -1.
int64_t editOfPath(const std::string& path) {
  const std::string prefix = "edits[";
  if (path.compare(0, prefix.size(), prefix) != 0) return -1;
  int64_t edit = 0;
  size_t at = prefix.size();
  for (; at < path.size() && path[at] >= '0' && path[at] <= '9' && edit < INT32_MAX; ++at) {
    edit = edit * 10 + (path[at] - '0');
  }
  return at > prefix.size() && at < path.size() && path[at] == ']' ? edit : -1;
}

// A usage error about a place in the plan: with --json the error also has
// "path" (empty for the plan as a whole) and, inside an edit, "edit".
RunResult planUsageError(const std::string& line, const std::string& path, std::string* jsonError) {
  Refusal refusal;
  refusal.Kind = RefusalKind::Usage;
  refusal.Lines = {line};
  refusal.Subcommand = "apply";
  refusal.Edit = editOfPath(path);
  refusal.HasPath = true;
  refusal.Path = path;
  return reportError(refusal, jsonError);
}

// Reads the plan's JSON strictly; the first problem found is kept, named by
// its path in the plan ("edits[2].add.actors[0].number: ...").
class PlanReader {
 public:
  const NameTable* Names = nullptr;  // the names table, when given
  std::optional<std::string> Problem;
  std::string ProblemPath;  // empty when the problem is the plan's as a whole

  void fail(const std::string& path, const std::string& why) {
    if (Problem) return;
    Problem = path + ": " + why;
    ProblemPath = path == "the plan" ? "" : path;
  }

  // Every key of Object must be one of Known.
  void onlyKeys(const Json& object, const std::string& path, const std::set<std::string>& known) {
    for (const auto& [key, value] : object.items()) {
      (void)value;
      if (known.count(key) == 0) fail(path + "." + key, "is not a key of this object");
    }
  }

  bool integer(const Json& value, const std::string& path, int64_t min, int64_t max, int64_t& out) {
    if (!value.is_number_integer()) {
      fail(path, "must be an integer");
      return false;
    }
    const int64_t number =
        value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX ? INT64_MAX : value.get<int64_t>();
    if (number < min || number > max) {
      fail(path, "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
      return false;
    }
    out = number;
    return true;
  }

  // A number that the command line takes in hexadecimal (plan_numbers);
  // kind says which names stand for it.
  bool hex(const Json& value, const std::string& path, uint64_t max, uint64_t& out, const NameKind* kind = nullptr) {
    const std::optional<Refusal> why = readPlanHex(value, max, kind, Names, out);
    if (!why) return true;
    fail(path, refusalText(*why));
    return false;
  }

  // With onFloor given (a position), the y may be the string "floor": it
  // is then 0 and *onFloor true.
  bool triple(const Json& value, const std::string& path, std::array<int16_t, 3>& out, bool rotation = false,
              bool* onFloor = nullptr) {
    if (!value.is_array() || value.size() != 3) {
      fail(path, rotation ? "must be a list of three rotations" : "must be a list of three integers");
      return false;
    }
    for (size_t k = 0; k < 3; ++k) {
      int64_t number = 0;
      const std::string at = path + "[" + std::to_string(k) + "]";
      if (k == 1 && onFloor != nullptr && value[k].is_string() && value[k].get<std::string>() == "floor") {
        out[k] = 0;
        *onFloor = true;
        continue;
      }
      if (rotation) {
        if (const std::optional<Refusal> why = readPlanRotation(value[k], out[k])) {
          fail(at, refusalText(*why));
          return false;
        }
        continue;
      }
      if (!integer(value[k], at, INT16_MIN, INT16_MAX, number)) return false;
      out[k] = static_cast<int16_t>(number);
    }
    return true;
  }

  bool list(const Json& object, const std::string& key, const std::string& path, const Json*& out) {
    out = nullptr;
    if (!object.contains(key)) return true;
    if (!object[key].is_array()) {
      fail(path + "." + key, "must be a list");
      return false;
    }
    out = &object[key];
    return true;
  }

  bool boolean(const Json& object, const std::string& key, const std::string& path, bool& out) {
    if (!object.contains(key)) return true;
    if (!object[key].is_boolean()) {
      fail(path + "." + key, "must be true or false");
      return false;
    }
    out = object[key].get<bool>();
    return true;
  }

  // scene, map and header as the subcommands' --scene, --map, --header.
  void place(const Json& object, const std::string& path, AskedPlace& place) {
    const struct {
      const char* Key;
      PlaceNumber* Number;
      bool Required;
    } fields[] = {{"scene", &place.Scene, true}, {"map", &place.Map, true}, {"header", &place.Header, false}};
    for (const auto& field : fields) {
      if (!object.contains(field.Key)) {
        if (field.Required) fail(path + "." + field.Key, "is missing");
        continue;
      }
      int64_t number = 0;
      if (!integer(object[field.Key], path + "." + field.Key, INT32_MIN, INT32_MAX, number)) continue;
      field.Number->Value = static_cast<int32_t>(number);
      field.Number->Shown = std::to_string(number);
    }
  }
};

void readActor(PlanReader& reader, const Json& value, const std::string& path, ActorEntry& entry, bool& onFloor) {
  if (!value.is_object()) {
    reader.fail(path, "must be an object with number, variable, position and rotation");
    return;
  }
  reader.onlyKeys(value, path, {"number", "variable", "position", "rotation"});
  uint64_t number = 0;
  if (!value.contains("number")) reader.fail(path + ".number", "is missing");
  const NameKind actor = NameKind::Actor;
  if (value.contains("number") && reader.hex(value["number"], path + ".number", 0xFFFF, number, &actor)) {
    entry.Number = static_cast<uint16_t>(number);
  }
  if (value.contains("variable") && reader.hex(value["variable"], path + ".variable", 0xFFFF, number)) {
    entry.Variable = static_cast<uint16_t>(number);
  }
  std::array<int16_t, 3> triple{};
  if (value.contains("position") && reader.triple(value["position"], path + ".position", triple, false, &onFloor)) {
    entry.X = triple[0];
    entry.Y = triple[1];
    entry.Z = triple[2];
  }
  if (value.contains("rotation") && reader.triple(value["rotation"], path + ".rotation", triple, true)) {
    entry.RX = triple[0];
    entry.RY = triple[1];
    entry.RZ = triple[2];
  }
}

void readObjects(PlanReader& reader, const Json& list, const std::string& path, std::vector<uint16_t>& objects) {
  for (size_t k = 0; k < list.size(); ++k) {
    uint64_t number = 0;
    const NameKind object = NameKind::Object;
    if (reader.hex(list[k], path + "[" + std::to_string(k) + "]", 0xFFFF, number, &object)) {
      objects.push_back(static_cast<uint16_t>(number));
    }
  }
}

// An add's needs file ("needs"), read whole into item.Needs; needsPath
// is its path.
void readNeeds(PlanReader& reader, const Json& edit, const std::string& path, AddEdit& item, std::string& needsPath) {
  if (edit.contains("needs")) {
    if (!edit["needs"].is_string() || edit["needs"].get<std::string>().empty()) {
      reader.fail(path + ".needs", "must be the path of a file");
    } else {
      const std::string file = edit["needs"].get<std::string>();
      std::string table;
      if (file == "-") {
        reader.fail(path + ".needs", "\"-\": a needs file is a file (standard input is the plan's)");
      } else if (const std::optional<Refusal> unread = readRegularInputFile(file, table)) {
        reader.fail(path + ".needs", "\"" + file + "\" cannot be read: " + refusalText(*unread));
      } else if (const std::optional<Refusal> bad = parseObjectNeeds(table, item.Needs, reader.Names)) {
        reader.fail(path + ".needs", "\"" + file + "\": " + refusalText(*bad));
      }
      item.HasNeeds = true;
      needsPath = file;
    }
  }
}

// An add: its actors or placeholders, objects, needs file and offset.
void readAddEdit(PlanReader& reader, const Json& edit, const std::string& path, EditRequest& request,
                 std::string& needsPath) {
  const Json* list = nullptr;
  AddEdit& item = request.What.emplace<AddEdit>();
  reader.onlyKeys(edit, path, {"scene", "map", "header", "actors", "placeholders", "objects", "needs", "offset"});
  if (reader.list(edit, "actors", path, list) && list != nullptr) {
    item.Actors.resize(list->size());
    item.OnFloor.assign(list->size(), false);
    for (size_t k = 0; k < list->size(); ++k) {
      bool onFloor = false;
      readActor(reader, (*list)[k], path + ".actors[" + std::to_string(k) + "]", item.Actors[k], onFloor);
      item.OnFloor[k] = onFloor;
    }
  }
  if (edit.contains("placeholders")) {
    int64_t count = 0;
    if (!item.Actors.empty()) reader.fail(path + ".placeholders", "cannot go with actors");
    if (reader.integer(edit["placeholders"], path + ".placeholders", 1, MAX_LIST_ENTRIES, count)) {
      item.Actors.assign(static_cast<size_t>(count), placeholderActor());
      item.Placeholders = true;
    }
  }
  if (reader.list(edit, "objects", path, list) && list != nullptr)
    readObjects(reader, *list, path + ".objects", item.Objects);
  if (item.Actors.empty() && item.Objects.empty()) {
    reader.fail(path, "adds nothing: give actors, placeholders or objects");
  }
  readNeeds(reader, edit, path, item, needsPath);
  if (edit.contains("offset")) {
    if (reader.hex(edit["offset"], path + ".offset", UINT32_MAX, request.Offset)) request.HasOffset = true;
  }
}

// A remove: the actors' indices and the object numbers.
void readRemoveEdit(PlanReader& reader, const Json& edit, const std::string& path, EditRequest& request) {
  const Json* list = nullptr;
  RemoveEdit& item = request.What.emplace<RemoveEdit>();
  reader.onlyKeys(edit, path, {"scene", "map", "header", "actors", "objects", "all_sharing_headers"});
  if (reader.list(edit, "actors", path, list) && list != nullptr) {
    for (size_t k = 0; k < list->size(); ++k) {
      int64_t index = 0;
      if (reader.integer((*list)[k], path + ".actors[" + std::to_string(k) + "]", 0, INT32_MAX, index)) {
        item.Actors.push_back(index);
      }
    }
    if (list->empty()) reader.fail(path + ".actors", "is empty");
  }
  if (reader.list(edit, "objects", path, list) && list != nullptr) {
    readObjects(reader, *list, path + ".objects", item.Objects);
    if (list->empty()) reader.fail(path + ".objects", "is empty");
  }
  if (!edit.contains("actors") && !edit.contains("objects")) {
    reader.fail(path, "removes nothing: give actors, objects or both");
  }
  reader.boolean(edit, "all_sharing_headers", path, item.AllSharingHeaders);
}

// A set: the actor's index and the fields it changes.
void readSetEdit(PlanReader& reader, const Json& edit, const std::string& path, EditRequest& request) {
  SetEdit& item = request.What.emplace<SetEdit>();
  reader.onlyKeys(
      edit, path,
      {"scene", "map", "header", "actor", "number", "variable", "position", "rotation", "all_sharing_headers"});
  if (!edit.contains("actor")) reader.fail(path + ".actor", "is missing");
  if (edit.contains("actor")) reader.integer(edit["actor"], path + ".actor", 0, INT32_MAX, item.Actor);
  uint64_t number = 0;
  const NameKind actor = NameKind::Actor;
  if (edit.contains("number") && reader.hex(edit["number"], path + ".number", 0xFFFF, number, &actor)) {
    item.Fields.Number = static_cast<uint16_t>(number);
  }
  if (edit.contains("variable") && reader.hex(edit["variable"], path + ".variable", 0xFFFF, number)) {
    item.Fields.Variable = static_cast<uint16_t>(number);
  }
  std::array<int16_t, 3> triple{};
  if (edit.contains("position") &&
      reader.triple(edit["position"], path + ".position", triple, false, &item.Fields.PositionOnFloor)) {
    item.Fields.Position = triple;
  }
  if (edit.contains("rotation") && reader.triple(edit["rotation"], path + ".rotation", triple, true)) {
    item.Fields.Rotation = triple;
  }
  if (!edit.contains("number") && !edit.contains("variable") && !edit.contains("position") &&
      !edit.contains("rotation")) {
    reader.fail(path, "changes nothing: give number, variable, position or rotation");
  }
  reader.boolean(edit, "all_sharing_headers", path, item.AllSharingHeaders);
}

// One edit of the plan into its request, and the path of its needs file
// (empty: none).
void readEdit(PlanReader& reader, const Json& value, size_t index, EditRequest& request, std::string& needsPath) {
  const std::string at = "edits[" + std::to_string(index) + "]";
  if (!value.is_object() || value.size() != 1) {
    reader.fail(at, "must be an object with one key: add, remove or set");
    return;
  }
  const std::string kind = value.begin().key();
  const Json& edit = value.begin().value();
  const std::string path = at + "." + kind;
  request.Path = path;
  if (kind != "add" && kind != "remove" && kind != "set") {
    reader.fail(path, "is not an edit (add, remove or set)");
    return;
  }
  if (!edit.is_object()) {
    reader.fail(path, "must be an object");
    return;
  }
  reader.place(edit, path, request.Place);
  if (kind == "add") {
    readAddEdit(reader, edit, path, request, needsPath);
  } else if (kind == "remove") {
    readRemoveEdit(reader, edit, path, request);
  } else {
    readSetEdit(reader, edit, path, request);
  }
}

// The plan's own keys: edits, place and grow (read into place and grow).
void readPlanKeys(PlanReader& reader, const Json& plan, bool& grow, std::string& place) {
  if (!plan.is_object()) {
    reader.fail("the plan", "must be an object with the key edits");
  } else {
    reader.onlyKeys(plan, "the plan", {"edits", "place", "grow"});
    if (!plan.contains("edits") || !plan["edits"].is_array()) reader.fail("edits", "must be a list of edits");
    if (plan.contains("place") && (!plan["place"].is_string() || (plan["place"] != "gap" && plan["place"] != "end"))) {
      reader.fail("place", "must be \"gap\" or \"end\"");
    }
    reader.boolean(plan, "grow", "the plan", grow);
    if (plan.contains("place") && plan["place"].is_string()) place = plan["place"].get<std::string>();
    if (plan.contains("edits") && plan["edits"].is_array() && plan["edits"].empty()) reader.fail("edits", "is empty");
  }
}

// The usage error when --output or --patch would write over the plan or a
// needs file it names; empty when neither would.
std::optional<Refusal> writesOverPlanInputs(const ApplyRequest& request, const std::vector<EditRequest>& requests,
                                            const std::vector<std::string>& needsPaths) {
  for (const auto& [option, written] : {std::pair{"--output", &request.Output}, std::pair{"--patch", &request.Patch}}) {
    if (std::optional<Refusal> over = writesOverInput(option, *written, request.Plan, "the plan")) return over;
    for (size_t k = 0; k < requests.size(); ++k) {
      if (std::optional<Refusal> over =
              writesOverInput(option, *written, needsPaths[k], "the needs file of " + requests[k].Path)) {
        return over;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RunResult runApply(const ApplyRequest& request, std::string& out) {
  std::string* jsonError = request.AsJson ? &out : nullptr;
  if (const std::optional<Refusal> wrong = outputProblem(request, request.Rom, "edit")) {
    return usageError(*wrong, "apply", jsonError);
  }
  if (!request.Place.empty() && request.Place != "gap" && request.Place != "end") {
    return usageError("--place \"" + request.Place + "\": must be gap or end", "apply", jsonError);
  }
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(request.Names, "apply", names)) {
    return reportError(*refusal, jsonError);
  }
  if (const std::optional<Refusal> over = namesWrittenOver(names, request.Output, request.Patch)) {
    return usageError(*over, "apply", jsonError);
  }
  std::ifstream planFile;
  std::istream* planStream = nullptr;
  if (const std::optional<Refusal> unopened = openInputStream(request.Plan, planFile, planStream)) {
    return planUsageError("the plan \"" + request.Plan + "\" cannot be read: " + refusalText(*unopened), "",
                          jsonError);
  }
  // Read as it comes, each edit turned into its request as soon as it is
  // read whole: a plan too large for its counts is refused early, and a
  // plan's edits are never all held as JSON at once.
  PlanReader reader;
  reader.Names = namesOf(names);
  std::vector<EditRequest> requests;
  std::vector<std::string> needsPaths;
  const auto readOne = [&](const Json& edit, size_t index) {
    requests.emplace_back();
    needsPaths.emplace_back();
    readEdit(reader, edit, index, requests.back(), needsPaths.back());
    return !reader.Problem;
  };
  Json plan;
  JsonProblem problem;
  if (!readStrictJson(*planStream, plan, problem, readOne)) {
    if (problem.Stopped) return planUsageError(*reader.Problem, reader.ProblemPath, jsonError);
    if (problem.BadText) {
      return planUsageError("the plan \"" + request.Plan + "\" cannot be read: " + problem.Why, "", jsonError);
    }
    if (problem.NotJson) {
      return planUsageError("the plan \"" + request.Plan + "\" is not JSON: " + problem.Why, problem.Path, jsonError);
    }
    return planUsageError((problem.Path.empty() ? "the plan" : problem.Path) + ": " + problem.Why, problem.Path,
                          jsonError);
  }
  planFile.close();

  bool grow = false;
  std::string place;
  readPlanKeys(reader, plan, grow, place);
  if (reader.Problem) return planUsageError(*reader.Problem, reader.ProblemPath, jsonError);
  // What the run writes must not be one of its inputs.
  if (const std::optional<Refusal> over = writesOverPlanInputs(request, requests, needsPaths)) {
    return usageError(*over, "apply", jsonError);
  }
  EditOptions options;
  static_cast<OutputOptions&>(options) = request;
  options.Rom = request.Rom;
  // The command line's choices win over the plan's.
  options.Place = request.Place.empty() ? place : request.Place;
  options.Grow = request.Grow || grow;
  options.ReadFiles = {{request.Plan, "the plan"}, {names.Path, "the names table"}};
  for (size_t k = 0; k < requests.size(); ++k) {
    options.ReadFiles.push_back({needsPaths[k], "the needs file of " + requests[k].Path});
  }
  for (const EditRequest& edit : requests) {
    if (const std::optional<Refusal> offset = placeProblem("", edit.HasOffset, edit.Offset)) {
      const std::string wrong = refusalText(*offset);
      return planUsageError(edit.Path + ".offset: " + wrong.substr(wrong.find(':') + 2), edit.Path + ".offset",
                            jsonError);
    }
  }
  return runListEdits(
      options, "apply", std::move(requests),
      [&](const RomRun& context, bool written) {
        if (request.AsJson) return mapsJson(context, written);
        return written ? describeDoneMaps(context) : describePlanOfMaps(context);
      },
      out);
}

void setUpApply(CLI::App& command, ApplyRequest& apply) {
  command.add_option("ROM", apply.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_option("PLAN", apply.Plan, "The plan: a JSON file of edits, or - for standard input")
      ->required()
      ->type_name("FILE");
  command.add_flag("--dry-run", apply.DryRun, "Print the whole plan's effect and write nothing");
  command.add_option("--output", apply.Output, "Write the edited image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_option("--patch", apply.Patch, "Write a BPS patch of the edits here and leave ROM untouched")
      ->type_name("FILE");
  command.add_flag("--in-place", apply.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  command
      .add_option("--place", apply.Place, "Where a map that moves goes: gap (default, the smallest free range) or end")
      ->type_name("gap|end");
  command.add_flag("--grow", apply.Grow, "Let the image grow (whole MiB, up to 64 MiB) when nothing fits");
  command.add_flag("--json", apply.AsJson, "Print the plan or the edits made as JSON");
  addNamesOption(command, apply.Names);
  command.footer(std::string(kPlanNumbersNote) + kApplyExamples);
}
