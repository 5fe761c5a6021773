#include "scene_analysis.h"

#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "text_format.h"
#include "list_kinds.h"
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
void printRows(std::ostream& Out, const std::vector<Row>& Rows) {
  for (const Row& row : Rows) {
    for (uint8_t byte : row.Bytes) Out << std::setw(3) << int(byte);
    Out << std::endl;
  }
}

// The map list entry of Choice.Map gives the start and end of the map file.
// False (after its one line) when the entry lies outside the image.
bool readMapEntry(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  const uint32_t entry = Level.SceneOff + Level.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(Choice.Map);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(Image, entry, start) || !readWord32(Image, entry + 4, end)) {
    reportOutsideImage(Out, "The map list entry" + ofMap(Choice), entry);
    return false;
  }
  Level.MapOff[0] = start;
  Level.MapOff[1] = end;
  return true;
}

}  // namespace

StageResult lookUpScene(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Choice.Scene);
  uint32_t start = 0;
  uint32_t end = 0;
  if (!readWord32(Image, entry, start) || !readWord32(Image, entry + 4, end)) {
    reportOutsideImage(Out, "The scene table entry of scene " + std::to_string(Choice.Scene), entry);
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
    reportOutsideImage(Out, "The main header of scene " + std::to_string(Choice.Scene), failOff);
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
        [&](uint32_t At, uint8_t) {
          rows.push_back(rowAt(Image, At));
          return true;
        },
        failOff);
  }

  if (report) {
    Out << std::showbase;
    Out << "Scene Table Entry Offset : " << std::hex << entry << std::endl;
    Out << "Scene " << std::dec << Choice.Scene << " Starting Offset : " << std::hex << Level.SceneOff << std::endl;
    Out << "Scene " << std::dec << Choice.Scene << " Ending Offset : " << std::hex << Level.SceneEndingOff << std::endl
        << std::endl;
    Out << std::noshowbase;
    Out << "------------\n"
        << "Scene Header\n"
        << "------------\n";
    printRows(Out, rows);
    Out << "------------\n\n";
    Out << std::dec << std::showbase;
    Out << "Number of Maps : " << Level.NoMap << std::endl;
    Out << "Pointer to Maps : " << std::hex << Level.MapPtr << std::endl << std::endl;
  }
  return StageResult::Done;
}

StageResult readMapAlternateHeaders(std::ostream& Out, const Selection& Choice, LevelInfo& Level,
                                    const DynamicArray& Image) {
  if (!readMapEntry(Out, Choice, Level, Image)) return StageResult::OutsideImage;

  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(Image, Level.MapOff[0], Level.AltPtr, failOff)) {
    reportOutsideImage(Out, "The main header" + ofMap(Choice), failOff);
    return StageResult::OutsideImage;
  }
  if (Level.AltPtr == 0) return StageResult::NotFound;

  const uint32_t fileSize = Level.MapOff[1] - Level.MapOff[0];
  const bool read =
      readAltHeaderList(Image, Level.MapOff[0], fileSize, Level.AltPtr, MAP_SEGMENT, Level.AltHeaderPtr, failOff);
  // Headers accepted before a failure stay, and the count follows them.
  Level.NoAltHeader = static_cast<int32_t>(Level.AltHeaderPtr.size());
  if (!read) {
    // The list's own words lie at these offsets; anything else that failed
    // is a command code of a header the list names.
    bool listWord = false;
    for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
      listWord = listWord || failOff == Level.MapOff[0] + Level.AltPtr + 4 * word;
    }
    reportOutsideImage(Out,
                       listWord ? "The alternate header list" + ofMap(Choice)
                                : "An alternate header named by the list" + ofMap(Choice),
                       failOff);
    return StageResult::OutsideImage;
  }
  if (Level.NoAltHeader == 0) return StageResult::NotFound;

  if (isDetailed(Choice)) {
    Out << "\n-----------------\n"
        << "Alternate Headers\n"
        << "-----------------\n";
    Out << std::hex;
    for (uint32_t header : Level.AltHeaderPtr) Out << header << "\n";
    Out << "-----------------\n";
    Out << std::dec;
    Out << "Number of Alternate Headers: " << Level.NoAltHeader << std::endl << std::endl;
  }
  return StageResult::Done;
}

void takeHeaderLists(const LastListCommands& Lists, LevelInfo& Level) {
  if (const HeaderCommand* actors = Lists.of(kActorList)) {
    Level.NoAct = actors->Count;
    Level.ActPtr = actors->fileOff();
  }
  if (const HeaderCommand* objects = Lists.of(kObjectList)) {
    Level.NoObj = objects->Count;
    Level.ObjPtr = objects->fileOff();
  }
}

LevelList levelList(const LevelInfo& Level, const ListKind& Kind) {
  if (&Kind == &kObjectList) return {Level.ObjPtr, Level.NoObj};
  return {Level.ActPtr, Level.NoAct};
}

StageResult scanMapHeader(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image) {
  if (!readMapEntry(Out, Choice, Level, Image)) return StageResult::OutsideImage;

  // As in the scene lookup, the walk comes first and the report after it.
  const bool report = isDetailed(Choice);
  const uint32_t header = Level.MapOff[0] + Choice.MapScanningOff;
  std::vector<Row> rows;
  LastListCommands lists;
  uint32_t failOff = 0;
  const bool walked = walkHeaderCommands(
      Image, header, Image.getSIZE(),
      [&](const HeaderCommand& Command) {
        if (report) rows.push_back(rowAt(Image, Command.At));
        lists.take(Command);
        return true;
      },
      failOff);
  if (!walked) {
    reportOutsideImage(Out,
                       Choice.MapScanningOff == 0
                           ? "The main header" + ofMap(Choice)
                           : "The header at file offset " + hexLower(Choice.MapScanningOff) + ofMap(Choice),
                       failOff);
    return StageResult::OutsideImage;
  }
  takeHeaderLists(lists, Level);
  if (report) {
    Out << std::hex;
    Out << "Map " << Choice.Map << " Starting Offset : " << Level.MapOff[0] << std::endl;
    Out << "Map " << Choice.Map << " Ending Offset : " << Level.MapOff[1] << std::endl;
    Out << "Map " << Choice.Map << " Header Offset : " << Choice.MapScanningOff << std::endl << std::endl;
    Out << std::noshowbase;
    Out << "----------------\n";
    Out << "Map Header " << Choice.MapScanningOff << std::endl;
    Out << "----------------\n";
    printRows(Out, rows);
    Out << "----------------\n";
    Out << std::dec << std::showbase;
    Out << "Number of Actors : " << Level.NoAct << std::endl;
    Out << "Number of Objects : " << Level.NoObj << std::endl;
    Out << std::hex;
    Out << "Pointer to Actor List : " << Level.ActPtr << std::endl;
    Out << "Pointer to Object List : " << Level.ObjPtr << std::endl << std::endl;
  }
  return StageResult::Done;
}
