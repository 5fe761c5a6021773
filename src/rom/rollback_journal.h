// The rollback journal of an edit written over the ROM in place: what the
// file held, in every range the write will change, before the write began.
// A run that finds the journal after a crash writes those bytes back and
// cuts the file to its old size, and the ROM is exactly as it was.
//
// The journal's bytes, every number big-endian:
//   8 bytes  the magic "MGJRNL\0\1"
//   8 bytes  the ROM's size before the write
//   8 bytes  the ROM's size after the write
//   4 bytes  the number of ranges
//   per range, ascending, at least 64 bytes apart: 8 bytes its offset, 4
//            bytes its length (at least 1), then that many old bytes, all
//            inside the old size
//   4 bytes  the CRC-32 of every byte before it
//
// A journal read back is untrusted input: the reader bounds every size and
// range by the journal's own bytes and by the old size, and refuses anything
// else with a reason. Nothing here opens a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refusal.h"

// One range of the ROM file and the bytes it held before the write.
struct JournalRange {
  uint64_t Offset = 0;
  std::vector<uint8_t> Old;
};

struct RollbackJournal {
  uint64_t OldSize = 0;
  uint64_t NewSize = 0;
  std::vector<JournalRange> Ranges;
};

// The largest size either side of a journal may name: an image's size is a
// 32-bit number.
constexpr uint64_t kJournalMaxImageSize = UINT32_MAX;
// The fixed part of a journal: the magic, the two sizes, the count and the
// CRC-32 word.
constexpr size_t kJournalFixedBytes = 8 + 8 + 8 + 4 + 4;

// A range of the file: {offset, length}.
struct WriteRange {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

// Ranges of a journal lie at least this many bytes apart; closer ones are
// joined.
constexpr uint64_t kJournalRangeGap = 64;

// The journal of writing New (NewSize bytes) over Old (OldSize bytes): every
// run of bytes that differ inside both, runs fewer than 64 equal bytes apart
// joined into one, and, when the file shrinks, the bytes past the new end.
// Bytes past the old end need no old bytes: the rollback cuts them off.
RollbackJournal journalOfWrite(const uint8_t* Old, size_t OldSize, const uint8_t* New, size_t NewSize);

// The same in pieces, for a file compared block by block: adds to Spans the
// runs of bytes that differ between Old and New (Length bytes each, at file
// offset At), joined as above; called for each block in order. Then
// addCutTail adds the bytes past the new end of a file that shrinks.
void addChangedSpans(std::vector<WriteRange>& Spans, uint64_t At, const uint8_t* Old, const uint8_t* New,
                     size_t Length);
void addCutTail(std::vector<WriteRange>& Spans, uint64_t OldSize, uint64_t NewSize);

// The journal's bytes, as laid out above.
std::vector<uint8_t> encodeJournal(const RollbackJournal& Journal);

// Reads a journal from Size bytes at Data into Journal. A refusal saying
// what is wrong ("its CRC-32 does not match: it was cut short", "range 3
// runs past the old size", ...), with Journal as it was, when the bytes are
// not a whole, good journal. BadCrc is set when everything but the CRC-32
// word could be read: the journal was cut short while it was written.
std::optional<Refusal> decodeJournal(const uint8_t* Data, size_t Size, RollbackJournal& Journal, bool& BadCrc);

// True when the Size bytes at Data begin with the journal's magic: a file
// that does not was never a finished journal.
bool beginsAsJournal(const uint8_t* Data, size_t Size);

// The most bytes a good journal of a file of OldSize bytes can take: a
// journal file larger than this is refused before it is read.
uint64_t journalSizeBound(uint64_t OldSize);

// The sizes a journal found beside a ROM may name: neither below the end of
// the fixed tables (no image is shorter) nor above the larger of 64 MiB and
// the ROM file's real size.
constexpr uint64_t kJournalSmallestImage = 0xBA1448;
constexpr uint64_t kJournalLargestCommonImage = uint64_t{64} << 20;

// Why a journal whose header names OldSize and NewSize cannot be of the ROM
// file that is RomSize bytes now, or empty when it can: a size outside the
// bounds above, or a ROM that is neither size (an interrupted write leaves
// the file at one of them).
std::optional<Refusal> journalForeignReason(uint64_t OldSize, uint64_t NewSize, uint64_t RomSize);

// The first bytes a file at the journal's name must begin with before any
// more of it is read: the magic and the two sizes.
constexpr size_t kJournalHeadBytes = 24;

// Judges a file of FileSize bytes at the journal's name beside a ROM file of
// RomSize bytes by its first HeadSize bytes at Head alone: empty when it may
// be read whole (it begins as a journal does, its sizes fit the ROM and it is
// no larger than a journal of those sizes can be), else why not.
std::optional<Refusal> journalHeadProblem(const uint8_t* Head, size_t HeadSize, uint64_t FileSize, uint64_t RomSize);

// The most bytes the journal file at Path may be read up to once its header
// passed journalForeignReason: the bound of a journal of OldSize bytes.
// The ranges the write itself changes, in file offsets: each journal range
// below the new size (cut at it), then the bytes from the old end to the new
// end when the file grows.
std::vector<WriteRange> rangesToWrite(const RollbackJournal& Journal);
