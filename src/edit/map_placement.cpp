#include "map_placement.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "report_lines.h"
#include "rom_layout.h"

namespace {

const char* const kNoRoom[] = {
    "This isn't exactly a really advanced free-space-finder...\n",
    "Perhaps you should try to manually specify an injection offset?\n",
    "Not enough space left in ROM!\n",
};
const char* const kNoFileTableEntry =
    "Sorry, the program couldn't locate the file table pointer for that particular map...\n";

bool isListProcedure(const Selection& Choice) { return addsActors(Choice) || addsObjects(Choice); }

uint32_t entrySizeOf(const Selection& Choice) { return addsActors(Choice) ? ACTOR_SIZE : OBJECT_SIZE; }
int32_t oldCountOf(const Selection& Choice, const LevelInfo& TEMP) {
  return addsActors(Choice) ? TEMP.NoAct : TEMP.NoObj;
}
uint32_t oldListOf(const Selection& Choice, const LevelInfo& TEMP) {
  return addsActors(Choice) ? TEMP.ActPtr : TEMP.ObjPtr;
}
const char* listNameOf(const Selection& Choice) { return addsActors(Choice) ? "actor" : "object"; }

// The map and the edited header must be safe to rebuild: the map lies inside
// the image, its size fits a file offset (the appended list starts at that
// offset), the old list lies inside the map, and the edited header ends inside
// the map, so the rebuilt map's header walk never reaches the appended list.
// Prints one line and returns false when one of them does not hold.
bool mapIsWorkable(const Selection& Choice, const LevelInfo& TEMP, const DynamicArray& BUFFER) {
  const uint32_t start = TEMP.MapOff[0];
  const uint32_t end = TEMP.MapOff[1];
  if (end < start) {
    sayLine("The map file's end at " + hexLower(end) + " lies before its start at " + hexLower(start) +
            "!");
    return false;
  }
  const uint32_t size = end - start;
  if (size > MAX_FILE_OFFSET) {
    sayLine("The map file is " + hexLower(size) + " bytes long; a map file can be at most " +
            hexLower(MAX_FILE_OFFSET) + " bytes long!");
    return false;
  }
  if (!inImage(BUFFER, start, size)) {
    sayLine("The map file from " + hexLower(start) + " to " + hexLower(end) +
            " does not lie inside the ROM image!");
    return false;
  }
  if (isListProcedure(Choice)) {
    const int32_t count = oldCountOf(Choice, TEMP);
    const uint32_t list = oldListOf(Choice, TEMP);
    const uint64_t length = static_cast<uint64_t>(count < 0 ? 0 : count) * entrySizeOf(Choice);
    if (count < 0 || list + length > size) {
      sayLine(std::string("The old ") + listNameOf(Choice) + " list at " + hexLower(list) + " (" +
              std::to_string(count) + " entries) does not lie inside the map file of " + hexLower(size) +
              " bytes!");
      return false;
    }
  }
  uint32_t endCommand = start + Choice.MapScanningOff;
  uint32_t failOff = 0;
  if (static_cast<uint64_t>(Choice.MapScanningOff) >= size ||
      !walkHeader(
          BUFFER, start + Choice.MapScanningOff, static_cast<uint64_t>(start) + size,
          [&](uint32_t at, uint8_t) {
            endCommand = at + COMMAND_SIZE;
            return true;
          },
          failOff)) {
    sayLine("The header at " + hexLower(Choice.MapScanningOff) +
            " in the map file does not end inside the map file!");
    return false;
  }
  endCommand -= start;
  // Zeroing the old list must leave the header it belongs to whole.
  if (isListProcedure(Choice)) {
    const uint32_t list = oldListOf(Choice, TEMP);
    const uint64_t length = static_cast<uint64_t>(oldCountOf(Choice, TEMP)) * entrySizeOf(Choice);
    if (length != 0 && list < static_cast<uint64_t>(endCommand) + 1 &&
        Choice.MapScanningOff < list + length) {
      sayLine(std::string("The old ") + listNameOf(Choice) + " list at " + hexLower(list) +
              " overlaps the header at " + hexLower(Choice.MapScanningOff) + " in the map file!");
      return false;
    }
  }
  return true;
}

// The detailed report of a new list: its count, then one row per entry, each
// byte in hexadecimal right-aligned in three characters. The console is left
// in hexadecimal without prefix.
void printListReport(const DynamicArray& LIST_BUFFER, int32_t Total, bool Actors) {
  const char* rule = Actors ? "--------------\n" : "---------------\n";
  const uint32_t entrySize = Actors ? ACTOR_SIZE : OBJECT_SIZE;
  std::cout << std::dec << std::noshowbase;
  std::cout << "New amount of " << (Actors ? "actors" : "objects") << " : " << Total << "\n\n";
  std::cout << rule << (Actors ? "New Actor List\n" : "New Object List\n") << rule << "\n";
  std::cout << std::hex;
  const uint8_t* list = LIST_BUFFER.getAddress();
  for (int32_t e = 0; e < Total; ++e) {
    for (uint32_t b = 0; b < entrySize; ++b) {
      std::cout << std::setw(3) << static_cast<unsigned>(list[e * entrySize + b]);
    }
    std::cout << '\n';
  }
  std::cout << rule << "\n";
}

// Raises the running offset past Word, with the finder's margin: only a word
// strictly above the running value (which already holds the margin) counts.
// In 64 bits, so an end near 2^32 cannot wrap to a small offset.
void raise(uint64_t& InjectionOff, uint64_t Word) {
  if (Word > InjectionOff) InjectionOff = Word + FINDER_MARGIN;
}

// Reads the end word of a table entry into the finder's running offset. The
// name of what was read (Name() gives it) is made only when it lies outside
// the image: the finder reads thousands of words.
template <typename NameOf>
bool raiseWithWord(const DynamicArray& BUFFER, uint32_t Off, uint64_t& InjectionOff, NameOf&& Name) {
  uint32_t word = 0;
  if (!readWord32(BUFFER, Off, word)) {
    reportOutsideImage(Name(), Off);
    return false;
  }
  raise(InjectionOff, word);
  return true;
}

// The map list entry Map of the list at ListStart, as the pointer repair
// writes it: its two words; false when it lies outside the image.
bool mapListEntryInImage(const DynamicArray& BUFFER, uint32_t EntryOff) {
  return inImage(BUFFER, EntryOff, MAP_ENTRY_SIZE);
}

void planMapListEntry(const DynamicArray& BUFFER, RepairPlan& Plan, RepairSite Site, uint32_t Which,
                      uint32_t EntryOff, uint32_t Start, uint32_t End) {
  const uint32_t values[2] = {Start, End};
  for (uint32_t word = 0; word < 2; ++word) {
    PointerWrite write{Site, Which, word, EntryOff + 4 * word, 0, values[word]};
    readWord32(BUFFER, write.Off, write.Old);
    Plan.Writes.push_back(write);
  }
}

}  // namespace

