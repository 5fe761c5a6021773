#include "compressed_image.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "byte_order.h"
#include "checksum.h"
#include "image_buffer.h"
#include "parallel_jobs.h"
#include "rom_layout.h"
#include "yaz0.h"
#include "text_format.h"

namespace {

constexpr uint32_t kAbsent = kAbsentFileWord;
constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kGrowStep = 8 * kMiB;

uint64_t roundUp(uint64_t Value, uint64_t Step) { return (Value + Step - 1) / Step * Step; }

// "entry 27 (0x...-0x..., stored 0x...-0x...)": the entry with its ranges.
std::string entryName(uint32_t Number, const FileEntry& Words) {
  return "entry " + std::to_string(Number) + " (" + hexUpper(Words.VirtualStart) + "-" + hexUpper(Words.VirtualEnd) +
         ", stored " + hexUpper(Words.PhysicalStart) + "-" + hexUpper(Words.PhysicalEnd) + ")";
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
      Problem = entryName(Entry) + ": its " + hexUpper(size) + " bytes stored at " + hexUpper(w.PhysicalStart) +
                " run past the image's end " + hexUpper(Size);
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
    Problem = entryName(Entry) + ": its stored range runs past the image's end " + hexUpper(Size);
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
  Problem = entryName(Entry) + ": its stored range neither begins with \"Yaz0\" nor holds the file's " +
            hexUpper(size) + " bytes";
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

// True when the Size bytes at Bytes are all zero: words ORed together a
// block at a time.
bool allZero(const uint8_t* Bytes, size_t Size) {
  constexpr size_t kBlock = 4096;
  size_t at = 0;
  for (; at + kBlock <= Size; at += kBlock) {
    uint64_t any = 0;
    for (size_t k = 0; k < kBlock; k += sizeof any) {
      uint64_t word;
      std::memcpy(&word, Bytes + at + k, sizeof word);
      any |= word;
    }
    if (any != 0) return false;
  }
  for (; at < Size; ++at) {
    if (Bytes[at] != 0) return false;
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

void recomputeChecksum(uint8_t* Image, size_t Size) {
  if (Size < CHECKSUM_END) return;
  const Checksum sum = computeChecksum(Image, detectBootVariant(Image));
  storeBig32(Image + CRC1_OFF, sum.CRC1);
  storeBig32(Image + CRC2_OFF, sum.CRC2);
}

// A file to store compressed, and what it became.
struct Job {
  const StoredEntry* Entry = nullptr;
  const StoredEntry* Earlier = nullptr;  // the earlier image's entry, stored compressed (or null)
  std::vector<uint8_t> Encoded;          // the new stream, padded to 16
  // The stored bytes: the new stream, or the earlier image's own.
  const uint8_t* Stored = nullptr;
  size_t StoredSize = 0;
  bool Reused = false;
};

// Fills the job: the earlier image's stream when it decodes to exactly the
// file's bytes, or a new one.
// With the earlier image's decoded files, the stream is known to decode to
// the bytes at its entry's virtual start; it holds the file only when its
// size is the file's (the stream's header names it). Without them the
// stream is decoded against the file, stopping at the first difference.
void runJob(const uint8_t* Image, const CompressRequest& Request, Job& job) {
  const uint8_t* file = Image + job.Entry->StoredStart;
  const uint32_t size = job.Entry->size();
  if (job.Earlier != nullptr) {
    const uint8_t* stream = Request.Like + job.Earlier->StoredStart;
    const size_t streamSize = job.Earlier->StoredEnd - job.Earlier->StoredStart;
    if (yaz0Matches(stream, streamSize, file, size)) {
      job.Stored = stream;
      job.StoredSize = streamSize;
      job.Reused = true;
      return;
    }
  }
  encodeYaz0(file, size, job.Encoded);
  job.Encoded.resize(roundUp(job.Encoded.size(), 16), 0);
  job.Stored = job.Encoded.data();
  job.StoredSize = job.Encoded.size();
}

// "entry 5" or "entries 5,7-9".
std::string entryListText(const std::vector<uint32_t>& Numbers) {
  return (Numbers.size() == 1 ? "entry " : "entries ") + entryRangesText(Numbers);
}

// The jobs, largest first, so that the last to finish is a small one.
std::vector<size_t> largestFirst(size_t Count, const std::function<uint32_t(size_t)>& SizeOf) {
  std::vector<size_t> order(Count);
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return SizeOf(a) > SizeOf(b); });
  return order;
}

void runJobs(const uint8_t* Image, const CompressRequest& Request, std::vector<Job>& Jobs, unsigned Threads) {
  const std::vector<size_t> order = largestFirst(Jobs.size(), [&](size_t k) { return Jobs[k].Entry->size(); });
  runJobsInParallel(order.size(), Threads, [&](size_t k) { runJob(Image, Request, Jobs[order[k]]); });
}

}  // namespace

bool readStoredEntries(const uint8_t* Image, size_t Size, std::vector<StoredEntry>& Entries, std::string& Problem) {
  Entries.clear();
  if (Size < FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT) {
    Problem = "the image (" + hexUpper(Size) + " bytes) ends before its file table's end " +
              hexUpper(FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT);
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
    Problem = "the image (" + hexUpper(Size) + " bytes) is larger than 64 MiB";
    return false;
  }
  return readStoredEntries(Image, Size, Entries, Problem) && presentInOrder(Entries, Present, Problem);
}

}  // namespace

