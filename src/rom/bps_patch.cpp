#include "bps_patch.h"

#include "text_format.h"

#include "patch_crc.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr uint8_t kMagic[4] = {'B', 'P', 'S', '1'};
constexpr size_t kFooterSize = 12;  // source, target and patch CRC-32
// The magic, three one-byte numbers and the footer.
constexpr size_t kSmallestPatch = sizeof kMagic + 3 + kFooterSize;

enum ActionKind : uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };
constexpr const char* kActionNames[4] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};

uint32_t loadLittle32(const uint8_t* Bytes) {
  return static_cast<uint32_t>(Bytes[0]) | static_cast<uint32_t>(Bytes[1]) << 8 |
         static_cast<uint32_t>(Bytes[2]) << 16 | static_cast<uint32_t>(Bytes[3]) << 24;
}

void appendLittle32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

std::string crcText(uint32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, Value);
  return text;
}

// The CRC-32 of A followed by B, from the CRC-32 of each and B's length.
uint32_t crcOfBoth(uint32_t CrcA, uint32_t CrcB, size_t LengthB) { return patchCrcCombine(CrcA, CrcB, LengthB); }

size_t numberSize(uint64_t Value) {
  size_t size = 1;
  while (Value >>= 7) {
    --Value;
    ++size;
  }
  return size;
}

uint64_t actionNumber(ActionKind Kind, uint64_t Length) { return (Length - 1) << 2 | Kind; }

// The number that moves a relative offset from From to To: the distance
// shifted left once, its low bit set when the move is backwards.
uint64_t deltaNumber(uint64_t From, uint64_t To) { return To >= From ? (To - From) << 1 : (From - To) << 1 | 1; }

// How many bytes from the start A and B have in common, at most Max. A and
// B may overlap (a run of one repeated byte compares a range with itself one
// byte on).
size_t matchLength(const uint8_t* A, const uint8_t* B, size_t Max) {
  constexpr size_t kBlock = 256;
  size_t n = 0;
  while (Max - n >= kBlock && std::memcmp(A + n, B + n, kBlock) == 0) n += kBlock;
  while (Max - n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, A + n, 8);
    std::memcpy(&b, B + n, 8);
    if (a != b) break;
    n += 8;
  }
  while (n < Max && A[n] == B[n]) ++n;
  return n;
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

// ---- making a patch ------------------------------------------------------------

// Appends actions to the patch and keeps the two CRC-32s as it goes: the
// target's in action order, the source's in offset order. An unchanged
// stretch is summed once, and that sum joins both.
struct ActionWriter {
  std::vector<uint8_t>& Out;
  const uint8_t* Source;
  size_t SourceSize;
  const uint8_t* Target;
  uint64_t SourceRelative = 0;
  uint64_t TargetRelative = 0;
  uint32_t SourceCrc = 0;
  size_t SourceSummed = 0;  // SourceCrc covers Source[0, SourceSummed)
  uint32_t TargetCrc = 0;   // covers every target byte written so far

  void sourceRead(size_t At, size_t Length) {
    appendBpsNumber(Out, actionNumber(SourceRead, Length));
    const uint32_t stretch = crc32Of(Source + At, Length);
    SourceCrc = crcOfBoth(crc32Of(Source + SourceSummed, At - SourceSummed, SourceCrc), stretch, Length);
    SourceSummed = At + Length;
    TargetCrc = crcOfBoth(TargetCrc, stretch, Length);
  }
  void targetRead(size_t At, size_t Length) {
    appendBpsNumber(Out, actionNumber(TargetRead, Length));
    Out.insert(Out.end(), Target + At, Target + At + Length);
    TargetCrc = crc32Of(Target + At, Length, TargetCrc);
  }
  void sourceCopy(size_t At, size_t From, size_t Length) {
    appendBpsNumber(Out, actionNumber(SourceCopy, Length));
    appendBpsNumber(Out, deltaNumber(SourceRelative, From));
    SourceRelative = From + Length;
    TargetCrc = crc32Of(Target + At, Length, TargetCrc);
  }
  void targetCopy(size_t At, size_t From, size_t Length) {
    appendBpsNumber(Out, actionNumber(TargetCopy, Length));
    appendBpsNumber(Out, deltaNumber(TargetRelative, From));
    TargetRelative = From + Length;
    TargetCrc = crc32Of(Target + At, Length, TargetCrc);
  }
  uint32_t finishSourceCrc() {
    SourceCrc = crc32Of(Source + SourceSummed, SourceSize - SourceSummed, SourceCrc);
    SourceSummed = SourceSize;
    return SourceCrc;
  }
};

