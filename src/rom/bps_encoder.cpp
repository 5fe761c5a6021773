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
      : data_{Source, Target}, size_{SourceSize, TargetSize}, heads_(size_t{1} << kHashBits, -1) {
    // Reserved, not touched: only the pages the links fill are the
    // process's.
    starts_.reserve(kMaxChunks);
    previous_.reserve(kMaxChunks * kChunk);
  }

  // Takes in the chunks of the image that lie wholly inside [From, To) (To
  // clipped to the image).
  void cover(Image Which, size_t From, size_t To) {
    To = std::min(To, size_[Which]);
    const size_t first = (From + kChunk - 1) / kChunk, end = To / kChunk;
    if (first >= end) return;
    std::vector<Span>& taken = taken_[Which];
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
    for (int32_t k = heads_[hashOf(Key)]; k >= 0 && Depth-- > 0; k = previous_[static_cast<size_t>(k)]) {
      const size_t number = static_cast<size_t>(k);
      const uint32_t start = starts_[number / kChunk];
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
    if (starts_.size() >= kMaxChunks) return;
    const size_t start = Chunk * kChunk;
    starts_.push_back(static_cast<uint32_t>(start) | static_cast<uint32_t>(Which) << 31);
    for (size_t at = start; at < start + kChunk; ++at) {
      const int32_t number = static_cast<int32_t>(previous_.size());
      if (at + 4 > size_[Which]) {
        previous_.push_back(-1);  // too near the end to start a sequence
        continue;
      }
      int32_t& head = heads_[hashOf(data_[Which] + at)];
      previous_.push_back(head);
      head = number;
    }
  }

  const uint8_t* data_[2];
  size_t size_[2];
  std::vector<int32_t> heads_;
  std::vector<uint32_t> starts_;   // each chunk's first offset, the top bit set in the target
  std::vector<int32_t> previous_;  // by place number: the place before it in its chain
  std::vector<Span> taken_[2];     // the chunks taken in, by image: sorted, apart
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
      : source_(Source),
        sourceSize_(SourceSize),
        target_(Target),
        targetSize_(TargetSize),
        common_(std::min(SourceSize, TargetSize)),
        places_(Source, SourceSize, Target, TargetSize) {
    // The usable part of each hint, by target offset.
    for (const CopiedBlock& hint : Hints) {
      if (hint.TargetStart >= TargetSize || hint.SourceStart >= SourceSize) continue;
      const uint64_t size = std::min({hint.Size, TargetSize - hint.TargetStart, SourceSize - hint.SourceStart});
      if (size > 0) this->hints_.push_back({hint.TargetStart, hint.SourceStart, size});
    }
    std::sort(this->hints_.begin(), this->hints_.end(),
              [](const CopiedBlock& A, const CopiedBlock& B) { return A.TargetStart < B.TargetStart; });
  }

  // Keeps the shift of a copy just taken: an edit moves many things by the
  // same distance (a list after an entry added, maps of the same shape).
  void noteTaken(size_t At, const Match& Taken) {
    if (Taken.Kind != SourceCopy && Taken.Kind != TargetCopy) return;
    recent_[nextRecent_] = {Taken.Kind, static_cast<int64_t>(At) - static_cast<int64_t>(Taken.From)};
    nextRecent_ = (nextRecent_ + 1) % kRecent;
  }

  // Moves the hints that cover At into the active ones. At only grows.
  void advanceTo(size_t At) {
    while (nextHint_ < hints_.size() && hints_[nextHint_].TargetStart <= At) active_.push_back(hints_[nextHint_++]);
    std::erase_if(active_, [At](const CopiedBlock& H) { return H.TargetStart + H.Size <= At; });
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
      const uint8_t* from = found.Kind == SourceCopy ? source_ + found.From : target_ + found.From;
      const size_t max =
          found.Kind == SourceCopy ? std::min(targetSize_ - At, sourceSize_ - found.From) : targetSize_ - At;
      found.Length += matchLength(target_ + At + found.Length, from + found.Length, max - found.Length);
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
        const uint8_t* from = Kind == SourceCopy ? source_ + From : target_ + From;
        const size_t max = std::min(
            Kind == SourceCopy ? std::min(targetSize_ - At, sourceSize_ - From) : targetSize_ - At, kLongMeasured);
        Length += matchLength(target_ + At + kMeasured, from + kMeasured, max - kMeasured);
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
      if (From < sourceSize_) {
        const size_t max = std::min({targetSize_ - At, sourceSize_ - From, kMeasured});
        consider(SourceCopy, matchLength(target_ + At, source_ + From, max), From);
      }
    };
    auto fromTarget = [&](size_t From) {
      if (From < At)
        consider(TargetCopy, matchLength(target_ + At, target_ + From, std::min(targetSize_ - At, kMeasured)), From);
    };
    if (At < common_) consider(SourceRead, matchLength(target_ + At, source_ + At, common_ - At), At);
    // A long read from the source in place is as good as anything.
    if (found.Kind == SourceRead && found.Length >= kWindow) return found;
    for (const CopiedBlock& hint : active_) fromSource(static_cast<size_t>(hint.SourceStart + (At - hint.TargetStart)));
    fromSource(static_cast<size_t>(std::min<uint64_t>(SourceRelative, sourceSize_)));
    if (At > 0) {
      fromTarget(At - 1);
      fromTarget(static_cast<size_t>(TargetRelative));
    }
    for (const Shift& shift : recent_) {
      const int64_t from = static_cast<int64_t>(At) - shift.Distance;
      if (shift.Kind == SourceCopy && from >= 0) fromSource(static_cast<size_t>(from));
      if (shift.Kind == TargetCopy && from >= 0) fromTarget(static_cast<size_t>(from));
    }
    if (found.Length >= kWindow || targetSize_ - At < 4) return found;

    // The bytes near here, in both images, and near where the hints and the
    // last copy read from.
    places_.cover(PlaceIndex::InSource, At > kWindow ? At - kWindow : 0, At + kWindow);
    for (const CopiedBlock& hint : active_) {
      const size_t aligned = static_cast<size_t>(hint.SourceStart + (At - hint.TargetStart));
      places_.cover(PlaceIndex::InSource, aligned > kWindow ? aligned - kWindow : 0, aligned + kWindow);
    }
    // The target's chunks written whole; the bytes after them are looked at
    // one by one (a word written again a few bytes on).
    places_.cover(PlaceIndex::InTarget, At > kWindow ? At - kWindow : 0, At);
    // The source's places first, then the target's: of two copies as good,
    // the one from the source is kept.
    places_.visit(target_ + At, kDepth, [&](PlaceIndex::Image Which, size_t From) {
      if (Which == PlaceIndex::InSource) fromSource(From);
    });
    for (size_t back = 2; back <= 2 * PlaceIndex::kChunk && back <= At; ++back) {
      if (target_[At - back] == target_[At]) fromTarget(At - back);
    }
    places_.visit(target_ + At, kDepth, [&](PlaceIndex::Image Which, size_t From) {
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
    const size_t end = std::min(At + Found.Length, common_);
    for (size_t block = (At / kBlock + 1) * kBlock; block + kBlock <= end; block += kBlock) {
      if (std::memcmp(target_ + block, source_ + block, kBlock) != 0) continue;
      const size_t stretch = matchLength(target_ + block, source_ + block, common_ - block);
      if (stretch >= kLongStretch) {
        Found.Length = block - At;
        break;
      }
      block += stretch / kBlock * kBlock;
    }
    return Found;
  }

 private:
  const uint8_t* source_;
  size_t sourceSize_;
  const uint8_t* target_;
  size_t targetSize_;
  size_t common_;
  std::vector<CopiedBlock> hints_;
  std::vector<CopiedBlock> active_;  // the hints that cover the current offset
  size_t nextHint_ = 0;
  PlaceIndex places_;
  // The shifts of the last copies taken (TargetRead: none yet).
  struct Shift {
    ActionKind Kind = TargetRead;
    int64_t Distance = 0;
  };
  static constexpr size_t kRecent = 8;
  Shift recent_[kRecent];
  size_t nextRecent_ = 0;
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
