/*
 * Builds the record of bytes an in-place write replaces, turns it into bytes ending in a CRC-32,
 * and reads such bytes back under strict bounds. On the writing side, differing runs are gathered
 * in ascending order as spans, the old bytes of each span are copied, and the result is encoded.
 * On the reading side, a file can be judged from its head and size alone before the full decode
 * checks every range. Both sides rest on one spacing rule: what the builder would have joined, the
 * decoder refuses as two ranges. No state is kept between calls.
 */
#include "rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bps_patch.h"

namespace {

constexpr uint8_t kMagic[8] = {'M', 'G', 'J', 'R', 'N', 'L', 0x00, 0x01};
constexpr size_t kRangeHeadBytes = 8 + 4;
// The most one range can hold: its length is a 32-bit number.
constexpr uint64_t kMaxRangeLength = UINT32_MAX;

// Writes the lowest Bytes bytes of Value, highest first; anything above them is dropped, so a
// 4-byte field needs a value below 2^32.
void put(std::vector<uint8_t>& Out, uint64_t Value, int Bytes) {
  for (int k = Bytes - 1; k >= 0; --k) Out.push_back(static_cast<uint8_t>(Value >> (8 * k)));
}

uint64_t get(const uint8_t* Data, int Bytes) {
  uint64_t value = 0;
  for (int k = 0; k < Bytes; ++k) value = (value << 8) | Data[k];
  return value;
}

// Adds [Offset, Offset + Length) to Spans, joining it to the last span when
// they lie closer than the gap or the last one would grow past a range's
// largest length.
void addSpan(std::vector<WriteRange>& Spans, uint64_t Offset, uint64_t Length) {
  if (!Spans.empty()) {
    WriteRange& last = Spans.back();
    const uint64_t end = last.Offset + last.Length;
    // With the last span ending at 110, a run at 173 joins it and the equal bytes between become
    // part of the span, while a run at 174 starts a new one. Only the last span is looked at, so
    // callers must add spans in ascending order.
    if (Offset < end + kJournalRangeGap && Offset + Length - last.Offset <= kMaxRangeLength) {
      last.Length = std::max(end, Offset + Length) - last.Offset;
      return;
    }
  }
  Spans.push_back({Offset, Length});
}

}  // namespace

// Because joining looks at the last span already in Spans, a run that crosses a block edge, or the
// edge between two calls, still comes out as one span.
void addChangedSpans(std::vector<WriteRange>& Spans, uint64_t At, const uint8_t* Old, const uint8_t* New,
                     size_t Length) {
  // Equal blocks are passed over whole; a block that differs is walked byte
  // by byte.
  constexpr size_t kBlock = 4096;
  for (size_t block = 0; block < Length; block += kBlock) {
    const size_t end = block + std::min(kBlock, Length - block);
    if (std::memcmp(Old + block, New + block, end - block) == 0) continue;
    size_t k = block;
    while (k < end) {
      if (Old[k] == New[k]) {
        ++k;
        continue;
      }
      const size_t start = k;
      while (k < end && Old[k] != New[k]) ++k;
      addSpan(Spans, At + start, k - start);
    }
  }
}

// Adds nothing when the file keeps its size or grows. The tail is sliced so that each length fits
// the 4-byte field, and its first slice may join the last changed run.
void addCutTail(std::vector<WriteRange>& Spans, uint64_t OldSize, uint64_t NewSize) {
  for (uint64_t at = NewSize; at < OldSize; at += kMaxRangeLength) {
    addSpan(Spans, at, std::min<uint64_t>(kMaxRangeLength, OldSize - at));
  }
}

