// The notes file: one record per successful run. The compatible front ends
// append it to Scene<s>_Map<m>.dat in the directory of the tool's own
// executable; the subcommand interface to <ROM file name>.Scene<s>_Map<m>.dat
// beside the ROM it wrote.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "list_edit.h"
#include "run_records.h"

// The notes file's path for this run: the directory part of argv_0 (up to
// and including its last '/', nothing when it has none) followed by
// "Scene<s>_Map<m>.dat", the numbers in decimal.
std::string notesFileName(const char* argv_0, const Selection& Choice);

// Appends the run's record. Prints "Writing useful information to <path>"
// when Choice.Verbose is 'Y'. A notes file that is not a regular file (it is
// opened without blocking) or cannot be written is left alone and reported
// in one line on standard error; the run still counts as a success.
void getNotes(std::ostream& Out, const char* argv_0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER);

// The notes file beside the ROM at RomPath: the ROM's directory, then
// "<ROM file name>.Scene<s>_Map<m>.dat".
std::string romNotesFileName(const std::string& RomPath, const Selection& Choice);

// Appends the record of an edit written to RomPath: the ROM's file name
// (control characters escaped, as messages show names) and the UTC time When, then the lines every record holds, then
// one line per entry of Actors (16 bytes each, ROM order) or, when actors were added without entries, the placeholder
// reminder. The record is appended only to a regular file or a new one; otherwise, or when it cannot be written, it is
// reported as getNotes does, and that line returned (empty: written).
std::string writeRomNotes(const std::string& RomPath, const Selection& Choice, const LevelInfo& TEMP,
                          const DynamicArray& MAP_BUFFER, const std::vector<uint8_t>& Actors, std::time_t When);

// Appends the record of an edit of whole lists (the subcommands' `add`,
// `remove` and `set`, or every edit of one map in a plan): the opening lines
// of writeRomNotes; then for each header edit (the header's offset line when
// there are several), what it freed in the map file and one line per entry
// it added, removed or changed, with the old and the new values, so that the
// edit can be undone by hand. Returns as writeRomNotes does.
struct HeaderEdit;
std::string writeListEditNotes(const std::string& RomPath, const Selection& Choice, const LevelInfo& Level,
                               const DynamicArray& Map, const std::vector<HeaderEdit>& Edits, std::time_t When);
