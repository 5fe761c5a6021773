/*
 * Reads a ROM image, without changing it, into overview records of scenes, maps, headers and their
 * lists. readRomOverview looks up each scene first, because the LevelInfo that lookup fills is
 * what the map and header steps start from; map ranges and alternate header offsets come next,
 * then the headers themselves. A part that cannot be read is marked in its record and the walk
 * goes on. The HeaderContents methods at the end convert list entries between records and their
 * stored bytes.
 */
#include "rom_info.h"

#include <algorithm>
#include <utility>

#include "byte_order.h"
#include "free_space_finder.h"
#include "text_format.h"
#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

Selection quietSelection(int32_t Scene, int32_t Map = 0) {
  Selection choice;
  choice.Scene = Scene;
  choice.Map = Map;
  choice.Verbose = ANSWER_NO;
  return choice;
}

// The scene's overview, the scene lookup left in level; true when the lookup
// succeeded.
bool overviewScene(const DynamicArray& Image, int32_t Scene, SceneOverview& Overview, LevelInfo& Level) {
  Overview.Scene = Scene;
  if (lookUpScene(discardStream(), quietSelection(Scene), Level, Image) != StageResult::Done) {
    // The table entry itself lies inside any image that holds the tables.
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene);
    // The table's own start and end are still shown for a scene whose lookup failed, so the
    // overview has a range even when Readable is not set.
    readWord32(Image, entry, Overview.Start);
    readWord32(Image, entry + 4, Overview.End);
    return false;
  }
  Overview.Start = Level.SceneOff;
  Overview.End = Level.SceneEndingOff;
  std::vector<uint32_t> headers;
  // Start and End are already filled here, so a scene with an unreadable alternate header list
  // keeps its range but is not marked Readable.
  if (!readSceneAlternateHeaders(Image, Level, headers)) return false;
  Overview.Readable = true;
  Overview.Maps = Level.NoMap;
  Overview.AlternateHeaders = static_cast<int32_t>(headers.size());
  return true;
}

HeaderOverview readOneHeader(const DynamicArray& Image, int32_t Scene, int32_t Map, const LevelInfo& Level,
                             int32_t Header, uint32_t Offset) {
  HeaderOverview header;
  header.Header = Header;
  header.Offset = Offset;
  Selection choice = quietSelection(Scene, Map);
  choice.MapScanningOff = Offset;
  // The scan writes its counts and pointers into a copy, so each header starts from the same
  // Level.
  LevelInfo scan = Level;
  // Cleared so that a header without a list command does not inherit a list from Level;
  // readHeaderContents takes a zero pointer as no list.
  scan.NoAct = scan.NoObj = 0;
  scan.ActPtr = scan.ObjPtr = 0;
  if (scanMapHeader(discardStream(), choice, scan, Image) != StageResult::Done) {
    header.Problem = std::string(Header == -1 ? "the main header" : "the alternate header") + " at file offset " +
                     hexUpper(Offset) + " of map " + std::to_string(Map) + " of scene " + std::to_string(Scene) +
                     " has no end command inside the image";
    return header;
  }
  if (const std::optional<Refusal> unreadable = readHeaderContents(Image, scan, header.Contents)) {
    header.Problem = refusalText(*unreadable);
    return header;
  }
  // Set only after both the command scan and the list reading succeeded; on the earlier returns
  // Problem says what failed.
  header.Readable = true;
  for (const ListKind& kind : kListKinds) header.ListPointer[kind] = levelList(scan, kind).Pointer;
  return header;
}

}  // namespace

SceneOverview readSceneOverview(const DynamicArray& Image, int32_t Scene) {
  SceneOverview scene;
  LevelInfo level(0, 0, 0, 0, 0, 0);
  // The result can be ignored, since the Readable flag in the record says the same.
  overviewScene(Image, Scene, scene, level);
  return scene;
}

RomOverview readRomOverview(const DynamicArray& Image, bool WithMaps) {
  RomOverview rom;
  rom.ImageSize = Image.getSIZE();
  rom.Checksum = readChecksumState(Image);
  for (int32_t s = 0; s < SCENE_COUNT; ++s) {
    SceneOverview scene;
    LevelInfo level(0, 0, 0, 0, 0, 0);
    // The lookup stands first in the condition because it must fill the overview even when no maps
    // are wanted.
    if (overviewScene(Image, s, scene, level) && WithMaps) {
      scene.MapDetails = readMapOverviews(Image, quietSelection(s), level);
      // Read once per scene and shared by its maps' geometry summaries; a scene without maps skips
      // it.
      const SceneCollision collision =
          scene.MapDetails.empty() ? SceneCollision{} : readCollisionForSlot(Image, level, -1);
      for (MapOverview& map : scene.MapDetails) {
        readMapHeaders(Image, s, level, map);
        if (map.Readable) map.Geometry = summarizeMainRoom(Image, map.Start, map.End, collision);
      }
    }
    rom.Scenes.push_back(std::move(scene));
  }
  uint64_t off = 0;
  rom.FinderReadable = scanFreeSpace(discardStream(), Image, off, false);
  if (rom.FinderReadable) {
    rom.FinderOffset = off == 0 ? FINDER_FALLBACK_OFF : off;
    // An offset at or past the image's end gives 0, as the unsigned subtraction would otherwise
    // wrap to a huge size.
    rom.FreeBytes = rom.FinderOffset < rom.ImageSize ? rom.ImageSize - rom.FinderOffset : 0;
  }
  return rom;
}