// A way to write the target bytes from At on other than carrying them.
struct Match {
  ActionKind Kind = TargetRead;  // TargetRead: none found
  size_t Length = 0;
  size_t From = 0;  // SourceCopy, TargetCopy: where the bytes are read
  int64_t Gain = 0;
};

// Where each four-byte sequence of some stretches of the two images starts:
// the places a copy may come from. Stretches are taken in 64-byte chunks,
// each once, and only near the places the edit changed, so the index stays
// small whatever the images' size; past kMaxChunks no more are taken. A place
// is known by its number: its chunk's (in the order taken) times 64 plus its
// offset in the chunk, so each costs four bytes, its link to the one before
// with the same hash. Both images share one table of chains.
class PlaceIndex {
 public:
  static constexpr size_t kChunk = 64;
  static constexpr size_t kMaxChunks = size_t{1} << 13;
  static constexpr int kHashBits = 16;
  enum Image : uint8_t { InSource = 0, InTarget = 1 };

  PlaceIndex(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize)
      : Data{Source, Target}, Size{SourceSize, TargetSize}, Heads(size_t{1} << kHashBits, -1) {
    // Reserved, not touched: only the pages the links fill are the
    // process's.
    Starts.reserve(kMaxChunks);
    Previous.reserve(kMaxChunks * kChunk);
  }

  // Takes in the chunks of the image that lie wholly inside [From, To) (To
  // clipped to the image).
  void cover(Image Which, size_t From, size_t To) {
    To = std::min(To, Size[Which]);
    const size_t first = (From + kChunk - 1) / kChunk, end = To / kChunk;
    if (first >= end) return;
    std::vector<Span>& taken = Taken[Which];
    // The first span that ends at or after the first chunk.
    auto span =
        std::lower_bound(taken.begin(), taken.end(), first, [](const Span& S, size_t Chunk) { return S.End < Chunk; });
    if (span != taken.end() && span->Start <= first && span->End >= end) return;  // all taken before
    for (size_t chunk = first; chunk < end;) {
      if (span != taken.end() && span->Start <= chunk) {
        chunk = std::max(chunk, span->End);
        ++span;
        continue;
      }
      const size_t gapEnd = span != taken.end() ? std::min(end, span->Start) : end;
      for (; chunk < gapEnd; ++chunk) take(Which, chunk);
    }
    // The spans, [first, end) joined with those it touches.
    Span joined{first, end};
    auto from =
        std::lower_bound(taken.begin(), taken.end(), first, [](const Span& S, size_t Chunk) { return S.End < Chunk; });
    auto to = from;
    while (to != taken.end() && to->Start <= end) {
      joined.Start = std::min(joined.Start, to->Start);
      joined.End = std::max(joined.End, to->End);
      ++to;
    }
    taken.insert(taken.erase(from, to), joined);
  }

  // Calls Visit(image, place) for the places whose four bytes may be those
  // at Key (four readable bytes), the latest taken first, at most Depth of
  // them.
  template <typename Visitor>
  void visit(const uint8_t* Key, int Depth, Visitor&& Visit) const {
    for (int32_t k = Heads[hashOf(Key)]; k >= 0 && Depth-- > 0; k = Previous[static_cast<size_t>(k)]) {
      const size_t number = static_cast<size_t>(k);
      const uint32_t start = Starts[number / kChunk];
      Visit(static_cast<Image>(start >> 31), static_cast<size_t>(start & 0x7FFFFFFFu) + number % kChunk);
    }
  }

 private:
  struct Span {
    size_t Start, End;  // chunks [Start, End)
  };

  static uint32_t hashOf(const uint8_t* Key) {
    uint32_t value;
    std::memcpy(&value, Key, 4);
    return (value * 2654435761u) >> (32 - kHashBits);
  }

