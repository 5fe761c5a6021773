#include "rom_file.h"

#include <cstdint>
#include <fstream>
#include <iostream>

#include "paths.h"

const char* const kRomOpenError = "Error opening ROM!\n";
const char* const kRomReadError = "Error reading ROM!\n";
const char* const kRomWriteError = "Error writing ROM!\n";

namespace {
const char* const kTooLarge = "The ROM file is 4 GiB or larger and cannot be loaded!\n";
}  // namespace

void readROM(std::string FileName, DynamicArray& BUFFER) {
  std::ifstream FILE(fileSystemPath(FileName), std::ios::in | std::ios::binary | std::ios::ate);
  if (!FILE.is_open() || !FILE.good()) {
    std::cout << kRomOpenError;
    return;
  }
  const std::streamoff length = FILE.tellg();
  if (length < 0) {
    std::cout << kRomOpenError;
    return;
  }
  if (static_cast<uint64_t>(length) > UINT32_MAX) {
    std::cout << kTooLarge;
    return;
  }
  const auto size = static_cast<uint32_t>(length);
  BUFFER.setMEMBLOCK(size);
  if (BUFFER.getAddress() == nullptr) return;
  FILE.seekg(0, std::ios::beg);
  BUFFER.readFile(FILE, 0);
  // A short read would leave zeros where the ROM has data, and writing that
  // image back would destroy them: a short read is a failed load.
  if (size != 0 && (!FILE || static_cast<uint64_t>(FILE.gcount()) != size)) {
    std::cout << kRomReadError;
    BUFFER.release();
  }
}

std::string inPlaceWarning(const std::string& FileName, uint64_t Names) {
  const std::string how = "; writing it in place, which is not crash-safe";
  if (Names > 1) return FileName + " has " + std::to_string(Names) + " names" + how;
  return "no new file can be made beside " + FileName + how;
}
