#include "list_rebuild.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "list_kinds.h"
#include "list_readers.h"
#include "list_sharing.h"
#include "text_format.h"
#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

bool isListProcedure(const Selection& Choice) { return addsActors(Choice) || addsObjects(Choice); }

const ListKind& kindOf(const Selection& Choice) { return procedureListKind(Choice); }
uint32_t entrySizeOf(const Selection& Choice) { return kindOf(Choice).EntrySize; }
int32_t oldCountOf(const Selection& Choice, const LevelInfo& Level) { return levelList(Level, kindOf(Choice)).Count; }
uint32_t oldListOf(const Selection& Choice, const LevelInfo& Level) { return levelList(Level, kindOf(Choice)).Pointer; }
const char* listNameOf(const Selection& Choice) { return kindOf(Choice).Name; }

// The detailed report of a new list: its count, then one row per entry, each
// byte in hexadecimal right-aligned in three characters. The console is left
// in hexadecimal without prefix.
void printListReport(std::ostream& Out, const DynamicArray& List, int32_t Total, bool Actors) {
  const char* rule = Actors ? "--------------\n" : "---------------\n";
  const uint32_t entrySize = Actors ? ACTOR_SIZE : OBJECT_SIZE;
  Out << std::dec << std::noshowbase;
  Out << "New amount of " << (Actors ? "actors" : "objects") << " : " << Total << "\n\n";
  Out << rule << (Actors ? "New Actor List\n" : "New Object List\n") << rule << "\n";
  Out << std::hex;
  const uint8_t* list = List.getAddress();
  for (int32_t e = 0; e < Total; ++e) {
    for (uint32_t b = 0; b < entrySize; ++b) {
      Out << std::setw(3) << static_cast<unsigned>(list[e * entrySize + b]);
    }
    Out << '\n';
  }
  Out << rule << "\n";
}

}  // namespace

// The map and the edited header must be safe to rebuild: the map lies inside
// the image, its size fits a file offset (the appended list starts at that
// offset), the old list lies inside the map, and the edited header ends inside
// the map, so the rebuilt map's header walk never reaches the appended list.
// Prints one line and returns false when one of them does not hold.
bool mapIsWorkable(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image) {
  const uint32_t start = Level.MapOff[0];
  const uint32_t end = Level.MapOff[1];
  if (end < start) {
    writeLine(Out, "The map file's end at " + hexLower(end) + " lies before its start at " + hexLower(start) + "!");
    return false;
  }
  const uint32_t size = end - start;
  if (size > MAX_FILE_OFFSET) {
    writeLine(Out, "The map file is " + hexLower(size) + " bytes long; a map file can be at most " +
                       hexLower(MAX_FILE_OFFSET) + " bytes long!");
    return false;
  }
  if (!inImage(Image, start, size)) {
    writeLine(Out,
              "The map file from " + hexLower(start) + " to " + hexLower(end) + " does not lie inside the ROM image!");
    return false;
  }
  if (isListProcedure(Choice)) {
    const int32_t count = oldCountOf(Choice, Level);
    const uint32_t list = oldListOf(Choice, Level);
    const uint64_t length = static_cast<uint64_t>(count < 0 ? 0 : count) * entrySizeOf(Choice);
    if (count < 0 || list + length > size) {
      writeLine(Out, std::string("The old ") + listNameOf(Choice) + " list at " + hexLower(list) + " (" +
                         std::to_string(count) + " entries) does not lie inside the map file of " + hexLower(size) +
                         " bytes!");
      return false;
    }
  }
  uint32_t endCommand = start + Choice.MapScanningOff;
  uint32_t failOff = 0;
  if (static_cast<uint64_t>(Choice.MapScanningOff) >= size ||
      !walkHeader(
          Image, start + Choice.MapScanningOff, static_cast<uint64_t>(start) + size,
          [&](uint32_t At, uint8_t) {
            endCommand = At + COMMAND_SIZE;
            return true;
          },
          failOff)) {
    writeLine(
        Out, "The header at " + hexLower(Choice.MapScanningOff) + " in the map file does not end inside the map file!");
    return false;
  }
  endCommand -= start;
  // Zeroing the old list must leave the header it belongs to whole.
  if (isListProcedure(Choice)) {
    const uint32_t list = oldListOf(Choice, Level);
    const uint64_t length = static_cast<uint64_t>(oldCountOf(Choice, Level)) * entrySizeOf(Choice);
    if (length != 0 && list < static_cast<uint64_t>(endCommand) + 1 && Choice.MapScanningOff < list + length) {
      writeLine(Out, std::string("The old ") + listNameOf(Choice) + " list at " + hexLower(list) +
                         " overlaps the header at " + hexLower(Choice.MapScanningOff) + " in the map file!");
      return false;
    }
  }
  return true;
}