int getActObjList(Selection Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER) {
  if (!isListProcedure(Choice)) return 0;
  const bool actors = addsActors(Choice);
  const int32_t N = oldCountOf(Choice, TEMP);
  const int64_t total = static_cast<int64_t>(N) + Choice.Add;
  if (Choice.Add < 0 || N < 0 || total > MAX_LIST_ENTRIES) {
    sayLine("Cannot add " + std::to_string(Choice.Add) + " entries to a list of " + std::to_string(N) +
            ": a list holds at most " + std::to_string(MAX_LIST_ENTRIES) + " entries!");
    return -1;
  }
  if (!actors && Choice.Add > 0 && Choice.NewObj == nullptr) {
    sayLine("No object numbers were given for the new objects!");
    return -1;
  }
  if (!mapIsWorkable(Choice, TEMP, BUFFER)) return -1;

  const uint32_t entry = entrySizeOf(Choice);
  const uint32_t oldBytes = static_cast<uint32_t>(N) * entry;
  LIST_BUFFER.setMEMBLOCK(static_cast<uint32_t>(total) * entry);
  if (LIST_BUFFER.getAddress() == nullptr) return 0;

  // The old entries, as they stand in the image; the image itself is left
  // alone (the map rebuild zeroes the old list in its copy of the map).
  const uint32_t from = TEMP.MapOff[0] + oldListOf(Choice, TEMP);
  std::copy_n(BUFFER.getAddress() + from, oldBytes, LIST_BUFFER.getAddress());

  if (actors) {
    for (int32_t k = 0; k < Choice.Add; ++k) {
      const uint32_t at = static_cast<uint32_t>(N + k) * ACTOR_SIZE;
      if (Choice.NewAct != nullptr) {
        std::copy_n(Choice.NewAct + static_cast<size_t>(k) * ACTOR_SIZE, ACTOR_SIZE, LIST_BUFFER.getAddress() + at);
      } else {
        writeByte(LIST_BUFFER, at + 1, NEW_ACTOR_NUMBER_LOW);
        writeByte(LIST_BUFFER, at + 15, NEW_ACTOR_VARIABLE_LOW);
      }
    }
    if (isDetailed(Choice)) printListReport(LIST_BUFFER, static_cast<int32_t>(total), true);
    return 0;
  }

  for (int32_t k = 0; k < Choice.Add; ++k) {
    writeWord16(LIST_BUFFER, static_cast<uint32_t>(N + k) * OBJECT_SIZE, Choice.NewObj[k]);
  }
  // Every new object meets its own entry once; a counter above 0 means its
  // number stands somewhere else in the new list too.
  std::vector<int32_t> CheckRepeat(static_cast<size_t>(Choice.Add), -1);
  for (int64_t j = 0; j < total; ++j) {
    uint16_t number = 0;
    readWord16(LIST_BUFFER, static_cast<uint32_t>(j) * OBJECT_SIZE, number);
    for (int32_t k = 0; k < Choice.Add; ++k) {
      if (number == Choice.NewObj[k]) ++CheckRepeat[static_cast<size_t>(k)];
    }
  }
  for (int32_t k = 0; k < Choice.Add; ++k) {
    if (CheckRepeat[static_cast<size_t>(k)] > 0) {
      std::cout << std::hex << std::showbase;
      std::cout << "There seems to be a repeat of object " << Choice.NewObj[k] << "!\n";
      return -1;
    }
  }
  if (isDetailed(Choice)) printListReport(LIST_BUFFER, static_cast<int32_t>(total), false);
  return 0;
}

