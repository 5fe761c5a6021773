#include "scene_analysis.h"

#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "report_lines.h"
#include "rom_layout.h"

namespace {

// " of map <m> of scene <s>", for the lines naming what lies outside.
std::string ofMap(const Selection& Choice) {
  return " of map " + std::to_string(Choice.Map) + " of scene " + std::to_string(Choice.Scene);
}

// One command of a header walk, kept for the report.
struct Row {
  uint8_t Bytes[COMMAND_SIZE];
};

// Copies the eight bytes of the command at Off (the walk has made sure they
// lie inside the image).
Row rowAt(const DynamicArray& Image, uint32_t Off) {
  Row row{};
  for (uint32_t b = 0; b < COMMAND_SIZE; ++b) readByte(Image, Off + b, row.Bytes[b]);
  return row;
}

// Prints each command as one line: its bytes right-aligned in fields of
// three, in hexadecimal, in whatever prefix setting the caller has chosen.
void printRows(const std::vector<Row>& Rows) {
  for (const Row& row : Rows) {
    for (uint8_t byte : row.Bytes) std::cout << std::setw(3) << int(byte);
    std::cout << std::endl;
  }
}

// The map list entry of Choice.Map gives the start and end of the map file.
// False (after its one line) when the entry lies outside the image.
bool readMapEntry(const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  const uint32_t entry =
      Level.SceneOff + Level.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(Choice.Map);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(Image, entry, start) || !readWord32(Image, entry + 4, end)) {
    reportOutsideImage("The map list entry" + ofMap(Choice), entry);
    return false;
  }
  Level.MapOff[0] = start;
  Level.MapOff[1] = end;
  return true;
}

}  // namespace

StageResult lookUpScene(const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Choice.Scene);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(Image, entry, start) || !readWord32(Image, entry + 4, end)) {
    reportOutsideImage("The scene table entry of scene " + std::to_string(Choice.Scene), entry);
    return StageResult::OutsideImage;
  }
  Level.SceneOff = start;
  Level.SceneEndingOff = end;

  // The whole main header is walked before anything is printed, so that a
  // header running off the image gives its one line and no half report. The
  // last map list command counts.
  MapListCommand maps;
  uint32_t failOff = 0;
  if (!findMapListCommand(Image, Level.SceneOff, MapListRule::Last, maps, failOff)) {
    reportOutsideImage("The main header of scene " + std::to_string(Choice.Scene), failOff);
    return StageResult::OutsideImage;
  }
  if (maps.Present) {
    Level.NoMap = maps.Count;
    Level.MapPtr = maps.ListOff;
  }
  const bool report = isDetailed(Choice);
  std::vector<Row> rows;
  if (report) {
    walkHeader(
        Image, Level.SceneOff,
        [&](uint32_t at, uint8_t) {
          rows.push_back(rowAt(Image, at));
          return true;
        },
        failOff);
  }

  if (report) {
    std::cout << std::showbase;
    std::cout << "Scene Table Entry Offset : " << std::hex << entry << std::endl;
    std::cout << "Scene " << std::dec << Choice.Scene << " Starting Offset : " << std::hex
              << Level.SceneOff << std::endl;
    std::cout << "Scene " << std::dec << Choice.Scene << " Ending Offset : " << std::hex
              << Level.SceneEndingOff << std::endl
              << std::endl;
    std::cout << std::noshowbase;
    std::cout << "------------\n"
              << "Scene Header\n"
              << "------------\n";
    printRows(rows);
    std::cout << "------------\n\n";
    std::cout << std::dec << std::showbase;
    std::cout << "Number of Maps : " << Level.NoMap << std::endl;
    std::cout << "Pointer to Maps : " << std::hex << Level.MapPtr << std::endl << std::endl;
  }
  return StageResult::Done;
}