StageResult buildNewList(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                         DynamicArray& List) {
  if (!isListProcedure(Choice)) return StageResult::Done;
  const bool actors = addsActors(Choice);
  const int32_t N = oldCountOf(Choice, Level);
  const int64_t total = static_cast<int64_t>(N) + Choice.Add;
  if (Choice.Add < 0 || N < 0 || total > MAX_LIST_ENTRIES) {
    writeLine(Out, "Cannot add " + std::to_string(Choice.Add) + " entries to a list of " + std::to_string(N) +
                       ": a list holds at most " + std::to_string(MAX_LIST_ENTRIES) + " entries!");
    return StageResult::Refused;
  }
  if (!actors && Choice.Add > 0 && Choice.NewObj == nullptr) {
    writeLine(Out, "No object numbers were given for the new objects!");
    return StageResult::Refused;
  }
  if (!mapIsWorkable(Out, Choice, Level, Image)) return StageResult::Refused;

  const uint32_t entry = entrySizeOf(Choice);
  const uint32_t oldBytes = static_cast<uint32_t>(N) * entry;
  List.setMEMBLOCK(static_cast<uint32_t>(total) * entry);
  if (List.getAddress() == nullptr) return StageResult::NoMemory;

  // The old entries, as they stand in the image; the image itself is left
  // alone (the map rebuild zeroes the old list in its copy of the map).
  const uint32_t from = Level.MapOff[0] + oldListOf(Choice, Level);
  std::copy_n(Image.getAddress() + from, oldBytes, List.getAddress());

  if (actors) {
    for (int32_t k = 0; k < Choice.Add; ++k) {
      const uint32_t at = static_cast<uint32_t>(N + k) * ACTOR_SIZE;
      if (Choice.NewAct != nullptr) {
        std::copy_n(Choice.NewAct + static_cast<size_t>(k) * ACTOR_SIZE, ACTOR_SIZE, List.getAddress() + at);
      } else {
        writeByte(List, at + 1, NEW_ACTOR_NUMBER_LOW);
        writeByte(List, at + 15, NEW_ACTOR_VARIABLE_LOW);
      }
    }
    if (isDetailed(Choice)) printListReport(Out, List, static_cast<int32_t>(total), true);
    return StageResult::Done;
  }

  for (int32_t k = 0; k < Choice.Add; ++k) {
    writeWord16(List, static_cast<uint32_t>(N + k) * OBJECT_SIZE, Choice.NewObj[k]);
  }
  // Every new object meets its own entry once; a counter above 0 means its
  // number stands somewhere else in the new list too.
  std::vector<int32_t> CheckRepeat(static_cast<size_t>(Choice.Add), -1);
  for (int64_t j = 0; j < total; ++j) {
    uint16_t number = 0;
    readWord16(List, static_cast<uint32_t>(j) * OBJECT_SIZE, number);
    for (int32_t k = 0; k < Choice.Add; ++k) {
      if (number == Choice.NewObj[k]) ++CheckRepeat[static_cast<size_t>(k)];
    }
  }
  for (int32_t k = 0; k < Choice.Add; ++k) {
    if (CheckRepeat[static_cast<size_t>(k)] > 0) {
      Out << std::hex << std::showbase;
      Out << "There seems to be a repeat of object " << Choice.NewObj[k] << "!\n";
      return StageResult::Refused;
    }
  }
  if (isDetailed(Choice)) printListReport(Out, List, static_cast<int32_t>(total), false);
  return StageResult::Done;
}

