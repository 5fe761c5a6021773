#include "bps_patch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bps_format.h"
#include "patch_crc.h"

namespace {

using bps::ActionKind;
using enum bps::ActionKind;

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

bool makeBpsPatch(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
                  const std::vector<CopiedBlock>& Hints, const std::string& Metadata, std::vector<uint8_t>& Patch) {
  std::vector<uint8_t>().swap(Patch);
  if ((Source == nullptr && SourceSize > 0) || (Target == nullptr && TargetSize > 0) || TargetSize > kBpsMaxTargetSize)
    return false;
  try {
    Patch.insert(Patch.end(), bps::kMagic, bps::kMagic + sizeof bps::kMagic);
    appendBpsNumber(Patch, SourceSize);
    appendBpsNumber(Patch, TargetSize);
    appendBpsNumber(Patch, Metadata.size());
    Patch.insert(Patch.end(), Metadata.begin(), Metadata.end());
    ActionWriter writer{Patch, Source, SourceSize, Target};
    writeActions(Source, SourceSize, Target, TargetSize, Hints, writer);
    bps::appendLittle32(Patch, writer.finishSourceCrc());
    bps::appendLittle32(Patch, writer.TargetCrc);
    bps::appendLittle32(Patch, crc32Of(Patch.data(), Patch.size()));
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(Patch);
    return false;
  }
  return true;
}