// Needs the Readable flag, alternate offsets and number that readMapOverviews put in Map. The main
// header goes first as number -1, so alternate header k ends up at Headers[k + 1]. Clearing first
// makes a repeated call harmless.
void readMapHeaders(const DynamicArray& Image, int32_t Scene, const LevelInfo& Level, MapOverview& Map) {
  Map.Headers.clear();
  if (!Map.Readable) return;
  Map.Headers.push_back(readOneHeader(Image, Scene, Map.Map, Level, -1, 0));
  if (!Map.AlternateHeadersReadable) return;
  for (size_t k = 0; k < Map.AlternateHeaders.size(); ++k) {
    Map.Headers.push_back(
        readOneHeader(Image, Scene, Map.Map, Level, static_cast<int32_t>(k), Map.AlternateHeaders[k]));
  }
}

// Returns one record per map even when a map cannot be read, so the index in the result equals the
// map number. Of Choice only the scene is used.
std::vector<MapOverview> readMapOverviews(const DynamicArray& Image, const Selection& Choice, const LevelInfo& Level) {
  std::vector<MapOverview> maps;
  for (int32_t m = 0; m < Level.NoMap; ++m) {
    MapOverview map;
    map.Map = m;
    LevelInfo mapLevel = Level;
    // Alternate header data left in Level by an earlier stage must not be taken for this map's
    // own.
    mapLevel.AltHeaderPtr.clear();
    mapLevel.NoAltHeader = 0;
    mapLevel.AltPtr = 0;
    const int result =
        stageInt(readMapAlternateHeaders(discardStream(), quietSelection(Choice.Scene, m), mapLevel, Image));
    // The stage reads the map list entry first: when it failed there, the
    // range is unknown.
    const uint32_t entry = Level.SceneOff + Level.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(m);
    map.Readable = inImage(Image, entry, MAP_ENTRY_SIZE);
    if (map.Readable) {
      map.Start = mapLevel.MapOff[0];
      map.End = mapLevel.MapOff[1];
    }
    // Only a result of kOutsideImage marks the list unreadable; the other results leave it usable,
    // including an empty one.
    map.AlternateHeadersReadable = result != kOutsideImage;
    if (map.AlternateHeadersReadable) {
      map.AlternateHeaders = mapLevel.AltHeaderPtr;
      // The stage read the same list by the same rule.
      std::vector<uint32_t> offsets;
      // Called for the slots alone; the offsets it collects are dropped, as the stage's own are
      // already stored.
      readMapAlternateHeaderList(Image, mapLevel.MapOff[0], mapLevel.MapOff[1], offsets, &map.AlternateHeaderSlots);
    }
    maps.push_back(map);
  }
  return maps;
}

std::optional<Refusal> readHeaderContents(const DynamicArray& Image, const LevelInfo& Level, HeaderContents& Contents) {
  Contents = HeaderContents{};
  for (const ListKind& kind : kListKinds) {
    const LevelList scanned = levelList(Level, kind);
    // A zero pointer means no list. A list with a pointer but no entries still sets HasList below,
    // which keeps the two cases apart.
    if (scanned.Pointer == 0) continue;
    const uint64_t at = static_cast<uint64_t>(Level.MapOff[0]) + scanned.Pointer;
    // A negative count turns into a huge one, -1 into 4294967295, and so fails the range check
    // below, which is done in 64 bits so that it cannot wrap.
    const auto count = static_cast<uint32_t>(scanned.Count);
    if (at + static_cast<uint64_t>(count) * kind.EntrySize > Image.getSIZE()) {
      // Lists of earlier kinds may already be loaded; they are dropped so that a refusal never
      // leaves partial contents.
      Contents = HeaderContents{};
      return refusalOf(std::string("The ") + kind.Name + " list of " + std::to_string(count) + " entries at " +
                       hexLower(at) + " does not lie inside the ROM image");
    }
    Contents.HasList[kind] = true;
    Contents.ListPointer[kind] = scanned.Pointer;
    Contents.loadEntries(kind, Image.getAddress() + at, static_cast<size_t>(std::max(scanned.Count, 0)));
  }
  return std::nullopt;
}

// Each kind's entry record, in the one place that knows them all.

size_t HeaderContents::count(const ListKind& Kind) const {
  switch (Kind.Code) {
    case CMD_ACTOR_LIST:
      return Actors.size();
    case CMD_OBJECT_LIST:
      return Objects.size();
    default:
      return 0;
  }
}

std::vector<uint8_t> HeaderContents::storedEntries(const ListKind& Kind) const {
  // Sized by count, which is 0 for a kind it does not know, so such a kind gives no bytes and the
  // loop never runs.
  std::vector<uint8_t> bytes(count(Kind) * Kind.EntrySize);
  for (size_t k = 0; k < count(Kind); ++k) {
    uint8_t* entry = bytes.data() + k * Kind.EntrySize;
    if (Kind.Code == CMD_ACTOR_LIST) storeActorEntry(Actors[k], entry);
    if (Kind.Code == CMD_OBJECT_LIST) storeBig16(entry, Objects[k]);
  }
  return bytes;
}

// Replaces the list of this kind and leaves the other alone. Bytes must hold Count entries of
// Kind.EntrySize bytes; nothing is checked here, so readHeaderContents tests the range before it
// calls.
void HeaderContents::loadEntries(const ListKind& Kind, const uint8_t* Bytes, size_t Count) {
  if (Kind.Code == CMD_ACTOR_LIST) Actors.clear();
  if (Kind.Code == CMD_OBJECT_LIST) Objects.clear();
  for (size_t k = 0; k < Count; ++k) {
    const uint8_t* entry = Bytes + k * Kind.EntrySize;
    if (Kind.Code == CMD_ACTOR_LIST) Actors.push_back(loadActorEntry(entry));
    if (Kind.Code == CMD_OBJECT_LIST) Objects.push_back(loadBig16(entry));
  }
}