StageResult buildNewMapFile(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image,
                            const DynamicArray& List, DynamicArray& Map) {
  Level.MAP_SIZE = Level.MapOff[1] - Level.MapOff[0];
  if (List.getAddress() == nullptr || !mapIsWorkable(Out, Choice, Level, Image)) {
    Map.release();
    return StageResult::Refused;
  }
  const uint32_t mapSize = Level.MAP_SIZE;
  const uint32_t listSize = List.getSIZE();
  Map.setMEMBLOCK(mapSize + listSize);
  if (Map.getAddress() == nullptr) return StageResult::NoMemory;

  uint8_t* map = Map.getAddress();
  std::copy_n(Image.getAddress() + Level.MapOff[0], mapSize, map);
  Level.OldListKept = false;
  if (isListProcedure(Choice)) {
    // The old list now lives at the map's end: its old place is free space
    // inside the map file, unless something else still reads any of its
    // bytes: another header's list, a list of the other kind, a header's
    // commands or the alternate header list.
    const uint32_t oldList = oldListOf(Choice, Level);
    const uint32_t oldBytes = static_cast<uint32_t>(oldCountOf(Choice, Level)) * entrySizeOf(Choice);
    const uint8_t code = kindOf(Choice).Code;
    Level.OldListKept =
        !headersUsingListBytes(Image, Level.MapOff[0], Level.MapOff[1], Choice.MapScanningOff, code, oldList, oldBytes)
             .empty() ||
        !otherListReaders(Image, Level.MapOff[0], Level.MapOff[1], Choice.MapScanningOff, code, oldList, oldBytes)
             .empty();
    if (!Level.OldListKept) std::fill_n(map + oldList, oldBytes, 0);
  }
  std::copy_n(List.getAddress(), listSize, map + mapSize);

  const bool verbose = isDetailed(Choice);
  const uint8_t wanted = kindOf(Choice).Code;
  const uint8_t newCount = static_cast<uint8_t>(oldCountOf(Choice, Level) + Choice.Add);
  // The walk stays inside the old map's bytes: the appended list is never
  // taken for commands.
  uint32_t failOff = 0;
  walkHeader(
      Map, Choice.MapScanningOff, mapSize,
      [&](uint32_t CommandOff, uint8_t Code) {
        if (!isListProcedure(Choice) || Code != wanted) return true;
        writeByte(Map, CommandOff + COMMAND_COUNT_BYTE, newCount);
        writeWord32(Map, CommandOff + COMMAND_POINTER,
                    (static_cast<uint32_t>(MAP_SEGMENT) << 24) | (mapSize & FILE_OFFSET_MASK));
        if (!verbose) return true;
        Out << (addsActors(Choice) ? "New 0x01 Command : " : "New 0x0B Command : ");
        for (uint32_t b = 0; b < COMMAND_SIZE; ++b) Out << static_cast<unsigned>(map[CommandOff + b]) << " ";
        Out << '\n';
        return true;
      },
      failOff);

  if (verbose) {
    Out << std::showbase;
    if (addsActors(Choice)) Out << "Pointer to New Actor List : " << mapSize << '\n';
    if (addsObjects(Choice)) Out << "Pointer to New Object List : " << mapSize << '\n';
    Out << "New Map Size : " << Map.getSIZE() << "\n\n";
  }
  return StageResult::Done;
}
