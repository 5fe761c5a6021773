/*
 * Turns a JSON plan of edits into a list of EditRequests and hands that list to runListEdits,
 * which makes the edits. The read functions share one PlanReader: they report problems into it and
 * mostly read on, and it keeps the first one. runApply checks the options and the names table
 * before it opens the plan, then has readStrictJson call back with one edit at a time, and reads
 * the plan's outer keys last. The output paths are compared with the needs files only after that,
 * because the plan is what names those files. At the end the plan's place and grow are merged with
 * the command line's.
 */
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
int64_t editOfPath(const std::string& Path) {
  const std::string prefix = "edits[";
  if (Path.compare(0, prefix.size(), prefix) != 0) return -1;
  int64_t edit = 0;
  size_t at = prefix.size();
  // The bound on edit keeps the next step from overflowing: a value below 2^31 times ten plus a
  // digit fits easily in 64 bits. If the loop stops early, a digit rather than a bracket is left
  // at this position, and the result is -1.
  for (; at < Path.size() && Path[at] >= '0' && Path[at] <= '9' && edit < INT32_MAX; ++at) {
    edit = edit * 10 + (Path[at] - '0');
  }
  // Needs at least one digit and then the closing bracket: "edits[12].add" gives 12, while
  // "edits[]" and "edits[1x]" give -1.
  return at > prefix.size() && at < Path.size() && Path[at] == ']' ? edit : -1;
}

// A usage error about a place in the plan: with --json the error also has
// "path" (empty for the plan as a whole) and, inside an edit, "edit".
RunResult planUsageError(const std::string& Line, const std::string& Path, std::string* JsonError) {
  Refusal refusal;
  refusal.Kind = RefusalKind::Usage;
  refusal.Lines = {Line};
  refusal.Subcommand = "apply";
  refusal.Edit = editOfPath(Path);
  // Set even when Path is empty, because an empty path here still means something: the plan as a
  // whole.
  refusal.HasPath = true;
  refusal.Path = Path;
  return reportError(refusal, JsonError);
}

// Reads the plan's JSON strictly; the first problem found is kept, named by
// its path in the plan ("edits[2].add.actors[0].number: ...").
class PlanReader {
 public:
  const NameTable* Names = nullptr;  // the names table, when given
  // Once set it is not replaced. runApply's callback looks at it after each edit to decide whether
  // to read on.
  std::optional<std::string> Problem;
  std::string ProblemPath;  // empty when the problem is the plan's as a whole

  // Later calls return at once, so a reader can carry on after a failure without hiding the
  // message that came first. The exact path "the plan" is a marker: it stays in the message, but
  // ProblemPath becomes empty for it.
  void fail(const std::string& Path, const std::string& Why) {
    if (Problem) return;
    Problem = Path + ": " + Why;
    ProblemPath = Path == "the plan" ? "" : Path;
  }

  // Every key of Object must be one of Known.
  void onlyKeys(const Json& Object, const std::string& Path, const std::set<std::string>& Known) {
    for (const auto& [key, value] : Object.items()) {
      (void)value;
      // There is no need to stop at an unknown key, since fail keeps the first one reported.
      if (Known.count(key) == 0) fail(Path + "." + key, "is not a key of this object");
    }
  }

  // Out is written only on success, so the caller's value stands after a failure. A number with a
  // fraction part, even 1.0, is not an integer here and is refused.
  bool integer(const Json& Value, const std::string& Path, int64_t Min, int64_t Max, int64_t& Out) {
    if (!Value.is_number_integer()) {
      fail(Path, "must be an integer");
      return false;
    }
    // An unsigned number above INT64_MAX would turn negative when read as int64_t:
    // 18446744073709551615 would become -1 and pass as a coordinate. Clamped to INT64_MAX it fails
    // the range test instead, as the callers here ask for far smaller maximums.
    const int64_t number =
        Value.is_number_unsigned() && Value.get<uint64_t>() > INT64_MAX ? INT64_MAX : Value.get<int64_t>();
    if (number < Min || number > Max) {
      fail(Path, "is out of range (" + std::to_string(Min) + " to " + std::to_string(Max) + ")");
      return false;
    }
    Out = number;
    return true;
  }