namespace {

// What decompressing an image takes before its files are written: its
// entries, its present files in address order and the decompressed size.
struct DecompressPlan {
  std::vector<StoredEntry> Entries;
  std::vector<const StoredEntry*> Present;
  uint32_t Size = 0;
};

bool planDecompressed(const uint8_t* Image, size_t Size, DecompressPlan& Plan, std::string& Problem) {
  if (!readImageEntries(Image, Size, Plan.Entries, Plan.Present, Problem)) return false;
  uint64_t need = Size;
  for (const StoredEntry* entry : Plan.Present) need = std::max<uint64_t>(need, entry->Words.VirtualEnd);
  uint64_t size = kMiB;
  while (size < need) size *= 2;
  if (size > kYaz0MaxSize) {
    Problem = "the decompressed image would need " + hexUpper(need) + " bytes, more than 64 MiB";
    return false;
  }
  Plan.Size = static_cast<uint32_t>(size);
  return true;
}

// Writes the decompressed image into the Plan.Size zero-filled bytes at
// Out: every present file at its virtual start (the compressed ones decoded
// on up to Jobs threads), the entries, the checksum words; and fills
// Result's other fields. A refusal names the first bad file in address
// order, whatever the number of threads: a file after one found bad may be
// left undecoded, one before it never is.
bool writeDecompressed(const uint8_t* Image, size_t Size, const DecompressPlan& Plan, unsigned Jobs, bool Lazy,
                       uint8_t* Out, DecompressedImage& Result, std::string& Problem) {
  const std::vector<const StoredEntry*>& present = Plan.Present;
  std::vector<Yaz0Result> decoded(present.size());
  std::atomic<size_t> firstBad{present.size()};
  const std::vector<size_t> order = largestFirst(present.size(), [&](size_t k) { return present[k]->size(); });
  runJobsInParallel(order.size(), Jobs, [&](size_t k) {
    const size_t at = order[k];
    if (at > firstBad.load()) return;
    const StoredEntry& entry = *present[at];
    uint8_t* to = Out + entry.Words.VirtualStart;
    if (entry.Storage == EntryStorage::AsIs) {
      std::memcpy(to, Image + entry.StoredStart, entry.size());
      return;
    }
    const size_t streamSize = entry.StoredEnd - entry.StoredStart;
    decoded[at] = Lazy ? checkYaz0(Image + entry.StoredStart, streamSize, entry.size())
                       : decodeYaz0(Image + entry.StoredStart, streamSize, to, entry.size());
    if (decoded[at].decoded()) return;
    for (size_t seen = firstBad.load(); at < seen && !firstBad.compare_exchange_weak(seen, at);) {
    }
  });
  if (firstBad.load() < present.size()) {
    const size_t at = firstBad.load();
    Problem = entryName(*present[at]) + ": " + decoded[at].Message;
    return false;
  }
  for (const StoredEntry* entry : present) {
    if (entry->Storage == EntryStorage::Compressed) Result.CompressedEntries.push_back(entry->Number);
  }
  std::sort(Result.CompressedEntries.begin(), Result.CompressedEntries.end());
  for (const StoredEntry& entry : Plan.Entries) {
    FileEntry words = entry.Words;
    if (entry.present()) words = {words.VirtualStart, words.VirtualEnd, words.VirtualStart, 0};
    putWords(Out, entry.Number, words);
  }
  // Lazily, the bytes the words sum are not all there yet.
  if (!Lazy) recomputeChecksum(Out, Plan.Size);

  Result.OriginalSize = static_cast<uint32_t>(Size);
  const uint64_t tail = std::min<uint64_t>(storedEnd(Plan.Entries), Size);
  const bool zero = allZero(Image + tail, Size - tail);
  bool count = !zero;
  for (uint64_t at = tail; at < Size && count; ++at) count = Image[at] == static_cast<uint8_t>(at);
  Result.Fill = zero ? TailFill::Zero : count ? TailFill::Count : TailFill::Other;
  return true;
}

}  // namespace

