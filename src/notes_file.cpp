/*
 * Appends a text record of a finished map move: where the new map lies and which bytes the old map
 * and old list gave up. The name is built from the scene and map numbers, so repeated runs on one
 * map collect in one file. The image is not touched here.
 */
#include "notes_file.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "paths.h"
#include "report_lines.h"
#include "rom_layout.h"

std::string notesFileName(const char* argv_0, const Selection& Choice) {
  std::ostringstream Convert[2];
  Convert[0] << Choice.Scene;
  Convert[1] << Choice.Map;
  // The notes go beside the executable; a bare name leaves the current
  // directory.
  return splitPath(argv_0 != nullptr ? argv_0 : "").Directory + "Scene" + Convert[0].str() + "_Map" + Convert[1].str() + ".dat";
}

void getNotes(const char* argv_0, Selection Choice, LevelInfo TEMP, const DynamicArray& MAP_BUFFER) {
  const std::string FileName = notesFileName(argv_0, Choice);
  if (isDetailed(Choice)) std::cout << "Writing useful information to " << FileName << std::endl;

  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = MAP_BUFFER.getSIZE();
  const bool actors = addsActors(Choice);
  // The count leaves out Choice.Add, so this is the size of the old list that getActObjList
  // cleared.
  const uint32_t listSize = actors ? ACTOR_SIZE * static_cast<uint32_t>(TEMP.NoAct)
                                   : OBJECT_SIZE * static_cast<uint32_t>(TEMP.NoObj);
  const uint32_t listOff = actors ? TEMP.ActPtr : TEMP.ObjPtr;

  std::ofstream NOTES(fileSystemPath(FileName), std::ios::out | std::ios::app);
  if (NOTES.is_open()) {
    NOTES << std::hex;
    NOTES << std::endl;
    NOTES << "Start Offset : 0x" << X << std::endl;
    // The end is exclusive: 0x100 bytes at 0x2000 end at 0x2100.
    NOTES << "End Offset : 0x" << static_cast<uint32_t>(X + N) << std::endl;
    NOTES << "Header Offset in Map : 0x" << Choice.MapScanningOff << std::endl;
    // With equal offsets the new map starts where the old one did, so that space is not free.
    if (X != TEMP.MapOff[0]) {
      NOTES << "Freed 0x" << TEMP.MAP_SIZE << " bytes  of space at 0x" << TEMP.MapOff[0]
            << " in the full ROM.\n";
    }
    NOTES << "Freed 0x" << listSize << " bytes of space in the map file at 0x" << listOff
          << " away from the start of the map\n";
    if (actors) {
      NOTES << "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by "
               "default...\n";
      NOTES << "Actor # 0x0008... Variable # 0x000C...\n";
    }
    // Closing flushes the buffer and sets the fail state on error, so the test below catches late
    // write errors as well as a failed open.
    NOTES.close();
  }
  // The ROM is already written, so the run still succeeds; but the user
  // should know the record is missing.
  if (!NOTES) reportToStandardError("could not write the notes file " + FileName);
}
