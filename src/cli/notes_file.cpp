#include "notes_file.h"

#include "append_file.h"
#include "notes_text.h"
#include "output_path.h"
#include "paths.h"
#include "report_lines.h"

std::string notesFileName(const char* Argv0, const Selection& Choice) {
  // The notes go beside the executable; a bare name leaves the current
  // directory.
  return splitPath(Argv0 != nullptr ? Argv0 : "").Directory + "Scene" + std::to_string(Choice.Scene) + "_Map" +
         std::to_string(Choice.Map) + ".dat";
}

void getNotes(std::ostream& Out, const char* Argv0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER,
              const std::string& RomPath) {
  const std::string FileName = notesFileName(Argv0, Choice);
  if (isDetailed(Choice)) Out << "Writing useful information to " << FileName << std::endl;
  if (writesOverRunFile(FileName, FileName, {{RomPath, "the ROM"}})) return;
  appendNotesRecord(FileName, compatibleNotesRecord(Choice, TEMP, MAP_BUFFER));
}

std::string romNotesFileName(const std::string& RomPath, const Selection& Choice) {
  const PathParts rom = splitPath(RomPath);
  return rom.Directory + notesFileNameBeside(rom.Name, Choice);
}

std::optional<Refusal> appendNotesRecord(const std::string& FileName, const std::string& Record) {
  const std::optional<Refusal> unwritten = appendToRegularFile(FileName, Record);
  if (!unwritten) return std::nullopt;
  // The ROM is already written, so the run still succeeds; but the user
  // should know the record is missing.
  const std::string line =
      "could not write the notes file " + printableName(FileName) + ": " + refusalText(*unwritten);
  reportToStandardError(line);
  return refusalOf(line);
}