bool decompressImage(const uint8_t* Image, size_t Size, DecompressedImage& Result, std::string& Problem) {
  Result = {};
  DecompressPlan plan;
  if (!planDecompressed(Image, Size, plan, Problem)) return false;
  Result.Image.assign(plan.Size, 0);
  if (!writeDecompressed(Image, Size, plan, 1, false, Result.Image.data(), Result, Problem)) {
    Result = {};
    return false;
  }
  return true;
}

namespace {

bool decompressInto(const uint8_t* Image, size_t Size, unsigned Jobs, bool Lazy, DynamicArray& Out,
                    DecompressedImage& Result, std::string& Problem) {
  Result = {};
  DecompressPlan plan;
  if (!planDecompressed(Image, Size, plan, Problem)) return false;
  Out.setMEMBLOCK(plan.Size);
  if (Out.getAddress() == nullptr) {
    Problem = "not enough memory for the decompressed image's " + hexUpper(plan.Size) + " bytes";
    return false;
  }
  if (!writeDecompressed(Image, Size, plan, Jobs, Lazy, Out.getAddress(), Result, Problem)) {
    Result = {};
    Out.release();
    return false;
  }
  return true;
}

}  // namespace

bool decompressImage(const uint8_t* Image, size_t Size, unsigned Jobs, DynamicArray& Out, DecompressedImage& Result,
                     std::string& Problem) {
  return decompressInto(Image, Size, Jobs, false, Out, Result, Problem);
}

bool decompressImageLazily(const uint8_t* Image, size_t Size, DynamicArray& Out, DecompressedImage& Result,
                           std::string& Problem) {
  return decompressInto(Image, Size, 1, true, Out, Result, Problem);
}

std::vector<uint32_t> decodeFilesMeeting(const uint8_t* Image, size_t Size,
                                         const std::vector<std::pair<uint64_t, uint64_t>>& Ranges,
                                         std::vector<bool>& Decoded, DynamicArray& Out) {
  std::vector<uint32_t> now;
  std::vector<StoredEntry> entries;
  std::string problem;
  if (Out.getAddress() == nullptr || !readStoredEntries(Image, Size, entries, problem)) return now;
  Decoded.resize(FILE_TABLE_COUNT, false);
  for (const StoredEntry& entry : entries) {
    if (entry.Storage != EntryStorage::Compressed || Decoded[entry.Number]) continue;
    const FileEntry& w = entry.Words;
    if (w.VirtualEnd > Out.getSIZE()) continue;
    const bool meets = std::any_of(Ranges.begin(), Ranges.end(), [&](const std::pair<uint64_t, uint64_t>& r) {
      return r.first < w.VirtualEnd && w.VirtualStart < r.second;
    });
    if (!meets) continue;
    Decoded[entry.Number] = true;
    const Yaz0Result decoded = decodeYaz0(Image + entry.StoredStart, entry.StoredEnd - entry.StoredStart,
                                          Out.getAddress() + w.VirtualStart, entry.size());
    if (decoded.decoded()) now.push_back(entry.Number);
  }
  return now;
}

