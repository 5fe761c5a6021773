/*
 * Accepts an image only when it is loaded and reaches SCENE_TABLE_END; the refusal is formatted in
 * a local stream, keeping std::cout decimal.
 */
#include "rom_layout.h"

#include <iostream>
#include <sstream>

#include "run_records.h"

bool romHoldsTables(const DynamicArray& BUFFER) {
  if (BUFFER.getAddress() != nullptr && BUFFER.getSIZE() >= SCENE_TABLE_END) return true;
  std::ostringstream line;
  line << "The ROM is too small: it is 0x" << std::hex << BUFFER.getSIZE()
       << " bytes long, and its scene table ends at 0x" << SCENE_TABLE_END << "!\n";
  std::cout << line.str();
  return false;
}
