// The file table as `mapgrow info ROM --files` lists it: every entry that
// names a file, where it lies (virtual and physical), how it is stored and
// what the tool knows it to be. Only reads the image, and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compressed_image.h"
#include "compression.h"
#include "image_buffer.h"
#include "rom_space.h"

// What a file is, as far as the tables the tool reads say.
enum class FileRole { BootCode, FileTable, ActorTable, ObjectTable, SceneTable, Scene, Map, ActorFile, ObjectFile, Unknown };

struct ListedFile {
  uint32_t Number = 0;     // the file table entry
  FileEntry Words;         // its four words as stored
  bool Compressed = false;  // stored as a Yaz0 stream
  // The stored bytes: the file itself, or its stream with the padding.
  uint32_t StoredStart = 0;
  uint32_t StoredEnd = 0;
  FileRole Role = FileRole::Unknown;
  uint32_t Scene = 0;  // for a scene or a map
  uint32_t Index = 0;  // the map, or the actor or object table entry
  std::string What;    // "map 0 of scene 5", "the file table", "unknown"
};

struct FileListing {
  std::vector<ListedFile> Files;  // the entries that name a file, in entry order
  uint32_t Empty = 0;             // entries whose virtual end is not after their start
  uint32_t Absent = 0;            // entries whose physical words are both 0xFFFFFFFF
};

// Lists the file table of the image as stored (Stored, Size bytes, in
// big-endian order), naming each file by what the virtual image (the image
// itself, or a compressed image's decompressed one) says lies at its virtual
// start: the first occupied range, in scanRomSpace's order, that starts
// there (file table entries themselves aside). A refusal (Unreadable) when the
// stored image does not hold the whole file table. A physical range that
// runs outside the image is listed as it is stored.
std::optional<Refusal> listFiles(const DynamicArray& Virtual, const uint8_t* Stored, size_t Size, FileListing& Listing);

// "boot_code", "file_table", ..., "unknown": the role's word in JSON.
const char* fileRoleWord(FileRole Role);