namespace {

// A file placed in the compressed image.
struct Placed {
  const StoredEntry* Entry;
  const Job* Compressed;  // null: stored as it is
  uint32_t Place;
};

// What compressing an image takes before its bytes are written: its
// entries, the earlier image's, the files' streams and places, where the
// files end and the image's size.
struct CompressPlan {
  std::vector<StoredEntry> Entries;
  std::vector<StoredEntry> Earlier;
  std::vector<Job> Jobs;
  std::vector<Placed> Files;
  uint64_t FilesEnd = 0;
  uint64_t Size = 0;
};

// Checks the input and the request, encodes (or reuses) the streams and
// lays the files out; Result's entry lists are filled, its image is not.
// Which entries to compress (Chosen, by number): those the earlier image
// (Request.Like, whose entries go into Earlier) stores compressed, or those
// the request names. False, with Problem, for an earlier image that cannot
// be read or a number past the table.
bool chooseEntries(const CompressRequest& Request, std::vector<StoredEntry>& Earlier, std::vector<bool>& Chosen,
                   std::string& Problem) {
  Chosen.assign(FILE_TABLE_COUNT, false);
  if (Request.Like != nullptr) {
    if (Request.LikeSize > kYaz0MaxSize) {
      Problem = "the original image (" + hexUpper(Request.LikeSize) + " bytes) is larger than 64 MiB";
      return false;
    }
    if (!readStoredEntries(Request.Like, Request.LikeSize, Earlier, Problem)) {
      Problem = "the original image: " + Problem;
      return false;
    }
    for (const StoredEntry& entry : Earlier) Chosen[entry.Number] = entry.Storage == EntryStorage::Compressed;
  } else {
    for (const uint32_t number : Request.Entries) {
      if (number >= FILE_TABLE_COUNT) {
        Problem = "entry " + std::to_string(number) + " is past the file table's last entry " +
                  std::to_string(FILE_TABLE_COUNT - 1);
        return false;
      }
      Chosen[number] = true;
    }
  }
  return true;
}

// The layout: each present file at the previous one's end rounded up to 16,
// compressed when it has a job in JobOf; the files up to the file table's
// (Table) never move. End is where the last file ends. False, with Problem,
// when a file before the table would move or the files pass 64 MiB.
bool layOutFiles(const std::vector<const StoredEntry*>& Present, const StoredEntry& Table,
                 const std::vector<const Job*>& JobOf, std::vector<Placed>& Files, uint64_t& End,
                 std::string& Problem) {
  uint64_t end = 0;
  for (const StoredEntry* entry : Present) {
    const uint64_t place = roundUp(end, 16);
    const FileEntry& w = entry->Words;
    if (w.VirtualStart <= Table.Words.VirtualStart && place != w.VirtualStart) {
      Problem = entryName(*entry) + " would be placed at " + hexUpper(place) +
                ", not at its virtual start: the files before the file table never move";
      return false;
    }
    const Job* job = JobOf[entry->Number];
    end = place + (job != nullptr ? job->StoredSize : entry->size());
    if (end > kYaz0MaxSize) {
      Problem = "the files do not fit in 64 MiB: " + entryName(*entry) + " would end at " + hexUpper(end);
      return false;
    }
    Files.push_back({entry, job, static_cast<uint32_t>(place)});
  }
  End = end;
  return true;
}

// The image's size (Size) for files that end at FilesEnd: the original's,
// grown by whole steps when allowed; the size asked for; or the files'
// rounded up to a whole step. False, with Problem, when they do not fit.
bool compressedImageSize(const CompressRequest& Request, uint64_t FilesEnd, uint64_t& Size, std::string& Problem) {
  uint64_t size = 0;
  if (Request.Like != nullptr) {
    size = Request.LikeSize;
    if (FilesEnd > size) {
      if (!Request.Grow) {
        Problem = "the files need " + hexUpper(FilesEnd) + " bytes, more than the original's " + hexUpper(size) +
                  "; --grow lets the image grow";
        return false;
      }
      size = roundUp(FilesEnd, kGrowStep);
    }
  } else if (Request.SizeMiB != 0) {
    size = static_cast<uint64_t>(Request.SizeMiB) * kMiB;
    if (FilesEnd > size) {
      Problem = "the files need " + hexUpper(FilesEnd) + " bytes, more than the " + std::to_string(Request.SizeMiB) +
                " MiB asked for";
      return false;
    }
  } else {
    size = std::max<uint64_t>(roundUp(FilesEnd, kGrowStep), kGrowStep);
  }
  if (size > kYaz0MaxSize) {
    Problem = "the compressed image would be " + hexUpper(size) + " bytes, more than 64 MiB";
    return false;
  }
  Size = size;
  return true;
}

bool planCompressed(const uint8_t* Image, size_t Size, const CompressRequest& Request, CompressPlan& Plan,
                    CompressedImage& Result, std::string& Problem) {
  std::vector<StoredEntry>& entries = Plan.Entries;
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
    Problem = "no present entry names the file table's own file at " + hexUpper(FILE_TABLE_OFF);
    return false;
  }

