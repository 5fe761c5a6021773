/*
 * Moves a map inside the image in two phases, so that a refusal leaves the image unchanged.
 * planMapRepair follows the scene's main header, its alternate headers and, on request, the file
 * table, and collects each word to write with its old and new value. keepFileTableWrites can then
 * drop the file table's part, and moveIsInImage tests the two ranges that the clear and the copy
 * touch. applyMapMove comes last and checks nothing itself, so it needs a finished plan made for
 * the same image, selection and level, and a moveIsInImage that held.
 */
#include "map_repair.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "free_space_finder.h"
#include "text_format.h"
#include "rom_layout.h"

namespace {

const char* const kNoFileTableEntry =
    "Sorry, the program couldn't locate the file table pointer for that particular map...\n";

// The map list entry Map of the list at ListStart, as the pointer repair
// writes it: its two words; false when it lies outside the image.
bool mapListEntryInImage(const DynamicArray& Image, uint32_t EntryOff) {
  return inImage(Image, EntryOff, MAP_ENTRY_SIZE);
}

void planMapListEntry(const DynamicArray& Image, RepairPlan& Plan, RepairSite Site, uint32_t Which, uint32_t EntryOff,
                      uint32_t Start, uint32_t End) {
  const uint32_t values[2] = {Start, End};
  for (uint32_t word = 0; word < 2; ++word) {
    PointerWrite write{Site, Which, word, EntryOff + 4 * word, 0, values[word]};
    // The result is ignored because the callers have already tested the whole entry with
    // mapListEntryInImage; a new caller must do the same, or Old silently stays 0.
    readWord32(Image, write.Off, write.Old);
    Plan.Writes.push_back(write);
  }
}

}  // namespace

StageResult planMapRepair(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                          uint32_t NewSize, bool FileTable, RepairPlan& Plan) {
  Plan = RepairPlan{};
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = NewSize;
  const uint32_t S = Level.SceneOff;
  const uint32_t E = Level.SceneEndingOff;
  const uint32_t m = static_cast<uint32_t>(Choice.Map);

  Plan.MainEntryOff = S + Level.MapPtr + MAP_ENTRY_SIZE * m;
  if (!mapListEntryInImage(Image, Plan.MainEntryOff)) {
    reportOutsideImage(Out, "The map's entry in the scene's map list", Plan.MainEntryOff);
    return StageResult::OutsideImage;
  }
  // The end word is the first byte after the new map: 0x5000 bytes placed at 0x2000000 give the
  // words 0x2000000 and 0x2005000.
  planMapListEntry(Image, Plan, RepairSite::MainMapList, 0, Plan.MainEntryOff, X, X + N);

  uint32_t altList = 0;
  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(Image, S, altList, failOff)) {
    reportOutsideImage(Out, "A command of the scene's main header", failOff);
    return StageResult::OutsideImage;
  }

  if (altList != 0) {
    std::vector<uint32_t> headers;
    if (!readAltHeaderList(Image, S, E - S, altList, SCENE_SEGMENT, headers, failOff)) {
      // One failure offset serves two kinds of failure, so its position picks the message:
      // word-aligned and within the list's first ALT_LIST_WORDS words means a list word, anything
      // else a header command. An offset before the list wraps in the unsigned subtraction (list
      // at 0x2000, failure at 0x1FF8: 0xFFFFFFF8) and so counts as a header command.
      const uint32_t intoList = failOff - (S + altList);
      const bool listWord = intoList < 4 * ALT_LIST_WORDS && intoList % 4 == 0;
      reportOutsideImage(
          Out,
          listWord ? "A word of the scene's alternate header list" : "A command of an alternate header of the scene",
          failOff);
      return StageResult::OutsideImage;
    }
    for (uint32_t h : headers) {
      MapListCommand maps;
      if (!findMapListCommand(Image, S + h, MapListRule::First, maps, failOff)) {
        reportOutsideImage(Out, "A command of the scene's alternate header at " + hexLower(h), failOff);
        return StageResult::OutsideImage;
      }
      // A list too short to hold entry m is passed over: nothing is written
      // past the end of a list.
      if (!maps.Present || maps.Count <= m) continue;
      const uint32_t entry = S + maps.ListOff + MAP_ENTRY_SIZE * m;
      if (!mapListEntryInImage(Image, entry)) {
        reportOutsideImage(Out, "The map's entry in the map list of the alternate header at " + hexLower(h), entry);
        return StageResult::OutsideImage;
      }
      // Headers that share one map list put the same writes in the plan again; they carry the same
      // values, so repeating them changes nothing.
      planMapListEntry(Image, Plan, RepairSite::AlternateMapList, h, entry, X, X + N);
    }
  }

  if (FileTable) {
    Plan.FileTableLooked = true;
    for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
      const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
      uint32_t virtualStart = 0;
      if (!inImage(Image, entry, FILE_ENTRY_SIZE) || !readWord32(Image, entry, virtualStart)) {
        reportOutsideImage(Out, "File table entry " + std::to_string(e), entry);
        return StageResult::OutsideImage;
      }
      // The entry is recognised by its first word, which must equal the old map's start. The first
      // match ends the search, so a table that runs out of the image refuses the move only when no
      // match came before that point.
      if (virtualStart != Level.MapOff[0]) continue;
      Plan.FileEntryFound = true;
      Plan.FileEntry = e;
      // For a map of 0x5000 bytes at 0x2000000 the entry becomes 0x2000000, 0x2005000, 0x2000000,
      // 0.
      const uint32_t values[4] = {X, X + N, X, 0};
      for (uint32_t word = 0; word < 4; ++word) {
        PointerWrite write{RepairSite::FileTable, e, word, entry + 4 * word, 0, values[word]};
        readWord32(Image, write.Off, write.Old);
        Plan.Writes.push_back(write);
      }
      break;
    }
  }
  return StageResult::Done;
}

