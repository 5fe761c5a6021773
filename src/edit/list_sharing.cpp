#include "list_sharing.h"

#include <algorithm>

#include "rom_layout.h"

std::vector<uint32_t> mapHeaderOffsets(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd) {
  std::vector<uint32_t> headers{0};
  uint32_t listOff = 0;
  uint32_t failOff = 0;
  std::vector<uint32_t> alternates;
  if (MapEnd > MapStart && lastAltHeaderListCommand(Image, MapStart, listOff, failOff) && listOff != 0 &&
      readAltHeaderList(Image, MapStart, MapEnd - MapStart, listOff, MAP_SEGMENT, alternates, failOff)) {
    for (uint32_t h : alternates) {
      if (std::find(headers.begin(), headers.end(), h) == headers.end()) headers.push_back(h);
    }
  }
  return headers;
}

std::vector<uint32_t> headersUsingListBytes(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                                            uint32_t Edited, uint8_t Code, uint32_t ListOff, uint32_t Length) {
  std::vector<uint32_t> users;
  if (Length == 0) return users;
  const uint64_t entrySize = Code == CMD_ACTOR_LIST ? ACTOR_SIZE : OBJECT_SIZE;
  const uint64_t from = ListOff;
  const uint64_t to = from + Length;
  for (uint32_t header : mapHeaderOffsets(Image, MapStart, MapEnd)) {
    if (header == Edited) continue;
    bool uses = false;
    uint32_t failOff = 0;
    // Walked as far as the image reaches: a header whose commands run past
    // the map's end still reads what they name.
    walkHeader(
        Image, MapStart + header, Image.getSIZE(),
        [&](uint32_t at, uint8_t code) {
          if (code != Code) return true;
          uint8_t count = 0;
          uint32_t pointer = 0;
          readByte(Image, at + COMMAND_COUNT_BYTE, count);
          readWord32(Image, at + COMMAND_POINTER, pointer);
          const uint64_t start = pointer & FILE_OFFSET_MASK;
          const uint64_t end = start + count * entrySize;
          uses = uses || (count != 0 && start < to && from < end);
          return true;
        },
        failOff);
    if (uses) users.push_back(header);
  }
  return users;
}
