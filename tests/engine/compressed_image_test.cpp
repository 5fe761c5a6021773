// Compressed images on the sample with code-like filler: compressing every
// file after the file table and decompressing gives the sample back;
// compressing the decompressed image like the compressed one, or with its
// entries, size and fill named, gives the compressed image back byte for
// byte; a changed file is the only one encoded; the thread count changes
// nothing; and malformed images, entries and streams are refused by name.
#include "compressed_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "checksum.h"
#include "compression.h"
#include "rom_layout.h"
#include "synthetic_rom.h"
#include "text_format.h"
#include "yaz0.h"

namespace {

using Bytes = std::vector<uint8_t>;

const romgen::Rom& sample() {
  static const romgen::Rom rom = [] {
    romgen::RomSpec plan = romgen::classicSampleSpec();
    plan.CompressibleFiller = true;
    return romgen::build(plan);
  }();
  return rom;
}

// Every present entry after the file table's own file.
std::vector<uint32_t> entriesAfterTheTable(const Bytes& Image) {
  std::vector<StoredEntry> entries;
  EXPECT_EQ(refusalText(readStoredEntries(Image.data(), Image.size(), entries)), "");
  std::vector<uint32_t> after;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualStart > FILE_TABLE_OFF) after.push_back(entry.Number);
  }
  return after;
}

CompressedImage compressed(const Bytes& Image, const CompressRequest& Request) {
  CompressedImage result;
  EXPECT_EQ(refusalText(compressImage(Image.data(), Image.size(), Request, result)), "");
  return result;
}

DecompressedImage decompressed(const Bytes& Image) {
  DecompressedImage result;
  EXPECT_EQ(refusalText(decompressImage(Image.data(), Image.size(), result)), "");
  return result;
}

CompressRequest like(const Bytes& Original, unsigned Jobs = 1) {
  CompressRequest request;
  request.Like = Original.data();
  request.LikeSize = Original.size();
  request.Jobs = Jobs;
  return request;
}

// The sample compressed with every file after the table: built once.
const CompressedImage& compressedSample() {
  static const CompressedImage image = [] {
    CompressRequest request;
    request.Entries = entriesAfterTheTable(sample().Image);
    request.Jobs = 2;
    return compressed(sample().Image, request);
  }();
  return image;
}

bool loadedIsCompressed(const Bytes& Image) {
  DynamicArray buffer(0);
  romgen::loadInto(Image, buffer);
  return imageIsCompressed(buffer);
}

