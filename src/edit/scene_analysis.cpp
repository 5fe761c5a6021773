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
Row rowAt(const DynamicArray& BUFFER, uint32_t Off) {
  Row row{};
  for (uint32_t b = 0; b < COMMAND_SIZE; ++b) readByte(BUFFER, Off + b, row.Bytes[b]);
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
bool readMapEntry(const Selection& Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  const uint32_t entry =
      TEMP.SceneOff + TEMP.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(Choice.Map);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(BUFFER, entry, start) || !readWord32(BUFFER, entry + 4, end)) {
    reportOutsideImage("The map list entry" + ofMap(Choice), entry);
    return false;
  }
  TEMP.MapOff[0] = start;
  TEMP.MapOff[1] = end;
  return true;
}

}  // namespace

int getMapPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Choice.Scene);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(BUFFER, entry, start) || !readWord32(BUFFER, entry + 4, end)) {
    reportOutsideImage("The scene table entry of scene " + std::to_string(Choice.Scene), entry);
    return kOutsideImage;
  }
  TEMP.SceneOff = start;
  TEMP.SceneEndingOff = end;

  // The whole main header is walked before anything is printed, so that a
  // header running off the image gives its one line and no half report.
  const bool report = isDetailed(Choice);
  std::vector<Row> rows;
  bool found = false;
  uint8_t count = 0;
  uint32_t pointer = 0;
  uint32_t failOff = 0;
  const bool walked = walkHeader(
      BUFFER, TEMP.SceneOff,
      [&](uint32_t at, uint8_t code) {
        if (report) rows.push_back(rowAt(BUFFER, at));
        if (code == CMD_MAP_LIST) {
          found = readByte(BUFFER, at + COMMAND_COUNT_BYTE, count) &&
                  readWord32(BUFFER, at + COMMAND_POINTER, pointer);
        }
        return true;
      },
      failOff);
  if (!walked) {
    reportOutsideImage("The main header of scene " + std::to_string(Choice.Scene), failOff);
    return kOutsideImage;
  }
  if (found) {
    TEMP.NoMap = count;
    TEMP.MapPtr = pointer & FILE_OFFSET_MASK;
  }

  if (report) {
    std::cout << std::showbase;
    std::cout << "Scene Table Entry Offset : " << std::hex << entry << std::endl;
    std::cout << "Scene " << std::dec << Choice.Scene << " Starting Offset : " << std::hex
              << TEMP.SceneOff << std::endl;
    std::cout << "Scene " << std::dec << Choice.Scene << " Ending Offset : " << std::hex
              << TEMP.SceneEndingOff << std::endl
              << std::endl;
    std::cout << std::noshowbase;
    std::cout << "------------\n"
              << "Scene Header\n"
              << "------------\n";
    printRows(rows);
    std::cout << "------------\n\n";
    std::cout << std::dec << std::showbase;
    std::cout << "Number of Maps : " << TEMP.NoMap << std::endl;
    std::cout << "Pointer to Maps : " << std::hex << TEMP.MapPtr << std::endl << std::endl;
  }
  return 0;
}

