#include "bps_patch.h"

#include "bps_format.h"
#include "patch_crc.h"
#include "text_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

using bps::ActionKind;
using bps::kMagic;
using enum bps::ActionKind;

constexpr size_t kFooterSize = 12;  // source, target and patch CRC-32
// The magic, three one-byte numbers and the footer.
constexpr size_t kSmallestPatch = sizeof kMagic + 3 + kFooterSize;

constexpr const char* kActionNames[4] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};

uint32_t loadLittle32(const uint8_t* Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
         static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
}

std::string crcText(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, Value);
  return text;
}

// ---- reading a patch ---------------------------------------------------------

// Reads the header and footer of Patch into Header. Applied stands for "read";
// otherwise NotAPatch or Malformed, with Message saying why.
BpsApplyStatus parsePatch(const uint8_t* Patch, size_t PatchSize, BpsHeader& Header, std::string& Message) {
  if (PatchSize > kBpsMaxPatchSize) {
    Message = "the patch is " + std::to_string(PatchSize) + " bytes, more than the 66 MiB (" +
              std::to_string(kBpsMaxPatchSize) + " bytes) accepted";
    return BpsApplyStatus::Malformed;
  }
  if (PatchSize < sizeof kMagic || std::memcmp(Patch, kMagic, sizeof kMagic) != 0) {
    Message = "not a BPS patch: it does not start with \"BPS1\"";
    return BpsApplyStatus::NotAPatch;
  }
  if (PatchSize < kSmallestPatch) {
    Message = "the patch is cut short: it holds " + std::to_string(PatchSize) +
              " bytes, and the smallest patch holds " + std::to_string(kSmallestPatch);
    return BpsApplyStatus::NotAPatch;
  }
  const size_t footer = PatchSize - kFooterSize;
  const uint32_t storedPatchCrc = loadLittle32(Patch + PatchSize - 4);
  const uint32_t patchCrc = crc32Of(Patch, PatchSize - 4);
  if (storedPatchCrc != patchCrc) {
    Message = "the patch is damaged or cut short: its CRC-32 is " + crcText(patchCrc) + ", and it should be " +
              crcText(storedPatchCrc);
    return BpsApplyStatus::NotAPatch;
  }
  size_t at = sizeof kMagic;
  uint64_t sizes[3];
  for (uint64_t& size : sizes) {
    if (!readBpsNumber(Patch, footer, at, size)) {
      Message = "the patch is malformed: a size in its header at offset " + hexUpper(at) +
                " runs into the CRC-32 words or does not fit in 64 bits";
      return BpsApplyStatus::Malformed;
    }
  }
  if (sizes[2] > kBpsMaxMetadataSize) {
    Message = "the patch is malformed: its metadata is " + std::to_string(sizes[2]) + " bytes, more than the 1 MiB (" +
              std::to_string(kBpsMaxMetadataSize) + " bytes) accepted";
    return BpsApplyStatus::Malformed;
  }
  if (sizes[2] > footer - at) {
    Message =
        "the patch is malformed: its metadata (" + std::to_string(sizes[2]) + " bytes) runs past the patch's actions";
    return BpsApplyStatus::Malformed;
  }
  Header.SourceSize = sizes[0];
  Header.TargetSize = sizes[1];
  Header.Metadata.assign(reinterpret_cast<const char*>(Patch + at), static_cast<size_t>(sizes[2]));
  Header.ActionsOffset = at + static_cast<size_t>(sizes[2]);
  Header.ActionsEnd = footer;
  Header.SourceCrc = loadLittle32(Patch + footer);
  Header.TargetCrc = loadLittle32(Patch + footer + 4);
  Header.PatchCrc = storedPatchCrc;
  return BpsApplyStatus::Applied;
}

// The two ways actions are replayed. Both are given a place in the target
// and bytes that lie wholly inside the buffers: the replay has checked them.

