// The text of a notes record, one per edited map, made from the edit alone:
// the front ends append it to a notes file (notes_file.h in the front-end
// layer), and the edit session hands it back with the folder it goes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_records.h"

struct HeaderEdit;

// "<RomName>.Scene<s>_Map<m>.dat": the notes file of an edit of the ROM
// whose file name (no folder) is RomName.
std::string notesFileNameBeside(const std::string& RomName, const Selection& Choice);

// The record of a compatible run: a line feed, where the new map lies, the
// edited header, what the move freed in the full ROM and in the map file,
// and for added actors the placeholder reminder.
std::string compatibleNotesRecord(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Map);

// The record of an edit of whole lists (the subcommands' `add`, `remove`
// and `set`, or every edit of one map in a plan) written to a ROM named
// RomName (control characters escaped, as messages show names) at the UTC
// time Time (seconds since 1970): the ROM's name and the time; where the new
// map lies and what the move freed in the full ROM; then for each header
// edit (the header's offset line when there are several), what it freed in
// the map file and one line per entry it added, removed or changed, with the
// old and the new values, so that the edit can be undone by hand.
std::string listEditNotesRecord(const std::string& RomName, int64_t Time, const Selection& Choice,
                                const LevelInfo& Level, const DynamicArray& Map, const std::vector<HeaderEdit>& Edits);
