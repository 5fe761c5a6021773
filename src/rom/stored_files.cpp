/*
 * Reads the file table of an image held in memory and works out for each entry whether and how its
 * file is stored. readImageEntries runs the whole path: it bounds the image, readStoredEntries
 * copies each entry's words and has classify judge them, and presentInOrder sorts the present ones
 * and looks for overlaps. Success is an empty optional and failure a Refusal, passed up unchanged.
 * The remaining helpers work on the results: padding ends, zero tests, checksum, job order and
 * entry names.
 */
#include "stored_files.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "checksum.h"
#include "text_format.h"
#include "yaz0.h"

namespace stored_files {

constexpr uint32_t kAbsent = kAbsentFileWord;

// "entry 27 (0x...-0x..., stored 0x...-0x...)": the entry with its ranges.
std::string entryName(uint32_t Number, const FileEntry& Words) {
  return "entry " + std::to_string(Number) + " (" + hexUpper(Words.VirtualStart) + "-" + hexUpper(Words.VirtualEnd) +
         ", stored " + hexUpper(Words.PhysicalStart) + "-" + hexUpper(Words.PhysicalEnd) + ")";
}
std::string entryName(const StoredEntry& Entry) { return entryName(Entry.Number, Entry.Words); }

// Classifies one entry; a refusal naming it when it is malformed.
std::optional<Refusal> classify(const uint8_t* Image, size_t Size, StoredEntry& Entry) {
  const FileEntry& w = Entry.Words;
  // Tested before anything else, so an entry with an empty or reversed virtual range passes as
  // Empty whatever its physical words hold, and size() cannot wrap below.
  if (w.VirtualEnd <= w.VirtualStart) {
    Entry.Storage = EntryStorage::Empty;
    return std::nullopt;
  }
  const bool startAbsent = w.PhysicalStart == kAbsent;
  const bool endAbsent = w.PhysicalEnd == kAbsent;
  if (startAbsent && endAbsent) {
    Entry.Storage = EntryStorage::Absent;
    return std::nullopt;
  }
  if (startAbsent != endAbsent) {
    return refusalOf(entryName(Entry) + ": only one of its physical words is 0xFFFFFFFF");
  }
  if (w.VirtualEnd > kYaz0MaxSize) {
    return refusalOf(entryName(Entry) + ": its virtual end is above 64 MiB");
  }
  const uint32_t size = Entry.size();
  // A physical end of 0 means the file lies uncompressed at its physical start, with its length
  // taken from the virtual range: virtual 0x1000-0x3000 at 0x5000 occupies 0x5000-0x7000. The sum
  // is taken in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the test.
  if (w.PhysicalEnd == 0) {
    if (static_cast<uint64_t>(w.PhysicalStart) + size > Size) {
      return refusalOf(entryName(Entry) + ": its " + hexUpper(size) + " bytes stored at " + hexUpper(w.PhysicalStart) +
                       " run past the image's end " + hexUpper(Size));
    }
    Entry.Storage = EntryStorage::AsIs;
    Entry.StoredStart = w.PhysicalStart;
    Entry.StoredEnd = w.PhysicalStart + size;
    return std::nullopt;
  }
  if (w.PhysicalEnd <= w.PhysicalStart) {
    return refusalOf(entryName(Entry) + ": its stored range ends before it starts");
  }
  if (w.PhysicalEnd > Size) {
    return refusalOf(entryName(Entry) + ": its stored range runs past the image's end " + hexUpper(Size));
  }
  Entry.StoredStart = w.PhysicalStart;
  Entry.StoredEnd = w.PhysicalEnd;
  // The range has been checked against the image, so the magic can be read. It is tested before
  // the length: a stream exactly as long as its unpacked file still counts as Compressed.
  if (hasYaz0Magic(Image + w.PhysicalStart, w.PhysicalEnd - w.PhysicalStart)) {
    Entry.Storage = EntryStorage::Compressed;
    return std::nullopt;
  }
  if (w.PhysicalEnd - w.PhysicalStart == size) {
    Entry.Storage = EntryStorage::AsIs;
    return std::nullopt;
  }
  return refusalOf(entryName(Entry) + ": its stored range neither begins with \"Yaz0\" nor holds the file's " +
                   hexUpper(size) + " bytes");
}

// The present entries in order of their virtual start; a refusal naming
// two of them when they overlap.
std::optional<Refusal> presentInOrder(const std::vector<StoredEntry>& Entries,
                                      std::vector<const StoredEntry*>& Present) {
  Present.clear();
  for (const StoredEntry& entry : Entries) {
    if (entry.present()) Present.push_back(&entry);
  }
  std::stable_sort(Present.begin(), Present.end(), [](const StoredEntry* A, const StoredEntry* B) {
    return A->Words.VirtualStart < B->Words.VirtualStart;
  });
  // Present entries are never empty, so once they are sorted, comparing neighbours finds an
  // overlap anywhere. Ends are exclusive: 0x1000-0x2000 followed by 0x2000-0x3000 passes. Only
  // virtual ranges are compared, not stored ones.
  for (size_t k = 1; k < Present.size(); ++k) {
    if (Present[k]->Words.VirtualStart < Present[k - 1]->Words.VirtualEnd) {
      return refusalOf(entryName(*Present[k - 1]) + " and " + entryName(*Present[k]) + " overlap");
    }
  }
  return std::nullopt;
}

// True when the Size bytes at Bytes are all zero: words ORed together a
// block at a time.
bool allZero(const uint8_t* Bytes, size_t Size) {
  constexpr size_t kBlock = 4096;
  size_t at = 0;
  for (; at + kBlock <= Size; at += kBlock) {
    uint64_t any = 0;
    for (size_t k = 0; k < kBlock; k += sizeof any) {
      uint64_t word;
      // memcpy lets the word be read at any alignment.
      std::memcpy(&word, Bytes + at + k, sizeof word);
      any |= word;
    }
    if (any != 0) return false;
  }
  // The tail shorter than a block: of 5000 bytes, 4096 go through the loop above and 904 through
  // this one. Size 0 gives true.
  for (; at < Size; ++at) {
    if (Bytes[at] != 0) return false;
  }
  return true;
}

// The end of the last stored file's padding.
uint64_t storedEnd(const std::vector<StoredEntry>& Entries) {
  uint64_t end = 0;
  for (const StoredEntry& entry : Entries) {
    // The table need not follow storage order, hence the maximum. An end at 0x1234 counts as
    // 0x1240; with no present entry the result is 0.
    if (entry.present()) end = std::max(end, roundUp(entry.StoredEnd, 16));
  }
  return end;
}

void recomputeChecksum(uint8_t* Image, size_t Size) {
  // The calls below receive no size, so this test is what keeps their reads inside the image.
  if (Size < CHECKSUM_END) return;
  const Checksum sum = computeChecksum(Image, detectBootVariant(Image));
  storeBig32(Image + CRC1_OFF, sum.CRC1);
  storeBig32(Image + CRC2_OFF, sum.CRC2);
}

// "entry 5" or "entries 5,7-9".
std::string entryListText(const std::vector<uint32_t>& Numbers) {
  return (Numbers.size() == 1 ? "entry " : "entries ") + entryRangesText(Numbers);
}

// The jobs, largest first, so that the last to finish is a small one.
std::vector<size_t> largestFirst(size_t Count, const std::function<uint32_t(size_t)>& SizeOf) {
  std::vector<size_t> order(Count);
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Equal sizes keep their index order, so the result is repeatable: sizes 10, 30, 30 give 1, 2,
  // 0. SizeOf is called many times during the sort and must answer the same for the same index.
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) { return SizeOf(A) > SizeOf(B); });
  return order;
}

}  // namespace stored_files