// Writes the target into a buffer of the target's size.
struct WritingSink {
  uint8_t* Out;
  bool sourceRead(uint64_t At, const uint8_t* From, uint64_t Length) { return put(At, From, Length); }
  bool put(uint64_t At, const uint8_t* From, uint64_t Length) {
    std::memcpy(Out + At, From, Length);
    return true;
  }
  // Copies the target's own bytes from From (before At), one byte after
  // another: where the two ranges overlap, the bytes From..At repeat. Each
  // chunk of at most At - From bytes reads only bytes already in place.
  bool repeat(uint64_t At, uint64_t From, uint64_t Length) {
    const uint64_t period = At - From;
    for (uint64_t done = 0; done < Length;) {
      const uint64_t chunk = std::min(period, Length - done);
      std::memcpy(Out + At + done, Out + From + done, chunk);
      done += chunk;
    }
    return true;
  }
};

// Compares what would be written with the expected target, which then also
// stands for the target written so far. On the way it sums what the target
// has other than the source: the CRC-32 register, from zero, of the target's
// bytes XORed with the source's at the same offsets (the source taken as
// zeros past its end). The stretches read from the source add nothing but
// their length, so only the bytes the other actions write are summed.
struct ComparingSink {
  const uint8_t* Expected;
  const uint8_t* Source;
  size_t SourceSize;
  uint32_t Difference = 0;  // the register over the target's first Summed bytes
  uint64_t Summed = 0;

  bool sourceRead(uint64_t At, const uint8_t* From, uint64_t Length) {
    return std::memcmp(Expected + At, From, Length) == 0;
  }
  bool put(uint64_t At, const uint8_t* From, uint64_t Length) {
    if (std::memcmp(Expected + At, From, Length) != 0) return false;
    sumDifference(At, Length);
    return true;
  }
  // A copy from the target itself writes target[At + k] = target[From + k],
  // byte by byte; the expected bytes hold what it would write exactly when
  // each equals the one At - From before it, which one comparison of the two
  // overlapping stretches tells.
  bool repeat(uint64_t At, uint64_t From, uint64_t Length) {
    if (std::memcmp(Expected + At, Expected + From, Length) != 0) return false;
    sumDifference(At, Length);
    return true;
  }
  void sumDifference(uint64_t At, uint64_t Length) {
    Difference = patchCrcCombine(Difference, 0, At - Summed);  // zeros where the source was read
    uint8_t block[4096];
    for (uint64_t done = 0; done < Length;) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof block, Length - done));
      const uint64_t from = At + done;
      const size_t inSource =
          from >= SourceSize ? 0 : static_cast<size_t>(std::min<uint64_t>(chunk, SourceSize - from));
      for (size_t k = 0; k < inSource; ++k) block[k] = Expected[from + k] ^ Source[from + k];
      std::memcpy(block + inSource, Expected + from + inSource, chunk - inSource);
      Difference = ~patchCrcUpdate(~Difference, block, chunk);
      done += chunk;
    }
    Summed = At + Length;
  }
  // The target's CRC-32 from the source's, by the register of their
  // difference: two messages of one length differ in CRC-32 by exactly that
  // register. A target shorter than the source is summed itself.
  uint32_t targetCrc(uint32_t SourceCrc, uint64_t TargetSize) {
    if (TargetSize < SourceSize) return crc32Of(Expected, static_cast<size_t>(TargetSize));
    const uint64_t padding = TargetSize - SourceSize;
    // The source followed by zeros up to the target's size.
    const uint32_t zeros = ~patchCrcCombine(0xFFFFFFFFu, 0, padding);
    const uint32_t padded = patchCrcCombine(SourceCrc, zeros, padding);
    return padded ^ patchCrcCombine(Difference, 0, TargetSize - Summed);
  }
};