  // A number that the command line takes in hexadecimal (plan_numbers);
  // kind says which names stand for it.
  bool hex(const Json& Value, const std::string& Path, uint64_t Max, uint64_t& Out, const NameKind* Kind = nullptr) {
    // readPlanHex knows the value but not where it stands in the plan, so the path is added to its
    // refusal here.
    const std::optional<Refusal> why = readPlanHex(Value, Max, Kind, Names, Out);
    if (!why) return true;
    fail(Path, refusalText(*why));
    return false;
  }

  // With onFloor given (a position), the y may be the string "floor": it
  // is then 0 and *onFloor true.
  bool triple(const Json& Value, const std::string& Path, std::array<int16_t, 3>& Out, bool Rotation = false,
              bool* OnFloor = nullptr) {
    if (!Value.is_array() || Value.size() != 3) {
      fail(Path, Rotation ? "must be a list of three rotations" : "must be a list of three integers");
      return false;
    }
    // Out is filled element by element, so after a failure it can hold a mix of new and old
    // values, and *OnFloor may already be true. Callers must copy the triple only when this method
    // returns true.
    for (size_t k = 0; k < 3; ++k) {
      int64_t number = 0;
      const std::string at = Path + "[" + std::to_string(k) + "]";
      // Only the middle element may be "floor", and only when the caller passes OnFloor: [100,
      // "floor", -40] gives 100, 0, -40 and sets *OnFloor. As the x or z of a position the same
      // string reaches integer and is refused.
      if (k == 1 && OnFloor != nullptr && Value[k].is_string() && Value[k].get<std::string>() == "floor") {
        Out[k] = 0;
        *OnFloor = true;
        continue;
      }
      if (Rotation) {
        if (const std::optional<Refusal> why = readPlanRotation(Value[k], Out[k])) {
          fail(at, refusalText(*why));
          return false;
        }
        continue;
      }
      if (!integer(Value[k], at, INT16_MIN, INT16_MAX, number)) return false;
      Out[k] = static_cast<int16_t>(number);
    }
    return true;
  }

  // There are three outcomes: true with Out null when the key is absent, true with Out set when
  // there is a list, even an empty one, and false when a problem was reported. That is why callers
  // test both the result and the pointer. Out points into Object and must not outlive it.
  bool list(const Json& Object, const std::string& Key, const std::string& Path, const Json*& Out) {
    Out = nullptr;
    if (!Object.contains(Key)) return true;
    if (!Object[Key].is_array()) {
      fail(Path + "." + Key, "must be a list");
      return false;
    }
    Out = &Object[Key];
    return true;
  }

  // An absent key is no problem and leaves Out as it was, so the caller's default stands.
  bool boolean(const Json& Object, const std::string& Key, const std::string& Path, bool& Out) {
    if (!Object.contains(Key)) return true;
    if (!Object[Key].is_boolean()) {
      fail(Path + "." + Key, "must be true or false");
      return false;
    }
    Out = Object[Key].get<bool>();
    return true;
  }

  // scene, map and header as the subcommands' --scene, --map, --header.
  void place(const Json& Object, const std::string& Path, AskedPlace& Place) {
    const struct {
      const char* Key;
      PlaceNumber* Number;
      bool Required;
    } fields[] = {{"scene", &Place.Scene, true}, {"map", &Place.Map, true}, {"header", &Place.Header, false}};
    for (const auto& field : fields) {
      // A missing header leaves Place.Header untouched, whereas a missing scene or map is a
      // problem. The loop goes on either way.
      if (!Object.contains(field.Key)) {
        if (field.Required) fail(Path + "." + field.Key, "is missing");
        continue;
      }
      int64_t number = 0;
      // The range only makes the cast below lossless. Negative numbers pass, and nothing here can
      // tell whether the scene or map exists.
      if (!integer(Object[field.Key], Path + "." + field.Key, INT32_MIN, INT32_MAX, number)) continue;
      field.Number->Value = static_cast<int32_t>(number);
      field.Number->Shown = std::to_string(number);
    }
  }
};