using namespace stored_files;

std::optional<Refusal> readStoredEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries) {
  Entries.clear();
  if (Size < FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT) {
    return refusalOf("the image (" + hexUpper(Size) + " bytes) ends before its file table's end " +
                     hexUpper(FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT));
  }
  // Resizing after the clear gives fresh records. classify leaves the stored range of Empty and
  // Absent entries alone, so it stays 0-0.
  Entries.resize(FILE_TABLE_COUNT);
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    Entries[e].Number = e;
    Entries[e].Words = wordsAt(Image, e);
    if (std::optional<Refusal> malformed = classify(Image, Size, Entries[e])) {
      // One malformed entry discards the whole table, so a caller never sees a partly classified
      // one.
      Entries.clear();
      return malformed;
    }
  }
  return std::nullopt;
}

namespace stored_files {

// The image's entries as stored, and its present ones in address order;
// a refusal for an image past 64 MiB or a malformed table.
std::optional<Refusal> readImageEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries,
                                        std::vector<const StoredEntry*>& Present) {
  // On this refusal both vectors keep whatever the caller had in them; use them only after
  // success.
  if (Size > kYaz0MaxSize) {
    return refusalOf("the image (" + hexUpper(Size) + " bytes) is larger than 64 MiB");
  }
  if (std::optional<Refusal> malformed = readStoredEntries(Image, Size, Entries)) return malformed;
  // Present points into Entries, so Entries must outlive it and must not be resized while it is in
  // use.
  return presentInOrder(Entries, Present);
}

}  // namespace stored_files
