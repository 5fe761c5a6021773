#include "compressed_image.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "byte_order.h"
#include "checksum.h"
#include "rom_layout.h"
#include "yaz0.h"

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFF;
constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kGrowStep = 8 * kMiB;

std::string hex(uint64_t Value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, Value);
  return text;
}

uint64_t roundUp(uint64_t Value, uint64_t Step) { return (Value + Step - 1) / Step * Step; }

// "entry 27 (0x...-0x..., stored 0x...-0x...)": the entry with its ranges.
std::string entryName(uint32_t Number, const FileEntry& Words) {
  return "entry " + std::to_string(Number) + " (" + hex(Words.VirtualStart) + "-" + hex(Words.VirtualEnd) +
         ", stored " + hex(Words.PhysicalStart) + "-" + hex(Words.PhysicalEnd) + ")";
}
std::string entryName(const StoredEntry& Entry) { return entryName(Entry.Number, Entry.Words); }

FileEntry wordsAt(const uint8_t* Image, uint32_t Number) {
  const uint8_t* at = Image + FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  return {loadBig32(at), loadBig32(at + 4), loadBig32(at + 8), loadBig32(at + 12)};
}

void putWords(uint8_t* Image, uint32_t Number, const FileEntry& Words) {
  uint8_t* at = Image + FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  storeBig32(at, Words.VirtualStart);
  storeBig32(at + 4, Words.VirtualEnd);
  storeBig32(at + 8, Words.PhysicalStart);
  storeBig32(at + 12, Words.PhysicalEnd);
}

// Classifies one entry; false with Problem when it is malformed.
bool classify(const uint8_t* Image, size_t Size, StoredEntry& Entry, std::string& Problem) {
  const FileEntry& w = Entry.Words;
  if (w.VirtualEnd <= w.VirtualStart) {
    Entry.Storage = EntryStorage::Empty;
    return true;
  }
  const bool startAbsent = w.PhysicalStart == kAbsent;
  const bool endAbsent = w.PhysicalEnd == kAbsent;
  if (startAbsent && endAbsent) {
    Entry.Storage = EntryStorage::Absent;
    return true;
  }
  if (startAbsent != endAbsent) {
    Problem = entryName(Entry) + ": only one of its physical words is 0xFFFFFFFF";
    return false;
  }
  if (w.VirtualEnd > kYaz0MaxSize) {
    Problem = entryName(Entry) + ": its virtual end is above 64 MiB";
    return false;
  }
  const uint32_t size = Entry.size();
  if (w.PhysicalEnd == 0) {
    if (static_cast<uint64_t>(w.PhysicalStart) + size > Size) {
      Problem = entryName(Entry) + ": its " + hex(size) + " bytes stored at " + hex(w.PhysicalStart) +
                " run past the image's end " + hex(Size);
      return false;
    }
    Entry.Storage = EntryStorage::AsIs;
    Entry.StoredStart = w.PhysicalStart;
    Entry.StoredEnd = w.PhysicalStart + size;
    return true;
  }
  if (w.PhysicalEnd <= w.PhysicalStart) {
    Problem = entryName(Entry) + ": its stored range ends before it starts";
    return false;
  }
  if (w.PhysicalEnd > Size) {
    Problem = entryName(Entry) + ": its stored range runs past the image's end " + hex(Size);
    return false;
  }
  Entry.StoredStart = w.PhysicalStart;
  Entry.StoredEnd = w.PhysicalEnd;
  if (hasYaz0Magic(Image + w.PhysicalStart, w.PhysicalEnd - w.PhysicalStart)) {
    Entry.Storage = EntryStorage::Compressed;
    return true;
  }
  if (w.PhysicalEnd - w.PhysicalStart == size) {
    Entry.Storage = EntryStorage::AsIs;
    return true;
  }
  Problem =
      entryName(Entry) + ": its stored range neither begins with \"Yaz0\" nor holds the file's " + hex(size) + " bytes";
  return false;
}

