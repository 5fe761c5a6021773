// The notes file: one record per successful run. The compatible front ends
// append it to Scene<s>_Map<m>.dat in the directory of the tool's own
// executable; the subcommand interface to <ROM file name>.Scene<s>_Map<m>.dat
// beside the ROM it wrote. The records' text is the engine's (notes_text.h).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "refusal.h"
#include "run_records.h"

// The notes file's path for this run: the directory part of argv_0 (up to
// and including its last '/', nothing when it has none) followed by
// "Scene<s>_Map<m>.dat", the numbers in decimal.
std::string notesFileName(const char* Argv0, const Selection& Choice);

// Appends the run's record. Prints "Writing useful information to <path>"
// when Choice.Verbose is 'Y'. A notes file that is the ROM at RomPath under
// any name is passed over without a word; one that is not a regular file (a
// link is not followed; it is opened without blocking) or cannot be written
// is left alone and reported in one line on standard error; the run still
// counts as a success.
void getNotes(std::ostream& Out, const char* Argv0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER,
              const std::string& RomPath);

// The notes file beside the ROM at RomPath: the ROM's directory, then
// "<ROM file name>.Scene<s>_Map<m>.dat".
std::string romNotesFileName(const std::string& RomPath, const Selection& Choice);

// Appends Record to the notes file at FileName, only to a regular file or a
// new one. Empty when written; otherwise it is reported on standard error
// as getNotes does, and returned as that line.
std::optional<Refusal> appendNotesRecord(const std::string& FileName, const std::string& Record);