  // Which entries to compress, and the earlier image's entries.
  std::vector<StoredEntry>& earlier = Plan.Earlier;
  std::vector<bool> chosen;
  if (!chooseEntries(Request, earlier, chosen, Problem)) return false;
  std::vector<Job>& jobs = Plan.Jobs;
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
  std::vector<Placed>& placed = Plan.Files;
  std::vector<const Job*> jobOf(FILE_TABLE_COUNT, nullptr);
  for (const Job& job : jobs) {
    const bool shrinks = job.StoredSize < roundUp(job.Entry->size(), 16);
    if (Request.Like == nullptr && !shrinks) {
      Result.NotSmaller.push_back(job.Entry->Number);
      continue;
    }
    jobOf[job.Entry->Number] = &job;
    Result.Compressed.push_back(job.Entry->Number);
    (job.Reused ? Result.Reused : Result.Encoded).push_back(job.Entry->Number);
  }
  // Laid out anew with no file stored compressed, the image would read as
  // a plain one whose files moved away from their virtual starts.
  if (Result.Compressed.empty()) {
    std::vector<uint32_t> named;
    for (const Job& job : jobs) named.push_back(job.Entry->Number);
    std::sort(named.begin(), named.end());
    if (Request.Like != nullptr) {
      Problem = "none of the files the original stores compressed is present in the image";
    } else if (named.empty()) {
      Problem = "none of the entries asked for names a present file";
    } else {
      Problem = "no file gets smaller stored compressed (" + entryListText(named) + "): there is nothing to compress";
    }
    return false;
  }
  uint64_t end = 0;
  if (!layOutFiles(present, *table, jobOf, placed, end, Problem)) return false;
  const uint64_t filesEnd = roundUp(end, 16);
  Plan.FilesEnd = filesEnd;

  // The size, and what follows the files.
  uint64_t size = 0;
  if (!compressedImageSize(Request, filesEnd, size, Problem)) return false;
  Plan.Size = size;
  std::sort(Result.Compressed.begin(), Result.Compressed.end());
  std::sort(Result.Reused.begin(), Result.Reused.end());
  std::sort(Result.Encoded.begin(), Result.Encoded.end());
  std::sort(Result.NotSmaller.begin(), Result.NotSmaller.end());
  return true;
}