TEST(CompressedImage, CompressingAndDecompressingGivesTheSampleBack) {
  const Bytes& original = sample().Image;
  const CompressedImage& packed = compressedSample();
  ASSERT_FALSE(packed.Compressed.empty());
  EXPECT_TRUE(loadedIsCompressed(packed.Image));
  EXPECT_FALSE(loadedIsCompressed(original));
  EXPECT_EQ(packed.Image.size() % (8u << 20), 0u);
  // Code-like filler shrinks; tiny files do not, and stay as they are.
  EXPECT_FALSE(packed.NotSmaller.empty());
  EXPECT_EQ(packed.Encoded, packed.Compressed);
  EXPECT_TRUE(packed.Reused.empty());

  const DecompressedImage back = decompressed(packed.Image);
  EXPECT_EQ(back.CompressedEntries, packed.Compressed);
  EXPECT_EQ(back.OriginalSize, packed.Image.size());
  EXPECT_EQ(back.Fill, TailFill::Zero);
  // A power-of-two number of MiB: the sample, then zeros. Every file and
  // entry is the sample's, and so are the checksum words.
  ASSERT_GE(back.Image.size(), original.size());
  EXPECT_EQ(back.Image.size() & (back.Image.size() - 1), 0u);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), back.Image.begin()));
  EXPECT_TRUE(std::all_of(back.Image.begin() + static_cast<std::ptrdiff_t>(original.size()), back.Image.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST(CompressedImage, CompressingTheDecompressedImageGivesItBack) {
  const CompressedImage& packed = compressedSample();
  const DecompressedImage back = decompressed(packed.Image);
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    const CompressedImage again = compressed(back.Image, like(packed.Image, jobs));
    EXPECT_EQ(again.Image, packed.Image);
    EXPECT_EQ(again.Reused, packed.Compressed) << "every stream copied, none encoded";
    EXPECT_TRUE(again.Encoded.empty());
  }
  // Named: the entries stored compressed, the size and the fill.
  CompressRequest named;
  named.Entries = back.CompressedEntries;
  named.SizeMiB = back.OriginalSize >> 20;
  named.Jobs = 3;
  EXPECT_EQ(compressed(back.Image, named).Image, packed.Image);
}

TEST(CompressedImage, OnlyAChangedFileIsEncodedAgain) {
  const CompressedImage& packed = compressedSample();
  DecompressedImage back = decompressed(packed.Image);
  std::vector<StoredEntry> before;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), before)), "");
  // The largest compressed file: one byte in its middle changes.
  const StoredEntry* changed = nullptr;
  for (const StoredEntry& entry : before) {
    if (entry.Storage == EntryStorage::Compressed && (changed == nullptr || entry.size() > changed->size())) {
      changed = &entry;
    }
  }
  ASSERT_NE(changed, nullptr);
  back.Image[changed->Words.VirtualStart + changed->size() / 2] ^= 0x5A;

  const CompressedImage again = compressed(back.Image, like(packed.Image, 2));
  EXPECT_EQ(again.Encoded, std::vector<uint32_t>{changed->Number});
  EXPECT_EQ(again.Compressed, packed.Compressed);
  std::vector<StoredEntry> after;
  ASSERT_EQ(refusalText(readStoredEntries(again.Image.data(), again.Image.size(), after)), "");
  for (const StoredEntry& entry : after) {
    if (entry.Storage != EntryStorage::Compressed || entry.Number == changed->Number) continue;
    const StoredEntry& old = before[entry.Number];
    ASSERT_EQ(entry.StoredEnd - entry.StoredStart, old.StoredEnd - old.StoredStart) << entry.Number;
    EXPECT_TRUE(std::equal(again.Image.begin() + entry.StoredStart, again.Image.begin() + entry.StoredEnd,
                           packed.Image.begin() + old.StoredStart))
        << "entry " << entry.Number << "'s stream changed";
  }
  const DecompressedImage edited = decompressed(again.Image);
  EXPECT_EQ(edited.Image, back.Image);
}

TEST(CompressedImage, OnlyTheChangedFilesAreEncodedOnEveryThreadCount) {
  // A file is reused only when its stream decodes to its bytes: a change in
  // a file's first or last byte has it encoded, however many threads share
  // the work, and the image decodes to the edited one.
  const CompressedImage& packed = compressedSample();
  const DecompressedImage loaded = decompressed(packed.Image);
  std::vector<StoredEntry> before;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), before)), "");
  std::vector<uint32_t> changed;
  Bytes edited = loaded.Image;
  for (const StoredEntry& entry : before) {
    if (entry.Storage != EntryStorage::Compressed) continue;
    // Two files changed: one in its first byte, one in its last.
    if (changed.empty()) {
      edited[entry.Words.VirtualStart] ^= 0x01;
    } else {
      edited[entry.Words.VirtualEnd - 1] ^= 0x80;
    }
    changed.push_back(entry.Number);
    if (changed.size() == 2) break;
  }
  ASSERT_EQ(changed.size(), 2u);

  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    const CompressedImage again = compressed(edited, like(packed.Image, jobs));
    EXPECT_EQ(again.Encoded, changed);
    EXPECT_EQ(again.Reused.size(), packed.Compressed.size() - 2);
  }
  const DecompressedImage back = decompressed(compressed(edited, like(packed.Image)).Image);
  EXPECT_EQ(back.Image, edited);
}