// The present entries in order of their virtual start; false, with Problem,
// when two of them overlap.
bool presentInOrder(const std::vector<StoredEntry>& Entries, std::vector<const StoredEntry*>& Present,
                    std::string& Problem) {
  Present.clear();
  for (const StoredEntry& entry : Entries) {
    if (entry.present()) Present.push_back(&entry);
  }
  std::stable_sort(Present.begin(), Present.end(), [](const StoredEntry* a, const StoredEntry* b) {
    return a->Words.VirtualStart < b->Words.VirtualStart;
  });
  for (size_t k = 1; k < Present.size(); ++k) {
    if (Present[k]->Words.VirtualStart < Present[k - 1]->Words.VirtualEnd) {
      Problem = entryName(*Present[k - 1]) + " and " + entryName(*Present[k]) + " overlap";
      return false;
    }
  }
  return true;
}

// The end of the last stored file's padding.
uint64_t storedEnd(const std::vector<StoredEntry>& Entries) {
  uint64_t end = 0;
  for (const StoredEntry& entry : Entries) {
    if (entry.present()) end = std::max(end, roundUp(entry.StoredEnd, 16));
  }
  return end;
}

void recomputeChecksum(std::vector<uint8_t>& Image) {
  if (Image.size() < CHECKSUM_END) return;
  const Checksum sum = computeChecksum(Image.data(), detectBootVariant(Image.data()));
  storeBig32(Image.data() + CRC1_OFF, sum.CRC1);
  storeBig32(Image.data() + CRC2_OFF, sum.CRC2);
}

// A file to store compressed, and what it became.
struct Job {
  const StoredEntry* Entry = nullptr;
  const StoredEntry* Earlier = nullptr;  // the earlier image's entry, stored compressed (or null)
  std::vector<uint8_t> Stored;           // the stream, padded to 16
  bool Reused = false;
};

// Fills the job: the earlier image's stream when it decodes to exactly the
// file's bytes, or a new one.
// With the earlier image's decoded files, the stream is known to decode to
// the bytes at its entry's virtual start; it holds the file only when its
// size is the file's (the stream's header names it).
void runJob(const uint8_t* Image, const CompressRequest& Request, Job& job) {
  const uint8_t* file = Image + job.Entry->StoredStart;
  const uint32_t size = job.Entry->size();
  if (job.Earlier != nullptr) {
    const uint8_t* stream = Request.Like + job.Earlier->StoredStart;
    const size_t streamSize = job.Earlier->StoredEnd - job.Earlier->StoredStart;
    bool same = false;
    if (Request.LikeDecoded != nullptr && job.Earlier->Words.VirtualEnd <= Request.LikeDecodedSize) {
      same = job.Earlier->size() == size &&
             std::memcmp(Request.LikeDecoded + job.Earlier->Words.VirtualStart, file, size) == 0;
    } else {
      std::vector<uint8_t> earlier;
      same = decodeYaz0(stream, streamSize, size, earlier).decoded() && std::memcmp(earlier.data(), file, size) == 0;
    }
    if (same) {
      job.Stored.assign(stream, stream + streamSize);
      job.Reused = true;
      return;
    }
  }
  encodeYaz0(file, size, job.Stored);
  job.Stored.resize(roundUp(job.Stored.size(), 16), 0);
}

void runJobs(const uint8_t* Image, const CompressRequest& Request, std::vector<Job>& Jobs, unsigned Threads) {
  // The largest first, so that the last to finish is a small one.
  std::vector<size_t> order(Jobs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return Jobs[a].Entry->size() > Jobs[b].Entry->size(); });
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next++; k < order.size(); k = next++) runJob(Image, Request, Jobs[order[k]]);
  };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(std::max(Threads, 1u), Jobs.size()));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

bool entryStoredCompressed(const uint8_t* Image, size_t Size, const FileEntry& Entry) {
  if (Entry.VirtualEnd <= Entry.VirtualStart) return false;
  if (Entry.PhysicalStart == kAbsent || Entry.PhysicalEnd == kAbsent || Entry.PhysicalEnd == 0) return false;
  if (Entry.PhysicalEnd <= Entry.PhysicalStart || Entry.PhysicalEnd > Size) return false;
  return hasYaz0Magic(Image + Entry.PhysicalStart, Entry.PhysicalEnd - Entry.PhysicalStart);
}