void moveActObjList(Selection Choice, LevelInfo& TEMP, const DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
                    DynamicArray& MAP_BUFFER) {
  TEMP.MAP_SIZE = TEMP.MapOff[1] - TEMP.MapOff[0];
  if (LIST_BUFFER.getAddress() == nullptr || !mapIsWorkable(Choice, TEMP, BUFFER)) {
    MAP_BUFFER.release();
    return;
  }
  const uint32_t mapSize = TEMP.MAP_SIZE;
  const uint32_t listSize = LIST_BUFFER.getSIZE();
  MAP_BUFFER.setMEMBLOCK(mapSize + listSize);
  if (MAP_BUFFER.getAddress() == nullptr) return;

  uint8_t* map = MAP_BUFFER.getAddress();
  std::copy_n(BUFFER.getAddress() + TEMP.MapOff[0], mapSize, map);
  if (isListProcedure(Choice)) {
    // The old list now lives at the map's end: its old place is free space
    // inside the map file.
    const uint32_t oldList = oldListOf(Choice, TEMP);
    std::fill_n(map + oldList, static_cast<uint32_t>(oldCountOf(Choice, TEMP)) * entrySizeOf(Choice), 0);
  }
  std::copy_n(LIST_BUFFER.getAddress(), listSize, map + mapSize);

  const bool verbose = isDetailed(Choice);
  const uint8_t wanted = addsActors(Choice) ? CMD_ACTOR_LIST : CMD_OBJECT_LIST;
  const uint8_t newCount = static_cast<uint8_t>(oldCountOf(Choice, TEMP) + Choice.Add);
  // The walk stays inside the old map's bytes: the appended list is never
  // taken for commands.
  uint32_t failOff = 0;
  walkHeader(
      MAP_BUFFER, Choice.MapScanningOff, mapSize,
      [&](uint32_t CommandOff, uint8_t Code) {
        if (!isListProcedure(Choice) || Code != wanted) return true;
        writeByte(MAP_BUFFER, CommandOff + COMMAND_COUNT_BYTE, newCount);
        writeWord32(MAP_BUFFER, CommandOff + COMMAND_POINTER,
                    (static_cast<uint32_t>(MAP_SEGMENT) << 24) | (mapSize & FILE_OFFSET_MASK));
        if (!verbose) return true;
        std::cout << (addsActors(Choice) ? "New 0x01 Command : " : "New 0x0B Command : ");
        for (uint32_t b = 0; b < COMMAND_SIZE; ++b) std::cout << static_cast<unsigned>(map[CommandOff + b]) << " ";
        std::cout << '\n';
        return true;
      },
      failOff);

  if (verbose) {
    std::cout << std::showbase;
    if (addsActors(Choice)) std::cout << "Pointer to New Actor List : " << mapSize << '\n';
    if (addsObjects(Choice)) std::cout << "Pointer to New Object List : " << mapSize << '\n';
    std::cout << "New Map Size : " << MAP_BUFFER.getSIZE() << "\n\n";
  }
}