  void take(Image Which, size_t Chunk) {
    if (Starts.size() >= kMaxChunks) return;
    const size_t start = Chunk * kChunk;
    Starts.push_back(static_cast<uint32_t>(start) | static_cast<uint32_t>(Which) << 31);
    for (size_t at = start; at < start + kChunk; ++at) {
      const int32_t number = static_cast<int32_t>(Previous.size());
      if (at + 4 > Size[Which]) {
        Previous.push_back(-1);  // too near the end to start a sequence
        continue;
      }
      int32_t& head = Heads[hashOf(Data[Which] + at)];
      Previous.push_back(head);
      head = number;
    }
  }

  const uint8_t* Data[2];
  size_t Size[2];
  std::vector<int32_t> Heads;
  std::vector<uint32_t> Starts;   // each chunk's first offset, the top bit set in the target
  std::vector<int32_t> Previous;  // by place number: the place before it in its chain
  std::vector<Span> Taken[2];     // the chunks taken in, by image: sorted, apart
};

// The encoder's view of both images: the hints, the two indexes and the
// search for the best way to write the bytes at an offset.
class MatchFinder {
 public:
  // How far around a changed byte the images are indexed: lists that moved
  // inside a map or to a new place keep their bytes within this distance.
  static constexpr size_t kWindow = 1024;
  static constexpr int kDepth = 48;

  MatchFinder(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
              const std::vector<CopiedBlock>& Hints)
      : Source(Source),
        SourceSize(SourceSize),
        Target(Target),
        TargetSize(TargetSize),
        Common(std::min(SourceSize, TargetSize)),
        Places(Source, SourceSize, Target, TargetSize) {
    // The usable part of each hint, by target offset.
    for (const CopiedBlock& hint : Hints) {
      if (hint.TargetStart >= TargetSize || hint.SourceStart >= SourceSize) continue;
      const uint64_t size = std::min({hint.Size, TargetSize - hint.TargetStart, SourceSize - hint.SourceStart});
      if (size > 0) this->Hints.push_back({hint.TargetStart, hint.SourceStart, size});
    }
    std::sort(this->Hints.begin(), this->Hints.end(),
              [](const CopiedBlock& A, const CopiedBlock& B) { return A.TargetStart < B.TargetStart; });
  }

  // Keeps the shift of a copy just taken: an edit moves many things by the
  // same distance (a list after an entry added, maps of the same shape).
  void noteTaken(size_t At, const Match& Taken) {
    if (Taken.Kind != SourceCopy && Taken.Kind != TargetCopy) return;
    Recent[NextRecent] = {Taken.Kind, static_cast<int64_t>(At) - static_cast<int64_t>(Taken.From)};
    NextRecent = (NextRecent + 1) % kRecent;
  }

  // Moves the hints that cover At into the active ones. At only grows.
  void advanceTo(size_t At) {
    while (NextHint < Hints.size() && Hints[NextHint].TargetStart <= At) Active.push_back(Hints[NextHint++]);
    std::erase_if(Active, [At](const CopiedBlock& H) { return H.TargetStart + H.Size <= At; });
  }

  // The match at At that saves the most bytes against carrying them, given
  // whether a TargetRead is open and the two relative offsets. A match is
  // worth taking when it costs less than the bytes it saves carrying. Inside
  // an open TargetRead, the bytes after the match need a TargetRead of their
  // own; outside one, carrying the bytes would need a new one. Each counts as
  // one byte.
  Match best(size_t At, bool Carrying, uint64_t SourceRelative, uint64_t TargetRelative) {
    Match found = bestUpTo(At, Carrying, SourceRelative, TargetRelative);
    // The winner's whole length, where it was measured only up to kMeasured.
    if ((found.Length == kMeasured || found.Length == kLongMeasured) && found.Kind != SourceRead) {
      const uint8_t* from = found.Kind == SourceCopy ? Source + found.From : Target + found.From;
      const size_t max =
          found.Kind == SourceCopy ? std::min(TargetSize - At, SourceSize - found.From) : TargetSize - At;
      found.Length += matchLength(Target + At + found.Length, from + found.Length, max - found.Length);
    }
    return inPlaceFrom(At, found);
  }

 private:
  // Copies are measured up to this many bytes while they are compared, and
  // only the one taken is measured further.
  static constexpr size_t kMeasured = size_t{1} << 16;
  static constexpr size_t kLongMeasured = size_t{1} << 22;
  static constexpr int kExtended = 4;