bool readStoredEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries, std::string& Problem) {
  Entries.clear();
  if (Size < FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT) {
    Problem = "the image (" + hex(Size) + " bytes) ends before its file table's end " +
              hex(FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT);
    return false;
  }
  Entries.resize(FILE_TABLE_COUNT);
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    Entries[e].Number = e;
    Entries[e].Words = wordsAt(Image, e);
    if (!classify(Image, Size, Entries[e], Problem)) {
      Entries.clear();
      return false;
    }
  }
  return true;
}

namespace {

// The image's entries as stored, and its present ones in address order;
// false (Problem set) for an image past 64 MiB or a malformed table.
bool readImageEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries,
                      std::vector<const StoredEntry*>& Present, std::string& Problem) {
  if (Size > kYaz0MaxSize) {
    Problem = "the image (" + hex(Size) + " bytes) is larger than 64 MiB";
    return false;
  }
  return readStoredEntries(Image, Size, Entries, Problem) && presentInOrder(Entries, Present, Problem);
}

}  // namespace

bool decompressImage(const uint8_t* Image, size_t Size, DecompressedImage& Result, std::string& Problem) {
  Result = {};
  std::vector<StoredEntry> entries;
  std::vector<const StoredEntry*> present;
  if (!readImageEntries(Image, Size, entries, present, Problem)) return false;
  uint64_t need = Size;
  for (const StoredEntry* entry : present) need = std::max<uint64_t>(need, entry->Words.VirtualEnd);
  uint64_t size = kMiB;
  while (size < need) size *= 2;
  if (size > kYaz0MaxSize) {
    Problem = "the decompressed image would need " + hex(need) + " bytes, more than 64 MiB";
    return false;
  }
  Result.Image.assign(size, 0);
  uint8_t* out = Result.Image.data();
  for (const StoredEntry* entry : present) {
    const FileEntry& w = entry->Words;
    if (entry->Storage == EntryStorage::AsIs) {
      std::memcpy(out + w.VirtualStart, Image + entry->StoredStart, entry->size());
      continue;
    }
    const Yaz0Result decoded = decodeYaz0(Image + entry->StoredStart, entry->StoredEnd - entry->StoredStart,
                                          out + w.VirtualStart, entry->size());
    if (!decoded.decoded()) {
      Problem = entryName(*entry) + ": " + decoded.Message;
      Result = {};
      return false;
    }
    Result.CompressedEntries.push_back(entry->Number);
  }
  std::sort(Result.CompressedEntries.begin(), Result.CompressedEntries.end());
  for (const StoredEntry& entry : entries) {
    FileEntry words = entry.Words;
    if (entry.present()) words = {words.VirtualStart, words.VirtualEnd, words.VirtualStart, 0};
    putWords(out, entry.Number, words);
  }
  recomputeChecksum(Result.Image);

  Result.OriginalSize = static_cast<uint32_t>(Size);
  const uint64_t tail = std::min<uint64_t>(storedEnd(entries), Size);
  const bool zero = std::all_of(Image + tail, Image + Size, [](uint8_t byte) { return byte == 0; });
  bool count = !zero;
  for (uint64_t at = tail; at < Size && count; ++at) count = Image[at] == static_cast<uint8_t>(at);
  Result.Fill = zero ? TailFill::Zero : count ? TailFill::Count : TailFill::Other;
  return true;
}