bool mapFitsAt(uint64_t Off, const DynamicArray& BUFFER, const DynamicArray& MAP_BUFFER) {
  if (BUFFER.getAddress() == nullptr) return false;
  return Off + MAP_BUFFER.getSIZE() <= BUFFER.getSIZE();
}

bool scanFreeSpace(const DynamicArray& BUFFER, uint64_t& Off, bool Verbose) {
  if (Verbose) {
    std::cout << "Scanning through scene table for free space...\n";
    std::cout << "Scanning through map files referenced by scenes for free space...\n";
  }
  for (int32_t s = 0; s < FINDER_SCENE_COUNT; ++s) {
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(s);
    auto scene = [s] { return "scene " + std::to_string(s); };
    uint32_t start = 0;
    if (!readWord32(BUFFER, entry, start)) {
      reportOutsideImage("The scene table entry of " + scene(), entry);
      return false;
    }
    if (!raiseWithWord(BUFFER, entry + 4, Off, [&] { return "The scene table entry of " + scene(); })) {
      return false;
    }

    // The count and list offset are taken afresh for every scene.
    MapListCommand maps;
    uint32_t failOff = 0;
    if (!firstMapListCommand(BUFFER, start, maps, failOff)) {
      reportOutsideImage("A command of the main header of " + scene(), failOff);
      return false;
    }
    if (!maps.Present) continue;
    for (uint32_t m = 0; m < maps.Count; ++m) {
      const uint32_t endWord = start + maps.ListOff + MAP_ENTRY_SIZE * m + 4;
      if (!raiseWithWord(BUFFER, endWord, Off, [&] {
            return "The end of map " + std::to_string(m) + " in the map list of " + scene();
          })) {
        return false;
      }
    }
  }

  if (Verbose) std::cout << "Scanning through actor table for free space...\n";
  for (uint32_t e = 0; e < ACTOR_TABLE_COUNT; ++e) {
    const uint32_t at = ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * e + TABLE_END_WORD;
    if (!raiseWithWord(BUFFER, at, Off, [e] { return "The end word of actor table entry " + std::to_string(e); })) {
      return false;
    }
  }

  if (Verbose) std::cout << "Scanning through the object table for free space...\n";
  for (uint32_t e = 0; e < OBJECT_TABLE_COUNT; ++e) {
    const uint32_t at = OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * e + TABLE_END_WORD;
    if (!raiseWithWord(BUFFER, at, Off, [e] { return "The end word of object table entry " + std::to_string(e); })) {
      return false;
    }
  }

  if (Verbose) std::cout << "Scanning through the general file table for free space...\n";
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
    uint32_t virtualStart = 0;
    uint32_t virtualEnd = 0;
    uint32_t physicalStart = 0;
    uint32_t physicalEnd = 0;
    if (!readWord32(BUFFER, entry, virtualStart) || !readWord32(BUFFER, entry + 4, virtualEnd) ||
        !readWord32(BUFFER, entry + 8, physicalStart) || !readWord32(BUFFER, entry + 12, physicalEnd)) {
      reportOutsideImage("File table entry " + std::to_string(e), entry);
      return false;
    }
    if (physicalEnd != 0) {
      raise(Off, physicalEnd);
    } else {
      // The file's size as a 32-bit difference, added in 64 bits.
      const uint64_t EndingOff = static_cast<uint64_t>(physicalStart) + (virtualEnd - virtualStart);
      raise(Off, EndingOff);
    }
  }
  return true;
}