RollbackJournal journalOfWrite(const uint8_t* Old, size_t OldSize, const uint8_t* New, size_t NewSize) {
  std::vector<WriteRange> spans;
  addChangedSpans(spans, 0, Old, New, std::min(OldSize, NewSize));
  addCutTail(spans, OldSize, NewSize);
  RollbackJournal journal;
  journal.OldSize = OldSize;
  journal.NewSize = NewSize;
  // Every span ends at or before OldSize, so these copies stay inside Old. The journal owns its
  // bytes and stays valid when Old is overwritten.
  for (const WriteRange& span : spans) {
    journal.Ranges.push_back({span.Offset, std::vector<uint8_t>(Old + span.Offset, Old + span.Offset + span.Length)});
  }
  return journal;
}

std::vector<uint8_t> encodeJournal(const RollbackJournal& Journal) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  put(out, Journal.OldSize, 8);
  put(out, Journal.NewSize, 8);
  put(out, Journal.Ranges.size(), 4);
  for (const JournalRange& range : Journal.Ranges) {
    put(out, range.Offset, 8);
    put(out, range.Old.size(), 4);
    out.insert(out.end(), range.Old.begin(), range.Old.end());
  }
  // Must come last, since the sum covers everything appended so far, the magic and the count
  // included.
  put(out, crc32Of(out.data(), out.size()), 4);
  return out;
}

bool beginsAsJournal(const uint8_t* Data, size_t Size) {
  // The size test comes first so that shorter input is not read past its end.
  return Size >= sizeof kMagic && std::memcmp(Data, kMagic, sizeof kMagic) == 0;
}

uint64_t journalSizeBound(uint64_t OldSize) {
  // Ranges lie at least the gap apart, so there are at most this many, and
  // together they hold at most the old size.
  const uint64_t ranges = OldSize / (kJournalRangeGap + 1) + 1;
  return kJournalFixedBytes + ranges * kRangeHeadBytes + OldSize;
}

std::optional<Refusal> journalForeignReason(uint64_t OldSize, uint64_t NewSize, uint64_t RomSize) {
  // A ROM of 80 MiB raises the limit to 80 MiB; one of 32 MiB leaves it at 64 MiB.
  const uint64_t largest = std::max(kJournalLargestCommonImage, RomSize);
  for (const uint64_t size : {OldSize, NewSize}) {
    if (size < kJournalSmallestImage) {
      return refusalOf("it names a size of " + std::to_string(size) + " bytes, shorter than any image (" +
                       std::to_string(kJournalSmallestImage) + ")");
    }
    if (size > largest) {
      return refusalOf("it names a size of " + std::to_string(size) + " bytes, larger than " + std::to_string(largest));
    }
  }
  if (RomSize != OldSize && RomSize != NewSize) {
    return refusalOf("it is of a write from " + std::to_string(OldSize) + " to " + std::to_string(NewSize) +
                     " bytes, and the ROM is " + std::to_string(RomSize) + " bytes");
  }
  return std::nullopt;
}

// Looks at the head only and leaves the CRC-32 to decodeJournal. The length test guards the reads
// of the two sizes, and the sizes are judged before the old one is used to bound the file's size.
std::optional<Refusal> journalHeadProblem(const uint8_t* Head, size_t HeadSize, uint64_t FileSize, uint64_t RomSize) {
  if (FileSize < kJournalFixedBytes || HeadSize < kJournalHeadBytes) {
    return refusalOf("it is " + std::to_string(std::min<uint64_t>(FileSize, HeadSize)) +
                     " bytes long, shorter than any journal");
  }
  if (!beginsAsJournal(Head, HeadSize)) return refusalOf("it does not begin as a journal of this program does");
  const uint64_t oldSize = get(Head + 8, 8);
  const uint64_t newSize = get(Head + 16, 8);
  if (std::optional<Refusal> foreign = journalForeignReason(oldSize, newSize, RomSize)) return foreign;
  if (FileSize > journalSizeBound(oldSize) || FileSize > kJournalMaxImageSize) {
    return refusalOf("it is " + std::to_string(FileSize) + " bytes, more than a journal of a " +
                     std::to_string(oldSize) + "-byte ROM can be");
  }
  return std::nullopt;
}

