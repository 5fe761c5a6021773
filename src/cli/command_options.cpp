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

void addNamesOption(CLI::App& command, std::string& names) {
  command.add_option("--names", names, "Actor and object names from this table (default: $MAPGROW_NAMES)")
      ->type_name("FILE");
}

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

CLI::Option* addRepeatable(CLI::App& command, const std::string& name, std::vector<std::string>& values,
                           const std::string& help, const std::string& type) {
  return command.add_option(name, values, help)
      ->type_name(type)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}