void reportNoRoom() {
  for (const char* line : kNoRoom) std::cout << line;
}

void findFreeSpace(Selection& Choice, LevelInfo TEMP, const DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  const bool verbose = isDetailed(Choice);
  uint64_t off = Choice.InjectionOff;
  if (!scanFreeSpace(BUFFER, off, verbose)) {
    Choice.InjectionOff = 0;
    return;
  }
  if (off - FINDER_MARGIN == TEMP.MapOff[1]) {
    // The chosen map was the last thing in the ROM: it grows in place.
    off = TEMP.MapOff[0];
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  // Every outcome must leave the whole new map inside the image (an offset
  // past 2^32 never does).
  if (!mapFitsAt(off, BUFFER, MAP_BUFFER)) {
    Choice.InjectionOff = 0;
    reportNoRoom();
    return;
  }
  Choice.InjectionOff = static_cast<uint32_t>(off);
  if (verbose) std::cout << "Automated Injection Offset : " << Choice.InjectionOff << std::endl << std::endl;
}

int planMapRepair(const Selection& Choice, const LevelInfo& TEMP, const DynamicArray& BUFFER, uint32_t NewSize,
                  RepairPlan& Plan) {
  Plan = RepairPlan{};
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = NewSize;
  const uint32_t S = TEMP.SceneOff;
  const uint32_t E = TEMP.SceneEndingOff;
  const uint32_t m = static_cast<uint32_t>(Choice.Map);

  Plan.MainEntryOff = S + TEMP.MapPtr + MAP_ENTRY_SIZE * m;
  if (!mapListEntryInImage(BUFFER, Plan.MainEntryOff)) {
    reportOutsideImage("The map's entry in the scene's map list", Plan.MainEntryOff);
    return kOutsideImage;
  }
  planMapListEntry(BUFFER, Plan, RepairSite::MainMapList, 0, Plan.MainEntryOff, X, X + N);

  uint32_t altList = 0;
  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(BUFFER, S, altList, failOff)) {
    reportOutsideImage("A command of the scene's main header", failOff);
    return kOutsideImage;
  }

  if (altList != 0) {
    std::vector<uint32_t> headers;
    if (!readAltHeaderList(BUFFER, S, E - S, altList, SCENE_SEGMENT, headers, failOff)) {
      const uint32_t intoList = failOff - (S + altList);
      const bool listWord = intoList < 4 * ALT_LIST_WORDS && intoList % 4 == 0;
      reportOutsideImage(listWord ? "A word of the scene's alternate header list"
                                  : "A command of an alternate header of the scene",
                         failOff);
      return kOutsideImage;
    }
    for (uint32_t h : headers) {
      MapListCommand maps;
      if (!firstMapListCommand(BUFFER, S + h, maps, failOff)) {
        reportOutsideImage("A command of the scene's alternate header at " + hexLower(h), failOff);
        return kOutsideImage;
      }
      // A list too short to hold entry m is passed over: nothing is written
      // past the end of a list.
      if (!maps.Present || maps.Count <= m) continue;
      const uint32_t entry = S + maps.ListOff + MAP_ENTRY_SIZE * m;
      if (!mapListEntryInImage(BUFFER, entry)) {
        reportOutsideImage("The map's entry in the map list of the alternate header at " + hexLower(h), entry);
        return kOutsideImage;
      }
      planMapListEntry(BUFFER, Plan, RepairSite::AlternateMapList, h, entry, X, X + N);
    }
  }

  if (fixesFileTable(Choice)) {
    for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
      const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
      uint32_t virtualStart = 0;
      if (!inImage(BUFFER, entry, FILE_ENTRY_SIZE) || !readWord32(BUFFER, entry, virtualStart)) {
        reportOutsideImage("File table entry " + std::to_string(e), entry);
        return kOutsideImage;
      }
      if (virtualStart != TEMP.MapOff[0]) continue;
      Plan.FileEntryFound = true;
      Plan.FileEntry = e;
      const uint32_t values[4] = {X, X + N, X, 0};
      for (uint32_t word = 0; word < 4; ++word) {
        PointerWrite write{RepairSite::FileTable, e, word, entry + 4 * word, 0, values[word]};
        readWord32(BUFFER, write.Off, write.Old);
        Plan.Writes.push_back(write);
      }
      break;
    }
  }
  return 0;
}