// Reads into a local journal and moves it out only after the last check, so each refusal leaves
// Journal untouched. BadCrc stays false for refusals after the CRC-32 test.
std::optional<Refusal> decodeJournal(const uint8_t* Data, size_t Size, RollbackJournal& Journal, bool& BadCrc) {
  BadCrc = false;
  if (Size < kJournalFixedBytes) {
    BadCrc = true;
    return refusalOf("it is " + std::to_string(Size) + " bytes long, shorter than any journal");
  }
  const size_t body = Size - 4;
  if (crc32Of(Data, body) != get(Data + body, 4)) {
    BadCrc = true;
    return refusalOf("its CRC-32 does not match: it was cut short while it was written");
  }
  if (!beginsAsJournal(Data, Size)) {
    return refusalOf("it does not begin as a journal of this program does");
  }
  const uint64_t oldSize = get(Data + 8, 8);
  const uint64_t newSize = get(Data + 16, 8);
  const uint64_t count = get(Data + 24, 4);
  if (oldSize > kJournalMaxImageSize || newSize > kJournalMaxImageSize) {
    return refusalOf("it names a size of 4 GiB or more");
  }
  // Each range takes at least 13 bytes, a 12-byte head and one old byte, so 40 bytes after the
  // count allow at most 3 ranges. The subtraction cannot wrap, as the size test above leaves body
  // at 28 or more.
  if (count > (body - 28) / (kRangeHeadBytes + 1)) {
    return refusalOf("it names " + std::to_string(count) + " ranges, more than its bytes can hold");
  }
  RollbackJournal read;
  read.OldSize = oldSize;
  read.NewSize = newSize;
  size_t at = 28;
  uint64_t end = 0;
  // Here at never exceeds body, which keeps body - at from wrapping; each length is checked before
  // at moves past it.
  for (uint64_t k = 0; k < count; ++k) {
    if (body - at < kRangeHeadBytes) {
      return refusalOf("range " + std::to_string(k) + " runs past the journal's end");
    }
    const uint64_t offset = get(Data + at, 8);
    const uint64_t length = get(Data + at + 8, 4);
    at += kRangeHeadBytes;
    if (length == 0 || length > body - at) {
      return refusalOf("range " + std::to_string(k) + " is empty or runs past the journal's end");
    }
    // Testing the offset first keeps oldSize - offset from wrapping, and no sum of offset and
    // length is formed that could overflow.
    if (offset > oldSize || length > oldSize - offset) {
      return refusalOf("range " + std::to_string(k) + " runs past the old size");
    }
    // The first range has no predecessor and may start at 0. After a range ending at 110, the next
    // must start at 174 or later, which also rules out overlaps and descending order.
    if (k > 0 && offset < end + kJournalRangeGap) {
      return refusalOf("range " + std::to_string(k) + " is not after the range before it");
    }
    read.Ranges.push_back({offset, std::vector<uint8_t>(Data + at, Data + at + length)});
    at += static_cast<size_t>(length);
    end = offset + length;
  }
  // Catches a count that is too low for the bytes present.
  if (at != body) {
    return refusalOf("it holds " + std::to_string(body - at) + " bytes after its last range");
  }
  Journal = std::move(read);
  return std::nullopt;
}

std::vector<WriteRange> rangesToWrite(const RollbackJournal& Journal) {
  std::vector<WriteRange> ranges;
  for (const JournalRange& range : Journal.Ranges) {
    // Ranges ascend, so the first one at or past the new end means the rest lie there too. One
    // that straddles the end is cut: offset 880 with 120 old bytes and a new size of 900 gives a
    // length of 20.
    if (range.Offset >= Journal.NewSize) break;
    ranges.push_back({range.Offset, std::min<uint64_t>(range.Old.size(), Journal.NewSize - range.Offset)});
  }
  if (Journal.NewSize > Journal.OldSize) ranges.push_back({Journal.OldSize, Journal.NewSize - Journal.OldSize});
  return ranges;
}