TEST(CompressedImage, ThreadsDecodeTheSameImageAndRefuseTheSameStream) {
  const CompressedImage& packed = compressedSample();
  const DecompressedImage alone = decompressed(packed.Image);
  for (const unsigned jobs : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(jobs);
    DynamicArray out(0);
    DecompressedImage result;
    ASSERT_EQ(refusalText(decompressImage(packed.Image.data(), packed.Image.size(), jobs, out, result)), "");
    EXPECT_TRUE(result.Image.empty());
    ASSERT_EQ(out.getSIZE(), alone.Image.size());
    EXPECT_TRUE(std::equal(alone.Image.begin(), alone.Image.end(), out.getAddress()));
    EXPECT_EQ(result.CompressedEntries, alone.CompressedEntries);
    EXPECT_EQ(result.OriginalSize, alone.OriginalSize);
    EXPECT_EQ(result.Fill, alone.Fill);
    // Compressed back into a block: the bytes of the vector form.
    DynamicArray again(0);
    CompressedImage laid;
    ASSERT_EQ(refusalText(compressImage(out.getAddress(), out.getSIZE(), like(packed.Image, jobs), again, laid)), "");
    ASSERT_EQ(again.getSIZE(), packed.Image.size());
    EXPECT_TRUE(std::equal(packed.Image.begin(), packed.Image.end(), again.getAddress()));
    EXPECT_EQ(laid.Reused, packed.Compressed);
  }

  // Two bad streams: the first in address order is named, whatever the
  // number of threads. The threads take the largest files first, so the
  // named one is the larger: it is met first, and the later one after it.
  std::vector<StoredEntry> entries;
  std::string problem;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), entries)), "");
  std::vector<const StoredEntry*> streams;
  for (const StoredEntry& entry : entries) {
    if (entry.Storage == EntryStorage::Compressed) streams.push_back(&entry);
  }
  std::sort(streams.begin(), streams.end(),
            [](const StoredEntry* a, const StoredEntry* b) { return a->Words.VirtualStart < b->Words.VirtualStart; });
  ASSERT_GE(streams.size(), 3u);
  const StoredEntry& early =
      **std::max_element(streams.begin(), streams.end() - 1,
                         [](const StoredEntry* a, const StoredEntry* b) { return a->size() < b->size(); });
  const StoredEntry& late = *streams.back();
  ASSERT_LT(late.size(), early.size());
  Bytes damaged = packed.Image;
  damaged[early.StoredStart + 9] = 1;               // a reserved byte
  romgen::put32(damaged, late.StoredStart + 4, 1);  // a size that is not the file's
  const std::string named = "entry " + std::to_string(early.Number) + " (";
  DecompressedImage result;
  problem = refusalText(decompressImage(damaged.data(), damaged.size(), result));
  ASSERT_NE(problem, "");
  const std::string expected = problem;
  EXPECT_EQ(expected.rfind(named, 0), 0u) << expected;
  for (const unsigned jobs : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(jobs);
    DynamicArray out(0);
    problem = refusalText(decompressImage(damaged.data(), damaged.size(), jobs, out, result));
    EXPECT_NE(problem, "");
    EXPECT_EQ(problem, expected);
    EXPECT_EQ(out.getAddress(), nullptr);
    EXPECT_TRUE(result.CompressedEntries.empty());
  }
}

