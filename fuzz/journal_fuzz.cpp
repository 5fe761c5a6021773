// Fuzz target: the reader of rollback journals over bytes of any content.
// The first input byte chooses the form: the rest as the whole journal, or
// the rest with a right CRC-32 word appended (so that the reader gets past
// the CRC-32 and into the sizes and ranges). Besides the sanitizers it
// checks that a journal read is one the writer could have made (ranges
// inside the old size, ascending and apart, within the size bound) and
// encodes back to exactly the bytes read, and that a refusal says why.
// The judge of a file found at the journal's name is fed the same bytes as
// its head, with a ROM size and a file size drawn from the input (form
// bits): what it lets be read is a journal of sizes that fit that ROM, and
// never more bytes than such a journal takes, however large the file says
// it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bps_patch.h"
#include "rollback_journal.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t form = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (form & 1) {
    const uint32_t crc = crc32Of(bytes.data(), bytes.size());
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  }
  {
    // The ROM's size and the file's, from the head's own bytes past the
    // sizes (or near the sizes it names, so that accepted heads are found).
    uint64_t romSize = 0;
    uint64_t fileSize = bytes.size();
    for (size_t k = 24; k < 28 && k < bytes.size(); ++k) romSize = (romSize << 8) | bytes[k];
    if (bytes.size() >= 24 && (form & 2)) {
      uint64_t named = 0;
      for (int k = (form & 4) ? 16 : 8; k < ((form & 4) ? 24 : 16); ++k) named = (named << 8) | bytes[k];
      romSize = named;
    }
    if (form & 8) fileSize = (uint64_t{bytes.size()} << (form >> 4)) + romSize;
    const std::optional<Refusal> why =
        journalHeadProblem(bytes.data(), std::min<size_t>(bytes.size(), kJournalHeadBytes), fileSize, romSize);
    if (!why) {
      check(bytes.size() >= kJournalHeadBytes && beginsAsJournal(bytes.data(), bytes.size()));
      uint64_t oldSize = 0;
      uint64_t newSize = 0;
      for (int k = 8; k < 16; ++k) oldSize = (oldSize << 8) | bytes[k];
      for (int k = 16; k < 24; ++k) newSize = (newSize << 8) | bytes[k];
      const uint64_t largest = std::max(kJournalLargestCommonImage, romSize);
      check(oldSize >= kJournalSmallestImage && newSize >= kJournalSmallestImage);
      check(oldSize <= largest && newSize <= largest);
      check(romSize == oldSize || romSize == newSize);
      check(!journalForeignReason(oldSize, newSize, romSize));
      check(fileSize >= kJournalFixedBytes && fileSize <= journalSizeBound(oldSize));
      check(fileSize <= kJournalMaxImageSize);
    }
  }
  RollbackJournal journal;
  bool badCrc = false;
  if (const std::optional<Refusal> why = decodeJournal(bytes.data(), bytes.size(), journal, badCrc)) {
    check(!refusalText(*why).empty());
    check(journal.Ranges.empty());
    return 0;
  }
  check(!badCrc);
  check(journal.OldSize <= kJournalMaxImageSize && journal.NewSize <= kJournalMaxImageSize);
  check(bytes.size() <= journalSizeBound(journal.OldSize));
  uint64_t end = 0;
  for (size_t k = 0; k < journal.Ranges.size(); ++k) {
    const JournalRange& range = journal.Ranges[k];
    check(!range.Old.empty());
    check(range.Offset + range.Old.size() <= journal.OldSize);
    check(k == 0 || range.Offset >= end + kJournalRangeGap);
    end = range.Offset + range.Old.size();
  }
  for (const WriteRange& range : rangesToWrite(journal)) check(range.Offset + range.Length <= journal.NewSize);
  check(encodeJournal(journal) == bytes);
  return 0;
}
