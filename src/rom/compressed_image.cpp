#include "compressed_image.h"

#include "stored_files.h"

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

using namespace stored_files;

namespace {

// What decompressing an image takes before its files are written: its
// entries, its present files in address order and the decompressed size.
struct DecompressPlan {
  std::vector<StoredEntry> Entries;
  std::vector<const StoredEntry*> Present;
  uint32_t Size = 0;
};

std::optional<Refusal> planDecompressed(const uint8_t* Image, size_t Size, DecompressPlan& Plan) {
  if (std::optional<Refusal> refusal = readImageEntries(Image, Size, Plan.Entries, Plan.Present)) return refusal;
  uint64_t need = Size;
  for (const StoredEntry* entry : Plan.Present) need = std::max<uint64_t>(need, entry->Words.VirtualEnd);
  uint64_t size = kMiB;
  while (size < need) size *= 2;
  if (size > kYaz0MaxSize) {
    return refusalOf("the decompressed image would need " + hexUpper(need) + " bytes, more than 64 MiB");
  }
  Plan.Size = static_cast<uint32_t>(size);
  return std::nullopt;
}

// Writes the decompressed image into the Plan.Size zero-filled bytes at
// Out: every present file at its virtual start (the compressed ones decoded
// on up to Jobs threads), the entries, the checksum words; and fills
// Result's other fields. A refusal names the first bad file in address
// order, whatever the number of threads: a file after one found bad may be
// left undecoded, one before it never is.
std::optional<Refusal> writeDecompressed(const uint8_t* Image, size_t Size, const DecompressPlan& Plan, unsigned Jobs,
                                         bool Lazy, uint8_t* Out, DecompressedImage& Result) {
  const std::vector<const StoredEntry*>& present = Plan.Present;
  std::vector<Yaz0Result> decoded(present.size());
  std::atomic<size_t> firstBad{present.size()};
  const std::vector<size_t> order = largestFirst(present.size(), [&](size_t K) { return present[K]->size(); });
  runJobsInParallel(order.size(), Jobs, [&](size_t K) {
    const size_t at = order[K];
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
    return refusalOf(entryName(*present[at]) + ": " + decoded[at].Message);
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
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> decompressImage(const uint8_t* Image, size_t Size, DecompressedImage& Result) {
  Result = {};
  DecompressPlan plan;
  if (std::optional<Refusal> refusal = planDecompressed(Image, Size, plan)) return refusal;
  Result.Image.assign(plan.Size, 0);
  if (std::optional<Refusal> refusal = writeDecompressed(Image, Size, plan, 1, false, Result.Image.data(), Result)) {
    Result = {};
    return refusal;
  }
  return std::nullopt;
}

namespace {

std::optional<Refusal> decompressInto(const uint8_t* Image, size_t Size, unsigned Jobs, bool Lazy, DynamicArray& Out,
                                      DecompressedImage& Result) {
  Result = {};
  DecompressPlan plan;
  if (std::optional<Refusal> refusal = planDecompressed(Image, Size, plan)) return refusal;
  Out.setMEMBLOCK(plan.Size);
  if (Out.getAddress() == nullptr) {
    return refusalOf("not enough memory for the decompressed image's " + hexUpper(plan.Size) + " bytes");
  }
  if (std::optional<Refusal> refusal = writeDecompressed(Image, Size, plan, Jobs, Lazy, Out.getAddress(), Result)) {
    Result = {};
    Out.release();
    return refusal;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> decompressImage(const uint8_t* Image, size_t Size, unsigned Jobs, DynamicArray& Out,
                                       DecompressedImage& Result) {
  return decompressInto(Image, Size, Jobs, false, Out, Result);
}

std::optional<Refusal> decompressImageLazily(const uint8_t* Image, size_t Size, DynamicArray& Out,
                                             DecompressedImage& Result) {
  return decompressInto(Image, Size, 1, true, Out, Result);
}

std::vector<uint32_t> decodeFilesMeeting(const uint8_t* Image, size_t Size,
                                         const std::vector<std::pair<uint64_t, uint64_t>>& Ranges,
                                         std::vector<bool>& Decoded, DynamicArray& Out) {
  std::vector<uint32_t> now;
  std::vector<StoredEntry> entries;
  if (Out.getAddress() == nullptr || readStoredEntries(Image, Size, entries)) return now;
  Decoded.resize(FILE_TABLE_COUNT, false);
  for (const StoredEntry& entry : entries) {
    if (entry.Storage != EntryStorage::Compressed || Decoded[entry.Number]) continue;
    const FileEntry& w = entry.Words;
    if (w.VirtualEnd > Out.getSIZE()) continue;
    const bool meets = std::any_of(Ranges.begin(), Ranges.end(), [&](const std::pair<uint64_t, uint64_t>& R) {
      return R.first < w.VirtualEnd && w.VirtualStart < R.second;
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
                   [&](const StoredEntry* A, const StoredEntry* B) { return Range(*A).first < Range(*B).first; });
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
    if (const std::optional<Refusal> malformed = classify(Image, Size, entry)) {
      entry.Storage = EntryStorage::Empty;
      found.push_back({FindingKind::BadStream, fileEntryOffset(e), refusalText(*malformed)});
      continue;
    }
    if (!entry.present()) continue;
    present.push_back(&entry);
    filesSize += entry.size();
  }
  reportOverlapGroups(
      present, [](const StoredEntry& E) { return std::make_pair(E.Words.VirtualStart, E.Words.VirtualEnd); },
      FindingKind::FileOverlap, "hold the same virtual bytes", found);
  reportOverlapGroups(
      present, [](const StoredEntry& E) { return std::make_pair(E.StoredStart, E.StoredEnd); },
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
  const auto key = [](const StoredEntry* E) { return std::make_tuple(E->StoredStart, E->StoredEnd, E->size()); };
  std::stable_sort(streams.begin(), streams.end(), [&](const StoredEntry* A, const StoredEntry* B) {
    return key(A) != key(B) ? key(A) < key(B) : A->Number < B->Number;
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
  std::stable_sort(found.begin(), found.end(), [](const Finding& A, const Finding& B) {
    return static_cast<int>(A.Kind) < static_cast<int>(B.Kind);
  });
  return found;
}