TEST(CompressedImage, ALazyImageHoldsOnlyTheFilesDecodedOnDemand) {
  const CompressedImage& packed = compressedSample();
  const DecompressedImage whole = decompressed(packed.Image);
  std::vector<StoredEntry> entries;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), entries)), "");
  const auto fileOf = [](const uint8_t* image, const StoredEntry& e) {
    return Bytes(image + e.Words.VirtualStart, image + e.Words.VirtualEnd);
  };
  const auto zeros = [](const Bytes& b) { return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }); };
  // What the lazy image holds once every file is decoded: the eager one
  // with the stored image's checksum words, which it does not recompute.
  Bytes eager = whole.Image;
  std::copy(packed.Image.begin() + CRC1_OFF, packed.Image.begin() + CRC2_OFF + 4, eager.begin() + CRC1_OFF);

  DynamicArray lazy(0);
  DecompressedImage result;
  ASSERT_EQ(refusalText(decompressImageLazily(packed.Image.data(), packed.Image.size(), lazy, result)), "");
  ASSERT_EQ(lazy.getSIZE(), whole.Image.size());
  EXPECT_EQ(result.CompressedEntries, whole.CompressedEntries);
  // Files stored as they are, and the table, are there; compressed files
  // are zeros until asked for.
  const uint8_t* at = lazy.getAddress();
  for (const StoredEntry& e : entries) {
    if (!e.present()) continue;
    SCOPED_TRACE(e.Number);
    if (e.Storage == EntryStorage::AsIs) {
      EXPECT_EQ(fileOf(at, e), fileOf(eager.data(), e));
    } else {
      EXPECT_TRUE(zeros(fileOf(at, e)));
    }
  }

  // A range inside one compressed file and another across the end of one
  // and the start of the next: just those three are decoded, once.
  std::vector<const StoredEntry*> streams;
  for (const StoredEntry& e : entries) {
    if (e.Storage == EntryStorage::Compressed && !zeros(fileOf(whole.Image.data(), e))) streams.push_back(&e);
  }
  std::sort(streams.begin(), streams.end(),
            [](const StoredEntry* a, const StoredEntry* b) { return a->Words.VirtualStart < b->Words.VirtualStart; });
  ASSERT_GE(streams.size(), 4u);
  const StoredEntry& inside = *streams[0];
  const StoredEntry& before = *streams[2];
  const StoredEntry& after = *streams[3];
  ASSERT_EQ(before.Words.VirtualEnd, after.Words.VirtualStart) << "neighbours";
  std::vector<bool> done;
  const std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {inside.Words.VirtualStart + 1, inside.Words.VirtualStart + 2},
      {before.Words.VirtualEnd - 1, after.Words.VirtualStart + 1}};
  std::vector<uint32_t> expected = {inside.Number, before.Number, after.Number};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(decodeFilesMeeting(packed.Image.data(), packed.Image.size(), ranges, done, lazy), expected);
  EXPECT_TRUE(decodeFilesMeeting(packed.Image.data(), packed.Image.size(), ranges, done, lazy).empty());
  for (const StoredEntry* e : streams) {
    SCOPED_TRACE(e->Number);
    const bool asked = std::find(expected.begin(), expected.end(), e->Number) != expected.end();
    EXPECT_EQ(done[e->Number], asked);
    if (asked) {
      EXPECT_EQ(fileOf(at, *e), fileOf(eager.data(), *e));
    } else {
      EXPECT_TRUE(zeros(fileOf(at, *e)));
    }
  }
  // Everything asked for: the eager image but for the checksum words.
  decodeFilesMeeting(packed.Image.data(), packed.Image.size(), {{0, lazy.getSIZE()}}, done, lazy);
  EXPECT_TRUE(Bytes(at, at + lazy.getSIZE()) == eager);

  // A stream the decoder refuses is refused lazily with the same words.
  Bytes damaged = packed.Image;
  damaged[inside.StoredStart + kYaz0HeaderSize] ^= 0xFF;
  damaged[inside.StoredStart + kYaz0HeaderSize + 1] ^= 0xFF;
  DecompressedImage ignored;
  const std::string eagerly = refusalText(decompressImage(damaged.data(), damaged.size(), ignored));
  ASSERT_NE(eagerly, "");
  DynamicArray none(0);
  const std::string lazily = refusalText(decompressImageLazily(damaged.data(), damaged.size(), none, ignored));
  EXPECT_EQ(lazily, eagerly);
}