  Match bestUpTo(size_t At, bool Carrying, uint64_t SourceRelative, uint64_t TargetRelative) {
    Match found;
    int extended = 0;
    auto consider = [&](ActionKind Kind, size_t Length, size_t From) {
      if (Length == 0) return;
      // The first few copies that reach kMeasured are measured on to
      // kLongMeasured, so that two long copies are told apart.
      if (Length == kMeasured && Kind != SourceRead && extended < kExtended) {
        ++extended;
        const uint8_t* from = Kind == SourceCopy ? Source + From : Target + From;
        const size_t max = std::min(Kind == SourceCopy ? std::min(TargetSize - At, SourceSize - From) : TargetSize - At,
                                    kLongMeasured);
        Length += matchLength(Target + At + kMeasured, from + kMeasured, max - kMeasured);
      }
      int64_t cost = static_cast<int64_t>(numberSize(actionNumber(Kind, Length)));
      if (Kind == SourceCopy) cost += static_cast<int64_t>(numberSize(deltaNumber(SourceRelative, From)));
      if (Kind == TargetCopy) cost += static_cast<int64_t>(numberSize(deltaNumber(TargetRelative, From)));
      const int64_t gain = static_cast<int64_t>(Length) + (Carrying ? 0 : 1) - cost - (Carrying ? 1 : 0);
      if (gain > found.Gain || (gain == found.Gain && gain > 0 && Length > found.Length)) {
        found = {Kind, Length, From, gain};
      }
    };
    auto fromSource = [&](size_t From) {
      if (From < SourceSize) {
        const size_t max = std::min({TargetSize - At, SourceSize - From, kMeasured});
        consider(SourceCopy, matchLength(Target + At, Source + From, max), From);
      }
    };
    auto fromTarget = [&](size_t From) {
      if (From < At)
        consider(TargetCopy, matchLength(Target + At, Target + From, std::min(TargetSize - At, kMeasured)), From);
    };
    if (At < Common) consider(SourceRead, matchLength(Target + At, Source + At, Common - At), At);
    // A long read from the source in place is as good as anything.
    if (found.Kind == SourceRead && found.Length >= kWindow) return found;
    for (const CopiedBlock& hint : Active) fromSource(static_cast<size_t>(hint.SourceStart + (At - hint.TargetStart)));
    fromSource(static_cast<size_t>(std::min<uint64_t>(SourceRelative, SourceSize)));
    if (At > 0) {
      fromTarget(At - 1);
      fromTarget(static_cast<size_t>(TargetRelative));
    }
    for (const Shift& shift : Recent) {
      const int64_t from = static_cast<int64_t>(At) - shift.Distance;
      if (shift.Kind == SourceCopy && from >= 0) fromSource(static_cast<size_t>(from));
      if (shift.Kind == TargetCopy && from >= 0) fromTarget(static_cast<size_t>(from));
    }
    if (found.Length >= kWindow || TargetSize - At < 4) return found;

    // The bytes near here, in both images, and near where the hints and the
    // last copy read from.
    Places.cover(PlaceIndex::InSource, At > kWindow ? At - kWindow : 0, At + kWindow);
    for (const CopiedBlock& hint : Active) {
      const size_t aligned = static_cast<size_t>(hint.SourceStart + (At - hint.TargetStart));
      Places.cover(PlaceIndex::InSource, aligned > kWindow ? aligned - kWindow : 0, aligned + kWindow);
    }
    // The target's chunks written whole; the bytes after them are looked at
    // one by one (a word written again a few bytes on).
    Places.cover(PlaceIndex::InTarget, At > kWindow ? At - kWindow : 0, At);
    // The source's places first, then the target's: of two copies as good,
    // the one from the source is kept.
    Places.visit(Target + At, kDepth, [&](PlaceIndex::Image Which, size_t From) {
      if (Which == PlaceIndex::InSource) fromSource(From);
    });
    for (size_t back = 2; back <= 2 * PlaceIndex::kChunk && back <= At; ++back) {
      if (Target[At - back] == Target[At]) fromTarget(At - back);
    }
    Places.visit(Target + At, kDepth, [&](PlaceIndex::Image Which, size_t From) {
      if (Which == PlaceIndex::InTarget) fromTarget(From);
    });
    return found;
  }