int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = MAP_BUFFER.getSIZE();
  if (MAP_BUFFER.getAddress() == nullptr) {
    sayLine("There is no new map file to place!");
    return kOutsideImage;
  }
  if (!mapFitsAt(X, BUFFER, MAP_BUFFER) || !inImage(BUFFER, TEMP.MapOff[0], TEMP.MapOff[1] - TEMP.MapOff[0]) ||
      TEMP.MapOff[1] < TEMP.MapOff[0]) {
    reportOutsideImage("The new map file of " + hexLower(N) + " bytes placed", X);
    return kOutsideImage;
  }
  RepairPlan plan;
  const int planned = planMapRepair(Choice, TEMP, BUFFER, N, plan);
  if (planned != 0) return planned;

  // Everything is checked: from here on the move cannot be refused. The old
  // map's place is freed first, so a map that grows in place keeps its new
  // bytes.
  const bool verbose = isDetailed(Choice);
  std::fill(BUFFER.getAddress() + TEMP.MapOff[0], BUFFER.getAddress() + TEMP.MapOff[1], 0);
  std::copy_n(MAP_BUFFER.getAddress(), N, BUFFER.getAddress() + X);

  std::cout << std::showbase;
  if (verbose) std::cout << "Fixing map pointers in scene file at " << plan.MainEntryOff << "...\n";
  bool alternatesAnnounced = false;
  for (const PointerWrite& write : plan.Writes) {
    if (write.Site != RepairSite::MainMapList && !alternatesAnnounced) {
      if (verbose) std::cout << "Fixing map pointers in alternate headers within the scene file...\n";
      alternatesAnnounced = true;
    }
    if (write.Site == RepairSite::FileTable && write.Word == 0 && verbose) {
      std::cout << "Fixing map pointers for file #" << std::dec << (write.Which + 1) << " in file table at "
                << std::hex << write.Off << "...\n";
    }
    writeWord32(BUFFER, write.Off, write.New);
  }
  if (!alternatesAnnounced && verbose) {
    std::cout << "Fixing map pointers in alternate headers within the scene file...\n";
  }
  if (fixesFileTable(Choice) && !plan.FileEntryFound) std::cout << kNoFileTableEntry;
  return 0;
}
