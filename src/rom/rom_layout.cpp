/*
 * Reads an image's scene and header tables without changing it: a size test that comes first, a
 * reader for alternate header lists, and searches that hand a visitor to the header walk and keep
 * the commands it picks. Results are offsets within the file, so a caller adds the file's start
 * before it reads there. A failed read returns false with the offset that could not be read, and
 * what was gathered before it stays in the output.
 */
#include "rom_layout.h"

#include "list_kinds.h"
#include "text_format.h"

bool romHoldsTables(std::ostream& Out, const DynamicArray& Image) {
  if (Image.getAddress() != nullptr && Image.getSIZE() >= SCENE_TABLE_END) return true;
  writeLine(Out, "The ROM is too small: it is " + hexLower(Image.getSIZE()) +
                     " bytes long, and its scene table ends at " + hexLower(SCENE_TABLE_END) + "!");
  return false;
}

bool readAltHeaderList(const DynamicArray& Image, uint32_t FileStart, uint32_t FileSize, uint32_t ListOff,
                       uint8_t Segment, std::vector<uint32_t>& Headers, uint32_t& FailOff,
                       std::vector<uint32_t>* Slots) {
  for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
    const uint32_t at = FileStart + ListOff + 4 * word;
    uint32_t w = 0;
    if (!readWord32(Image, at, w)) {
      FailOff = at;
      return false;
    }
    // A zero word has no segment, so it is let through here and skipped below. With FileSize 0
    // even a zero word ends the list.
    if (w != 0 && (w >> 24) != Segment) break;
    if ((w & FILE_OFFSET_MASK) >= FileSize) break;
    if (w == 0) continue;
    const uint32_t header = w & FILE_OFFSET_MASK;
    // A candidate with no end command among these codes is dropped without failing the list.
    for (uint32_t k = 0; k < ALT_HEADER_COMMANDS; ++k) {
      const uint32_t codeAt = FileStart + header + COMMAND_SIZE * k;
      uint8_t code = 0;
      if (!readByte(Image, codeAt, code)) {
        FailOff = codeAt;
        return false;
      }
      if (code == CMD_END) {
        Headers.push_back(header);
        if (Slots != nullptr) Slots->push_back(word);
        break;
      }
    }
  }
  return true;
}

bool findMapListCommands(const DynamicArray& Image, uint32_t HeaderStart, uint64_t Limit, MapListRule Rule,
                         std::vector<MapListCommand>& Found, uint32_t& FailOff) {
  // Found may already hold another header's commands, so Last replaces an entry only if this call
  // added it.
  const size_t before = Found.size();
  return walkHeaderCommands(
      Image, HeaderStart, Limit,
      [&](const HeaderCommand& Read) {
        if (Read.Code != CMD_MAP_LIST) return true;
        MapListCommand command;
        command.Count = Read.Count;
        command.ListOff = Read.fileOff();
        command.Present = true;
        if (Rule == MapListRule::Last && Found.size() > before) {
          Found.back() = command;
        } else {
          Found.push_back(command);
        }
        // First stops here, so a fault further on in the header goes unnoticed.
        return Rule != MapListRule::First;
      },
      FailOff);
}

bool findMapListCommand(const DynamicArray& Image, uint32_t HeaderStart, MapListRule Rule, MapListCommand& Found,
                        uint32_t& FailOff) {
  std::vector<MapListCommand> found;
  const bool walked = findMapListCommands(Image, HeaderStart, Image.getSIZE(), Rule, found, FailOff);
  Found = found.empty() ? MapListCommand{} : found.front();
  return walked;
}

bool lastAltHeaderListCommand(const DynamicArray& Image, uint32_t HeaderStart, uint32_t& ListOff, uint32_t& FailOff) {
  ListOff = 0;
  return walkHeaderCommands(
      Image, HeaderStart, Image.getSIZE(),
      [&](const HeaderCommand& Read) {
        if (Read.Code == CMD_ALT_HEADERS) ListOff = Read.fileOff();  // the last one counts
        return true;
      },
      FailOff);
}