// Runs the actions of a parsed patch into Sink. False, with Message, at the
// first action that would read or write outside its buffer, that the sink
// refuses, or when the actions do not make exactly the target's size. The
// target size and the sink's buffer must agree; every offset is checked
// against them before the sink sees it.
template <typename Sink>
bool replayActions(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, const BpsHeader& Header, Sink& Out,
                   std::string& Message) {
  const uint64_t targetSize = Header.TargetSize;
  uint64_t written = 0;
  uint64_t sourceRelative = 0;
  uint64_t targetRelative = 0;
  uint64_t count = 0;
  size_t at = Header.ActionsOffset;
  while (at < Header.ActionsEnd) {
    ++count;
    const size_t actionAt = at;
    // Prefixes every refusal with the action's number, name and place.
    auto refuse = [&](const char* Name, const std::string& Why) {
      Message = "the patch is malformed: action " + std::to_string(count) + " (" + Name + ") at patch offset " +
                hexUpper(actionAt) + " " + Why;
      return false;
    };
    uint64_t number = 0;
    if (!readBpsNumber(Patch, Header.ActionsEnd, at, number))
      return refuse("?", "runs into the CRC-32 words or does not fit in 64 bits");
    const ActionKind kind = static_cast<ActionKind>(number & 3);
    const char* name = kActionNames[kind];
    // Never 0, and never an overflow: number >> 2 is below 2^62.
    const uint64_t length = (number >> 2) + 1;
    if (length > targetSize - written)
      return refuse(name, "writes " + std::to_string(length) + " bytes at target offset " + hexUpper(written) +
                              ", past the target's " + std::to_string(targetSize) + " bytes");
    bool same = true;
    switch (kind) {
      case SourceRead:
        if (written > SourceSize || length > SourceSize - written)
          return refuse(name, "reads past the source's " + std::to_string(SourceSize) + " bytes");
        same = Out.sourceRead(written, Source + written, length);
        break;
      case TargetRead:
        if (length > Header.ActionsEnd - at)
          return refuse(name, "carries " + std::to_string(length) + " bytes, but only " +
                                  std::to_string(Header.ActionsEnd - at) + " are left before the CRC-32 words");
        same = Out.put(written, Patch + at, length);
        at += static_cast<size_t>(length);
        break;
      case SourceCopy:
      case TargetCopy: {
        uint64_t delta = 0;
        if (!readBpsNumber(Patch, Header.ActionsEnd, at, delta))
          return refuse(name, "has an offset that runs into the CRC-32 words or does not fit in 64 bits");
        uint64_t& relative = kind == SourceCopy ? sourceRelative : targetRelative;
        const uint64_t distance = delta >> 1;
        uint64_t from = 0;
        if (delta & 1) {
          if (distance > relative) return refuse(name, "moves its offset before the start");
          from = relative - distance;
        } else {
          if (distance > std::numeric_limits<uint64_t>::max() - relative)
            return refuse(name, "moves its offset past 64 bits");
          from = relative + distance;
        }
        if (kind == SourceCopy) {
          if (from > SourceSize || length > SourceSize - from)
            return refuse(name, "reads " + std::to_string(length) + " bytes at source offset " + hexUpper(from) +
                                    ", outside the source's " + std::to_string(SourceSize) + " bytes");
          same = Out.put(written, Source + from, length);
        } else {
          if (from >= written)
            return refuse(name, "reads target offset " + hexUpper(from) + ", which is not written yet (" +
                                    std::to_string(written) + " bytes are)");
          same = Out.repeat(written, from, length);
        }
        relative = from + length;
        break;
      }
    }
    if (!same) {
      Message = "action " + std::to_string(count) + " (" + name + ") at patch offset " + hexUpper(actionAt) +
                " rebuilds other bytes than the target's at " + hexUpper(written);
      return false;
    }
    written += length;
  }
  if (written != targetSize) {
    Message = "the patch is malformed: its actions write " + std::to_string(written) + " bytes, and the target has " +
              std::to_string(targetSize);
    return false;
  }
  return true;
}

}  // namespace

uint32_t crc32Of(const uint8_t* Data, size_t Size, uint32_t Crc) {
  return Size == 0 ? Crc : patchCrcUpdate(Crc, Data, Size);
}

void appendBpsNumber(std::vector<uint8_t>& Out, uint64_t Value) {
  while (true) {
    const uint8_t low = Value & 0x7F;
    Value >>= 7;
    if (Value == 0) {
      Out.push_back(0x80 | low);
      return;
    }
    Out.push_back(low);
    --Value;
  }
}

