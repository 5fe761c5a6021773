#include "map_placement.h"

#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

// Our own refusal lines are built apart and written whole, so that they leave
// the console's number format exactly as the previous stage left it.
void sayLine(const std::string& Line) { std::cout << Line << '\n'; }

std::string hexText(uint64_t Value) {
  std::ostringstream text;
  text << "0x" << std::hex << Value;
  return text.str();
}

bool isListProcedure(int32_t ProcedureType) { return ProcedureType == 1 || ProcedureType == 2; }

uint32_t entrySizeOf(int32_t ProcedureType) { return ProcedureType == 1 ? ACTOR_SIZE : OBJECT_SIZE; }
int32_t oldCountOf(const Selection& Choice, const LevelInfo& TEMP) {
  return Choice.ProcedureType == 1 ? TEMP.NoAct : TEMP.NoObj;
}
uint32_t oldListOf(const Selection& Choice, const LevelInfo& TEMP) {
  return Choice.ProcedureType == 1 ? TEMP.ActPtr : TEMP.ObjPtr;
}
const char* listNameOf(int32_t ProcedureType) { return ProcedureType == 1 ? "actor" : "object"; }

// Walks the header at file offset HeaderOff of a file that lies at FileStart
// in Bytes and is FileSize bytes long, never leaving the file: every command
// passed to Visit (by its file offset) lies wholly inside it. True when the
// end command's code byte was met inside the file.
bool walkInsideFile(const DynamicArray& Bytes, uint32_t FileStart, uint32_t FileSize,
                    uint32_t HeaderOff, const std::function<void(uint32_t)>& Visit) {
  for (uint64_t at = HeaderOff; at < FileSize; at += COMMAND_SIZE) {
    uint8_t code = 0;
    if (!readByte(Bytes, FileStart + static_cast<uint32_t>(at), code)) return false;
    if (code == CMD_END) return true;
    if (at + COMMAND_SIZE > FileSize) return false;
    if (Visit) Visit(static_cast<uint32_t>(at));
  }
  return false;
}

