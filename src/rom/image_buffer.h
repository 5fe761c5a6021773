// The image buffer: an owned, zero-filled block of bytes with its size, and
// the checked access every read or write of a ROM value goes through.
#pragma once

#include <cstdint>
#include <fstream>

#include "byte_order.h"

// An owned, zero-filled block of bytes with its size. A failed allocation
// leaves the buffer without a block (getAddress() null) while SIZE keeps the
// size that was asked for, so users test getAddress(), never getSIZE().
class DynamicArray {
 public:
  explicit DynamicArray(unsigned SIZE);
  ~DynamicArray();
  DynamicArray(const DynamicArray&) = delete;
  DynamicArray& operator=(const DynamicArray&) = delete;
  // A move hands the block over; the buffer moved from is left empty.
  DynamicArray(DynamicArray&& Other) noexcept : MEMBLOCK(Other.MEMBLOCK), SIZE(Other.SIZE), room_(Other.room_) {
    Other.MEMBLOCK = nullptr;
    Other.SIZE = Other.room_ = 0;
  }
  DynamicArray& operator=(DynamicArray&& Other) noexcept {
    if (this != &Other) {
      freeBlock();
      MEMBLOCK = Other.MEMBLOCK;
      SIZE = Other.SIZE;
      room_ = Other.room_;
      Other.MEMBLOCK = nullptr;
      Other.SIZE = Other.room_ = 0;
    }
    return *this;
  }

  // Replaces the block with a new zero-filled one; a request for 0 bytes
  // gives a valid empty block.
  void setMEMBLOCK(unsigned SIZE);
  // The same, with a zero-filled room past the SIZE bytes that lets the
  // buffer grow to Room bytes without a new block (growWithinRoom).
  void setMEMBLOCK(unsigned SIZE, unsigned Room);
  // Grows the buffer to SIZE bytes in its own block, the new bytes zero
  // (nothing writes past a buffer's size, so its room stays zero-filled).
  // False, and nothing changes, when the block has no room for them.
  bool growWithinRoom(unsigned SIZE);
  // Reads SIZE bytes (the whole block when SIZE is 0) into the start of the
  // block. Never more than the block holds.
  void readFile(std::ifstream& FILE, unsigned SIZE);
  // Writes SIZE bytes (the whole block when SIZE is 0) from the start of the
  // block. Never more than the block holds.
  void writeFile(std::ofstream& FILE, unsigned SIZE);
  // Drops the block, leaving the buffer empty (a failed load uses it).
  void release();
  uint8_t* getAddress() { return MEMBLOCK; }
  const uint8_t* getAddress() const { return MEMBLOCK; }
  uint32_t getSIZE() const { return SIZE; }

 private:
  void initializeZERO();  // a new zero-filled block of Room bytes into MEMBLOCK
  void freeBlock();       // gives the block back; MEMBLOCK becomes null
  uint8_t* MEMBLOCK = nullptr;
  uint32_t SIZE = 0;
  uint32_t room_ = 0;  // the bytes the block holds: SIZE and the room past it
};

// Checked access to the image. They refuse (return false, touch nothing)
// whenever any byte of the value would lie outside the block. Multi-byte
// values are big-endian in the image.
inline bool inImage(const DynamicArray& Image, uint32_t Off, uint64_t Length) {
  return Image.getAddress() != nullptr && static_cast<uint64_t>(Off) + Length <= Image.getSIZE();
}
inline bool readByte(const DynamicArray& Image, uint32_t Off, uint8_t& Value) {
  if (!inImage(Image, Off, 1)) return false;
  Value = Image.getAddress()[Off];
  return true;
}
bool readWord16(const DynamicArray& Image, uint32_t Off, uint16_t& Value);
bool readWord32(const DynamicArray& Image, uint32_t Off, uint32_t& Value);
bool writeByte(DynamicArray& Image, uint32_t Off, uint8_t Value);
bool writeWord16(DynamicArray& Image, uint32_t Off, uint16_t Value);
bool writeWord32(DynamicArray& Image, uint32_t Off, uint32_t Value);
