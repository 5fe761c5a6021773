// The run's records and byte buffers: what every stage receives.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

// Byte-order probe: the host is little-endian when the first byte of `i` in
// memory is non-zero.
const int i = 1;

inline bool hostIsLittleEndian() {
  unsigned char first = 0;
  std::memcpy(&first, &i, 1);
  return first != 0;
}

// Converts an unsigned 16-, 32- or 64-bit value between the ROM's big-endian
// order and the host's. Any other type (signed ones included) is returned
// unchanged. The same call works in both directions.
template <typename T>
T ReverseOffset(T Offset) {
  if (!hostIsLittleEndian()) return Offset;
  if constexpr (std::is_same_v<T, uint16_t>) {
    return static_cast<uint16_t>((Offset >> 8) | (Offset << 8));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return __builtin_bswap32(Offset);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return __builtin_bswap64(Offset);
  } else {
    return Offset;
  }
}

// The one big-endian reader and writer of raw bytes: a 16- or 32-bit value
// stored most significant byte first at Bytes, passed through ReverseOffset.
// Callers make sure the bytes exist; the image's checked accessors below and
// the synthetic ROM builder both go through these.
inline uint16_t loadBig16(const uint8_t* Bytes) {
  uint16_t raw;
  std::memcpy(&raw, Bytes, 2);
  return ReverseOffset<uint16_t>(raw);
}
inline uint32_t loadBig32(const uint8_t* Bytes) {
  uint32_t raw;
  std::memcpy(&raw, Bytes, 4);
  return ReverseOffset<uint32_t>(raw);
}
inline void storeBig16(uint8_t* Bytes, uint16_t Value) {
  const uint16_t raw = ReverseOffset<uint16_t>(Value);
  std::memcpy(Bytes, &raw, 2);
}
inline void storeBig32(uint8_t* Bytes, uint32_t Value) {
  const uint32_t raw = ReverseOffset<uint32_t>(Value);
  std::memcpy(Bytes, &raw, 4);
}

// An owned, zero-filled block of bytes with its size. A failed allocation
// leaves the buffer without a block (getAddress() null) while SIZE keeps the
// size that was asked for, so users test getAddress(), never getSIZE().
class DynamicArray {
 public:
  explicit DynamicArray(unsigned SIZE);
  ~DynamicArray();
  DynamicArray(const DynamicArray&) = delete;
  DynamicArray& operator=(const DynamicArray&) = delete;

  // Replaces the block with a new zero-filled one; a request for 0 bytes
  // gives a valid empty block.
  void setMEMBLOCK(unsigned SIZE);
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
  void initializeZERO();  // a new zero-filled block of SIZE bytes into MEMBLOCK
  void freeBlock();       // gives the block back; MEMBLOCK becomes null
  uint8_t* MEMBLOCK = nullptr;
  uint32_t SIZE = 0;
};

// Checked access to the image. Every read or write of a ROM value goes
// through these: they refuse (return false, touch nothing) whenever any byte
// of the value would lie outside the block. Multi-byte values are big-endian
// in the image and pass through ReverseOffset.
inline bool inImage(const DynamicArray& BUFFER, uint32_t Off, uint64_t Length) {
  return BUFFER.getAddress() != nullptr && static_cast<uint64_t>(Off) + Length <= BUFFER.getSIZE();
}
inline bool readByte(const DynamicArray& BUFFER, uint32_t Off, uint8_t& Value) {
  if (!inImage(BUFFER, Off, 1)) return false;
  Value = BUFFER.getAddress()[Off];
  return true;
}
bool readWord16(const DynamicArray& BUFFER, uint32_t Off, uint16_t& Value);
bool readWord32(const DynamicArray& BUFFER, uint32_t Off, uint32_t& Value);
bool writeByte(DynamicArray& BUFFER, uint32_t Off, uint8_t Value);
bool writeWord16(DynamicArray& BUFFER, uint32_t Off, uint16_t Value);
bool writeWord32(DynamicArray& BUFFER, uint32_t Off, uint32_t Value);

// The user's choices. Every field starts at zero (NewObj null), so a field a
// front end never sets still has a defined value.
struct Selection {
  Selection() = default;

  int32_t Scene = 0;
  int32_t Map = 0;
  int32_t Header = 0;
  int32_t Add = 0;
  int32_t ProcedureType = 0;
  char Verbose = 0;
  char AlternateHeader = 0;
  char ManualInjection = 0;
  char FileTableFix = 0;
  // The Add object numbers to add, host order. Owned by whoever collected
  // them; the stages only read through this pointer.
  uint16_t* NewObj = nullptr;
  // The Add actor entries to add, 16 bytes each in ROM order; null for the
  // placeholder entry (actor 0x0008, variable 0x000C, all else 0).
  const uint8_t* NewAct = nullptr;
  uint32_t MapScanningOff = 0;
  uint32_t InjectionOff = 0;
};

// The values of Selection's coded fields.
constexpr int32_t PROCEDURE_ADD_ACTORS = 1;
constexpr int32_t PROCEDURE_ADD_OBJECTS = 2;
constexpr char ANSWER_YES = 'Y';
constexpr char ANSWER_NO = 'N';

inline bool addsActors(const Selection& Choice) { return Choice.ProcedureType == PROCEDURE_ADD_ACTORS; }
inline bool addsObjects(const Selection& Choice) { return Choice.ProcedureType == PROCEDURE_ADD_OBJECTS; }
inline bool isDetailed(const Selection& Choice) { return Choice.Verbose == ANSWER_YES; }
inline bool fixesFileTable(const Selection& Choice) { return Choice.FileTableFix == ANSWER_YES; }

// What the stages learn about the chosen scene and map.
struct LevelInfo {
  LevelInfo(int32_t NoAltHeader, int32_t NoAct, int32_t NoObj, uint32_t AltPtr,
            uint32_t ActPtr, uint32_t ObjPtr) {
    this->NoAltHeader = NoAltHeader;
    this->NoAct = NoAct;
    this->NoObj = NoObj;
    this->AltPtr = AltPtr;
    this->ActPtr = ActPtr;
    this->ObjPtr = ObjPtr;
  }

  uint32_t SceneOff = 0;
  uint32_t SceneEndingOff = 0;
  uint32_t MapPtr = 0;
  int32_t NoMap = 0;
  uint32_t MapOff[2] = {0, 0};
  uint32_t MAP_SIZE = 0;
  int32_t NoAltHeader = 0;
  uint32_t AltPtr = 0;
  // File offsets of the accepted alternate headers, NoAltHeader of them. A
  // vector, so that copies of the record each own their own array.
  std::vector<uint32_t> AltHeaderPtr;
  int32_t NoAct = 0;
  int32_t NoObj = 0;
  uint32_t ActPtr = 0;
  uint32_t ObjPtr = 0;
};

// Result of a stage that found a structure lying outside the image: the stage
// has printed one line saying what and where, and the run must end.
constexpr int kOutsideImage = -2;
