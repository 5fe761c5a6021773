#include "list_sharing.h"

#include <algorithm>

#include "list_kinds.h"
#include "rom_layout.h"

std::vector<uint32_t> mapHeaderOffsets(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd) {
  std::vector<uint32_t> headers{0};
  uint32_t listOff = 0;
  uint32_t failOff = 0;
  if (MapEnd <= MapStart || !lastAltHeaderListCommand(Image, MapStart, listOff, failOff) || listOff == 0) {
    return headers;
  }
  // The list rule (readAltHeaderList), except that a candidate whose command
  // codes run past the end of Image before an end command counts: Image
  // may hold only the map, and the bytes after it may end the header.
  const uint32_t size = MapEnd - MapStart;
  for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
    uint32_t w = 0;
    if (!readWord32(Image, MapStart + listOff + 4 * word, w)) break;
    if (w != 0 && (w >> 24) != MAP_SEGMENT) break;
    if ((w & FILE_OFFSET_MASK) >= size) break;
    if (w == 0) continue;
    const uint32_t header = w & FILE_OFFSET_MASK;
    bool accepted = false;
    for (uint32_t k = 0; k < ALT_HEADER_COMMANDS && !accepted; ++k) {
      uint8_t code = 0;
      const uint64_t at = static_cast<uint64_t>(MapStart) + header + COMMAND_SIZE * k;
      accepted = at >= Image.getSIZE() || (readByte(Image, static_cast<uint32_t>(at), code) && code == CMD_END);
    }
    if (accepted && std::find(headers.begin(), headers.end(), header) == headers.end()) headers.push_back(header);
  }
  return headers;
}

std::vector<uint32_t> headersUsingListBytes(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                                            uint32_t Edited, uint8_t Code, uint32_t ListOff, uint32_t Length) {
  std::vector<uint32_t> users;
  if (Length == 0) return users;
  const uint64_t from = ListOff;
  const uint64_t to = from + Length;
  for (uint32_t header : mapHeaderOffsets(Image, MapStart, MapEnd)) {
    if (header == Edited) continue;
    bool uses = false;
    uint32_t failOff = 0;
    // Walked as far as the image reaches: a header whose commands run past
    // the map's end still reads what they name.
    walkHeaderCommands(
        Image, MapStart + header, Image.getSIZE(),
        [&](const HeaderCommand& Command) {
          if (Command.Code != Code || !Command.namesEntries()) return true;
          const uint64_t start = Command.fileOff();
          uses = uses || (start < to && from < start + Command.listBytes());
          return true;
        },
        failOff);
    if (uses) users.push_back(header);
  }
  return users;
}