// Allows a plan made with the file table searched to be used without that fix. FileTableLooked is
// reset too, since applyMapMove would otherwise report a missing entry in a table it was not asked
// to change.
void keepFileTableWrites(RepairPlan& Plan, bool FixFileTable) {
  if (FixFileTable) return;
  std::erase_if(Plan.Writes, [](const PointerWrite& W) { return W.Site == RepairSite::FileTable; });
  Plan.FileTableLooked = false;
  Plan.FileEntryFound = false;
}

bool moveIsInImage(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                   const DynamicArray& NewMap) {
  // The end is compared with the start before the subtraction, because a reversed range would wrap
  // to a huge unsigned length.
  return NewMap.getAddress() != nullptr && mapFitsAt(Choice.InjectionOff, Image, NewMap) &&
         Level.MapOff[1] >= Level.MapOff[0] && inImage(Image, Level.MapOff[0], Level.MapOff[1] - Level.MapOff[0]);
}

void applyMapMove(std::ostream& Out, const Selection& Choice, const LevelInfo& Level, DynamicArray& Image,
                  const DynamicArray& NewMap, const RepairPlan& Plan) {
  // The old map's place is freed first, so a map that grows in place keeps
  // its new bytes.
  const bool verbose = isDetailed(Choice);
  std::fill(Image.getAddress() + Level.MapOff[0], Image.getAddress() + Level.MapOff[1], 0);
  std::copy_n(NewMap.getAddress(), NewMap.getSIZE(), Image.getAddress() + Choice.InjectionOff);

  Out << std::showbase;
  if (verbose) Out << "Fixing map pointers in scene file at " << Plan.MainEntryOff << "...\n";
  bool alternatesAnnounced = false;
  for (const PointerWrite& write : Plan.Writes) {
    // The plan lists the main header's writes first, then the alternate headers', then the file
    // table's, so the first write of another site ends the main ones. The line therefore appears
    // once and ahead of the file table's line, even without alternate writes; the test after the
    // loop covers a plan that holds main writes only.
    if (write.Site != RepairSite::MainMapList && !alternatesAnnounced) {
      if (verbose) Out << "Fixing map pointers in alternate headers within the scene file...\n";
      alternatesAnnounced = true;
    }
    // Word 0 stands for the whole entry, so its four writes give one line. The number shown counts
    // from 1: entry 0 is printed as file #1.
    if (write.Site == RepairSite::FileTable && write.Word == 0 && verbose) {
      Out << "Fixing map pointers for file #" << std::dec << (write.Which + 1) << " in file table at " << std::hex
          << write.Off << "...\n";
    }
    writeWord32(Image, write.Off, write.New);
  }
  if (!alternatesAnnounced && verbose) {
    Out << "Fixing map pointers in alternate headers within the scene file...\n";
  }
  if (Plan.FileTableLooked && !Plan.FileEntryFound) Out << kNoFileTableEntry;
}