int getAlternateHeaderList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  if (!readMapEntry(Choice, TEMP, BUFFER)) return kOutsideImage;

  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(BUFFER, TEMP.MapOff[0], TEMP.AltPtr, failOff)) {
    reportOutsideImage("The main header" + ofMap(Choice), failOff);
    return kOutsideImage;
  }
  if (TEMP.AltPtr == 0) return -1;

  const uint32_t fileSize = TEMP.MapOff[1] - TEMP.MapOff[0];
  const bool read = readAltHeaderList(BUFFER, TEMP.MapOff[0], fileSize, TEMP.AltPtr, MAP_SEGMENT,
                                      TEMP.AltHeaderPtr, failOff);
  // Headers accepted before a failure stay, and the count follows them.
  TEMP.NoAltHeader = static_cast<int32_t>(TEMP.AltHeaderPtr.size());
  if (!read) {
    // The list's own words lie at these offsets; anything else that failed
    // is a command code of a header the list names.
    bool listWord = false;
    for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
      listWord = listWord || failOff == TEMP.MapOff[0] + TEMP.AltPtr + 4 * word;
    }
    reportOutsideImage(listWord ? "The alternate header list" + ofMap(Choice)
                                : "An alternate header named by the list" + ofMap(Choice),
                       failOff);
    return kOutsideImage;
  }
  if (TEMP.NoAltHeader == 0) return -1;

  if (isDetailed(Choice)) {
    std::cout << "\n-----------------\n"
              << "Alternate Headers\n"
              << "-----------------\n";
    std::cout << std::hex;
    for (uint32_t header : TEMP.AltHeaderPtr) std::cout << header << "\n";
    std::cout << "-----------------\n";
    std::cout << std::dec;
    std::cout << "Number of Alternate Headers: " << TEMP.NoAltHeader << std::endl << std::endl;
  }
  return 0;
}

int getActObjPtr(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER) {
  if (!readMapEntry(Choice, TEMP, BUFFER)) return kOutsideImage;

  // As in the scene lookup, the walk comes first and the report after it.
  const bool report = isDetailed(Choice);
  const uint32_t header = TEMP.MapOff[0] + Choice.MapScanningOff;
  std::vector<Row> rows;
  bool actors = false;
  bool objects = false;
  uint8_t actorCount = 0;
  uint8_t objectCount = 0;
  uint32_t actorPointer = 0;
  uint32_t objectPointer = 0;
  uint32_t failOff = 0;
  const bool walked = walkHeader(
      BUFFER, header,
      [&](uint32_t at, uint8_t code) {
        if (report) rows.push_back(rowAt(BUFFER, at));
        if (code == CMD_ACTOR_LIST) {
          actors = readByte(BUFFER, at + COMMAND_COUNT_BYTE, actorCount) &&
                   readWord32(BUFFER, at + COMMAND_POINTER, actorPointer);
        } else if (code == CMD_OBJECT_LIST) {
          objects = readByte(BUFFER, at + COMMAND_COUNT_BYTE, objectCount) &&
                    readWord32(BUFFER, at + COMMAND_POINTER, objectPointer);
        }
        return true;
      },
      failOff);
  if (!walked) {
    reportOutsideImage(Choice.MapScanningOff == 0 ? "The main header" + ofMap(Choice)
                                                  : "The header at file offset " +
                                                        hexLower(Choice.MapScanningOff) + ofMap(Choice),
                       failOff);
    return kOutsideImage;
  }
  if (actors) {
    TEMP.NoAct = actorCount;
    TEMP.ActPtr = actorPointer & FILE_OFFSET_MASK;
  }
  if (objects) {
    TEMP.NoObj = objectCount;
    TEMP.ObjPtr = objectPointer & FILE_OFFSET_MASK;
  }

  if (report) {
    std::cout << std::hex;
    std::cout << "Map " << Choice.Map << " Starting Offset : " << TEMP.MapOff[0] << std::endl;
    std::cout << "Map " << Choice.Map << " Ending Offset : " << TEMP.MapOff[1] << std::endl;
    std::cout << "Map " << Choice.Map << " Header Offset : " << Choice.MapScanningOff << std::endl
              << std::endl;
    std::cout << std::noshowbase;
    std::cout << "----------------\n";
    std::cout << "Map Header " << Choice.MapScanningOff << std::endl;
    std::cout << "----------------\n";
    printRows(rows);
    std::cout << "----------------\n";
    std::cout << std::dec << std::showbase;
    std::cout << "Number of Actors : " << TEMP.NoAct << std::endl;
    std::cout << "Number of Objects : " << TEMP.NoObj << std::endl;
    std::cout << std::hex;
    std::cout << "Pointer to Actor List : " << TEMP.ActPtr << std::endl;
    std::cout << "Pointer to Object List : " << TEMP.ObjPtr << std::endl << std::endl;
  }
  return 0;
}