// Writes the planned image into the Plan.Size zero-filled bytes at Out.
void writeCompressed(const uint8_t* Image, const CompressRequest& Request, const CompressPlan& Plan, uint8_t* out) {
  const uint64_t filesEnd = Plan.FilesEnd;
  const uint64_t size = Plan.Size;
  // The files' bytes and the earlier image's fill, in pieces of at most 256
  // KiB copied on up to the request's threads, one for each 2 MiB (a thread
  // costs about as much to start as copying a few hundred KiB). No two
  // pieces share a byte. The block is zero-filled, so 4 KiB that are all
  // zero are not copied: their fresh pages are never taken.
  constexpr size_t kPiece = 256 << 10;
  constexpr size_t kPerThread = 2 << 20;
  struct Piece {
    uint8_t* To;
    const uint8_t* From;
    size_t Size;
  };
  std::vector<Piece> pieces;
  const auto copyLater = [&](uint8_t* to, const uint8_t* from, size_t bytes) {
    for (size_t at = 0; at < bytes; at += kPiece) pieces.push_back({to + at, from + at, std::min(kPiece, bytes - at)});
  };
  if (Request.Like != nullptr) {
    const uint64_t fill = std::max(filesEnd, storedEnd(Plan.Earlier));
    if (fill < Request.LikeSize) copyLater(out + fill, Request.Like + fill, Request.LikeSize - fill);
  } else if (Request.Fill == TailFill::Count) {
    for (uint64_t at = filesEnd; at < size; ++at) out[at] = static_cast<uint8_t>(at);
  }
  for (const Placed& p : Plan.Files) {
    if (p.Compressed != nullptr) {
      copyLater(out + p.Place, p.Compressed->Stored, p.Compressed->StoredSize);
    } else {
      copyLater(out + p.Place, Image + p.Entry->StoredStart, p.Entry->size());
    }
  }
  size_t bytes = 0;
  for (const Piece& piece : pieces) bytes += piece.Size;
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(Request.Jobs, bytes / kPerThread + 1));
  runJobsInParallel(pieces.size(), threads, [&](size_t k) {
    constexpr size_t kBlock = 4096;
    const Piece& piece = pieces[k];
    for (size_t at = 0; at < piece.Size; at += kBlock) {
      const size_t block = std::min(kBlock, piece.Size - at);
      if (!allZero(piece.From + at, block)) std::memcpy(piece.To + at, piece.From + at, block);
    }
  });
  for (const StoredEntry& entry : Plan.Entries) putWords(out, entry.Number, entry.Words);
  for (const Placed& p : Plan.Files) {
    const FileEntry& w = p.Entry->Words;
    const uint32_t physicalEnd =
        p.Compressed != nullptr ? p.Place + static_cast<uint32_t>(p.Compressed->StoredSize) : 0;
    putWords(out, p.Entry->Number, {w.VirtualStart, w.VirtualEnd, p.Place, physicalEnd});
  }
  recomputeChecksum(out, size);
}

}  // namespace

bool compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request, CompressedImage& Result,
                   std::string& Problem) {
  Result = {};
  CompressPlan plan;
  if (!planCompressed(Image, Size, Request, plan, Result, Problem)) {
    Result = {};
    return false;
  }
  Result.Image.assign(plan.Size, 0);
  writeCompressed(Image, Request, plan, Result.Image.data());
  return true;
}

bool compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request, DynamicArray& Out,
                   CompressedImage& Result, std::string& Problem) {
  Result = {};
  CompressPlan plan;
  if (!planCompressed(Image, Size, Request, plan, Result, Problem)) {
    Result = {};
    return false;
  }
  Out.setMEMBLOCK(static_cast<unsigned>(plan.Size));
  if (Out.getAddress() == nullptr) {
    Result = {};
    Problem = "not enough memory for the compressed image's " + hexUpper(plan.Size) + " bytes";
    return false;
  }
  writeCompressed(Image, Request, plan, Out.getAddress());
  return true;
}

namespace {

// Entry numbers for a message: "entries 140-1531", or, when the runs are too
// many for one line, how many entries there are.
std::string entryListLine(std::vector<uint32_t> Numbers) {
  std::sort(Numbers.begin(), Numbers.end());
  size_t runs = 0;
  for (size_t k = 0; k < Numbers.size(); ++k) runs += k == 0 || Numbers[k] != Numbers[k - 1] + 1 ? 1 : 0;
  if (runs > 16) return std::to_string(Numbers.size()) + " entries";
  return entryListText(Numbers);
}

// Groups of files whose ranges (as Range gives them) share bytes: the files
// are swept in order of their start, and a file joins the group while it
// starts before the furthest end so far. One finding for each group of two
// or more, naming the first two files that meet, the bytes they share and
// how many more the group holds.
void reportOverlapGroups(std::vector<const StoredEntry*> Files,
                         const std::function<std::pair<uint32_t, uint32_t>(const StoredEntry&)>& Range,
                         FindingKind Kind, const char* Share, std::vector<Finding>& Found) {
  std::stable_sort(Files.begin(), Files.end(),
                   [&](const StoredEntry* a, const StoredEntry* b) { return Range(*a).first < Range(*b).first; });
  for (size_t first = 0; first < Files.size();) {
    const StoredEntry* reach = Files[first];
    const StoredEntry* met = nullptr;
    const StoredEntry* meeting = nullptr;
    size_t end = first + 1;
    for (; end < Files.size() && Range(*Files[end]).first < Range(*reach).second; ++end) {
      if (met == nullptr) {
        met = reach;
        meeting = Files[end];
      }
      if (Range(*Files[end]).second > Range(*reach).second) reach = Files[end];
    }
    if (met != nullptr) {
      const uint32_t from = Range(*meeting).first;
      const uint32_t to = std::min(Range(*meeting).second, Range(*met).second);
      std::string text = entryName(*met) + " and " + entryName(*meeting) + " " + Share + " from " + hexUpper(from) +
                         " to " + hexUpper(to);
      std::vector<uint32_t> others;
      for (size_t k = first; k < end; ++k) {
        if (Files[k] != met && Files[k] != meeting) others.push_back(Files[k]->Number);
      }
      if (!others.empty()) text += ", and so do " + entryListLine(others) + " with them";
      Found.push_back({Kind, from, text});
    }
    first = end;
  }
}

}  // namespace