bool compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request, CompressedImage& Result,
                   std::string& Problem) {
  Result = {};
  std::vector<StoredEntry> entries;
  std::vector<const StoredEntry*> present;
  if (!readImageEntries(Image, Size, entries, present, Problem)) return false;
  for (const StoredEntry* entry : present) {
    if (entry->Storage == EntryStorage::Compressed) {
      Problem = "the image is already compressed: " + entryName(*entry) + " is stored compressed";
      return false;
    }
  }
  const StoredEntry* table = nullptr;
  for (const StoredEntry* entry : present) {
    if (entry->Words.VirtualStart == FILE_TABLE_OFF) table = entry;
  }
  if (table == nullptr) {
    Problem = "no present entry names the file table's own file at " + hex(FILE_TABLE_OFF);
    return false;
  }

  // Which entries to compress, and the earlier image's entries.
  std::vector<StoredEntry> earlier;
  std::vector<bool> chosen(FILE_TABLE_COUNT, false);
  if (Request.Like != nullptr) {
    if (Request.LikeSize > kYaz0MaxSize) {
      Problem = "the original image (" + hex(Request.LikeSize) + " bytes) is larger than 64 MiB";
      return false;
    }
    if (!readStoredEntries(Request.Like, Request.LikeSize, earlier, Problem)) {
      Problem = "the original image: " + Problem;
      return false;
    }
    for (const StoredEntry& entry : earlier) chosen[entry.Number] = entry.Storage == EntryStorage::Compressed;
  } else {
    for (const uint32_t number : Request.Entries) {
      if (number >= FILE_TABLE_COUNT) {
        Problem = "entry " + std::to_string(number) + " is past the file table's last entry " +
                  std::to_string(FILE_TABLE_COUNT - 1);
        return false;
      }
      chosen[number] = true;
    }
  }
  std::vector<Job> jobs;
  for (const StoredEntry* entry : present) {
    if (!chosen[entry->Number]) continue;
    if (entry->Words.VirtualStart <= table->Words.VirtualStart) {
      Problem = entryName(*entry) + " is the boot code, the file table or a file before it: it is never compressed";
      return false;
    }
    Job job;
    job.Entry = entry;
    if (!earlier.empty() && earlier[entry->Number].Storage == EntryStorage::Compressed) {
      job.Earlier = &earlier[entry->Number];
    }
    jobs.push_back(std::move(job));
  }
  runJobs(Image, Request, jobs, Request.Jobs);

  // The layout: each file at the previous one's end rounded up to 16.
  struct Placed {
    const StoredEntry* Entry;
    const Job* Compressed;  // null: stored as it is
    uint32_t Place;
  };
  std::vector<Placed> placed;
  std::vector<const Job*> jobOf(FILE_TABLE_COUNT, nullptr);
  for (const Job& job : jobs) {
    const bool shrinks = job.Stored.size() < roundUp(job.Entry->size(), 16);
    if (Request.Like == nullptr && !shrinks) {
      Result.NotSmaller.push_back(job.Entry->Number);
      continue;
    }
    jobOf[job.Entry->Number] = &job;
    Result.Compressed.push_back(job.Entry->Number);
    (job.Reused ? Result.Reused : Result.Encoded).push_back(job.Entry->Number);
  }
  uint64_t end = 0;
  for (const StoredEntry* entry : present) {
    const uint64_t place = roundUp(end, 16);
    const FileEntry& w = entry->Words;
    if (w.VirtualStart <= table->Words.VirtualStart && place != w.VirtualStart) {
      Problem = entryName(*entry) + " would be placed at " + hex(place) +
                ", not at its virtual start: the files before the file table never move";
      return false;
    }
    const Job* job = jobOf[entry->Number];
    end = place + (job != nullptr ? job->Stored.size() : entry->size());
    if (end > kYaz0MaxSize) {
      Problem = "the files do not fit in 64 MiB: " + entryName(*entry) + " would end at " + hex(end);
      return false;
    }
    placed.push_back({entry, job, static_cast<uint32_t>(place)});
  }
  const uint64_t filesEnd = roundUp(end, 16);

  // The size, and what follows the files.
  uint64_t size = 0;
  if (Request.Like != nullptr) {
    size = Request.LikeSize;
    if (filesEnd > size) {
      if (!Request.Grow) {
        Problem = "the files need " + hex(filesEnd) + " bytes, more than the original's " + hex(size) +
                  "; --grow lets the image grow";
        return false;
      }
      size = roundUp(filesEnd, kGrowStep);
    }
  } else if (Request.SizeMiB != 0) {
    size = static_cast<uint64_t>(Request.SizeMiB) * kMiB;
    if (filesEnd > size) {
      Problem = "the files need " + hex(filesEnd) + " bytes, more than the " + std::to_string(Request.SizeMiB) +
                " MiB asked for";
      return false;
    }
  } else {
    size = std::max<uint64_t>(roundUp(filesEnd, kGrowStep), kGrowStep);
  }
  if (size > kYaz0MaxSize) {
    Problem = "the compressed image would be " + hex(size) + " bytes, more than 64 MiB";
    return false;
  }
  Result.Image.assign(size, 0);
  uint8_t* out = Result.Image.data();
  if (Request.Like != nullptr) {
    const uint64_t fill = std::max(filesEnd, storedEnd(earlier));
    if (fill < Request.LikeSize) std::memcpy(out + fill, Request.Like + fill, Request.LikeSize - fill);
  } else if (Request.Fill == TailFill::Count) {
    for (uint64_t at = filesEnd; at < size; ++at) out[at] = static_cast<uint8_t>(at);
  }
  for (const Placed& p : placed) {
    if (p.Compressed != nullptr) {
      std::memcpy(out + p.Place, p.Compressed->Stored.data(), p.Compressed->Stored.size());
    } else {
      std::memcpy(out + p.Place, Image + p.Entry->StoredStart, p.Entry->size());
    }
  }
  for (const StoredEntry& entry : entries) putWords(out, entry.Number, entry.Words);
  for (const Placed& p : placed) {
    const FileEntry& w = p.Entry->Words;
    const uint32_t physicalEnd =
        p.Compressed != nullptr ? p.Place + static_cast<uint32_t>(p.Compressed->Stored.size()) : 0;
    putWords(out, p.Entry->Number, {w.VirtualStart, w.VirtualEnd, p.Place, physicalEnd});
  }
  recomputeChecksum(Result.Image);
  std::sort(Result.Compressed.begin(), Result.Compressed.end());
  std::sort(Result.Reused.begin(), Result.Reused.end());
  std::sort(Result.Encoded.begin(), Result.Encoded.end());
  std::sort(Result.NotSmaller.begin(), Result.NotSmaller.end());
  return true;
}

