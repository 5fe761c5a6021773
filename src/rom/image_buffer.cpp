/*
 * Owns the raw ROM block and does the bounds-checked big-endian reads and writes on it. Blocks
 * come from takeZeroFilledBlock and go back through giveBackBlock with their size, so SIZE must
 * still describe the old block whenever freeBlock runs. The word helpers pass inImage first and
 * then hand the bytes to the byte-order loaders and storers.
 */
#include "image_buffer.h"

#include "block_memory.h"

DynamicArray::DynamicArray(unsigned SIZE) : SIZE(SIZE) {
  // A size of 0 takes no block here, so getAddress() stays null, unlike after setMEMBLOCK(0).
  if (SIZE != 0) {
    initializeZERO();
  }
}

DynamicArray::~DynamicArray() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::setMEMBLOCK(unsigned SIZE) {
  // Must precede the assignment below: freeBlock gives the old block back with the old SIZE.
  freeBlock();
  this->SIZE = SIZE;
  initializeZERO();
}

void DynamicArray::release() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::readFile(std::ifstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  // A shorter file leaves the rest of the block unchanged, and only the stream's state tells.
  FILE.read(reinterpret_cast<char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

void DynamicArray::writeFile(std::ofstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  FILE.write(reinterpret_cast<const char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

// Takes a zero-filled block of SIZE bytes into MEMBLOCK (null when memory is
// short).
void DynamicArray::initializeZERO() { MEMBLOCK = takeZeroFilledBlock(SIZE); }

// Gives the block back the way initializeZERO took it.
void DynamicArray::freeBlock() {
  giveBackBlock(MEMBLOCK, SIZE);
  MEMBLOCK = nullptr;
}

bool readWord16(const DynamicArray& Image, uint32_t Off, uint16_t& Value) {
  if (!inImage(Image, Off, 2)) return false;
  Value = loadBig16(Image.getAddress() + Off);
  return true;
}

bool readWord32(const DynamicArray& Image, uint32_t Off, uint32_t& Value) {
  // In a 16-byte image, Off 12 passes (12 + 4 = 16); 13 is refused and Value keeps its content.
  if (!inImage(Image, Off, 4)) return false;
  Value = loadBig32(Image.getAddress() + Off);
  return true;
}

bool writeByte(DynamicArray& Image, uint32_t Off, uint8_t Value) {
  if (!inImage(Image, Off, 1)) return false;
  Image.getAddress()[Off] = Value;
  return true;
}

bool writeWord16(DynamicArray& Image, uint32_t Off, uint16_t Value) {
  if (!inImage(Image, Off, 2)) return false;
  storeBig16(Image.getAddress() + Off, Value);
  return true;
}

bool writeWord32(DynamicArray& Image, uint32_t Off, uint32_t Value) {
  if (!inImage(Image, Off, 4)) return false;
  storeBig32(Image.getAddress() + Off, Value);
  return true;
}