StageResult readMapAlternateHeaders(const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  if (!readMapEntry(Choice, Level, Image)) return StageResult::OutsideImage;

  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(Image, Level.MapOff[0], Level.AltPtr, failOff)) {
    reportOutsideImage("The main header" + ofMap(Choice), failOff);
    return StageResult::OutsideImage;
  }
  if (Level.AltPtr == 0) return StageResult::NotFound;

  const uint32_t fileSize = Level.MapOff[1] - Level.MapOff[0];
  const bool read = readAltHeaderList(Image, Level.MapOff[0], fileSize, Level.AltPtr, MAP_SEGMENT,
                                      Level.AltHeaderPtr, failOff);
  // Headers accepted before a failure stay, and the count follows them.
  Level.NoAltHeader = static_cast<int32_t>(Level.AltHeaderPtr.size());
  if (!read) {
    // The list's own words lie at these offsets; anything else that failed
    // is a command code of a header the list names.
    bool listWord = false;
    for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
      listWord = listWord || failOff == Level.MapOff[0] + Level.AltPtr + 4 * word;
    }
    reportOutsideImage(listWord ? "The alternate header list" + ofMap(Choice)
                                : "An alternate header named by the list" + ofMap(Choice),
                       failOff);
    return StageResult::OutsideImage;
  }
  if (Level.NoAltHeader == 0) return StageResult::NotFound;

  if (isDetailed(Choice)) {
    std::cout << "\n-----------------\n"
              << "Alternate Headers\n"
              << "-----------------\n";
    std::cout << std::hex;
    for (uint32_t header : Level.AltHeaderPtr) std::cout << header << "\n";
    std::cout << "-----------------\n";
    std::cout << std::dec;
    std::cout << "Number of Alternate Headers: " << Level.NoAltHeader << std::endl << std::endl;
  }
  return StageResult::Done;
}

StageResult scanMapHeader(const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  if (!readMapEntry(Choice, Level, Image)) return StageResult::OutsideImage;

  // As in the scene lookup, the walk comes first and the report after it.
  const bool report = isDetailed(Choice);
  const uint32_t header = Level.MapOff[0] + Choice.MapScanningOff;
  std::vector<Row> rows;
  bool actors = false;
  bool objects = false;
  uint8_t actorCount = 0;
  uint8_t objectCount = 0;
  uint32_t actorPointer = 0;
  uint32_t objectPointer = 0;
  uint32_t failOff = 0;
  const bool walked = walkHeader(
      Image, header,
      [&](uint32_t at, uint8_t code) {
        if (report) rows.push_back(rowAt(Image, at));
        if (code == CMD_ACTOR_LIST) {
          actors = readByte(Image, at + COMMAND_COUNT_BYTE, actorCount) &&
                   readWord32(Image, at + COMMAND_POINTER, actorPointer);
        } else if (code == CMD_OBJECT_LIST) {
          objects = readByte(Image, at + COMMAND_COUNT_BYTE, objectCount) &&
                    readWord32(Image, at + COMMAND_POINTER, objectPointer);
        }
        return true;
      },
      failOff);
  if (!walked) {
    reportOutsideImage(Choice.MapScanningOff == 0 ? "The main header" + ofMap(Choice)
                                                  : "The header at file offset " +
                                                        hexLower(Choice.MapScanningOff) + ofMap(Choice),
                       failOff);
    return StageResult::OutsideImage;
  }
  if (actors) {
    Level.NoAct = actorCount;
    Level.ActPtr = actorPointer & FILE_OFFSET_MASK;
  }
  if (objects) {
    Level.NoObj = objectCount;
    Level.ObjPtr = objectPointer & FILE_OFFSET_MASK;
  }

  if (report) {
    std::cout << std::hex;
    std::cout << "Map " << Choice.Map << " Starting Offset : " << Level.MapOff[0] << std::endl;
    std::cout << "Map " << Choice.Map << " Ending Offset : " << Level.MapOff[1] << std::endl;
    std::cout << "Map " << Choice.Map << " Header Offset : " << Choice.MapScanningOff << std::endl
              << std::endl;
    std::cout << std::noshowbase;
    std::cout << "----------------\n";
    std::cout << "Map Header " << Choice.MapScanningOff << std::endl;
    std::cout << "----------------\n";
    printRows(rows);
    std::cout << "----------------\n";
    std::cout << std::dec << std::showbase;
    std::cout << "Number of Actors : " << Level.NoAct << std::endl;
    std::cout << "Number of Objects : " << Level.NoObj << std::endl;
    std::cout << std::hex;
    std::cout << "Pointer to Actor List : " << Level.ActPtr << std::endl;
    std::cout << "Pointer to Object List : " << Level.ObjPtr << std::endl << std::endl;
  }
  return StageResult::Done;
}

int getMapPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(lookUpScene(Choice, TEMP, BUFFER));
}

int getAlternateHeaderList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(readMapAlternateHeaders(Choice, TEMP, BUFFER));
}

int getActObjPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  return stageInt(scanMapHeader(Choice, TEMP, BUFFER));
}
