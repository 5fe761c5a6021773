// What `mapgrow add`, `remove` and `set` say of an edit: the dry run's plan, the one-line
// summary of an edit made, and both as one JSON document for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "rom_run.h"
#include "edit_description.h"
#include "edit_words.h"

// The dry run's plan (the context after applyEdit): each pointer word once,
// those that already hold their new value listed apart as unchanged.
std::string describePlan(const RomRun& Context, const EditPlan& Plan);

// The line an edit made prints once the image is written.
std::string describeDoneEdit(const RomRun& Context, const EditPlan& Plan);

// The plan as JSON, for a dry run or an edit made (written: the image is
// written and the notes record appended):
// {dry_run, edit, in_place, old_map, new_map, list_command, list_commands,
//  list_bytes, shared_with, needed_objects, pointer_writes, unchanged_words, frees,
//  checksum, file_table_fixed, written, notes_file}.
std::string editJson(const RomRun& Context, const EditPlan& Plan, bool Written);

// The same for several maps edited in one run (a plan): each map's part of
// the plan in turn, then the checksum words once; the summary of each map
// and the file written; and as JSON {dry_run, maps: [{edit, in_place, ...,
// file_table_fixed, edits: [plan indices]}], checksum, written, notes_files}.
std::string describePlanOfMaps(const RomRun& Context);
std::string describeDoneMaps(const RomRun& Context);
std::string mapsJson(const RomRun& Context, bool Written);
