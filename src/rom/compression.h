// File table entries and whether the files they name are stored compressed.
// An entry (16 bytes at FILE_TABLE_OFF, 1532 of them) holds the virtual
// start and end of a file and the physical start and end of its stored
// bytes; physical end 0 means the stored bytes are the file itself. An edit
// that moves a map rewrites its entry as an uncompressed one, which is only
// right when the image's files are stored as they are.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicArray;

// The four words of one file table entry, in table order.
struct FileEntry {
  uint32_t VirtualStart = 0;
  uint32_t VirtualEnd = 0;
  uint32_t PhysicalStart = 0;
  uint32_t PhysicalEnd = 0;
};

// A physical word of this value: the entry's file is not in the image.
constexpr uint32_t kAbsentFileWord = 0xFFFFFFFF;

// True when all 1532 entries lie inside the image.
bool fileTableInImage(const DynamicArray& Image);

// The ROM offset of entry Number's first word.
uint32_t fileEntryOffset(uint32_t Number);

// Entry Number's words; false (Entry untouched) when Number is past the
// table or the entry does not lie inside the image.
bool readFileEntry(const DynamicArray& Image, uint32_t Number, FileEntry& Entry);

// Empty: the virtual end is at or before the virtual start; the entry names
// no file.
bool fileEntryIsEmpty(const FileEntry& Entry);

// Stored compressed: the physical end is not 0 and the stored size
// (physical end - physical start) differs from the virtual size (virtual end
// - virtual start).
bool fileEntryIsCompressed(const FileEntry& Entry);

// The map's entry as the file table fix finds it: the first entry whose
// virtual start is MapStart. False when there is none, or when the file
// table does not lie inside the image.
bool findMapFileEntry(const DynamicArray& Image, uint32_t MapStart, uint32_t& Number, FileEntry& Entry);

// How many entries name a file, and how many of those are stored
// compressed; Readable false (both 0) when the file table does not lie
// inside the image.
struct FileTableCompression {
  bool Readable = false;
  uint32_t NonEmpty = 0;
  uint32_t Compressed = 0;
};
FileTableCompression countCompressedEntries(const DynamicArray& Image);

// True when the entry is present and its stored range lies inside the
// Size bytes at Image and begins with "Yaz0".
bool entryStoredCompressed(const uint8_t* Image, size_t Size, const FileEntry& Entry);

// The image is compressed: at least one present entry is stored compressed
// (entryStoredCompressed). False for an image shorter than the file table.
bool imageIsCompressed(const DynamicArray& Image);

// The map's own entry (as findMapFileEntry finds it) is stored compressed.
// False when it has none, or the file table does not lie inside the image.
bool mapEntryIsCompressed(const DynamicArray& Image, uint32_t MapStart);
