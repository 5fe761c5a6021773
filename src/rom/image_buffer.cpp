/*
 * Manages one owned block, of which SIZE bytes are in use and room_ bytes are allocated, and reads
 * and writes big-endian values in it behind a bounds check. Blocks are taken and given back by
 * their room_ count, so that field must stay unchanged while a block is held.
 */
#include "image_buffer.h"

#include "block_memory.h"

DynamicArray::DynamicArray(unsigned SIZE) : SIZE(SIZE), room_(SIZE) {
  if (SIZE != 0) {
    initializeZERO();
  }
}

DynamicArray::~DynamicArray() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::setMEMBLOCK(unsigned SIZE) { setMEMBLOCK(SIZE, SIZE); }

void DynamicArray::setMEMBLOCK(unsigned SIZE, unsigned Room) {
  // This must come first: it returns the old block using the old room_, then zeroes that field.
  freeBlock();
  this->SIZE = SIZE;
  // A Room below SIZE is raised to it, so the block always covers the bytes in use.
  this->room_ = Room < SIZE ? SIZE : Room;
  initializeZERO();
}

bool DynamicArray::growWithinRoom(unsigned SIZE) {
  // With 100 bytes in use and room for 160, a request for 160 succeeds, while 161 or 99 is
  // refused.
  if (MEMBLOCK == nullptr || SIZE < this->SIZE || SIZE > room_) return false;
  this->SIZE = SIZE;
  return true;
}

void DynamicArray::release() {
  freeBlock();
  SIZE = 0;
}

void DynamicArray::readFile(std::ifstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  // The limit is the size in use, not room_, so file data never lands in the zero-filled room.
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  FILE.read(reinterpret_cast<char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

void DynamicArray::writeFile(std::ofstream& FILE, unsigned SIZE) {
  if (MEMBLOCK == nullptr) return;
  unsigned count = (SIZE == 0 || SIZE > this->SIZE) ? this->SIZE : SIZE;
  FILE.write(reinterpret_cast<const char*>(MEMBLOCK), static_cast<std::streamsize>(count));
}

// Takes a zero-filled block of Room bytes into MEMBLOCK (null when memory is
// short).
void DynamicArray::initializeZERO() { MEMBLOCK = takeZeroFilledBlock(room_); }

// Gives the block back the way initializeZERO took it.
void DynamicArray::freeBlock() {
  // The null pointer and zero room_ set afterwards leave no stale block to return twice.
  giveBackBlock(MEMBLOCK, room_);
  MEMBLOCK = nullptr;
  room_ = 0;
}

bool readWord16(const DynamicArray& Image, uint32_t Off, uint16_t& Value) {
  if (!inImage(Image, Off, 2)) return false;
  Value = loadBig16(Image.getAddress() + Off);
  return true;
}

bool readWord32(const DynamicArray& Image, uint32_t Off, uint32_t& Value) {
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