// Fills one actor of an add from its JSON object. Only number is required; for the other keys,
// when absent, Entry keeps the values it came in with. OnFloor is set to true but not cleared
// here, so the caller must start it at false.
void readActor(PlanReader& Reader, const Json& Value, const std::string& Path, ActorEntry& Entry, bool& OnFloor) {
  if (!Value.is_object()) {
    Reader.fail(Path, "must be an object with number, variable, position and rotation");
    return;
  }
  Reader.onlyKeys(Value, Path, {"number", "variable", "position", "rotation"});
  uint64_t number = 0;
  if (!Value.contains("number")) Reader.fail(Path + ".number", "is missing");
  const NameKind actor = NameKind::Actor;
  if (Value.contains("number") && Reader.hex(Value["number"], Path + ".number", 0xFFFF, number, &actor)) {
    Entry.Number = static_cast<uint16_t>(number);
  }
  // No kind is passed, unlike for number, because no names stand for a variable.
  if (Value.contains("variable") && Reader.hex(Value["variable"], Path + ".variable", 0xFFFF, number)) {
    Entry.Variable = static_cast<uint16_t>(number);
  }
  std::array<int16_t, 3> triple{};
  if (Value.contains("position") && Reader.triple(Value["position"], Path + ".position", triple, false, &OnFloor)) {
    Entry.X = triple[0];
    Entry.Y = triple[1];
    Entry.Z = triple[2];
  }
  if (Value.contains("rotation") && Reader.triple(Value["rotation"], Path + ".rotation", triple, true)) {
    Entry.RX = triple[0];
    Entry.RY = triple[1];
    Entry.RZ = triple[2];
  }
}

// Appends the numbers in list order and keeps duplicates. A bad entry is reported and skipped, so
// Objects can end up shorter than the list, but then the reader holds a problem and the plan is
// refused.
void readObjects(PlanReader& Reader, const Json& List, const std::string& Path, std::vector<uint16_t>& Objects) {
  for (size_t k = 0; k < List.size(); ++k) {
    uint64_t number = 0;
    const NameKind object = NameKind::Object;
    if (Reader.hex(List[k], Path + "[" + std::to_string(k) + "]", 0xFFFF, number, &object)) {
      Objects.push_back(static_cast<uint16_t>(number));
    }
  }
}

// An add's needs file ("needs"), read whole into item.Needs; needsPath
// is its path.
void readNeeds(PlanReader& Reader, const Json& Edit, const std::string& Path, AddEdit& Item, std::string& NeedsPath) {
  if (Edit.contains("needs")) {
    if (!Edit["needs"].is_string() || Edit["needs"].get<std::string>().empty()) {
      Reader.fail(Path + ".needs", "must be the path of a file");
    } else {
      const std::string file = Edit["needs"].get<std::string>();
      std::string table;
      // Tested before any file is opened, so that "-" is not looked up as a file name.
      if (file == "-") {
        Reader.fail(Path + ".needs", "\"-\": a needs file is a file (standard input is the plan's)");
      } else if (const std::optional<Refusal> unread = readRegularInputFile(file, table)) {
        Reader.fail(Path + ".needs", "\"" + file + "\" cannot be read: " + refusalText(*unread));
      } else if (const std::optional<Refusal> bad = parseObjectNeeds(table, Item.Needs, Reader.Names)) {
        Reader.fail(Path + ".needs", "\"" + file + "\": " + refusalText(*bad));
      }
      // Also reached after a failed read, which has no effect because the reported problem ends
      // the run. The path is handed back so that runApply can compare it with the files it is
      // about to write.
      Item.HasNeeds = true;
      NeedsPath = file;
    }
  }
}

