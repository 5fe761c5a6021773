// BPS patches of a ROM image: making one from the image before and after an
// edit, checking that it rebuilds the edited image, and applying one. A patch
// is "BPS1", three variable-length numbers (source size, target size,
// metadata size), the metadata, the actions, then three little-endian CRC-32
// words: the source's, the target's and the patch's own (of every byte before
// that last word).
//
// Patches are untrusted input: the applier and the checker bound every read
// and write by the buffers they were given, whatever the patch holds. Nothing
// here throws; a failed allocation is a result like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest target a patch may name: 64 MiB, the largest image this tool
// writes. The applier refuses a larger one before it allocates anything, and
// the encoder does not make one.
constexpr uint64_t kBpsMaxTargetSize = uint64_t{64} << 20;
// The most metadata a patch may carry (1 MiB), and the largest patch read
// (66 MiB: a whole target carried in the patch, its metadata and room for
// the numbers), both refused before anything is allocated for them.
constexpr uint64_t kBpsMaxMetadataSize = uint64_t{1} << 20;
constexpr uint64_t kBpsMaxPatchSize = uint64_t{66} << 20;

// The CRC-32 of patches (reflected polynomial 0xEDB88320, patch_crc.h) of
// Size bytes at Data, continuing from Crc, the CRC-32 of the bytes before
// them (0 for none). Data may be null when Size is 0.
uint32_t crc32Of(const uint8_t* Data, size_t Size, uint32_t Crc = 0);

// The variable-length numbers of a patch: seven bits a byte, least
// significant group first, the last byte's top bit set, and one added at
// every step so that each value has exactly one encoding.
// Appends Value's encoding (1 to 10 bytes) to Out.
void appendBpsNumber(std::vector<uint8_t>& Out, uint64_t Value);
// Reads the number at Data[Offset] and moves Offset past it. False (Offset
// and Value untouched) when the number runs past Size or does not fit in 64
// bits.
bool readBpsNumber(const uint8_t* Data, size_t Size, size_t& Offset, uint64_t& Value);

// A hint to the encoder: the target's Size bytes at TargetStart are the
// source's bytes at SourceStart (a map the edit moved). The encoder checks
// the bytes: the part of a hint that lies outside either image or whose
// bytes differ is not used.
struct CopiedBlock {
  uint64_t TargetStart = 0;
  uint64_t SourceStart = 0;
  uint64_t Size = 0;
};

// Writes into Patch (replacing what it held) a patch that turns the source
// image into the target image, with Metadata as its metadata text. Bytes the
// edit left in place are read from the source at the same offset, hinted
// blocks are copied from the source, and at each changed place the cheapest
// of the copies found is taken: from the source near that place, near where a
// hint or the last copy reads, or from the target written shortly before
// (runs of one byte, repeated words); what no copy saves is carried in the
// patch. Either image may be the larger. Each image is read once for its
// CRC-32; the unchanged stretches are summed once for both. False (Patch
// empty) when memory runs out, when a non-empty image has no bytes (null),
// or when the target is larger than kBpsMaxTargetSize.
bool makeBpsPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
                  const std::vector<CopiedBlock>& Hints, const std::string& Metadata, std::vector<uint8_t>& Patch);

// True when the patch is whole (magic, layout, its own CRC-32), names these
// two sizes, its actions, replayed over the source, rebuild exactly the
// target, and the target's CRC-32 it names follows from the source's it names
// and the bytes its actions change. Every rebuilt byte is compared with
// Target as it comes; no second image is made. Meant for a patch just made,
// before it is written: the source's CRC-32 is the encoder's, which summed
// every source byte once, and neither image is summed again (but a target
// shorter than the source).
bool patchRebuilds(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, size_t PatchSize,
                   const uint8_t* Target, size_t TargetSize);

// What the applier made of a patch.
enum class BpsApplyStatus {
  Applied,      // the target was rebuilt and its CRC-32 matches
  NotAPatch,    // no "BPS1" magic, too short to hold the layout, or the patch's own CRC-32 differs
  WrongSource,  // the patch was made for another image: its size or CRC-32 differs
  Malformed,    // a whole patch whose numbers or actions are impossible (see applyBpsPatch)
  WrongTarget,  // the actions ran, but the result's CRC-32 is not the one the patch names
  NoMemory,     // the target could not be allocated
};

struct BpsApplyResult {
  BpsApplyStatus Status = BpsApplyStatus::Malformed;
  // One line for the user: what was wrong, with the offsets or values that
  // show it.
  std::string Message;
  bool applied() const { return Status == BpsApplyStatus::Applied; }
};

// Applies the patch to the source image, writing the result into Target. In
// order: the patch's size against kBpsMaxPatchSize (Malformed); the magic,
// the layout and the patch's CRC-32 (NotAPatch); the header's numbers
// (Malformed when they overflow or run past the metadata and actions, or
// the metadata is larger than kBpsMaxMetadataSize); the target size against
// kBpsMaxTargetSize (Malformed); the source's size and then its CRC-32,
// before any action runs (WrongSource); the target's allocation (NoMemory);
// every action (Malformed when it reads outside
// the source, the patch's actions or the target written so far, when it
// would write past the target size, or when the actions leave the target
// short); last the target's CRC-32 (WrongTarget). Target holds the result
// only when Applied; after any refusal it is empty.
BpsApplyResult applyBpsPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, size_t PatchSize,
                             std::vector<uint8_t>& Target);

// The header of a whole patch, for showing what a patch is for.
struct BpsHeader {
  uint64_t SourceSize = 0;
  uint64_t TargetSize = 0;
  std::string Metadata;
  uint32_t SourceCrc = 0;
  uint32_t TargetCrc = 0;
  uint32_t PatchCrc = 0;
  size_t ActionsOffset = 0;  // where the actions start in the patch
  size_t ActionsEnd = 0;     // where they end: the first of the three CRC-32 words
};

// Reads the header and the three CRC-32 words of a patch. False (Header
// untouched) unless the patch starts with "BPS1", its own CRC-32 matches,
// its three numbers and the metadata lie before the CRC-32 words, and the
// patch and its metadata are within their bounds (kBpsMaxPatchSize,
// kBpsMaxMetadataSize).
bool readBpsHeader(const uint8_t* Patch, size_t PatchSize, BpsHeader& Header);