bool readBpsNumber(const uint8_t* Data, size_t Size, size_t& Offset, uint64_t& Value) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  uint64_t shift = 1;
  for (size_t at = Offset; at < Size; ++at) {
    const uint64_t low = Data[at] & 0x7F;
    if (low > (kMax - value) / shift) return false;
    value += low * shift;
    if (Data[at] & 0x80) {
      Offset = at + 1;
      Value = value;
      return true;
    }
    if (shift > (kMax >> 7)) return false;
    shift <<= 7;
    if (shift > kMax - value) return false;
    value += shift;
  }
  return false;
}

bool patchRebuilds(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, size_t PatchSize,
                   const uint8_t* Target, size_t TargetSize) {
  // The metadata and the messages are the only allocations.
  try {
    BpsHeader header;
    std::string message;
    if (parsePatch(Patch, PatchSize, header, message) != BpsApplyStatus::Applied) return false;
    if (header.SourceSize != SourceSize || header.TargetSize != TargetSize) return false;
    ComparingSink sink{Target, Source, SourceSize};
    if (!replayActions(Source, SourceSize, Patch, header, sink, message)) return false;
    return sink.targetCrc(header.SourceCrc, TargetSize) == header.TargetCrc;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

BpsApplyResult applyPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, size_t PatchSize,
                          std::vector<uint8_t>& Target) {
  BpsApplyResult result;
  BpsHeader header;
  result.Status = parsePatch(Patch, PatchSize, header, result.Message);
  if (result.Status != BpsApplyStatus::Applied) return result;

  // Before anything else is looked at or allocated.
  if (header.TargetSize > kBpsMaxTargetSize)
    return {BpsApplyStatus::Malformed, "the patch is malformed: it makes a ROM of " +
                                           std::to_string(header.TargetSize) + " bytes, more than the 64 MiB (" +
                                           std::to_string(kBpsMaxTargetSize) + " bytes) accepted"};
  if (header.SourceSize != SourceSize)
    return {BpsApplyStatus::WrongSource, "the patch was made for another ROM: it expects " +
                                             std::to_string(header.SourceSize) + " bytes, and this one has " +
                                             std::to_string(SourceSize)};
  const uint32_t sourceCrc = crc32Of(Source, SourceSize);
  if (sourceCrc != header.SourceCrc)
    return {BpsApplyStatus::WrongSource, "the patch was made for another ROM: it expects CRC-32 " +
                                             crcText(header.SourceCrc) + ", and this one has " + crcText(sourceCrc)};
  try {
    Target.resize(static_cast<size_t>(header.TargetSize));
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(Target);
    return {BpsApplyStatus::NoMemory,
            "not enough memory for the patched ROM's " + std::to_string(header.TargetSize) + " bytes"};
  }

  WritingSink sink{Target.data()};
  if (!replayActions(Source, SourceSize, Patch, header, sink, result.Message)) {
    std::vector<uint8_t>().swap(Target);
    result.Status = BpsApplyStatus::Malformed;
    return result;
  }
  const uint32_t targetCrc = crc32Of(Target.data(), Target.size());
  if (targetCrc != header.TargetCrc) {
    std::vector<uint8_t>().swap(Target);
    return {BpsApplyStatus::WrongTarget, "the patched ROM's CRC-32 is " + crcText(targetCrc) +
                                             ", and the patch expects " + crcText(header.TargetCrc)};
  }
  return {BpsApplyStatus::Applied, "patched: " + std::to_string(Target.size()) + " bytes"};
}

}  // namespace

BpsApplyResult applyBpsPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Patch, size_t PatchSize,
                             std::vector<uint8_t>& Target) {
  std::vector<uint8_t>().swap(Target);
  // The target's allocation fails with its own message; this catches what
  // is left (the metadata, a message), with a message short enough to need
  // no allocation of its own.
  try {
    return applyPatch(Source, SourceSize, Patch, PatchSize, Target);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(Target);
    return {BpsApplyStatus::NoMemory, "out of memory"};
  }
}

bool readBpsHeader(const uint8_t* Patch, size_t PatchSize, BpsHeader& Header) {
  try {
    BpsHeader header;
    std::string message;
    if (parsePatch(Patch, PatchSize, header, message) != BpsApplyStatus::Applied) return false;
    Header = std::move(header);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
