#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "checksum.h"
#include "compressed_image.h"
#include "parallel_jobs.h"
#include "rom_layout.h"
#include "stored_files.h"
#include "text_format.h"
#include "yaz0.h"

// The compressor of an image (compressImage, compressed_image.h): the files
// chosen are encoded (or the earlier image's streams reused) on several
// threads, laid out each at the previous one's end rounded up to 16, and
// written with the file table that names them.

using namespace stored_files;

namespace {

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
void runJob(const uint8_t* Image, const CompressRequest& Request, Job& Work) {
  const uint8_t* file = Image + Work.Entry->StoredStart;
  const uint32_t size = Work.Entry->size();
  if (Work.Earlier != nullptr) {
    const uint8_t* stream = Request.Like + Work.Earlier->StoredStart;
    const size_t streamSize = Work.Earlier->StoredEnd - Work.Earlier->StoredStart;
    if (yaz0Matches(stream, streamSize, file, size)) {
      Work.Stored = stream;
      Work.StoredSize = streamSize;
      Work.Reused = true;
      return;
    }
  }
  encodeYaz0(file, size, Work.Encoded);
  Work.Encoded.resize(roundUp(Work.Encoded.size(), 16), 0);
  Work.Stored = Work.Encoded.data();
  Work.StoredSize = Work.Encoded.size();
}

void runJobs(const uint8_t* Image, const CompressRequest& Request, std::vector<Job>& Jobs, unsigned Threads) {
  const std::vector<size_t> order = largestFirst(Jobs.size(), [&](size_t K) { return Jobs[K].Entry->size(); });
  runJobsInParallel(order.size(), Threads, [&](size_t K) { runJob(Image, Request, Jobs[order[K]]); });
}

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

// Which entries to compress (Chosen, by number): those the earlier image
// (Request.Like, whose entries go into Earlier) stores compressed, or those
// the request names. A refusal for an earlier image that cannot
// be read or a number past the table.
std::optional<Refusal> chooseEntries(const CompressRequest& Request, std::vector<StoredEntry>& Earlier,
                                     std::vector<bool>& Chosen) {
  Chosen.assign(FILE_TABLE_COUNT, false);
  if (Request.Like != nullptr) {
    if (Request.LikeSize > kYaz0MaxSize) {
      return refusalOf("the original image (" + hexUpper(Request.LikeSize) + " bytes) is larger than 64 MiB");
    }
    if (const std::optional<Refusal> malformed = readStoredEntries(Request.Like, Request.LikeSize, Earlier)) {
      return refusalOf("the original image: " + refusalText(*malformed));
    }
    for (const StoredEntry& entry : Earlier) Chosen[entry.Number] = entry.Storage == EntryStorage::Compressed;
  } else {
    for (const uint32_t number : Request.Entries) {
      if (number >= FILE_TABLE_COUNT) {
        return refusalOf("entry " + std::to_string(number) + " is past the file table's last entry " +
                         std::to_string(FILE_TABLE_COUNT - 1));
      }
      Chosen[number] = true;
    }
  }
  return std::nullopt;
}

// The layout: each present file at the previous one's end rounded up to 16,
// compressed when it has a job in JobOf; the files up to the file table's
// (Table) never move. End is where the last file ends. A refusal
// when a file before the table would move or the files pass 64 MiB.
std::optional<Refusal> layOutFiles(const std::vector<const StoredEntry*>& Present, const StoredEntry& Table,
                                   const std::vector<const Job*>& JobOf, std::vector<Placed>& Files, uint64_t& End) {
  uint64_t end = 0;
  for (const StoredEntry* entry : Present) {
    const uint64_t place = roundUp(end, 16);
    const FileEntry& w = entry->Words;
    if (w.VirtualStart <= Table.Words.VirtualStart && place != w.VirtualStart) {
      return refusalOf(entryName(*entry) + " would be placed at " + hexUpper(place) +
                       ", not at its virtual start: the files before the file table never move");
    }
    const Job* job = JobOf[entry->Number];
    end = place + (job != nullptr ? job->StoredSize : entry->size());
    if (end > kYaz0MaxSize) {
      return refusalOf("the files do not fit in 64 MiB: " + entryName(*entry) + " would end at " + hexUpper(end));
    }
    Files.push_back({entry, job, static_cast<uint32_t>(place)});
  }
  End = end;
  return std::nullopt;
}

// The image's size (Size) for files that end at FilesEnd: the original's,
// grown by whole steps when allowed; the size asked for; or the files'
// rounded up to a whole step. A refusal when they do not fit.
std::optional<Refusal> compressedImageSize(const CompressRequest& Request, uint64_t FilesEnd, uint64_t& Size) {
  uint64_t size = 0;
  if (Request.Like != nullptr) {
    size = Request.LikeSize;
    if (FilesEnd > size) {
      if (!Request.Grow) {
        return refusalOf("the files need " + hexUpper(FilesEnd) + " bytes, more than the original's " + hexUpper(size) +
                         "; --grow lets the image grow");
      }
      size = roundUp(FilesEnd, kGrowStep);
    }
  } else if (Request.SizeMiB != 0) {
    size = static_cast<uint64_t>(Request.SizeMiB) * kMiB;
    if (FilesEnd > size) {
      return refusalOf("the files need " + hexUpper(FilesEnd) + " bytes, more than the " +
                       std::to_string(Request.SizeMiB) + " MiB asked for");
    }
  } else {
    size = std::max<uint64_t>(roundUp(FilesEnd, kGrowStep), kGrowStep);
  }
  if (size > kYaz0MaxSize) {
    return refusalOf("the compressed image would be " + hexUpper(size) + " bytes, more than 64 MiB");
  }
  Size = size;
  return std::nullopt;
}

// Checks the input and the request, encodes (or reuses) the streams and
// lays the files out; Result's entry lists are filled, its image is not.
std::optional<Refusal> planCompressed(const uint8_t* Image, size_t Size, const CompressRequest& Request,
                                      CompressPlan& Plan, CompressedImage& Result) {
  std::vector<StoredEntry>& entries = Plan.Entries;
  std::vector<const StoredEntry*> present;
  if (std::optional<Refusal> refusal = readImageEntries(Image, Size, entries, present)) return refusal;
  for (const StoredEntry* entry : present) {
    if (entry->Storage == EntryStorage::Compressed) {
      return refusalOf("the image is already compressed: " + entryName(*entry) + " is stored compressed");
    }
  }
  const StoredEntry* table = nullptr;
  for (const StoredEntry* entry : present) {
    if (entry->Words.VirtualStart == FILE_TABLE_OFF) table = entry;
  }
  if (table == nullptr) {
    return refusalOf("no present entry names the file table's own file at " + hexUpper(FILE_TABLE_OFF));
  }

  // Which entries to compress, and the earlier image's entries.
  std::vector<StoredEntry>& earlier = Plan.Earlier;
  std::vector<bool> chosen;
  if (std::optional<Refusal> refusal = chooseEntries(Request, earlier, chosen)) return refusal;
  std::vector<Job>& jobs = Plan.Jobs;
  for (const StoredEntry* entry : present) {
    if (!chosen[entry->Number]) continue;
    if (entry->Words.VirtualStart <= table->Words.VirtualStart) {
      return refusalOf(entryName(*entry) +
                       " is the boot code, the file table or a file before it: it is never compressed");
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
      return refusalOf("none of the files the original stores compressed is present in the image");
    }
    if (named.empty()) return refusalOf("none of the entries asked for names a present file");
    return refusalOf("no file gets smaller stored compressed (" + entryListText(named) +
                     "): there is nothing to compress");
  }
  uint64_t end = 0;
  if (std::optional<Refusal> refusal = layOutFiles(present, *table, jobOf, placed, end)) return refusal;
  const uint64_t filesEnd = roundUp(end, 16);
  Plan.FilesEnd = filesEnd;

  // The size, and what follows the files.
  uint64_t size = 0;
  if (std::optional<Refusal> refusal = compressedImageSize(Request, filesEnd, size)) return refusal;
  Plan.Size = size;
  std::sort(Result.Compressed.begin(), Result.Compressed.end());
  std::sort(Result.Reused.begin(), Result.Reused.end());
  std::sort(Result.Encoded.begin(), Result.Encoded.end());
  std::sort(Result.NotSmaller.begin(), Result.NotSmaller.end());
  return std::nullopt;
}

// Writes the planned image into the Plan.Size zero-filled bytes at Out.
void writeCompressed(const uint8_t* Image, const CompressRequest& Request, const CompressPlan& Plan, uint8_t* Out) {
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
  const auto copyLater = [&](uint8_t* To, const uint8_t* From, size_t Bytes) {
    for (size_t at = 0; at < Bytes; at += kPiece) pieces.push_back({To + at, From + at, std::min(kPiece, Bytes - at)});
  };
  if (Request.Like != nullptr) {
    const uint64_t fill = std::max(filesEnd, storedEnd(Plan.Earlier));
    if (fill < Request.LikeSize) copyLater(Out + fill, Request.Like + fill, Request.LikeSize - fill);
  } else if (Request.Fill == TailFill::Count) {
    for (uint64_t at = filesEnd; at < size; ++at) Out[at] = static_cast<uint8_t>(at);
  }
  for (const Placed& p : Plan.Files) {
    if (p.Compressed != nullptr) {
      copyLater(Out + p.Place, p.Compressed->Stored, p.Compressed->StoredSize);
    } else {
      copyLater(Out + p.Place, Image + p.Entry->StoredStart, p.Entry->size());
    }
  }
  size_t bytes = 0;
  for (const Piece& piece : pieces) bytes += piece.Size;
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(Request.Jobs, bytes / kPerThread + 1));
  runJobsInParallel(pieces.size(), threads, [&](size_t K) {
    constexpr size_t kBlock = 4096;
    const Piece& piece = pieces[K];
    for (size_t at = 0; at < piece.Size; at += kBlock) {
      const size_t block = std::min(kBlock, piece.Size - at);
      if (!allZero(piece.From + at, block)) std::memcpy(piece.To + at, piece.From + at, block);
    }
  });
  for (const StoredEntry& entry : Plan.Entries) putWords(Out, entry.Number, entry.Words);
  for (const Placed& p : Plan.Files) {
    const FileEntry& w = p.Entry->Words;
    const uint32_t physicalEnd =
        p.Compressed != nullptr ? p.Place + static_cast<uint32_t>(p.Compressed->StoredSize) : 0;
    putWords(Out, p.Entry->Number, {w.VirtualStart, w.VirtualEnd, p.Place, physicalEnd});
  }
  recomputeChecksum(Out, size);
}

}  // namespace

std::optional<Refusal> compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request,
                                     CompressedImage& Result) {
  Result = {};
  CompressPlan plan;
  if (std::optional<Refusal> refusal = planCompressed(Image, Size, Request, plan, Result)) {
    Result = {};
    return refusal;
  }
  Result.Image.assign(plan.Size, 0);
  writeCompressed(Image, Request, plan, Result.Image.data());
  return std::nullopt;
}

std::optional<Refusal> compressImage(const uint8_t* Image, size_t Size, const CompressRequest& Request,
                                     DynamicArray& Out, CompressedImage& Result) {
  Result = {};
  CompressPlan plan;
  if (std::optional<Refusal> refusal = planCompressed(Image, Size, Request, plan, Result)) {
    Result = {};
    return refusal;
  }
  Out.setMEMBLOCK(static_cast<unsigned>(plan.Size));
  if (Out.getAddress() == nullptr) {
    Result = {};
    return refusalOf("not enough memory for the compressed image's " + hexUpper(plan.Size) + " bytes");
  }
  writeCompressed(Image, Request, plan, Out.getAddress());
  return std::nullopt;
}
