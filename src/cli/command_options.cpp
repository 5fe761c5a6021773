#include "command_options.h"

#include <CLI/CLI.hpp>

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

void addNamesOption(CLI::App& Command, std::string& Names) {
  Command.add_option("--names", Names, "Actor and object names from this table (default: $MAPGROW_NAMES)")
      ->type_name("FILE");
}

void addEditPlace(CLI::App& Command, EditOptions& Edit) {
  Command.add_option("ROM", Edit.Rom, "The ROM image")->required()->type_name("FILE");
  Command.add_option("--scene", Edit.Scene, "The scene number")->required()->type_name("S");
  Command.add_option("--map", Edit.Map, "The map number")->required()->type_name("M");
  Command.add_option("--header", Edit.Header, "The header: -1 (default) main, 0 and up alternate")->type_name("H");
}

void addEditOptions(CLI::App& Command, EditOptions& Edit) {
  Command.add_option("--offset", Edit.Offset, "Place the new map here (hexadecimal, a multiple of 16)")
      ->type_name("HEX");
  Command
      .add_option("--place", Edit.Place, "Where a map that moves goes: gap (default, the smallest free range) or end")
      ->type_name("gap|end");
  Command.add_flag("--grow", Edit.Grow, "Let the image grow (whole MiB, up to 64 MiB) when nothing fits");
  Command.add_flag("--fix-file-table", Edit.FixFileTable, "Repair the map's file table entry too (the default)");
  Command.add_flag("--keep-file-table", Edit.KeepFileTable, "Leave the file table as it is");
  Command.add_flag("--dry-run", Edit.DryRun, "Print the plan and write nothing");
  Command.add_option("--output", Edit.Output, "Write the edited image here and leave ROM untouched")->type_name("FILE");
  Command.add_option("--patch", Edit.Patch, "Write a BPS patch of the edit here and leave ROM untouched")
      ->type_name("FILE");
  Command.add_flag("--in-place", Edit.InPlace, "Write over ROM in place, only what changes, under a rollback journal");
  Command.add_flag("--json", Edit.AsJson, "Print the plan or the edit made as JSON");
  addNamesOption(Command, Edit.Names);
}

CLI::Option* addRepeatable(CLI::App& Command, const std::string& Name, std::vector<std::string>& Values,
                           const std::string& Help, const std::string& Type) {
  return Command.add_option(Name, Values, Help)
      ->type_name(Type)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}
