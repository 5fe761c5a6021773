#include "notes_file.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "actor_entry.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_layout.h"

namespace {

// The lines every record holds, after its opening line feed: where the new
// map lies, the edited header, and what the edit freed.
std::string placementLines(const Selection& Choice, const LevelInfo& TEMP, const DynamicArray& MAP_BUFFER) {
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = MAP_BUFFER.getSIZE();
  const bool actors = addsActors(Choice);
  const uint32_t listSize = actors ? ACTOR_SIZE * static_cast<uint32_t>(TEMP.NoAct)
                                   : OBJECT_SIZE * static_cast<uint32_t>(TEMP.NoObj);
  const uint32_t listOff = actors ? TEMP.ActPtr : TEMP.ObjPtr;

  std::ostringstream NOTES;
  NOTES << std::hex;
  NOTES << "Start Offset : 0x" << X << "\n";
  NOTES << "End Offset : 0x" << static_cast<uint32_t>(X + N) << "\n";
  NOTES << "Header Offset in Map : 0x" << Choice.MapScanningOff << "\n";
  if (X != TEMP.MapOff[0]) {
    NOTES << "Freed 0x" << TEMP.MAP_SIZE << " bytes  of space at 0x" << TEMP.MapOff[0] << " in the full ROM.\n";
  }
  // Nothing was freed inside the map when another header still uses the old
  // list.
  if (!TEMP.OldListKept) {
    NOTES << "Freed 0x" << listSize << " bytes of space in the map file at 0x" << listOff
          << " away from the start of the map\n";
  }
  return NOTES.str();
}

// What a record says of actors added as the placeholder entry.
const char* const kPlaceholderReminder =
    "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by default...\n"
    "Actor # 0x0008... Variable # 0x000C...\n";

// Appends Record to FileName; a file that cannot be written gets its line on
// standard error.
void appendRecord(const std::string& FileName, const std::string& Record) {
  std::ofstream NOTES(fileSystemPath(FileName), std::ios::out | std::ios::app);
  if (NOTES.is_open()) {
    NOTES << Record;
    NOTES.close();
  }
  // The ROM is already written, so the run still succeeds; but the user
  // should know the record is missing.
  if (!NOTES) reportToStandardError("could not write the notes file " + printableName(FileName));
}

}  // namespace

std::string notesFileName(const char* argv_0, const Selection& Choice) {
  // The notes go beside the executable; a bare name leaves the current
  // directory.
  return splitPath(argv_0 != nullptr ? argv_0 : "").Directory + "Scene" + std::to_string(Choice.Scene) + "_Map" +
         std::to_string(Choice.Map) + ".dat";
}

void getNotes(const char* argv_0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER) {
  const std::string FileName = notesFileName(argv_0, Choice);
  if (isDetailed(Choice)) std::cout << "Writing useful information to " << FileName << std::endl;
  std::string record = "\n" + placementLines(Choice, TEMP, MAP_BUFFER);
  if (addsActors(Choice)) record += kPlaceholderReminder;
  appendRecord(FileName, record);
}

std::string romNotesFileName(const std::string& RomPath, const Selection& Choice) {
  const PathParts rom = splitPath(RomPath);
  return rom.Directory + rom.Name + ".Scene" + std::to_string(Choice.Scene) + "_Map" + std::to_string(Choice.Map) +
         ".dat";
}

void writeRomNotes(const std::string& RomPath, const Selection& Choice, const LevelInfo& TEMP,
                   const DynamicArray& MAP_BUFFER, const std::vector<uint8_t>& Actors, std::time_t When) {
  char time[32] = "";
  if (const std::tm* utc = std::gmtime(&When)) std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", utc);
  std::string record = "\nROM : " + printableName(splitPath(RomPath).Name) + "\nTime (UTC) : " + time + "\n" +
                       placementLines(Choice, TEMP, MAP_BUFFER);
  if (addsActors(Choice)) {
    if (Actors.empty()) record += kPlaceholderReminder;
    for (size_t k = 0; k + ACTOR_SIZE <= Actors.size(); k += ACTOR_SIZE) {
      record += "Added actor " + std::to_string(k / ACTOR_SIZE + 1) + " : " +
                describeActorEntry(loadActorEntry(Actors.data() + k)) + "\n";
    }
  }
  appendRecord(romNotesFileName(RomPath, Choice), record);
}