TEST(CompressedImage, SizeFillAndGrowth) {
  const CompressedImage& packed = compressedSample();
  const DecompressedImage back = decompressed(packed.Image);
  // The counting fill after the last file, and decompress reports it.
  CompressRequest counted;
  counted.Entries = back.CompressedEntries;
  counted.Fill = TailFill::Count;
  counted.SizeMiB = 32;
  const CompressedImage filled = compressed(back.Image, counted);
  ASSERT_EQ(filled.Image.size(), 32u << 20);
  EXPECT_EQ(filled.Image.back(), 0xFF);
  const DecompressedImage fromFilled = decompressed(filled.Image);
  EXPECT_EQ(fromFilled.Fill, TailFill::Count);
  // Like an image with that fill: the fill is kept.
  EXPECT_EQ(compressed(back.Image, like(filled.Image)).Image, filled.Image);

  // An original cut just after its files: a file that no longer compresses
  // well does not fit, unless the image may grow.
  std::vector<StoredEntry> entries;
  std::string problem;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), entries)), "");
  uint32_t filesEnd = 0;
  for (const StoredEntry& entry : entries) {
    if (entry.present()) filesEnd = std::max(filesEnd, (entry.StoredEnd + 15) & ~15u);
  }
  const Bytes tight(packed.Image.begin(), packed.Image.begin() + filesEnd);
  Bytes noisy = back.Image;
  const StoredEntry& victim = entries[back.CompressedEntries.back()];
  std::mt19937 generator(5);
  for (uint32_t at = victim.Words.VirtualStart; at < victim.Words.VirtualEnd; ++at) {
    noisy[at] = static_cast<uint8_t>(generator());
  }
  CompressedImage result;
  problem = refusalText(compressImage(noisy.data(), noisy.size(), like(tight), result));
  EXPECT_NE(problem, "");
  EXPECT_NE(problem.find("--grow"), std::string::npos) << problem;
  CompressRequest growing = like(tight);
  growing.Grow = true;
  const CompressedImage grown = compressed(noisy, growing);
  EXPECT_EQ(grown.Image.size() % (8u << 20), 0u);
  EXPECT_GT(grown.Image.size(), tight.size());
  EXPECT_EQ(decompressed(grown.Image).Image, noisy);
}

void putEntry(Bytes& Image, uint32_t Number, const FileEntry& Words) {
  const uint32_t at = FILE_TABLE_OFF + FILE_ENTRY_SIZE * Number;
  romgen::put32(Image, at, Words.VirtualStart);
  romgen::put32(Image, at + 4, Words.VirtualEnd);
  romgen::put32(Image, at + 8, Words.PhysicalStart);
  romgen::put32(Image, at + 12, Words.PhysicalEnd);
}

// The table is read whole or not at all: an image that ends inside it is
// refused by its size, and the entries read so far are not kept.
TEST(CompressedImage, AnImageEndingInsideItsFileTableIsRefused) {
  const uint64_t tableEnd = FILE_TABLE_OFF + uint64_t{FILE_ENTRY_SIZE} * FILE_TABLE_COUNT;
  for (const uint64_t size : {uint64_t{0}, uint64_t{FILE_TABLE_OFF}, tableEnd - 1}) {
    SCOPED_TRACE(size);
    const Bytes image(size, 0);
    std::vector<StoredEntry> entries(3);
    const std::optional<::Refusal> refusal = readStoredEntries(image.data(), image.size(), entries);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Lines, std::vector<std::string>{"the image (" + hexUpper(size) +
                                                       " bytes) ends before its file table's end " +
                                                       hexUpper(tableEnd)});
    EXPECT_TRUE(entries.empty());
  }
  const Bytes whole(tableEnd, 0);
  std::vector<StoredEntry> entries;
  EXPECT_FALSE(readStoredEntries(whole.data(), whole.size(), entries));
  EXPECT_EQ(entries.size(), size_t{FILE_TABLE_COUNT});
}