  // A long copy is cut where a stretch of at least kLongStretch bytes begins
  // that is the source's at the same offset (a run of zeros that goes on
  // over bytes the edit left alone): that stretch is read in place, which
  // costs a few bytes more in the patch but is summed once for both CRC-32s.
  Match inPlaceFrom(size_t At, Match Found) const {
    constexpr size_t kBlock = 4096;
    constexpr size_t kLongStretch = size_t{1} << 20;
    if (Found.Kind == SourceRead || Found.Kind == TargetRead || Found.Length < kLongStretch) return Found;
    const size_t end = std::min(At + Found.Length, Common);
    for (size_t block = (At / kBlock + 1) * kBlock; block + kBlock <= end; block += kBlock) {
      if (std::memcmp(Target + block, Source + block, kBlock) != 0) continue;
      const size_t stretch = matchLength(Target + block, Source + block, Common - block);
      if (stretch >= kLongStretch) {
        Found.Length = block - At;
        break;
      }
      block += stretch / kBlock * kBlock;
    }
    return Found;
  }

 private:
  const uint8_t* Source;
  size_t SourceSize;
  const uint8_t* Target;
  size_t TargetSize;
  size_t Common;
  std::vector<CopiedBlock> Hints;
  std::vector<CopiedBlock> Active;  // the hints that cover the current offset
  size_t NextHint = 0;
  PlaceIndex Places;
  // The shifts of the last copies taken (TargetRead: none yet).
  struct Shift {
    ActionKind Kind = TargetRead;
    int64_t Distance = 0;
  };
  static constexpr size_t kRecent = 8;
  Shift Recent[kRecent];
  size_t NextRecent = 0;
};

void writeActions(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
                  const std::vector<CopiedBlock>& Hints, ActionWriter& Writer) {
  MatchFinder finder(Source, SourceSize, Target, TargetSize, Hints);
  bool carrying = false;  // a TargetRead is open, from carriedFrom
  size_t carriedFrom = 0;
  size_t at = 0;
  while (at < TargetSize) {
    finder.advanceTo(at);
    Match best = finder.best(at, carrying, Writer.SourceRelative, Writer.TargetRelative);
    // One byte later may start a match better by more than the byte carried
    // costs: then the byte is carried.
    if (best.Kind != TargetRead && best.Kind != SourceRead && at + 1 < TargetSize) {
      finder.advanceTo(at + 1);
      const Match next = finder.best(at + 1, true, Writer.SourceRelative, Writer.TargetRelative);
      if (next.Gain > best.Gain + 1) best = Match{};
    }
    if (best.Kind == TargetRead) {
      if (!carrying) carriedFrom = at;
      carrying = true;
      ++at;
      continue;
    }
    if (carrying) Writer.targetRead(carriedFrom, at - carriedFrom);
    carrying = false;
    finder.noteTaken(at, best);
    switch (best.Kind) {
      case SourceRead:
        Writer.sourceRead(at, best.Length);
        break;
      case SourceCopy:
        Writer.sourceCopy(at, best.From, best.Length);
        break;
      case TargetCopy:
        Writer.targetCopy(at, best.From, best.Length);
        break;
      case TargetRead:
        break;
    }
    at += best.Length;
  }
  if (carrying) Writer.targetRead(carriedFrom, at - carriedFrom);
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

bool makeBpsPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
                  const std::vector<CopiedBlock>& Hints, const std::string& Metadata, std::vector<uint8_t>& Patch) {
  std::vector<uint8_t>().swap(Patch);
  if ((Source == nullptr && SourceSize > 0) || (Target == nullptr && TargetSize > 0) || TargetSize > kBpsMaxTargetSize)
    return false;
  try {
    Patch.insert(Patch.end(), kMagic, kMagic + sizeof kMagic);
    appendBpsNumber(Patch, SourceSize);
    appendBpsNumber(Patch, TargetSize);
    appendBpsNumber(Patch, Metadata.size());
    Patch.insert(Patch.end(), Metadata.begin(), Metadata.end());
    ActionWriter writer{Patch, Source, SourceSize, Target};
    writeActions(Source, SourceSize, Target, TargetSize, Hints, writer);
    appendLittle32(Patch, writer.finishSourceCrc());
    appendLittle32(Patch, writer.TargetCrc);
    appendLittle32(Patch, crc32Of(Patch.data(), Patch.size()));
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(Patch);
    return false;
  }
  return true;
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
