/*
 * Builds summaries of an image: for a scene, for the whole image, for the maps of a scene, and for
 * the actors and objects a header lists. The reading is largely left to the lookup stages, called
 * with verbose output turned off. The whole-image summary runs the scene summary for every scene
 * number, while the map summaries and header contents need a level that a lookup has already
 * filled. Trouble is recorded in flags or a problem text, and what could be read is kept.
 */
#include "rom_info.h"

#include "map_placement.h"
#include "report_lines.h"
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

// The bytes of a list of Count entries of EntrySize bytes at ListPtr in the
// map; null, with Problem saying so, when it does not lie inside the image.
const uint8_t* listBytes(const DynamicArray& image, const LevelInfo& level, uint32_t ListPtr, int32_t Count,
                         uint32_t EntrySize, const char* What, std::string& Problem) {
  // The sum is made in 64 bits so that a large pointer or count cannot wrap back into range. Three
  // 16-byte entries at 0x100 of a map at 0x2000 end at 0x2130, which may equal the image size but
  // not pass it.
  const uint64_t at = static_cast<uint64_t>(level.MapOff[0]) + ListPtr;
  const auto count = static_cast<uint32_t>(Count);
  if (at + static_cast<uint64_t>(count) * EntrySize > image.getSIZE()) {
    Problem = std::string("The ") + What + " list of " + std::to_string(count) + " entries at " + hexLower(at) +
              " does not lie inside the ROM image";
    return nullptr;
  }
  return image.getAddress() + at;
}

}  // namespace

bool readSceneAlternateHeaders(const DynamicArray& image, const LevelInfo& level, std::vector<uint32_t>& Headers) {
  // readAltHeaderList appends, so old entries must go first. After a false return Headers may
  // still hold those accepted before the failure.
  Headers.clear();
  uint32_t list = 0;
  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(image, level.SceneOff, list, failOff)) return false;
  if (list == 0) return true;
  return readAltHeaderList(image, level.SceneOff, level.SceneEndingOff - level.SceneOff, list, SCENE_SEGMENT, Headers,
                           failOff);
}

SceneOverview readSceneOverview(const DynamicArray& image, int32_t Scene) {
  SceneOverview scene;
  scene.Scene = Scene;
  LevelInfo level(0, 0, 0, 0, 0, 0);
  if (getMapPtr(quietSelection(Scene), level, image) != 0) {
    // The table entry itself lies inside any image that holds the tables.
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene);
    // The raw range is still reported when the lookup fails; Readable is not set, which tells the
    // caller that the counts were not filled in.
    readWord32(image, entry, scene.Start);
    readWord32(image, entry + 4, scene.End);
    return scene;
  }
  scene.Start = level.SceneOff;
  scene.End = level.SceneEndingOff;
  std::vector<uint32_t> headers;
  if (!readSceneAlternateHeaders(image, level, headers)) return scene;
  scene.Readable = true;
  scene.Maps = level.NoMap;
  scene.AlternateHeaders = static_cast<int32_t>(headers.size());
  return scene;
}

RomOverview readRomOverview(const DynamicArray& image) {
  RomOverview rom;
  rom.ImageSize = image.getSIZE();
  rom.Checksum = readChecksumState(image);
  for (int32_t s = 0; s < SCENE_COUNT; ++s) rom.Scenes.push_back(readSceneOverview(image, s));
  uint64_t off = 0;
  rom.FinderReadable = scanFreeSpace(image, off, false);
  if (rom.FinderReadable) {
    // An offset of 0 from the finder selects the fallback. With an image of 0x4000000 bytes that
    // leaves 0x4000000 - 0x35CE040 = 0xA31FC0 free; an offset at or past the end gives 0 instead
    // of an unsigned wrap.
    rom.FinderOffset = off == 0 ? FINDER_FALLBACK_OFF : off;
    rom.FreeBytes = rom.FinderOffset < rom.ImageSize ? rom.ImageSize - rom.FinderOffset : 0;
  }
  return rom;
}

std::vector<MapOverview> readMapOverviews(const DynamicArray& image, const Selection& Choice,
                                          const LevelInfo& level) {
  std::vector<MapOverview> maps;
  for (int32_t m = 0; m < level.NoMap; ++m) {
    MapOverview map;
    map.Map = m;
    // Each map works on its own copy with the alternate header fields reset, so nothing found for
    // one map shows up in the next.
    LevelInfo mapLevel = level;
    mapLevel.AltHeaderPtr.clear();
    mapLevel.NoAltHeader = 0;
    mapLevel.AltPtr = 0;
    const int result = getAlternateHeaderList(quietSelection(Choice.Scene, m), mapLevel, image);
    // The stage reads the map list entry first: when it failed there, the
    // range is unknown.
    const uint32_t entry = level.SceneOff + level.MapPtr + MAP_ENTRY_SIZE * static_cast<uint32_t>(m);
    map.Readable = inImage(image, entry, MAP_ENTRY_SIZE);
    if (map.Readable) {
      map.Start = mapLevel.MapOff[0];
      map.End = mapLevel.MapOff[1];
    }
    map.AlternateHeadersReadable = result != kOutsideImage;
    if (map.AlternateHeadersReadable) map.AlternateHeaders = mapLevel.AltHeaderPtr;
    maps.push_back(map);
  }
  return maps;
}

// When the object list fails, the actors loaded before it stay in Contents, so the return value
// must be checked. A list with a count of 0 sets its flag and stays empty.
bool readHeaderContents(const DynamicArray& image, const LevelInfo& level, HeaderContents& Contents,
                        std::string& Problem) {
  Contents = HeaderContents{};
  if (level.ActPtr != 0) {
    Contents.HasActorList = true;
    const uint8_t* list = listBytes(image, level, level.ActPtr, level.NoAct, ACTOR_SIZE, "actor", Problem);
    if (list == nullptr) return false;
    for (int32_t k = 0; k < level.NoAct; ++k) Contents.Actors.push_back(loadActorEntry(list + ACTOR_SIZE * k));
  }
  if (level.ObjPtr != 0) {
    Contents.HasObjectList = true;
    const uint8_t* list = listBytes(image, level, level.ObjPtr, level.NoObj, OBJECT_SIZE, "object", Problem);
    if (list == nullptr) return false;
    for (int32_t k = 0; k < level.NoObj; ++k) Contents.Objects.push_back(loadBig16(list + OBJECT_SIZE * k));
  }
  return true;
}