std::vector<Finding> checkStoredFiles(const uint8_t* Image, size_t Size) {
  std::vector<Finding> found;
  if (Size < FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT) return found;
  std::vector<StoredEntry> present;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    StoredEntry entry;
    entry.Number = e;
    entry.Words = wordsAt(Image, e);
    std::string problem;
    const uint64_t at = FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * e;
    if (!classify(Image, Size, entry, problem)) {
      found.push_back({FindingKind::BadStream, at, problem});
      continue;
    }
    if (!entry.present()) continue;
    if (entry.Storage == EntryStorage::Compressed) {
      std::vector<uint8_t> file;
      const Yaz0Result decoded =
          decodeYaz0(Image + entry.StoredStart, entry.StoredEnd - entry.StoredStart, entry.size(), file);
      if (!decoded.decoded()) {
        found.push_back({FindingKind::BadStream, at, entryName(entry) + ": " + decoded.Message});
      }
    }
    present.push_back(entry);
  }
  std::stable_sort(present.begin(), present.end(),
                   [](const StoredEntry& a, const StoredEntry& b) { return a.StoredStart < b.StoredStart; });
  // Each file against the one before it that reaches furthest.
  const StoredEntry* reach = nullptr;
  for (const StoredEntry& entry : present) {
    if (reach != nullptr && entry.StoredStart < reach->StoredEnd) {
      found.push_back({FindingKind::StoredOverlap, entry.StoredStart,
                       entryName(*reach) + " and " + entryName(entry) + " share stored bytes from " +
                           hex(entry.StoredStart) + " to " + hex(std::min(entry.StoredEnd, reach->StoredEnd))});
    }
    if (reach == nullptr || entry.StoredEnd > reach->StoredEnd) reach = &entry;
  }
  return found;
}