// An add: its actors or placeholders, objects, needs file and offset.
void readAddEdit(PlanReader& Reader, const Json& Edit, const std::string& Path, EditRequest& Request,
                 std::string& NeedsPath) {
  const Json* list = nullptr;
  // Makes the request an add; item refers into Request, so what is read below lands there
  // directly. Request must therefore not move while this function runs.
  AddEdit& item = Request.What.emplace<AddEdit>();
  Reader.onlyKeys(Edit, Path, {"scene", "map", "header", "actors", "placeholders", "objects", "needs", "offset"});
  if (Reader.list(Edit, "actors", Path, list) && list != nullptr) {
    // Both lists get their full length before the entries are read, so that index k means the same
    // actor in each of them, even when an entry fails.
    item.Actors.resize(list->size());
    item.OnFloor.assign(list->size(), false);
    for (size_t k = 0; k < list->size(); ++k) {
      bool onFloor = false;
      readActor(Reader, (*list)[k], Path + ".actors[" + std::to_string(k) + "]", item.Actors[k], onFloor);
      item.OnFloor[k] = onFloor;
    }
  }
  if (Edit.contains("placeholders")) {
    int64_t count = 0;
    // The test looks at the entries, not at the key: an empty actors list may stand beside
    // placeholders.
    if (!item.Actors.empty()) Reader.fail(Path + ".placeholders", "cannot go with actors");
    // The limits keep the list from being empty or longer than MAX_LIST_ENTRIES before any memory
    // is taken for it. A count of 3 gives three copies of placeholderActor().
    if (Reader.integer(Edit["placeholders"], Path + ".placeholders", 1, MAX_LIST_ENTRIES, count)) {
      item.Actors.assign(static_cast<size_t>(count), placeholderActor());
      item.Placeholders = true;
    }
  }
  if (Reader.list(Edit, "objects", Path, list) && list != nullptr)
    readObjects(Reader, *list, Path + ".objects", item.Objects);
  // Comes after all three sources have been read. One empty list is accepted when another source
  // adds something, but {"actors": []} alone is refused. If objects is empty because its entries
  // were bad, their earlier problem is the one that is kept.
  if (item.Actors.empty() && item.Objects.empty()) {
    Reader.fail(Path, "adds nothing: give actors, placeholders or objects");
  }
  readNeeds(Reader, Edit, Path, item, NeedsPath);
  if (Edit.contains("offset")) {
    // HasOffset is kept apart from Offset because 0 can be a number the plan gave. Further limits
    // on the offset are checked in runApply, once the whole plan has been read.
    if (Reader.hex(Edit["offset"], Path + ".offset", UINT32_MAX, Request.Offset)) Request.HasOffset = true;
  }
}

// A remove: the actors' indices and the object numbers.
void readRemoveEdit(PlanReader& Reader, const Json& Edit, const std::string& Path, EditRequest& Request) {
  const Json* list = nullptr;
  RemoveEdit& item = Request.What.emplace<RemoveEdit>();
  Reader.onlyKeys(Edit, Path, {"scene", "map", "header", "actors", "objects", "all_sharing_headers"});
  if (Reader.list(Edit, "actors", Path, list) && list != nullptr) {
    for (size_t k = 0; k < list->size(); ++k) {
      int64_t index = 0;
      // Indices are kept in plan order, duplicates included. Only the sign and the size are
      // checked, since the length of the actor list is not known while the plan is read.
      if (Reader.integer((*list)[k], Path + ".actors[" + std::to_string(k) + "]", 0, INT32_MAX, index)) {
        item.Actors.push_back(index);
      }
    }
    // An empty list is refused even when the other list has entries, so {"actors": [], "objects":
    // ["0x17"]} fails. An add is more lenient here.
    if (list->empty()) Reader.fail(Path + ".actors", "is empty");
  }
  if (Reader.list(Edit, "objects", Path, list) && list != nullptr) {
    readObjects(Reader, *list, Path + ".objects", item.Objects);
    if (list->empty()) Reader.fail(Path + ".objects", "is empty");
  }
  // Looks for the keys rather than the entries, because lists that are present but empty were
  // reported above.
  if (!Edit.contains("actors") && !Edit.contains("objects")) {
    Reader.fail(Path, "removes nothing: give actors, objects or both");
  }
  Reader.boolean(Edit, "all_sharing_headers", Path, item.AllSharingHeaders);
}

