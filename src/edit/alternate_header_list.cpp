/*
 * Both readers clear their outputs, look up the list command of a header and hand its list to
 * readAltHeaderList, bounded by the size of the scene or map. They differ only in that range and
 * in the segment passed along.
 */
#include "alternate_header_list.h"

#include "rom_layout.h"

bool readSceneAlternateHeaders(const DynamicArray& Image, const LevelInfo& Level, std::vector<uint32_t>& Headers,
                               std::vector<uint32_t>* Slots) {
  Headers.clear();
  if (Slots != nullptr) Slots->clear();
  uint32_t list = 0;
  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(Image, Level.SceneOff, list, failOff)) return false;
  // No list is a success with empty outputs, not a failure.
  if (list == 0) return true;
  return readAltHeaderList(Image, Level.SceneOff, Level.SceneEndingOff - Level.SceneOff, list, SCENE_SEGMENT, Headers,
                           failOff, Slots);
}

bool readMapAlternateHeaderList(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                                std::vector<uint32_t>& Headers, std::vector<uint32_t>* Slots) {
  Headers.clear();
  if (Slots != nullptr) Slots->clear();
  uint32_t list = 0;
  uint32_t failOff = 0;
  if (!lastAltHeaderListCommand(Image, MapStart, list, failOff)) return false;
  if (list == 0) return true;
  return readAltHeaderList(Image, MapStart, MapEnd - MapStart, list, MAP_SEGMENT, Headers, failOff, Slots);
}