TEST(CompressedImage, RefusesMalformedImagesNamingTheEntry) {
  const CompressedImage& packed = compressedSample();
  std::vector<StoredEntry> entries;
  std::string problem;
  ASSERT_EQ(refusalText(readStoredEntries(packed.Image.data(), packed.Image.size(), entries)), "");
  const StoredEntry& stream = entries[packed.Compressed.front()];
  const StoredEntry& other = entries[packed.Compressed.back()];
  const std::string streamName = "entry " + std::to_string(stream.Number) + " (";
  const uint32_t size = static_cast<uint32_t>(packed.Image.size());
  struct Case {
    const char* Name;
    void (*Damage)(Bytes&, const StoredEntry&, const StoredEntry&, uint32_t);
    const char* Shown;
  };
  const std::vector<Case> cases = {
      {"a stream whose size is not the file's",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) {
         romgen::put32(image, s.StoredStart + 4, s.size() + 1);
       },
       "differs from the file's size"},
      {"a stream cut short",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) {
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * s.Number + 12, s.StoredStart + 0x18);
       },
       "the stream ends"},
      {"non-zero reserved bytes",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) { image[s.StoredStart + 9] = 1; },
       "reserved byte 9"},
      {"a reference before the start",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) {
         image[s.StoredStart + 16] = 0x00;  // the first item a back-reference
       },
       "before the start"},
      {"a stored range past the image",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t size) {
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * s.Number + 12, size + 0x10);
       },
       "runs past the image's end"},
      {"only one physical word absent",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) {
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * s.Number + 12, 0xFFFFFFFF);
       },
       "only one of its physical words"},
      {"a virtual end above 64 MiB",
       [](Bytes& image, const StoredEntry& s, const StoredEntry&, uint32_t) {
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * s.Number + 4, (64u << 20) + 0x10);
       },
       "above 64 MiB"},
      {"files that overlap",
       [](Bytes& image, const StoredEntry& s, const StoredEntry& o, uint32_t) {
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * o.Number, s.Words.VirtualStart);
         romgen::put32(image, FILE_TABLE_OFF + FILE_ENTRY_SIZE * o.Number + 4, s.Words.VirtualEnd);
       },
       "overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes image = packed.Image;
    c.Damage(image, stream, other, size);
    DecompressedImage result;
    problem = refusalText(decompressImage(image.data(), image.size(), result));
    EXPECT_NE(problem, "");
    EXPECT_NE(problem.find(streamName), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.Shown), std::string::npos) << problem;
    EXPECT_TRUE(result.Image.empty());
  }

  // Compression's own refusals.
  const DecompressedImage back = decompressed(packed.Image);
  uint32_t tableEntry = 0;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualStart == FILE_TABLE_OFF) tableEntry = entry.Number;
  }
  struct Refusal {
    const char* Name;
    const Bytes* Image;
    std::vector<uint32_t> Entries;
    uint32_t SizeMiB;
    const char* Shown;
  };
  const std::vector<Refusal> refusals = {
      {"an image already compressed", &packed.Image, {stream.Number}, 0, "already compressed"},
      {"the file table's own file", &back.Image, {stream.Number, tableEntry}, 0, "never compressed"},
      {"an entry past the table", &back.Image, {1532}, 0, "past the file table"},
      {"a size the files do not fit in", &back.Image, {stream.Number}, 1, "more than the 1 MiB"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.Name);
    CompressRequest request;
    request.Entries = r.Entries;
    request.SizeMiB = r.SizeMiB;
    CompressedImage result;
    problem = refusalText(compressImage(r.Image->data(), r.Image->size(), request, result));
    EXPECT_NE(problem, "");
    EXPECT_NE(problem.find(r.Shown), std::string::npos) << problem;
    EXPECT_TRUE(result.Image.empty());
  }
  // A file before the table must land at its virtual start: a gap before
  // the table's file cannot be closed.
  Bytes moved = back.Image;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualEnd == FILE_TABLE_OFF) {
      putEntry(moved, entry.Number, {entry.Words.VirtualStart, FILE_TABLE_OFF - 0x20, entry.Words.VirtualStart, 0});
    }
  }
  CompressRequest request;
  request.Entries = {stream.Number};
  CompressedImage result;
  problem = refusalText(compressImage(moved.data(), moved.size(), request, result));
  EXPECT_NE(problem, "");
  EXPECT_NE(problem.find("not at its virtual start"), std::string::npos) << problem;
}

}  // namespace
