/*
 * Reads the ROM's file table and decides in two ways whether files are stored compressed. The
 * table scans first check that the whole table lies in the image, then go entry by entry. One test
 * compares only the sizes an entry states and serves the counts and the map query; the other looks
 * for the Yaz0 mark in the stored bytes and serves the whole-image answer.
 */
#include "compression.h"

#include "rom_layout.h"
#include "run_records.h"
#include "yaz0.h"

bool fileTableInImage(const DynamicArray& Image) {
  return inImage(Image, FILE_TABLE_OFF, static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT);
}

uint32_t fileEntryOffset(uint32_t Number) { return FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number; }

bool readFileEntry(const DynamicArray& Image, uint32_t Number, FileEntry& Entry) {
  // Refusing large numbers first also keeps the offset computed below from wrapping in 32 bits.
  if (Number >= FILE_TABLE_COUNT) return false;
  const uint32_t at = fileEntryOffset(Number);
  // Once all 16 bytes are known to be inside, the four reads cannot fail, so their results are not
  // tested.
  if (!inImage(Image, at, FILE_ENTRY_SIZE)) return false;
  readWord32(Image, at, Entry.VirtualStart);
  readWord32(Image, at + 4, Entry.VirtualEnd);
  readWord32(Image, at + 8, Entry.PhysicalStart);
  readWord32(Image, at + 12, Entry.PhysicalEnd);
  return true;
}

bool fileEntryIsEmpty(const FileEntry& Entry) { return Entry.VirtualEnd <= Entry.VirtualStart; }

// For example, virtual 0x1000-0x3000 with physical 0x800-0x1400 gives 0xC00 stored against 0x2000,
// so it counts as compressed.
bool fileEntryIsCompressed(const FileEntry& Entry) {
  // Signed sizes: an end before its start is a size of its own, never one
  // that wraps round to equal the other.
  const int64_t stored = static_cast<int64_t>(Entry.PhysicalEnd) - Entry.PhysicalStart;
  const int64_t file = static_cast<int64_t>(Entry.VirtualEnd) - Entry.VirtualStart;
  return Entry.PhysicalEnd != 0 && stored != file;
}

bool findMapFileEntry(const DynamicArray& Image, uint32_t MapStart, uint32_t& Number, FileEntry& Entry) {
  if (!fileTableInImage(Image)) return false;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    FileEntry entry;
    readFileEntry(Image, e, entry);
    if (entry.VirtualStart != MapStart) continue;
    Number = e;
    Entry = entry;
    return true;
  }
  return false;
}

FileTableCompression countCompressedEntries(const DynamicArray& Image) {
  FileTableCompression count;
  if (!fileTableInImage(Image)) return count;
  count.Readable = true;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    FileEntry entry;
    readFileEntry(Image, e, entry);
    // An empty entry with a non-zero physical end could otherwise pass the size test and be
    // counted.
    if (fileEntryIsEmpty(entry)) continue;
    ++count.NonEmpty;
    if (fileEntryIsCompressed(entry)) ++count.Compressed;
  }
  return count;
}

bool entryStoredCompressed(const uint8_t* Image, size_t Size, const FileEntry& Entry) {
  if (Entry.VirtualEnd <= Entry.VirtualStart) return false;
  if (Entry.PhysicalStart == kAbsentFileWord || Entry.PhysicalEnd == kAbsentFileWord || Entry.PhysicalEnd == 0)
    return false;
  // With the end past the start and within Size, the subtraction below cannot wrap and the pointer
  // stays inside the image.
  if (Entry.PhysicalEnd <= Entry.PhysicalStart || Entry.PhysicalEnd > Size) return false;
  return hasYaz0Magic(Image + Entry.PhysicalStart, Entry.PhysicalEnd - Entry.PhysicalStart);
}

bool imageIsCompressed(const DynamicArray& Image) {
  if (!fileTableInImage(Image)) return false;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    FileEntry entry;
    readFileEntry(Image, e, entry);
    if (entryStoredCompressed(Image.getAddress(), Image.getSIZE(), entry)) return true;
  }
  return false;
}

bool mapEntryIsCompressed(const DynamicArray& Image, uint32_t MapStart) {
  uint32_t number = 0;
  FileEntry entry;
  return findMapFileEntry(Image, MapStart, number, entry) && fileEntryIsCompressed(entry);
}