// A set: the actor's index and the fields it changes.
void readSetEdit(PlanReader& Reader, const Json& Edit, const std::string& Path, EditRequest& Request) {
  SetEdit& item = Request.What.emplace<SetEdit>();
  Reader.onlyKeys(
      Edit, Path,
      {"scene", "map", "header", "actor", "number", "variable", "position", "rotation", "all_sharing_headers"});
  if (!Edit.contains("actor")) Reader.fail(Path + ".actor", "is missing");
  if (Edit.contains("actor")) Reader.integer(Edit["actor"], Path + ".actor", 0, INT32_MAX, item.Actor);
  // From here on a key that is absent leaves its member of Fields as emplace made it, so only what
  // the plan names is assigned.
  uint64_t number = 0;
  const NameKind actor = NameKind::Actor;
  if (Edit.contains("number") && Reader.hex(Edit["number"], Path + ".number", 0xFFFF, number, &actor)) {
    item.Fields.Number = static_cast<uint16_t>(number);
  }
  if (Edit.contains("variable") && Reader.hex(Edit["variable"], Path + ".variable", 0xFFFF, number)) {
    item.Fields.Variable = static_cast<uint16_t>(number);
  }
  std::array<int16_t, 3> triple{};
  // A y of "floor" sets PositionOnFloor directly and leaves 0 in Position. That 0 is no height, so
  // whoever uses Position must look at PositionOnFloor as well.
  if (Edit.contains("position") &&
      Reader.triple(Edit["position"], Path + ".position", triple, false, &item.Fields.PositionOnFloor)) {
    item.Fields.Position = triple;
  }
  if (Edit.contains("rotation") && Reader.triple(Edit["rotation"], Path + ".rotation", triple, true)) {
    item.Fields.Rotation = triple;
  }
  // Tests the keys, not the values read: {"actor": 3} with only a scene and a map is refused here,
  // while a field with a bad value has already been reported under its own path.
  if (!Edit.contains("number") && !Edit.contains("variable") && !Edit.contains("position") &&
      !Edit.contains("rotation")) {
    Reader.fail(Path, "changes nothing: give number, variable, position or rotation");
  }
  Reader.boolean(Edit, "all_sharing_headers", Path, item.AllSharingHeaders);
}

// One edit of the plan into its request, and the path of its needs file
// (empty: none).
void readEdit(PlanReader& Reader, const Json& Value, size_t Index, EditRequest& Request, std::string& NeedsPath) {
  const std::string at = "edits[" + std::to_string(Index) + "]";
  // Exactly one key is needed before begin() is used below, as an empty object has no first
  // element to read.
  if (!Value.is_object() || Value.size() != 1) {
    Reader.fail(at, "must be an object with one key: add, remove or set");
    return;
  }
  const std::string kind = Value.begin().key();
  const Json& edit = Value.begin().value();
  const std::string path = at + "." + kind;
  // Kept in the request because errors found after the reading, about an offset or a needs file,
  // also name the edit by it, as in "edits[2].add".
  Request.Path = path;
  if (kind != "add" && kind != "remove" && kind != "set") {
    Reader.fail(path, "is not an edit (add, remove or set)");
    return;
  }
  if (!edit.is_object()) {
    Reader.fail(path, "must be an object");
    return;
  }
  // Reads the keys that the three kinds share. Each kind's own list for onlyKeys must still name
  // scene, map and header, or they would be refused there as unknown.
  Reader.place(edit, path, Request.Place);
  if (kind == "add") {
    readAddEdit(Reader, edit, path, Request, NeedsPath);
  } else if (kind == "remove") {
    readRemoveEdit(Reader, edit, path, Request);
  } else {
    readSetEdit(Reader, edit, path, Request);
  }
}

// The plan's own keys: edits, place and grow (read into place and grow).
void readPlanKeys(PlanReader& Reader, const Json& Plan, bool& Grow, std::string& Place) {
  if (!Plan.is_object()) {
    Reader.fail("the plan", "must be an object with the key edits");
  } else {
    Reader.onlyKeys(Plan, "the plan", {"edits", "place", "grow"});
    if (!Plan.contains("edits") || !Plan["edits"].is_array()) Reader.fail("edits", "must be a list of edits");
    if (Plan.contains("place") && (!Plan["place"].is_string() || (Plan["place"] != "gap" && Plan["place"] != "end"))) {
      Reader.fail("place", "must be \"gap\" or \"end\"");
    }
    Reader.boolean(Plan, "grow", "the plan", Grow);
    // A string other than gap or end is copied as well, but its problem has been reported above
    // and runApply returns before it uses the value.
    if (Plan.contains("place") && Plan["place"].is_string()) Place = Plan["place"].get<std::string>();
    if (Plan.contains("edits") && Plan["edits"].is_array() && Plan["edits"].empty()) Reader.fail("edits", "is empty");
  }
}

