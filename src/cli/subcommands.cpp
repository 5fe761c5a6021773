#include "subcommands.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "add_command.h"
#include "apply_command.h"
#include "check_command.h"
#include "compress_command.h"
#include "decompress_command.h"
#include "info_command.h"
#include "room_command.h"
#include "patch_command.h"
#include "remove_command.h"
#include "set_command.h"
#include "report_lines.h"
#include "subcommand_output.h"

#ifndef MAPGROW_VERSION
#error "MAPGROW_VERSION must be defined by the build (project(mapgrow VERSION ...))"
#endif

namespace {

// ------------------------------------------------------------- help texts

const char* const kDescription =
    "mapgrow edits one map (room) of one scene of a ROM image: it adds, removes or changes actor\n"
    "entries and object numbers, rebuilds the map, places it, repairs every pointer to it and the\n"
    "checksum words.\n"
    "The positional command line and the dialogue (no arguments) are kept for existing scripts.";

// The numbers every subcommand reads, said once for all of them.
const char* const kNumbersNote =
    "Numbers: a 0x prefix always means hexadecimal. Without it, actor numbers, variables, object\n"
    "numbers and offsets are hexadecimal; scenes, maps, headers, indices, amounts and positions are\n"
    "decimal. With a names table (--names FILE, or the file MAPGROW_NAMES names), an actor or object\n"
    "number may be given by its name: the table holds one 'actor HEX NAME' or 'object HEX NAME'\n"
    "line per entry ('#' starts a comment), and info shows the names beside the numbers.\n"
    "\n";

const char* const kRotationNote =
    "Rotations are raw units (-32768 to 65535, stored modulo 65536, or 0x0 to 0xFFFF) or degrees\n"
    "with deg, from -360 to 360, a fraction allowed: 90deg is 0x4000, -22.5deg is 0xF000 (360 degrees\n"
    "are 65536 units, rounded to the nearest unit, halves away from zero).\n"
    "\n";

const char* const kPlanNumbersNote =
    "Numbers: in a plan a JSON number is always decimal and a string with 0x hexadecimal. A string of\n"
    "bare digits for an actor or object number, a variable or an offset could be read either way and\n"
    "is refused: write \"0x17\" or 23. A rotation may also be a string such as \"90deg\" or \"0x4000\".\n"
    "With a names table (--names FILE, or MAPGROW_NAMES), actor numbers and objects may be names.\n"
    "\n";

const char* const kInfoExamples =
    "Examples:\n"
    "  mapgrow info game.z64                 the image, its checksum, every scene, the free space\n"
    "  mapgrow info game.z64 5               the maps of scene 5 and their alternate headers\n"
    "  mapgrow info game.z64 5 0             the actors and objects of map 0's main header\n"
    "  mapgrow info game.z64 5 0 --header 1  the same for its alternate header 1\n"
    "  mapgrow info game.z64 5 --json        the same as JSON, for scripts\n"
    "  mapgrow info game.z64 --files         the file table: entries, ranges, what each file is\n"
    "  mapgrow info game.z64 5 1 --names names.txt --degrees\n"
    "                                        actor and object names, rotations in degrees\n";

const char* const kRoomExamples =
    "The mesh is the map header's (or, without a 0x0A command, the main header's); the collision is\n"
    "the scene header's of the same slot (or the main scene header's). Polygons are shown when their\n"
    "x-z box overlaps the mesh's bounds; counts are of what could be read. An actor's floor is the\n"
    "highest floor polygon over its (x, z), whatever its y. Exit 0 when the map exists, problems or not.\n"
    "\n"
    "Examples:\n"
    "  mapgrow room game.z64 5 0                    the mesh, the collision, the actors' floors, problems\n"
    "  mapgrow room game.z64 5 0 --header 1 --json  the same for alternate header 1, as JSON\n"
    "  mapgrow room game.z64 5 0 --svg room.svg     and the room seen from above, for a browser\n";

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

const char* const kSetExamples =
    "Fields left out keep their values. The entry is changed in place unless its list is shared.\n"
    "\n"
    "Examples:\n"
    "  mapgrow set game.z64 --scene 40 --map 1 --actor 0 --position 0,100,0 --dry-run\n"
    "  mapgrow set game.z64 --scene 5 --map 0 --actor 2 --number 10 --variable 1\n"
    "  mapgrow set game.z64 --scene 5 --map 1 --actor 0 --rotation 0,-22.5deg,0x4000\n";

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

const char* const kCheckExamples =
    "Exit status 0 when the image is consistent (with --fix-file-table: repaired, or nothing to repair),\n"
    "1 when anything was found (a map left without its entry), 2 when the ROM could not be checked.\n"
    "\n"
    "Examples:\n"
    "  mapgrow check game.z64\n"
    "  mapgrow check game.z64 --json\n"
    "  mapgrow check game.z64 --fix-file-table --dry-run\n";

const char* const kPatchExamples =
    "The patch is applied to the ROM file as it is stored: one made against a byte-swapped file applies\n"
    "to that file, not to the same image in another byte order. The ROM's size and CRC-32 are checked\n"
    "before anything is written, the patched ROM's CRC-32 after; a refused patch writes nothing.\n"
    "Exit status 0 when the patched ROM was written, 1 when the patch was refused or a file could not\n"
    "be read or written, 2 usage error.\n"
    "\n"
    "Examples:\n"
    "  mapgrow patch game.z64 edit.bps --output patched.z64  write the patched ROM beside it\n"
    "  mapgrow patch game.z64 edit.bps                       patch the ROM in place\n"
    "  mapgrow patch game.z64 edit.bps --json                patch it in place, the result as JSON\n";

const char* const kDecompressExamples =
    "Every file is written at its virtual start, the address every pointer holds, stored as it is;\n"
    "each stream is checked first, and a bad one writes nothing. The result says which entries were\n"
    "stored compressed and the compress command that lays the image out as it was.\n"
    "\n"
    "Examples:\n"
    "  mapgrow decompress game.z64 --output game-dec.z64\n"
    "  mapgrow decompress game.z64                       decompress the ROM in place\n";

const char* const kCompressExamples =
    "RANGES are entry numbers and inclusive ranges, comma-separated; END is entry 1531. Absent and\n"
    "empty entries are skipped; the boot code, the file table and the files before it are never\n"
    "compressed. With --entries, a file whose stream would not be smaller is stored as it is. With\n"
    "--like, the entries ORIGINAL stores compressed are compressed, a file whose bytes ORIGINAL holds\n"
    "unchanged keeps ORIGINAL's stream, and its size and fill are kept. mapgrow info ROM --files\n"
    "lists the file table: each entry's number, ranges and what the file is.\n"
    "\n"
    "Examples:\n"
    "  mapgrow compress game.z64 --like original.z64 --output game-new.z64\n"
    "  mapgrow compress game.z64 --entries 116-123 --size 32 --fill count\n";

// ------------------------------------------------- each subcommand's options

// What the command line is read into: one request per subcommand.
struct Requests {
  InfoRequest Info;
  RoomRequest Room;
  AddRequest Add;
  RemoveRequest Remove;
  SetRequest Set;
  ApplyRequest Apply;
  CheckRequest Check;
  PatchRequest Patch;
  DecompressOptions Decompress;
  CompressOptions Compress;
};

// --names FILE: the table of actor and object names.
void addNamesOption(CLI::App& command, std::string& names) {
  command.add_option("--names", names, "Actor and object names from this table (default: $MAPGROW_NAMES)")
      ->type_name("FILE");
}

void setUpInfo(CLI::App& command, Requests& requests) {
  InfoRequest& info = requests.Info;
  command.add_option("ROM", info.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_option("SCENE", info.Scene, "A scene number: show its maps")->type_name("NUMBER");
  command.add_option("MAP", info.Map, "A map number: show its actors and objects")->type_name("NUMBER");
  command.add_option("--header", info.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  command.add_flag("--all", info.All, "With ROM alone: also every map of every scene and each header's lists");
  command.add_flag("--files", info.Files,
                   "With ROM alone: list the file table (entry numbers for compress --entries)");
  command.add_flag("--json", info.AsJson, "Print JSON instead of columns");
  addNamesOption(command, info.Names);
  command.add_flag("--degrees", info.Degrees,
                   "Show rotations in degrees (with --json: rx_degrees, ry_degrees, rz_degrees too)");
  command.footer(std::string(kNumbersNote) + kInfoExamples);
}

void setUpRoom(CLI::App& command, Requests& requests) {
  RoomRequest& room = requests.Room;
  command.add_option("ROM", room.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_option("SCENE", room.Scene, "The scene number")->required()->type_name("NUMBER");
  command.add_option("MAP", room.Map, "The map number")->required()->type_name("NUMBER");
  command.add_option("--header", room.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  command.add_flag("--json", room.AsJson, "Print JSON instead of words");
  addNamesOption(command, room.Names);
  command.add_flag("--degrees", room.Degrees,
                   "Show rotations in degrees (with --json: rx_degrees, ry_degrees, rz_degrees too)");
  command.add_option("--svg", room.Svg, "Also draw the room seen from above into this SVG file")->type_name("FILE");
  command.footer(std::string(kNumbersNote) + kRoomExamples);
}

// The place and the options every edit of a map's lists takes. The place
// comes first in the help, the rest after the subcommand's own options.
void addEditPlace(CLI::App& command, EditOptions& edit) {
  command.add_option("ROM", edit.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_option("--scene", edit.Scene, "The scene number")->required()->type_name("S");
  command.add_option("--map", edit.Map, "The map number")->required()->type_name("M");
  command.add_option("--header", edit.Header, "The header: -1 (default) main, 0 and up alternate")->type_name("H");
}

void addEditOptions(CLI::App& command, EditOptions& edit) {
  command.add_option("--offset", edit.Offset, "Place the new map here (hexadecimal, a multiple of 16)")
      ->type_name("HEX");
  command
      .add_option("--place", edit.Place, "Where a map that moves goes: gap (default, the smallest free range) or end")
      ->type_name("gap|end");
  command.add_flag("--grow", edit.Grow, "Let the image grow (whole MiB, up to 64 MiB) when nothing fits");
  command.add_flag("--fix-file-table", edit.FixFileTable, "Repair the map's file table entry too (the default)");
  command.add_flag("--keep-file-table", edit.KeepFileTable, "Leave the file table as it is");
  command.add_flag("--dry-run", edit.DryRun, "Print the plan and write nothing");
  command.add_option("--output", edit.Output, "Write the edited image here and leave ROM untouched")->type_name("FILE");
  command.add_option("--patch", edit.Patch, "Write a BPS patch of the edit here and leave ROM untouched")
      ->type_name("FILE");
  command.add_flag("--in-place", edit.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  command.add_flag("--json", edit.AsJson, "Print the plan or the edit made as JSON");
  addNamesOption(command, edit.Names);
}

// A repeatable option that takes one value each time.
CLI::Option* addRepeatable(CLI::App& command, const std::string& name, std::vector<std::string>& values,
                           const std::string& help, const std::string& type) {
  return command.add_option(name, values, help)
      ->type_name(type)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void setUpAdd(CLI::App& command, Requests& requests) {
  AddRequest& add = requests.Add;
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

void setUpRemove(CLI::App& command, Requests& requests) {
  RemoveRequest& remove = requests.Remove;
  addEditPlace(command, remove.Edit);
  addRepeatable(command, "--actor", remove.Actors,
                "Remove the actor entry with this index, as info shows it (repeatable)", "INDEX");
  addRepeatable(command, "--object", remove.Objects, "Remove this object number, hexadecimal or a name (repeatable)",
                "HEX");
  command.add_flag("--all-sharing-headers", remove.AllSharingHeaders,
                   "Edit a list that other headers share for all of them, in place");
  addEditOptions(command, remove.Edit);
  command.footer(std::string(kNumbersNote) + kRemoveExamples);
}

void setUpSet(CLI::App& command, Requests& requests) {
  SetRequest& set = requests.Set;
  addEditPlace(command, set.Edit);
  command.add_option("--actor", set.Actor, "The actor entry's index, as info shows it")->required()->type_name("INDEX");
  command.add_option("--number", set.Number, "The new actor number (hexadecimal, or a name)")->type_name("HEX");
  command.add_option("--variable", set.Variable, "The new variable (hexadecimal)")->type_name("HEX");
  command.add_option("--position", set.Position, "The new position (decimal, or hexadecimal with 0x)")
      ->type_name("X,Y,Z");
  command.add_option("--rotation", set.Rotation, "The new rotation: units, or degrees with deg (90deg)")
      ->type_name("RX,RY,RZ");
  command.add_flag("--all-sharing-headers", set.AllSharingHeaders,
                   "Edit a list that other headers share for all of them, in place");
  addEditOptions(command, set.Edit);
  command.footer(std::string(kNumbersNote) + kRotationNote + kSetExamples);
}

void setUpApply(CLI::App& command, Requests& requests) {
  ApplyRequest& apply = requests.Apply;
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

void setUpCheck(CLI::App& command, Requests& requests) {
  CheckRequest& check = requests.Check;
  command.add_option("ROM", check.Rom, "The ROM image")->required()->type_name("FILE");
  command.add_flag("--fix-file-table", check.FixFileTable, "Repair the stale file table entry an edit left");
  command.add_flag("--dry-run", check.DryRun, "With --fix-file-table: print the repair and write nothing");
  command.add_flag("--in-place", check.InPlace,
                   "With --fix-file-table: write over ROM in place, under a rollback journal");
  command.add_option("--needs", check.Needs, "Also find headers whose actors need an object their list lacks")
      ->type_name("FILE");
  command.add_flag("--floors", check.Floors,
                   "Also find actors that stand over no floor of their scene's collision (judged by x and z)");
  command.add_flag("--json", check.AsJson, "Print JSON instead of lines");
  addNamesOption(command, check.Names);
  command.footer(std::string(kNumbersNote) + kCheckExamples);
}

void setUpPatch(CLI::App& command, Requests& requests) {
  PatchRequest& patch = requests.Patch;
  command.add_option("ROM", patch.Rom, "The ROM image, as it is stored")->required()->type_name("FILE");
  command.add_option("PATCH", patch.PatchFile, "The BPS patch")->required()->type_name("FILE");
  command.add_option("--output", patch.Output, "Write the patched image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_flag("--in-place", patch.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  command.add_flag("--json", patch.AsJson, "Print the result as JSON");
  command.footer(kPatchExamples);
}

void setUpDecompress(CLI::App& command, Requests& requests) {
  DecompressOptions& decompress = requests.Decompress;
  command.add_option("ROM", decompress.Rom, "The compressed ROM image")->required()->type_name("FILE");
  command.add_option("--output", decompress.Output, "Write the decompressed image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_flag("--json", decompress.AsJson, "Print the result as JSON");
  command.footer(kDecompressExamples);
}

void setUpCompress(CLI::App& command, Requests& requests) {
  CompressOptions& compress = requests.Compress;
  command.add_option("ROM", compress.Rom, "The decompressed ROM image")->required()->type_name("FILE");
  command.add_option("--like", compress.Like, "Compress as this compressed image is, reusing its unchanged streams")
      ->type_name("ORIGINAL");
  command.add_flag("--grow", compress.Grow, "With --like: let the image grow by 8 MiB steps when the files do not fit");
  command.add_option("--entries", compress.Entries, "Compress these file table entries")->type_name("RANGES");
  command.add_option("--size", compress.Size, "With --entries: the image's size in MiB (default: 8 MiB steps)")
      ->type_name("MIB");
  command.add_option("--fill", compress.Fill, "With --entries: what follows the last file (default zero)")
      ->type_name("zero|count");
  command.add_option("--output", compress.Output, "Write the compressed image here and leave ROM untouched")
      ->type_name("FILE");
  command.add_option("--jobs", compress.Jobs, "Encode on N threads (default: one per core)")->type_name("N");
  command.add_flag("--json", compress.AsJson, "Print the result as JSON");
  command.footer(kCompressExamples);
}

// ------------------------------------------------------ the subcommands

// Every subcommand, in the order the help lists them: its name, its line in
// the help, how its options are set up and how it runs.
struct Subcommand {
  const char* Name;
  const char* Summary;
  void (*SetUp)(CLI::App& command, Requests& requests);
  RunResult (*Run)(const Requests& requests, std::string& out);
};
const Subcommand kSubcommands[] = {
    {"info", "Show what a ROM, a scene or a map holds", setUpInfo,
     [](const Requests& requests, std::string& out) { return runInfo(requests.Info, out); }},
    {"room", "Show a map's mesh, its scene's collision and the floor under each actor", setUpRoom,
     [](const Requests& requests, std::string& out) { return runRoom(requests.Room, out); }},
    {"add", "Add actors or objects to one header of one map", setUpAdd,
     [](const Requests& requests, std::string& out) { return runAdd(requests.Add, out); }},
    {"remove", "Remove actors or objects from one header of one map", setUpRemove,
     [](const Requests& requests, std::string& out) { return runRemove(requests.Remove, out); }},
    {"set", "Change one actor entry of one header of one map", setUpSet,
     [](const Requests& requests, std::string& out) { return runSet(requests.Set, out); }},
    {"apply", "Make the edits of a JSON plan in one write", setUpApply,
     [](const Requests& requests, std::string& out) { return runApply(requests.Apply, out); }},
    {"check", "Report what in a ROM disagrees with itself", setUpCheck,
     [](const Requests& requests, std::string& out) { return runCheck(requests.Check, out); }},
    {"patch", "Apply a BPS patch to a ROM", setUpPatch,
     [](const Requests& requests, std::string& out) { return runPatch(requests.Patch, out); }},
    {"decompress", "Write the decompressed image of a compressed ROM", setUpDecompress,
     [](const Requests& requests, std::string& out) { return runDecompress(requests.Decompress, out); }},
    {"compress", "Compress a ROM's files as an earlier image or a list of entries says", setUpCompress,
     [](const Requests& requests, std::string& out) { return runCompress(requests.Compress, out); }},
};
constexpr size_t kSubcommandCount = std::size(kSubcommands);

// ------------------------------------------------------ what is written

// Every option that takes a value refuses an empty one: a script whose
// variable came out empty ("--offset ''", "info ROM ''") must not run as if
// the option were left out.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
    "");

void refuseEmptyValues(CLI::App& command) {
  for (CLI::Option* option : command.get_options()) {
    if (option->get_items_expected_max() > 0) option->check(kNotEmpty);
  }
}

// What is wrong with an option written with "=" among the arguments of the
// subcommand named by argv[1], or empty. A flag takes no value
// ("--dry-run=no", "--json=0"): read as is, the value would turn the flag
// off, and a script that asked for a dry run would write the ROM. An option
// that takes one takes no empty one ("--offset=").
std::string writtenWithEquals(const CLI::App& command, int argc, char** argv) {
  for (int k = 2; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--") break;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) continue;
    const std::string name = argument.substr(0, equals);
    const CLI::Option* option = command.get_option_no_throw(name);
    if (option == nullptr) continue;
    if (option->get_items_expected_max() == 0) return name + " takes no value: \"" + argument + "\"";
    if (equals + 1 == argument.size()) return name + ": an empty value is not allowed";
  }
  return "";
}

// The number of one-character insertions, deletions and substitutions that
// turn one word into the other.
size_t editDistance(const std::string& from, const std::string& to) {
  std::vector<size_t> row(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

// An argument the parser takes for an option, not for a value: "-x",
// "--name", "--name=value"; a negative number ("-1") and "-" are values.
bool looksLikeOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' && !std::isdigit(static_cast<unsigned char>(argument[1]));
}

// The options the subcommand's command line names that it does not have,
// in the order given, each with the nearest option it has (at most two
// edits away; of two as near, the one its --help lists first); and the
// command line without them. An unknown option whose suggestion takes a
// value loses the value that follows it too, so that the rest of the line
// is read as if the option had been left out.
struct UnknownOptions {
  std::vector<std::string> Lines;
  std::vector<char*> Rest;
};

UnknownOptions findUnknownOptions(const CLI::App& command, int argc, char** argv) {
  UnknownOptions found;
  std::vector<const CLI::Option*> known;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_lnames().empty()) known.push_back(option);
  }
  found.Rest.assign(argv, argv + std::min(argc, 2));  // the program and the subcommand
  for (int k = 2; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--") {
      // What follows is values only.
      found.Rest.insert(found.Rest.end(), argv + k, argv + argc);
      break;
    }
    found.Rest.push_back(argv[k]);
    if (!looksLikeOption(argument)) continue;
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Whether the next argument is the option's value: it takes one, not
    // written with "=", and the next argument is no option.
    const auto valueFollows = [&](const CLI::Option& option) {
      return option.get_items_expected_max() > 0 && equals == std::string::npos && k + 1 < argc &&
             !looksLikeOption(argv[k + 1]);
    };
    if (const CLI::Option* option = command.get_option_no_throw(name)) {
      if (valueFollows(*option)) found.Rest.push_back(argv[++k]);
      continue;
    }
    found.Rest.pop_back();
    const CLI::Option* nearest = nullptr;
    size_t nearestDistance = 3;
    for (const CLI::Option* option : known) {
      const size_t distance = editDistance(name, "--" + option->get_lnames().front());
      if (distance < nearestDistance) {
        nearest = option;
        nearestDistance = distance;
      }
    }
    std::string line = "unknown option " + printableName(name);
    if (nearest != nullptr) {
      line += "; did you mean --" + nearest->get_lnames().front() + "?";
      if (valueFollows(*nearest)) ++k;
    }
    found.Lines.push_back(line);
  }
  return found;
}

// "The following arguments were not expected: a b c", in the order the
// command line gives them (the parser keeps those before and after "--"
// apart, each part last to first).
std::string unexpectedArguments(std::vector<std::string> arguments, const std::vector<char*>& commandLine) {
  std::vector<bool> taken(commandLine.size(), false);
  std::vector<std::pair<size_t, std::string>> placed;
  for (std::string& argument : arguments) {
    size_t at = 2;
    while (at < commandLine.size() && (taken[at] || argument != commandLine[at])) ++at;
    if (at < commandLine.size()) taken[at] = true;
    placed.emplace_back(at, std::move(argument));
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  std::string words;
  for (const auto& [at, argument] : placed) words += (words.empty() ? "" : " ") + argument;
  return std::string(arguments.size() == 1 ? "The following argument was not expected: "
                                           : "The following arguments were not expected: ") +
         words;
}

// --json on a command line that could not be parsed: its usage error is
// given as JSON too.
bool asksForJson(int argc, char** argv) {
  for (int k = 1; k < argc && std::string(argv[k]) != "--"; ++k) {
    if (std::string(argv[k]) == "--json") return true;
  }
  return false;
}

}  // namespace

bool wantsSubcommands(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  for (const Subcommand& subcommand : kSubcommands) {
    if (first == subcommand.Name) return true;
  }
  if (first == "--help" || first == "--version") return true;
  return first == "-h" && argc == 2;
}

std::string notACommandLine(const std::string& word) {
  std::string names;
  for (const Subcommand& subcommand : kSubcommands) names += (names.empty() ? "" : ", ") + std::string(subcommand.Name);
  return "'" + printableName(word) + "' is not a command (" + names + "); see mapgrow --help";
}

RunResult runSubcommandLine(int argc, char** argv) {
  CLI::App app(kDescription, "mapgrow");
  // Options are spelled the same on every platform: a path such as
  // /roms/game.z64 (on Windows, in the root of the current drive) is a path,
  // not a Windows-style option. The subcommands inherit this.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "mapgrow " MAPGROW_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Run 'mapgrow SUBCOMMAND --help' for each subcommand's options and examples.\n"
      "Exit status: 0 success, 1 refused edit or check findings, 2 usage error.");

  Requests requests;
  CLI::App* commands[kSubcommandCount];
  // The usage errors found before the parse: the unknown options first,
  // then an option written wrongly with "=". The parse then reads the
  // command line without the unknown options, and its own error follows.
  Refusal usage;
  usage.Kind = RefusalKind::Usage;
  std::vector<char*> parsed(argv, argv + argc);
  bool withEquals = false;
  for (size_t k = 0; k < kSubcommandCount; ++k) {
    commands[k] = app.add_subcommand(kSubcommands[k].Name, kSubcommands[k].Summary);
    kSubcommands[k].SetUp(*commands[k], requests);
    refuseEmptyValues(*commands[k]);
    if (argc > 1 && kSubcommands[k].Name == std::string(argv[1])) {
      usage.Subcommand = argv[1];
      UnknownOptions unknown = findUnknownOptions(*commands[k], argc, argv);
      usage.Lines = std::move(unknown.Lines);
      parsed = std::move(unknown.Rest);
      const std::string wrong = writtenWithEquals(*commands[k], static_cast<int>(parsed.size()), parsed.data());
      if (!wrong.empty()) usage.Lines.push_back(wrong);
      withEquals = !wrong.empty();
    }
  }
  const auto refuseUsage = [&](const std::string& line) {
    if (!line.empty()) usage.Lines.push_back(line);
    std::string json;
    const RunResult result = reportError(usage, asksForJson(argc, argv) ? &json : nullptr);
    std::cout << json;
    return result;
  };
  if (withEquals) return refuseUsage("");

  try {
    app.parse(static_cast<int>(parsed.size()), parsed.data());
    if (!usage.Lines.empty()) return refuseUsage("");
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return succeeded();
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return succeeded();
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return succeeded();
  } catch (const CLI::ExtrasError& error) {
    const std::vector<std::string> extras = app.remaining(true);
    return refuseUsage(extras.empty() ? std::string(error.what()) : unexpectedArguments(extras, parsed));
  } catch (const CLI::ParseError& error) {
    for (const CLI::App* command : app.get_subcommands()) usage.Subcommand = command->get_name();
    return refuseUsage(error.what());
  }

  // Exactly one subcommand was parsed (one is required). It catches the
  // stages' lines while it runs; its result is printed once that is over.
  size_t chosen = 0;
  while (chosen + 1 < kSubcommandCount && !commands[chosen]->parsed()) ++chosen;
  // The libraries' exceptions end here as a refusal, never uncaught: the
  // ROM on disk is replaced only by a complete write, so it is as it was or
  // as written.
  std::string result;
  RunResult status;
  std::string failure;
  try {
    status = kSubcommands[chosen].Run(requests, result);
  } catch (const std::bad_alloc&) {
    failure = "not enough memory to go on: the run stopped";
  } catch (const std::exception& error) {
    failure = std::string("the run stopped: ") + error.what();
  }
  if (!failure.empty()) {
    Refusal refusal;
    refusal.Lines = {failure};
    result.clear();
    status = reportError(refusal, asksForJson(argc, argv) ? &result : nullptr);
  }
  std::cout << result;
  return status;
}

int runSubcommands(int argc, char** argv) { return exitStatus(runSubcommandLine(argc, argv)); }
