// The rollback journal's bytes: a journal of a write puts the old file back
// and its write ranges make the new one, for every kind of change; changes
// close together are one range; and every way a journal can be cut short,
// damaged or made up is refused, with the cut-short ones told apart. The
// CRC-32 words of hand-made journals come from the checksum module's table
// CRC-32, not from zlib.
#include "rollback_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checksum.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 generator(Seed);
  Bytes bytes(Size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator() >> 24);
  return bytes;
}

RollbackJournal journalOf(const Bytes& Old, const Bytes& New) {
  return journalOfWrite(Old.data(), Old.size(), New.data(), New.size());
}

// What a restore does to the file as the write left it: the old bytes back,
// cut to the old size.
Bytes rolledBack(const RollbackJournal& Journal, Bytes File) {
  File.resize(Journal.OldSize);
  for (const JournalRange& range : Journal.Ranges)
    std::copy(range.Old.begin(), range.Old.end(), File.begin() + range.Offset);
  return File;
}

// What the write does to the old file: the write ranges of the new image,
// and the new size.
Bytes written(const RollbackJournal& Journal, Bytes File, const Bytes& New) {
  File.resize(std::max<size_t>(File.size(), Journal.NewSize));
  for (const WriteRange& range : rangesToWrite(Journal)) {
    std::copy(New.begin() + range.Offset, New.begin() + range.Offset + range.Length, File.begin() + range.Offset);
  }
  File.resize(Journal.NewSize);
  return File;
}