// The usage error when --output or --patch would write over the plan or a
// needs file it names; empty when neither would.
std::optional<Refusal> writesOverPlanInputs(const ApplyRequest& Request, const std::vector<EditRequest>& Requests,
                                            const std::vector<std::string>& NeedsPaths) {
  for (const auto& [option, written] : {std::pair{"--output", &Request.Output}, std::pair{"--patch", &Request.Patch}}) {
    if (std::optional<Refusal> over = writesOverInput(option, *written, Request.Plan, "the plan")) return over;
    // NeedsPaths runs parallel to Requests: entry k belongs to request k and is empty when that
    // edit has no needs file. The two must have the same length.
    for (size_t k = 0; k < Requests.size(); ++k) {
      if (std::optional<Refusal> over =
              writesOverInput(option, *written, NeedsPaths[k], "the needs file of " + Requests[k].Path)) {
        return over;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RunResult runApply(const ApplyRequest& Request, std::string& Out) {
  // Null without --json, so the error functions have no JSON text to fill in.
  std::string* jsonError = Request.AsJson ? &Out : nullptr;
  if (const std::optional<Refusal> wrong = outputProblem(Request, Request.Rom, "edit")) {
    return usageError(*wrong, "apply", jsonError);
  }
  // An empty string means the option was not given, which later lets the plan's own place apply.
  if (!Request.Place.empty() && Request.Place != "gap" && Request.Place != "end") {
    return usageError("--place \"" + Request.Place + "\": must be gap or end", "apply", jsonError);
  }
  NamesFile names;
  if (const std::optional<Refusal> refusal = readNamesOption(Request.Names, "apply", names)) {
    return reportError(*refusal, jsonError);
  }
  // Needs the path that readNamesOption found, so it cannot join the option checks above. It still
  // comes before the plan is opened.
  if (const std::optional<Refusal> over = namesWrittenOver(names, Request.Output, Request.Patch)) {
    return usageError(*over, "apply", jsonError);
  }
  std::ifstream planFile;
  std::istream* planStream = nullptr;
  if (const std::optional<Refusal> unopened = openInputStream(Request.Plan, planFile, planStream)) {
    return planUsageError("the plan \"" + Request.Plan + "\" cannot be read: " + refusalText(*unopened), "", jsonError);
  }
  // Read as it comes, each edit turned into its request as soon as it is
  // read whole: a plan too large for its counts is refused early, and a
  // plan's edits are never all held as JSON at once.
  PlanReader reader;
  reader.Names = namesOf(names);
  std::vector<EditRequest> requests;
  std::vector<std::string> needsPaths;
  // Adds a request and a needs path together, so the two lists stay parallel even for an edit
  // without a needs file. The references from back() are used only during this call, so later
  // growth of the vectors does not matter. Returning false ends the reading at the first edit with
  // a problem.
  const auto readOne = [&](const Json& Edit, size_t Index) {
    requests.emplace_back();
    needsPaths.emplace_back();
    readEdit(reader, Edit, Index, requests.back(), needsPaths.back());
    return !reader.Problem;
  };
  Json plan;
  JsonProblem problem;
  if (!readStrictJson(*planStream, plan, problem, readOne)) {
    // Stopped means that readOne returned false, which it does only when reader.Problem is set, so
    // the optional can be read here.
    if (problem.Stopped) return planUsageError(*reader.Problem, reader.ProblemPath, jsonError);
    if (problem.BadText) {
      return planUsageError("the plan \"" + Request.Plan + "\" cannot be read: " + problem.Why, "", jsonError);
    }
    if (problem.NotJson) {
      return planUsageError("the plan \"" + Request.Plan + "\" is not JSON: " + problem.Why, problem.Path, jsonError);
    }
    return planUsageError((problem.Path.empty() ? "the plan" : problem.Path) + ": " + problem.Why, problem.Path,
                          jsonError);
  }
  // The file is closed before any output is written. If it was never opened, close only sets the
  // stream's fail bit, which nothing reads afterwards.
  planFile.close();

  bool grow = false;
  std::string place;
  // The edits have already become requests, so only the outer keys are read here. The reader has
  // no problem yet at this point, so whatever it holds afterwards comes from these keys.
  readPlanKeys(reader, plan, grow, place);
  if (reader.Problem) return planUsageError(*reader.Problem, reader.ProblemPath, jsonError);
  // What the run writes must not be one of its inputs.
  if (const std::optional<Refusal> over = writesOverPlanInputs(Request, requests, needsPaths)) {
    return usageError(*over, "apply", jsonError);
  }
  EditOptions options;
  // Copies just the part that the two option types share. Rom, place, grow and the files read are
  // set one by one below, and an option added to ApplyRequest itself would need its own line here.
  static_cast<OutputOptions&>(options) = Request;
  options.Rom = Request.Rom;
  // The command line's choices win over the plan's.
  options.Place = Request.Place.empty() ? place : Request.Place;
  // Either side can turn growing on. The command line has no way to switch off a plan's "grow":
  // true.
  options.Grow = Request.Grow || grow;
  options.ReadFiles = {{Request.Plan, "the plan"}, {names.Path, "the names table"}};
  // Adds one entry per edit, with an empty path where the edit has no needs file.
  for (size_t k = 0; k < requests.size(); ++k) {
    options.ReadFiles.push_back({needsPaths[k], "the needs file of " + requests[k].Path});
  }
  // Runs over all edits before runListEdits starts, so a bad offset in the last edit stops the run
  // before the first edit is made.
  for (const EditRequest& edit : requests) {
    if (const std::optional<Refusal> offset = placeProblem("", edit.HasOffset, edit.Offset)) {
      // Replaces the label in front of the refusal with the edit's path: a text of the form
      // "label: reason" becomes "edits[0].add.offset: reason". The + 2 skips the colon and the
      // space, so the text must contain that separator.
      const std::string wrong = refusalText(*offset);
      return planUsageError(edit.Path + ".offset: " + wrong.substr(wrong.find(':') + 2), edit.Path + ".offset",
                            jsonError);
    }
  }
  // The requests are moved away and must not be used after this call. The callback makes the
  // result's text; Written tells it whether edits were written or only planned.
  return runListEdits(
      options, "apply", std::move(requests),
      [&](const RomRun& Context, bool Written) {
        if (Request.AsJson) return mapsJson(Context, Written);
        return Written ? describeDoneMaps(Context) : describePlanOfMaps(Context);
      },
      Out);
}

// The options are bound to the members of Apply, which must therefore outlive the parsing of
// Command.
void setUpApply(CLI::App& Command, ApplyRequest& Apply) {
  Command.add_option("ROM", Apply.Rom, "The ROM image")->required()->type_name("FILE");
  Command.add_option("PLAN", Apply.Plan, "The plan: a JSON file of edits, or - for standard input")
      ->required()
      ->type_name("FILE");
  Command.add_flag("--dry-run", Apply.DryRun, "Print the whole plan's effect and write nothing");
  Command.add_option("--output", Apply.Output, "Write the edited image here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_option("--patch", Apply.Patch, "Write a BPS patch of the edits here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_flag("--in-place", Apply.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  // The parser accepts any string here; runApply is what refuses values other than gap and end.
  Command
      .add_option("--place", Apply.Place, "Where a map that moves goes: gap (default, the smallest free range) or end")
      ->type_name("gap|end");
  Command.add_flag("--grow", Apply.Grow, "Let the image grow (whole MiB, up to 64 MiB) when nothing fits");
  Command.add_flag("--json", Apply.AsJson, "Print the plan or the edits made as JSON");
  addNamesOption(Command, Apply.Names);
  Command.footer(std::string(kPlanNumbersNote) + kApplyExamples);
}
