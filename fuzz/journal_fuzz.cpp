// Fuzz target: the reader of rollback journals over bytes of any content.
// The first input byte chooses the form: the rest as the whole journal, or
// the rest with a right CRC-32 word appended (so that the reader gets past
// the CRC-32 and into the sizes and ranges). Besides the sanitizers it
// checks that a journal read is one the writer could have made (ranges
// inside the old size, ascending and apart, within the size bound) and
// encodes back to exactly the bytes read, and that a refusal says why.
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
  RollbackJournal journal;
  bool badCrc = false;
  std::string why;
  if (!decodeJournal(bytes.data(), bytes.size(), journal, badCrc, why)) {
    check(!why.empty());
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