// The map and the edited header must be safe to rebuild: the map lies inside
// the image, its size fits a file offset (the appended list starts at that
// offset), the old list lies inside the map, and the edited header ends inside
// the map, so the rebuilt map's header walk never reaches the appended list.
// Prints one line and returns false when one of them does not hold.
bool mapIsWorkable(const Selection& Choice, const LevelInfo& TEMP, const DynamicArray& BUFFER) {
  const uint32_t start = TEMP.MapOff[0];
  const uint32_t end = TEMP.MapOff[1];
  if (end < start) {
    sayLine("The map file's end at " + hexText(end) + " lies before its start at " + hexText(start) +
            "!");
    return false;
  }
  const uint32_t size = end - start;
  if (size > MAX_FILE_OFFSET) {
    sayLine("The map file is " + hexText(size) + " bytes long; a map file can be at most " +
            hexText(MAX_FILE_OFFSET) + " bytes long!");
    return false;
  }
  if (!inImage(BUFFER, start, size)) {
    sayLine("The map file from " + hexText(start) + " to " + hexText(end) +
            " does not lie inside the ROM image!");
    return false;
  }
  if (isListProcedure(Choice.ProcedureType)) {
    const int32_t count = oldCountOf(Choice, TEMP);
    const uint32_t list = oldListOf(Choice, TEMP);
    const uint64_t length = static_cast<uint64_t>(count < 0 ? 0 : count) * entrySizeOf(Choice.ProcedureType);
    if (count < 0 || list + length > size) {
      sayLine(std::string("The old ") + listNameOf(Choice.ProcedureType) + " list at " + hexText(list) +
              " (" + std::to_string(count) + " entries) does not lie inside the map file of " +
              hexText(size) + " bytes!");
      return false;
    }
  }
  uint32_t endCommand = Choice.MapScanningOff;
  if (!walkInsideFile(BUFFER, start, size, Choice.MapScanningOff,
                      [&](uint32_t at) { endCommand = at + COMMAND_SIZE; })) {
    sayLine("The header at " + hexText(Choice.MapScanningOff) +
            " in the map file does not end inside the map file!");
    return false;
  }
  // Clearing the old list must leave the header it belongs to whole.
  if (isListProcedure(Choice.ProcedureType)) {
    const uint32_t list = oldListOf(Choice, TEMP);
    const uint64_t length =
        static_cast<uint64_t>(oldCountOf(Choice, TEMP)) * entrySizeOf(Choice.ProcedureType);
    if (length != 0 && list < static_cast<uint64_t>(endCommand) + 1 &&
        Choice.MapScanningOff < list + length) {
      sayLine(std::string("The old ") + listNameOf(Choice.ProcedureType) + " list at " + hexText(list) +
              " overlaps the header at " + hexText(Choice.MapScanningOff) + " in the map file!");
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
void raise(uint32_t& InjectionOff, uint32_t Word) {
  if (Word > InjectionOff) InjectionOff = Word + FINDER_MARGIN;
}

void sayNoRoom() {
  std::cout << "This isn't exactly a really advanced free-space-finder...\n";
  std::cout << "Perhaps you should try to manually specify an injection offset?\n";
  std::cout << "Not enough space left in ROM!\n";
}

// Reads the end word of a table entry into the finder's running offset. The
// name of what was read (Name() gives it) is made only when it lies outside
// the image: the finder reads thousands of words.
template <typename NameOf>
bool raiseWithWord(const DynamicArray& BUFFER, uint32_t Off, uint32_t& InjectionOff, NameOf&& Name) {
  uint32_t word = 0;
  if (!readWord32(BUFFER, Off, word)) {
    reportOutsideImage(Name(), Off);
    return false;
  }
  raise(InjectionOff, word);
  return true;
}

// Runs the finder's scan of every table; false (line printed) when a word it
// must read lies outside the image.
bool scanTables(const DynamicArray& BUFFER, uint32_t& Off, bool Verbose) {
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
    bool hasMapList = false;
    uint32_t maps = 0;
    uint32_t mapList = 0;
    uint32_t failOff = 0;
    const bool walked = walkHeader(
        BUFFER, start,
        [&](uint32_t CommandOff, uint8_t Code) {
          if (Code != CMD_MAP_LIST) return true;
          uint8_t count = 0;
          uint32_t pointer = 0;
          readByte(BUFFER, CommandOff + COMMAND_COUNT_BYTE, count);
          readWord32(BUFFER, CommandOff + COMMAND_POINTER, pointer);
          hasMapList = true;
          maps = count;
          mapList = pointer & FILE_OFFSET_MASK;
          return false;  // only the first map list command counts
        },
        failOff);
    if (!walked) {
      reportOutsideImage("A command of the main header of " + scene(), failOff);
      return false;
    }
    if (!hasMapList) continue;
    for (uint32_t m = 0; m < maps; ++m) {
      const uint32_t endWord = start + mapList + MAP_ENTRY_SIZE * m + 4;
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
      const uint32_t EndingOff = virtualEnd - virtualStart + physicalStart;
      raise(Off, EndingOff);
    }
  }
  return true;
}

// Writes the map's new start and end into entry Map of the map list at ROM
// offset ListStart; false (line printed) when the entry lies outside the image.
bool repairMapListEntry(DynamicArray& BUFFER, uint32_t EntryOff, uint32_t Start, uint32_t End,
                        const std::string& What) {
  if (!inImage(BUFFER, EntryOff, MAP_ENTRY_SIZE)) {
    reportOutsideImage(What, EntryOff);
    return false;
  }
  writeWord32(BUFFER, EntryOff, Start);
  writeWord32(BUFFER, EntryOff + 4, End);
  return true;
}

}  // namespace

int getActObjList(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER) {
  if (!isListProcedure(Choice.ProcedureType)) return 0;
  const bool actors = Choice.ProcedureType == 1;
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

  const uint32_t entry = entrySizeOf(Choice.ProcedureType);
  const uint32_t oldBytes = static_cast<uint32_t>(N) * entry;
  LIST_BUFFER.setMEMBLOCK(static_cast<uint32_t>(total) * entry);
  if (LIST_BUFFER.getAddress() == nullptr) return 0;

  // Copy the old list and clear it in the image in the same pass.
  const uint32_t from = TEMP.MapOff[0] + oldListOf(Choice, TEMP);
  for (uint32_t b = 0; b < oldBytes; ++b) {
    uint8_t value = 0;
    readByte(BUFFER, from + b, value);
    writeByte(LIST_BUFFER, b, value);
    writeByte(BUFFER, from + b, 0);
  }

  if (actors) {
    for (int32_t k = 0; k < Choice.Add; ++k) {
      const uint32_t at = static_cast<uint32_t>(N + k) * ACTOR_SIZE;
      writeByte(LIST_BUFFER, at + 1, NEW_ACTOR_NUMBER_LOW);
      writeByte(LIST_BUFFER, at + 15, NEW_ACTOR_VARIABLE_LOW);
    }
    if (Choice.Verbose == 'Y') printListReport(LIST_BUFFER, static_cast<int32_t>(total), true);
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
  if (Choice.Verbose == 'Y') printListReport(LIST_BUFFER, static_cast<int32_t>(total), false);
  return 0;
}

void moveActObjList(Selection Choice, LevelInfo& TEMP, DynamicArray& BUFFER, DynamicArray& LIST_BUFFER,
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

  for (uint32_t b = 0; b < mapSize; ++b) {
    uint8_t value = 0;
    readByte(BUFFER, TEMP.MapOff[0] + b, value);
    writeByte(MAP_BUFFER, b, value);
    writeByte(BUFFER, TEMP.MapOff[0] + b, 0);
  }
  for (uint32_t b = 0; b < listSize; ++b) {
    uint8_t value = 0;
    readByte(LIST_BUFFER, b, value);
    writeByte(MAP_BUFFER, mapSize + b, value);
  }

  const bool verbose = Choice.Verbose == 'Y';
  const uint8_t wanted = Choice.ProcedureType == 1 ? CMD_ACTOR_LIST : CMD_OBJECT_LIST;
  const uint8_t newCount = static_cast<uint8_t>(oldCountOf(Choice, TEMP) + Choice.Add);
  // The walk stays inside the old map's bytes: the appended list is never
  // taken for commands.
  walkInsideFile(MAP_BUFFER, 0, mapSize, Choice.MapScanningOff, [&](uint32_t CommandOff) {
    uint8_t code = 0;
    readByte(MAP_BUFFER, CommandOff, code);
    if (!isListProcedure(Choice.ProcedureType) || code != wanted) return;
    writeByte(MAP_BUFFER, CommandOff + COMMAND_COUNT_BYTE, newCount);
    writeWord32(MAP_BUFFER, CommandOff + COMMAND_POINTER,
                (static_cast<uint32_t>(MAP_SEGMENT) << 24) | (mapSize & FILE_OFFSET_MASK));
    if (!verbose) return;
    std::cout << (Choice.ProcedureType == 1 ? "New 0x01 Command : " : "New 0x0B Command : ");
    for (uint32_t b = 0; b < COMMAND_SIZE; ++b) {
      uint8_t value = 0;
      readByte(MAP_BUFFER, CommandOff + b, value);
      std::cout << static_cast<unsigned>(value) << " ";
    }
    std::cout << '\n';
  });

  if (verbose) {
    std::cout << std::showbase;
    if (Choice.ProcedureType == 1) std::cout << "Pointer to New Actor List : " << mapSize << '\n';
    if (Choice.ProcedureType == 2) std::cout << "Pointer to New Object List : " << mapSize << '\n';
    std::cout << "New Map Size : " << MAP_BUFFER.getSIZE() << "\n\n";
  }
}

bool mapFitsAt(uint32_t Off, const DynamicArray& BUFFER, const DynamicArray& MAP_BUFFER) {
  if (BUFFER.getAddress() == nullptr) return false;
  return static_cast<uint64_t>(Off) + MAP_BUFFER.getSIZE() <= BUFFER.getSIZE();
}

void findFreeSpace(Selection& Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  const bool verbose = Choice.Verbose == 'Y';
  uint32_t off = Choice.InjectionOff;
  if (!scanTables(BUFFER, off, verbose)) {
    Choice.InjectionOff = 0;
    return;
  }
  if (off - FINDER_MARGIN == TEMP.MapOff[1]) {
    // The chosen map was the last thing in the ROM: it grows in place.
    off = TEMP.MapOff[0];
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  // Every outcome must leave the whole new map inside the image.
  if (!mapFitsAt(off, BUFFER, MAP_BUFFER)) {
    Choice.InjectionOff = 0;
    sayNoRoom();
    return;
  }
  Choice.InjectionOff = off;
  if (verbose) std::cout << "Automated Injection Offset : " << off << std::endl << std::endl;
}

int moveMapFile(Selection Choice, LevelInfo TEMP, DynamicArray& BUFFER, DynamicArray& MAP_BUFFER) {
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = MAP_BUFFER.getSIZE();
  if (MAP_BUFFER.getAddress() == nullptr) {
    sayLine("There is no new map file to place!");
    return kOutsideImage;
  }
  if (!mapFitsAt(X, BUFFER, MAP_BUFFER)) {
    reportOutsideImage("The new map file of " + hexText(N) + " bytes placed", X);
    return kOutsideImage;
  }
  const bool verbose = Choice.Verbose == 'Y';
  const uint32_t S = TEMP.SceneOff;
  const uint32_t E = TEMP.SceneEndingOff;
  const uint32_t m = static_cast<uint32_t>(Choice.Map);

  for (uint32_t b = 0; b < N; ++b) {
    uint8_t value = 0;
    readByte(MAP_BUFFER, b, value);
    writeByte(BUFFER, X + b, value);
  }

  std::cout << std::showbase;

  const uint32_t mainEntry = S + TEMP.MapPtr + MAP_ENTRY_SIZE * m;
  if (verbose) std::cout << "Fixing map pointers in scene file at " << mainEntry << "...\n";
  if (!repairMapListEntry(BUFFER, mainEntry, X, X + N, "The map's entry in the scene's map list")) {
    return kOutsideImage;
  }

  if (verbose) std::cout << "Fixing map pointers in alternate headers within the scene file...\n";
  uint32_t altList = 0;
  uint32_t failOff = 0;
  if (!walkHeader(
          BUFFER, S,
          [&](uint32_t CommandOff, uint8_t Code) {
            if (Code == CMD_ALT_HEADERS) {
              uint32_t pointer = 0;
              readWord32(BUFFER, CommandOff + COMMAND_POINTER, pointer);
              altList = pointer & FILE_OFFSET_MASK;  // the last one counts
            }
            return true;
          },
          failOff)) {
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
      bool hasMapList = false;
      uint8_t count = 0;
      uint32_t mapList = 0;
      if (!walkHeader(
              BUFFER, S + h,
              [&](uint32_t CommandOff, uint8_t Code) {
                if (Code != CMD_MAP_LIST) return true;
                uint32_t pointer = 0;
                readByte(BUFFER, CommandOff + COMMAND_COUNT_BYTE, count);
                readWord32(BUFFER, CommandOff + COMMAND_POINTER, pointer);
                mapList = pointer & FILE_OFFSET_MASK;
                hasMapList = true;
                return false;  // the first map list command is the header's
              },
              failOff)) {
        reportOutsideImage("A command of the scene's alternate header at " + hexText(h), failOff);
        return kOutsideImage;
      }
      // A list too short to hold entry m is passed over: nothing is written
      // past the end of a list.
      if (!hasMapList || count <= m) continue;
      if (!repairMapListEntry(BUFFER, S + mapList + MAP_ENTRY_SIZE * m, X, X + N,
                              "The map's entry in the map list of the alternate header at " +
                                  hexText(h))) {
        return kOutsideImage;
      }
    }
  }

  if (Choice.FileTableFix == 'Y') {
    bool FoundFilePtr = false;
    for (uint32_t e = 0; e < FILE_TABLE_COUNT && !FoundFilePtr; ++e) {
      const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
      uint32_t virtualStart = 0;
      if (!inImage(BUFFER, entry, FILE_ENTRY_SIZE) || !readWord32(BUFFER, entry, virtualStart)) {
        reportOutsideImage("File table entry " + std::to_string(e), entry);
        return kOutsideImage;
      }
      if (virtualStart != TEMP.MapOff[0]) continue;
      if (verbose) {
        std::cout << "Fixing map pointers for file #" << std::dec << (e + 1) << " in file table at "
                  << std::hex << entry << "...\n";
      }
      writeWord32(BUFFER, entry, X);
      writeWord32(BUFFER, entry + 4, X + N);
      writeWord32(BUFFER, entry + 8, X);
      writeWord32(BUFFER, entry + 12, 0);
      FoundFilePtr = true;
    }
    if (!FoundFilePtr) {
      std::cout << "Sorry, the program couldn't locate the file table pointer for that particular map...\n";
    }
  }
  return 0;
}
