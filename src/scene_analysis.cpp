/*
 * Walks header commands through a callback and collects alternate header offsets from a pointer
 * list, checking each read against the image. A read outside it returns false with the offset in
 * FailOff, in the form reportOutsideImage prints.
 */
#include "scene_analysis.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "rom_layout.h"

void reportOutsideImage(const std::string& What, uint32_t Off) {
  std::ostringstream line;
  line << What << " at 0x" << std::hex << Off << " lies outside the ROM image!\n";
  std::cout << line.str();
}

bool walkHeader(const DynamicArray& BUFFER, uint32_t Start,
                const std::function<bool(uint32_t CommandOff, uint8_t Code)>& Visit,
                uint32_t& FailOff) {
  for (uint64_t at = Start;; at += COMMAND_SIZE) {
    uint8_t code = 0;
    // The offset cannot wrap: the image is shorter than 4 GiB, so the walk
    // leaves it before the offset could pass 2^32.
    if (at > UINT32_MAX || !readByte(BUFFER, static_cast<uint32_t>(at), code)) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    if (code == CMD_END) return true;
    // The end command needs only its code byte inside the image; others must fit whole before
    // Visit sees them.
    if (!inImage(BUFFER, static_cast<uint32_t>(at), COMMAND_SIZE)) {
      FailOff = static_cast<uint32_t>(at);
      return false;
    }
    // Visit stops the walk early by returning false, which still counts as success.
    if (!Visit(static_cast<uint32_t>(at), code)) return true;
  }
}

bool readAltHeaderList(const DynamicArray& BUFFER, uint32_t FileStart, uint32_t FileSize,
                       uint32_t ListOff, uint8_t Segment, std::vector<uint32_t>& Headers,
                       uint32_t& FailOff) {
  for (uint32_t word = 0; word < ALT_LIST_WORDS; ++word) {
    const uint32_t at = FileStart + ListOff + 4 * word;
    uint32_t W = 0;
    if (!readWord32(BUFFER, at, W)) {
      FailOff = at;
      return false;
    }
    // A zero word is an empty slot and is skipped below; a nonzero word of another segment ends
    // the list.
    if (W != 0 && (W >> 24) != Segment) break;
    if ((W & FILE_OFFSET_MASK) >= FileSize) break;
    if (W == 0) continue;
    const uint32_t header = W & FILE_OFFSET_MASK;
    for (uint32_t k = 0; k < ALT_HEADER_COMMANDS; ++k) {
      const uint32_t codeAt = FileStart + header + COMMAND_SIZE * k;
      uint8_t code = 0;
      if (!readByte(BUFFER, codeAt, code)) {
        FailOff = codeAt;
        return false;
      }
      if (code == CMD_END) {
        // Offsets are appended relative to FileStart, duplicates included; a candidate without
        // CMD_END in its first ALT_HEADER_COMMANDS commands is dropped and the scan continues.
        Headers.push_back(header);
        break;
      }
    }
  }
  return true;
}
