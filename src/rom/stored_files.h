// The file table's entries as a compressed or plain image stores them
// (compressed_image.h says how): read, checked, named and written back.
// The compressed image's reader, its compressor and its check share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "compression.h"
#include "refusal.h"
#include "rom_layout.h"

enum class EntryStorage { Empty, Absent, AsIs, Compressed };

// One file table entry as the image stores its file.
struct StoredEntry {
  uint32_t Number = 0;
  FileEntry Words;
  EntryStorage Storage = EntryStorage::Empty;
  // Where the stored bytes lie (present entries): the file itself, or the
  // Yaz0 stream with its padding.
  uint32_t StoredStart = 0;
  uint32_t StoredEnd = 0;
  bool present() const { return Storage == EntryStorage::AsIs || Storage == EntryStorage::Compressed; }
  uint32_t size() const { return Words.VirtualEnd - Words.VirtualStart; }
};

// Reads all 1532 entries of the file table at FILE_TABLE_OFF. A refusal
// naming the entry and what is wrong (Entries empty), when the image does not hold
// the table, or an entry is malformed: only one of its physical words is
// 0xFFFFFFFF, its virtual end is above 64 MiB, its stored range lies
// outside the image, or it neither begins with "Yaz0" nor is exactly the
// file's size.
std::optional<Refusal> readStoredEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries);

namespace stored_files {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kGrowStep = 8 * kMiB;

inline uint64_t roundUp(uint64_t Value, uint64_t Step) { return (Value + Step - 1) / Step * Step; }

// Entry Number's four words in the image.
inline FileEntry wordsAt(const uint8_t* Image, uint32_t Number) {
  const uint8_t* at = Image + FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  return {loadBig32(at), loadBig32(at + 4), loadBig32(at + 8), loadBig32(at + 12)};
}

inline void putWords(uint8_t* Image, uint32_t Number, const FileEntry& Words) {
  uint8_t* at = Image + FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  storeBig32(at, Words.VirtualStart);
  storeBig32(at + 4, Words.VirtualEnd);
  storeBig32(at + 8, Words.PhysicalStart);
  storeBig32(at + 12, Words.PhysicalEnd);
}

// Classifies one entry from its Words (set before): its storage and its
// stored range; a refusal naming it when it is malformed.
std::optional<Refusal> classify(const uint8_t* Image, size_t Size, StoredEntry& Entry);

// "entry 27 (0x...-0x..., stored 0x...-0x...)": the entry with its ranges.
std::string entryName(uint32_t Number, const FileEntry& Words);
std::string entryName(const StoredEntry& Entry);

// "entry 5" or "entries 5,7-9".
std::string entryListText(const std::vector<uint32_t>& Numbers);

// True when the Size bytes at Bytes are all zero.
bool allZero(const uint8_t* Bytes, size_t Size);

// The end of the last stored file's padding.
uint64_t storedEnd(const std::vector<StoredEntry>& Entries);

// Recomputes the checksum words of the Size bytes at Image (none when it
// is shorter than the checksummed area).
void recomputeChecksum(uint8_t* Image, size_t Size);

// The jobs 0 to Count - 1, largest first by SizeOf, so that the last to
// finish is a small one.
std::vector<size_t> largestFirst(size_t Count, const std::function<uint32_t(size_t)>& SizeOf);

// The image's entries as stored, and its present ones in address order;
// a refusal for an image past 64 MiB or a malformed table.
std::optional<Refusal> readImageEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries,
                                        std::vector<const StoredEntry*>& Present);

}  // namespace stored_files