std::vector<Finding> checkStoredFiles(const uint8_t* Image, size_t Size, bool DecodeStreams) {
  std::vector<Finding> found;
  if (Size < FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT) return found;
  std::vector<StoredEntry> entries(FILE_TABLE_COUNT);
  std::vector<const StoredEntry*> present;
  uint64_t filesSize = 0;
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    StoredEntry& entry = entries[e];
    entry.Number = e;
    entry.Words = wordsAt(Image, e);
    std::string problem;
    if (!classify(Image, Size, entry, problem)) {
      entry.Storage = EntryStorage::Empty;
      found.push_back({FindingKind::BadStream, fileEntryOffset(e), problem});
      continue;
    }
    if (!entry.present()) continue;
    present.push_back(&entry);
    filesSize += entry.size();
  }
  reportOverlapGroups(
      present, [](const StoredEntry& e) { return std::make_pair(e.Words.VirtualStart, e.Words.VirtualEnd); },
      FindingKind::FileOverlap, "hold the same virtual bytes", found);
  reportOverlapGroups(
      present, [](const StoredEntry& e) { return std::make_pair(e.StoredStart, e.StoredEnd); },
      FindingKind::StoredOverlap, "share stored bytes", found);

  // The streams, each checked once (the decoder's verdict, without an
  // output): entries that name the same stored range for a file of the
  // same size share its verdict (a size other than the header's is refused
  // from the header alone). Not when the files could not all lie in one
  // image: that would cost what no image holds.
  if (!DecodeStreams) return found;
  if (filesSize > kYaz0MaxSize) {
    found.push_back({FindingKind::FileOverlap, FILE_TABLE_OFF,
                     "the present files' sizes add up to " + hexUpper(filesSize) +
                         " bytes, more than the 64 MiB an image holds: their streams were not decoded"});
    return found;
  }
  std::vector<const StoredEntry*> streams;
  for (const StoredEntry* entry : present) {
    if (entry->Storage == EntryStorage::Compressed) streams.push_back(entry);
  }
  const auto key = [](const StoredEntry* e) { return std::make_tuple(e->StoredStart, e->StoredEnd, e->size()); };
  std::stable_sort(streams.begin(), streams.end(), [&](const StoredEntry* a, const StoredEntry* b) {
    return key(a) != key(b) ? key(a) < key(b) : a->Number < b->Number;
  });
  for (size_t first = 0; first < streams.size();) {
    size_t end = first + 1;
    while (end < streams.size() && key(streams[end]) == key(streams[first])) ++end;
    const StoredEntry& entry = *streams[first];
    const Yaz0Result decoded = checkYaz0(Image + entry.StoredStart, entry.StoredEnd - entry.StoredStart, entry.size());
    if (!decoded.decoded()) {
      std::string text = entryName(entry) + ": " + decoded.Message;
      if (end - first > 1) {
        std::vector<uint32_t> others;
        for (size_t k = first + 1; k < end; ++k) others.push_back(streams[k]->Number);
        text += " (" + entryListLine(others) + " name the same stream)";
      }
      found.push_back({FindingKind::BadStream, fileEntryOffset(entry.Number), text});
    }
    first = end;
  }
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
    return static_cast<int>(a.Kind) < static_cast<int>(b.Kind);
  });
  return found;
}