TEST(RollbackJournal, PutsBackTheOldFileAndWritesOnlyWhatChanges) {
  const Bytes base = randomBytes(20000, 7);
  const struct {
    const char* Name;
    std::function<Bytes(Bytes)> Edit;
    size_t Ranges;  // in the journal
  } cases[] = {
      {"nothing changes", [](Bytes b) { return b; }, 0},
      {"the first byte",
       [](Bytes b) {
         b[0] ^= 1;
         return b;
       },
       1},
      {"the last byte",
       [](Bytes b) {
         b.back() ^= 1;
         return b;
       },
       1},
      {"scattered bytes, far apart",
       [](Bytes b) {
         for (size_t at : {5u, 4100u, 4101u, 9000u, 19999u}) b[at] ^= 0xFF;
         return b;
       },
       4},
      {"a block across a 4096-byte boundary",
       [](Bytes b) {
         for (size_t at = 4000; at < 4300; ++at) b[at] = static_cast<uint8_t>(~b[at]);
         return b;
       },
       1},
      {"grown by 5000 bytes, one byte changed",
       [](Bytes b) {
         b[100] ^= 1;
         b.resize(25000, 0x5A);
         return b;
       },
       1},
      {"grown, nothing inside changed",
       [](Bytes b) {
         b.resize(21000, 0);
         return b;
       },
       0},
      {"shrunk by 3000 bytes",
       [](Bytes b) {
         b.resize(17000);
         return b;
       },
       1},
      {"shrunk, a change 10 bytes before the new end joins the cut",
       [](Bytes b) {
         b[16990] ^= 1;
         b.resize(17000);
         return b;
       },
       1},
      {"cut to nothing", [](Bytes) { return Bytes(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes after = c.Edit(base);
    const RollbackJournal journal = journalOf(base, after);
    EXPECT_EQ(journal.Ranges.size(), c.Ranges);
    EXPECT_EQ(journal.OldSize, base.size());
    EXPECT_EQ(journal.NewSize, after.size());
    // Compared a block at a time, as a file is, the ranges are the same.
    for (const size_t block : {size_t{1000}, size_t{4096}, size_t{1}}) {
      std::vector<WriteRange> spans;
      const size_t both = std::min(base.size(), after.size());
      for (size_t at = 0; at < both; at += block) {
        addChangedSpans(spans, at, base.data() + at, after.data() + at, std::min(block, both - at));
      }
      addCutTail(spans, base.size(), after.size());
      ASSERT_EQ(spans.size(), journal.Ranges.size()) << block;
      for (size_t k = 0; k < spans.size(); ++k) {
        EXPECT_EQ(spans[k].Offset, journal.Ranges[k].Offset) << block;
        EXPECT_EQ(spans[k].Length, journal.Ranges[k].Old.size()) << block;
      }
    }
    // Read back from its bytes, it is the same journal.
    const Bytes encoded = encodeJournal(journal);
    EXPECT_LE(encoded.size(), journalSizeBound(base.size()));
    RollbackJournal read;
    bool badCrc = true;
    const std::optional<Refusal> why = decodeJournal(encoded.data(), encoded.size(), read, badCrc);
    ASSERT_FALSE(why) << refusalText(why);
    EXPECT_FALSE(badCrc);
    EXPECT_TRUE(rolledBack(read, after) == base);
    EXPECT_TRUE(written(read, base, after) == after);
    // A write cut off anywhere is put back as well: half the ranges written.
    Bytes half = base;
    const std::vector<WriteRange> ranges = rangesToWrite(read);
    for (size_t k = 0; k < ranges.size() / 2; ++k) {
      half.resize(std::max<size_t>(half.size(), ranges[k].Offset + ranges[k].Length));
      std::copy(after.begin() + ranges[k].Offset, after.begin() + ranges[k].Offset + ranges[k].Length,
                half.begin() + ranges[k].Offset);
    }
    EXPECT_TRUE(rolledBack(read, half) == base);
  }
}

TEST(RollbackJournal, ChangesFewerThan64BytesApartAreOneRange) {
  const Bytes base(1000, 0);
  for (const auto& [second, ranges] : {std::pair{74u, 1u}, std::pair{75u, 2u}}) {
    Bytes after = base;
    after[10] = 1;
    after[second] = 1;  // 63 or 64 equal bytes after the first change
    const RollbackJournal journal = journalOf(base, after);
    ASSERT_EQ(journal.Ranges.size(), ranges) << second;
    EXPECT_EQ(journal.Ranges[0].Offset, 10u);
  }
  // The bound holds for the worst spread: one changed byte every 65.
  Bytes after = base;
  for (size_t at = 0; at < after.size(); at += 65) after[at] = 1;
  const Bytes encoded = encodeJournal(journalOf(base, after));
  EXPECT_EQ(journalOf(base, after).Ranges.size(), 16u);
  EXPECT_LE(encoded.size(), journalSizeBound(base.size()));
}

// ---- journals by hand -----------------------------------------------------------

void put(Bytes& Out, uint64_t Value, int Width) {
  for (int k = Width - 1; k >= 0; --k) Out.push_back(static_cast<uint8_t>(Value >> (8 * k)));
}

// A journal laid out by hand: sizes, then {offset, length, old bytes} for
// each range (Count says how many it claims), and a right CRC-32.
struct Range {
  uint64_t Offset;
  uint32_t Length;
};
Bytes handMade(uint64_t OldSize, uint64_t NewSize, const std::vector<Range>& Ranges, int64_t Count = -1,
               const Bytes& Tail = {}) {
  Bytes out = {'M', 'G', 'J', 'R', 'N', 'L', 0x00, 0x01};
  put(out, OldSize, 8);
  put(out, NewSize, 8);
  put(out, Count < 0 ? Ranges.size() : static_cast<uint64_t>(Count), 4);
  for (const Range& range : Ranges) {
    put(out, range.Offset, 8);
    put(out, range.Length, 4);
    out.insert(out.end(), range.Length, 0xEE);
  }
  out.insert(out.end(), Tail.begin(), Tail.end());
  put(out, crc32(out.data(), out.size()), 4);
  return out;
}

TEST(RollbackJournal, ABrokenOrMadeUpJournalIsRefused) {
  const Bytes good = handMade(1000, 1200, {{0, 16}, {100, 4}});
  {
    RollbackJournal journal;
    bool badCrc = true;
    const std::optional<Refusal> why = decodeJournal(good.data(), good.size(), journal, badCrc);
    ASSERT_FALSE(why) << refusalText(why);
    ASSERT_EQ(journal.Ranges.size(), 2u);
    EXPECT_EQ(journal.Ranges[1].Offset, 100u);
    EXPECT_EQ(journal.Ranges[1].Old, Bytes(4, 0xEE));
  }
  // Cut short anywhere, or a byte flipped: the CRC-32 tells.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    RollbackJournal journal;
    bool badCrc = false;
    const std::optional<Refusal> why = decodeJournal(good.data(), cut, journal, badCrc);
    EXPECT_TRUE(why) << cut;
    EXPECT_TRUE(badCrc) << cut << ": " << refusalText(why);
    Bytes flipped = good;
    flipped[cut] ^= 0x10;
    EXPECT_TRUE(decodeJournal(flipped.data(), flipped.size(), journal, badCrc)) << cut;
    EXPECT_TRUE(badCrc) << cut;
  }
  // Whole, with a right CRC-32, and still no journal to trust.
  Bytes foreign = handMade(1000, 1000, {});
  foreign[0] = 'X';
  foreign.resize(foreign.size() - 4);
  put(foreign, crc32(foreign.data(), foreign.size()), 4);
  const struct {
    const char* Name;
    Bytes Journal;
    std::string Why;
  } cases[] = {
      {"another program's file", foreign, "does not begin as a journal"},
      {"an old size of 4 GiB", handMade(uint64_t{1} << 32, 10, {}), "4 GiB or more"},
      {"a new size of 4 GiB", handMade(10, uint64_t{1} << 32, {}), "4 GiB or more"},
      {"more ranges than its bytes hold", handMade(1000, 1000, {{0, 1}}, 1000000), "more than its bytes can hold"},
      {"a range past the old size", handMade(1000, 2000, {{990, 11}}), "range 0 runs past the old size"},
      {"a range at an offset past 2^64", handMade(1000, 1000, {{UINT64_MAX, 2}}), "range 0 runs past the old size"},
      {"an empty range", handMade(1000, 1000, {{10, 0}}, -1, {0}), "range 0 is empty"},
      {"ranges out of order", handMade(1000, 1000, {{500, 4}, {100, 4}}), "range 1 is not after"},
      {"ranges overlapping", handMade(1000, 1000, {{100, 50}, {120, 4}}), "range 1 is not after"},
      {"ranges closer than the gap", handMade(1000, 1000, {{100, 4}, {150, 4}}), "range 1 is not after"},
      {"a range longer than the journal",
       [] {
         Bytes b = handMade(1000, 1000, {{0, 4}});
         b[8 + 8 + 8 + 4 + 8 + 3] = 0xFF;  // the length's low byte: 0xFF bytes claimed, 4 there
         b.resize(b.size() - 4);
         put(b, crc32(b.data(), b.size()), 4);
         return b;
       }(),
       "runs past the journal's end"},
      {"bytes after the last range", handMade(1000, 1000, {{0, 4}}, -1, {1, 2, 3}), "3 bytes after its last range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RollbackJournal journal;
    journal.OldSize = 77;
    bool badCrc = true;
    const std::optional<Refusal> refusal = decodeJournal(c.Journal.data(), c.Journal.size(), journal, badCrc);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Kind, RefusalKind::Refused);
    EXPECT_FALSE(badCrc);
    const std::string why = refusalText(refusal);
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    EXPECT_EQ(journal.OldSize, 77u) << "a refused journal is not read into the record";
  }
}

// A journal found beside a ROM is judged by its first bytes before more of
// it is read: its sizes must fit the ROM as it is now, and the file a
// journal of those sizes.
TEST(RollbackJournal, AJournalIsReadOnlyWhenItsHeadFitsTheRom) {
  constexpr uint64_t kLeast = kJournalSmallestImage;
  constexpr uint64_t k64 = uint64_t{64} << 20;
  const auto head = [](uint64_t Old, uint64_t New) { return handMade(Old, New, {}); };
  const struct {
    const char* Name;
    Bytes Head;
    uint64_t FileSize;  // 0: the head's own size
    uint64_t RomSize;
    std::string Why;  // "": read
  } cases[] = {
      {"a growth, the ROM at its old size", head(kLeast, kLeast + 16), 0, kLeast, ""},
      {"a growth, the ROM at its new size", head(kLeast, kLeast + 16), 0, kLeast + 16, ""},
      {"a cut, up to 64 MiB", head(k64, kLeast), 0, k64, ""},
      {"larger than 64 MiB when the ROM is", head(k64 + 16, k64 + 32), 0, k64 + 32, ""},
      {"the ROM between its two sizes", head(kLeast, kLeast + 32), 0, kLeast + 16, "and the ROM is"},
      {"the ROM another size", head(kLeast, kLeast), 0, kLeast + 1, "and the ROM is"},
      {"an old size of 0", head(0, kLeast), 0, kLeast, "a size of 0 bytes, shorter than any image"},
      {"a new size just below the tables' end", head(kLeast, kLeast - 1), 0, kLeast,
       "a size of " + std::to_string(kLeast - 1) + " bytes, shorter"},
      {"a size past 64 MiB beside a smaller ROM", head(k64 + 1, kLeast), 0, kLeast,
       "a size of " + std::to_string(k64 + 1) + " bytes, larger than " + std::to_string(k64)},
      {"a size past the larger ROM", head(k64 * 2 + 1, k64 * 2), 0, k64 * 2, "larger than " + std::to_string(k64 * 2)},
      {"4 GiB named", head(0xFFFFFFFF, 0xFFFFFFFF), 0, 0xFFFFFFFF, ""},
      {"a file far larger than its sizes allow", head(kLeast, kLeast), uint64_t{0xFFFFFFFF}, kLeast,
       "more than a journal of a " + std::to_string(kLeast) + "-byte ROM can be"},
      {"a file too short to hold a head", Bytes(20, 0), 0, kLeast, "shorter than any journal"},
      {"another program's file", Bytes(64, 'x'), 0, kLeast, "does not begin as a journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint64_t fileSize = c.FileSize == 0 ? c.Head.size() : c.FileSize;
    const std::string why = refusalText(
        journalHeadProblem(c.Head.data(), std::min<size_t>(c.Head.size(), kJournalHeadBytes), fileSize, c.RomSize));
    if (c.Why.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    }
  }
}

}  // namespace
