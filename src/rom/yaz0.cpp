#include "yaz0.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "text_format.h"

namespace {

constexpr uint8_t kMagic[4] = {'Y', 'a', 'z', '0'};
constexpr uint32_t kNone = UINT32_MAX;

Yaz0Result refuse(Yaz0Status Status, std::string Message) { return {Status, std::move(Message)}; }

// ---- the match finder ----------------------------------------------------------

// A match of the reference parse: Length 0 when there is none of 3 bytes or
// more.
struct Match {
  uint32_t Length = 0;
  uint32_t From = 0;
};

// Finds longest(pos) by chains of the positions whose first 3 bytes share a
// hash, each chain kept oldest first so that it is walked in the order the
// definition tries candidates (farthest first). Positions are inserted as
// the queries pass them; queries never go backwards, so the part of a chain
// that fell out of the window is dropped for good.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* Data, uint32_t Size)
      : data_(Data), size_(Size), next_(Size, kNone), oldest_(kHashSize, kNone), newest_(kHashSize, kNone) {}

  Match longest(uint32_t Pos) {
    insertBefore(Pos);
    const uint32_t limit = std::min(size_ - Pos, kYaz0MaxMatch);
    if (limit < 3) return {};
    const uint32_t h = hash(Pos);
    const uint32_t low = Pos > kYaz0Window ? Pos - kYaz0Window : 0;
    uint32_t candidate = oldest_[h];
    while (candidate != kNone && candidate < low) candidate = next_[candidate];
    oldest_[h] = candidate;
    if (candidate == kNone) newest_[h] = kNone;
    // Only a match of 3 or more counts, and only a strictly longer one
    // replaces the best: the farthest of the longest wins.
    uint32_t best = 2;
    uint32_t from = 0;
    const uint8_t* here = data_ + Pos;
    for (; candidate != kNone; candidate = next_[candidate]) {
      const uint8_t* there = data_ + candidate;
      if (there[best] != here[best]) continue;  // cannot be longer than the best
      uint32_t length = 0;
      while (length < limit && there[length] == here[length]) ++length;
      if (length > best) {
        best = length;
        from = candidate;
        if (best == limit) break;
      }
    }
    if (best < 3) return {};
    return {best, from};
  }

 private:
  static constexpr uint32_t kHashBits = 15;
  static constexpr uint32_t kHashSize = 1u << kHashBits;

  uint32_t hash(uint32_t Pos) const {
    const uint32_t key =
        static_cast<uint32_t>(data_[Pos]) << 16 | static_cast<uint32_t>(data_[Pos + 1]) << 8 | data_[Pos + 2];
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  // Inserts every position before Pos that has 3 bytes.
  void insertBefore(uint32_t Pos) {
    for (; inserted_ < Pos; ++inserted_) {
      if (inserted_ + 3 > size_) continue;
      const uint32_t h = hash(inserted_);
      if (newest_[h] == kNone) {
        oldest_[h] = inserted_;
      } else {
        next_[newest_[h]] = inserted_;
      }
      newest_[h] = inserted_;
    }
  }

  const uint8_t* data_;
  uint32_t size_;
  uint32_t inserted_ = 0;
  std::vector<uint32_t> next_;    // the next position of the same chain
  std::vector<uint32_t> oldest_;  // each chain's first position still of use
  std::vector<uint32_t> newest_;  // and its last
};

// Appends the items, eight to a group, each group's code byte first.
class GroupWriter {
 public:
  explicit GroupWriter(std::vector<uint8_t>& Out) : out_(Out) {}

  void literal(uint8_t Byte) {
    open();
    out_[code_] |= static_cast<uint8_t>(0x80 >> items_);
    ++items_;
    out_.push_back(Byte);
  }

  void reference(uint32_t Distance, uint32_t Length) {
    open();
    ++items_;
    const uint32_t d = Distance - 1;
    if (Length < 0x12) {
      out_.push_back(static_cast<uint8_t>((Length - 2) << 4 | d >> 8));
      out_.push_back(static_cast<uint8_t>(d));
    } else {
      out_.push_back(static_cast<uint8_t>(d >> 8));
      out_.push_back(static_cast<uint8_t>(d));
      out_.push_back(static_cast<uint8_t>(Length - 0x12));
    }
  }

 private:
  // A new group only when an item comes for it: no group is empty.
  void open() {
    if (items_ < 8) return;
    code_ = out_.size();
    out_.push_back(0);
    items_ = 0;
  }

  std::vector<uint8_t>& out_;
  size_t code_ = 0;
  int items_ = 8;
};

// Eight or four bytes as one word, in the host's order (for comparing only).
uint64_t loadWord64(const uint8_t* At) {
  uint64_t word;
  std::memcpy(&word, At, sizeof word);
  return word;
}
uint32_t loadWord32(const uint8_t* At) {
  uint32_t word;
  std::memcpy(&word, At, sizeof word);
  return word;
}

// The bits of a word loaded as loadWord64 loads it that hold its first
// Count (1 to 8) bytes.
uint64_t firstBytesMask(uint32_t Count) {
  const uint64_t all = ~uint64_t{0};
  if (Count >= 8) return all;
  return hostIsLittleEndian() ? ~(all << (8 * Count)) : ~(all >> (8 * Count));
}

// True when the Length (1 to 273) bytes at Here and There are the same.
// With WordRoom, 8 bytes may be read at both, whatever Length.
[[gnu::always_inline]] inline bool sameBytes(const uint8_t* Here, const uint8_t* There, uint32_t Length,
                                             bool WordRoom) {
  // Up to 8 bytes: one word each, only its first Length bytes compared.
  if (Length <= 8 && WordRoom) {
    return ((loadWord64(Here) ^ loadWord64(There)) & firstBytesMask(Length)) == 0;
  }
  // Longer: words that may overlap one another, every read inside the
  // range.
  if (Length >= 8 && Length <= 32) {
    const uint32_t second = std::min<uint32_t>(8, Length - 8);
    const uint32_t third = std::min<uint32_t>(16, Length - 8);
    const uint32_t last = Length - 8;
    return ((loadWord64(Here) ^ loadWord64(There)) | (loadWord64(Here + second) ^ loadWord64(There + second)) |
            (loadWord64(Here + third) ^ loadWord64(There + third)) |
            (loadWord64(Here + last) ^ loadWord64(There + last))) == 0;
  }
  if (Length >= 8) {
    for (uint32_t k = 0; k + 8 < Length; k += 8) {
      if (loadWord64(Here + k) != loadWord64(There + k)) return false;
    }
    return loadWord64(Here + Length - 8) == loadWord64(There + Length - 8);
  }
  if (Length >= 4) {
    return loadWord32(Here) == loadWord32(There) && loadWord32(Here + Length - 4) == loadWord32(There + Length - 4);
  }
  for (uint32_t k = 0; k < Length; ++k) {
    if (Here[k] != There[k]) return false;
  }
  return true;
}

// Where the walk over a stream's items ended.
enum class WalkEnd { Done, Stopped, Truncated, BeforeStart, PastEnd };

struct ItemWalk {
  WalkEnd End = WalkEnd::Done;
  uint32_t Out = 0;   // the output bytes produced before the end
  size_t ItemAt = 0;  // the stream offset of the back-reference refused
  uint32_t Distance = 0;
  uint32_t Length = 0;
};

// Walks the items after the header until Size bytes are produced, keeping
// every read inside the stream: Literals(at, bytes, count) for a literal
// (count 1) or a whole group of eight that fits (count 8), and Copy(at,
// distance, length) for a back-reference that lies inside the output, each
// returning false to stop the walk (Stopped).
template <class LiteralsFn, class CopyFn>
ItemWalk walkItems(const uint8_t* Stream, size_t StreamSize, uint32_t Size, LiteralsFn&& Literals, CopyFn&& Copy) {
  const uint8_t* in = Stream + kYaz0HeaderSize;
  const uint8_t* const inEnd = Stream + StreamSize;
  ItemWalk walk;
  uint32_t& out = walk.Out;
  const auto stop = [&walk](WalkEnd End) {
    walk.End = End;
    return walk;
  };
  uint32_t code = 0;
  int bits = 0;
  const auto beforeStart = [&](const uint8_t* Item, uint32_t Distance, uint32_t Length) {
    walk.End = WalkEnd::BeforeStart;
    walk.ItemAt = static_cast<size_t>(Item - Stream);
    walk.Distance = Distance;
    walk.Length = Length;
    return walk;
  };
  while (out < Size) {
    if (bits == 0) {
      // Whole groups while the stream holds the longest one and the output
      // has room for eight of the longest copies: no item can run past
      // either, so only how far back each reference reaches is checked.
      while (inEnd - in >= 1 + 8 * 3 && Size - out >= 8 * kYaz0MaxMatch) {
        const uint32_t group = *in++;
        if (group == 0xFF) {
          if (!Literals(out, in, 8)) return stop(WalkEnd::Stopped);
          in += 8;
          out += 8;
          continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
          if (group & (1u << bit)) {
            if (!Literals(out, in, 1)) return stop(WalkEnd::Stopped);
            ++in;
            ++out;
            continue;
          }
          const uint8_t* item = in;
          const uint32_t first = in[0];
          const uint32_t distance = ((first & 0xF) << 8 | in[1]) + 1;
          const uint32_t nibble = first >> 4;
          const uint32_t length = nibble != 0 ? nibble + 2 : in[2] + 0x12u;
          in += nibble != 0 ? 2 : 3;
          if (distance > out) return beforeStart(item, distance, length);
          if (!Copy(out, distance, length)) return stop(WalkEnd::Stopped);
          out += length;
        }
      }
      if (out >= Size) break;
      if (in == inEnd) return stop(WalkEnd::Truncated);
      code = *in++;
      bits = 8;
      if (code == 0xFF && inEnd - in >= 8 && Size - out >= 8) {
        if (!Literals(out, in, 8)) return stop(WalkEnd::Stopped);
        in += 8;
        out += 8;
        bits = 0;
        continue;
      }
    }
    --bits;
    if (code & (1u << bits)) {
      if (in == inEnd) return stop(WalkEnd::Truncated);
      if (!Literals(out, in, 1)) return stop(WalkEnd::Stopped);
      ++in;
      ++out;
      continue;
    }
    const size_t itemAt = static_cast<size_t>(in - Stream);
    if (inEnd - in < 2) return stop(WalkEnd::Truncated);
    const uint32_t first = in[0];
    const uint32_t distance = ((first & 0xF) << 8 | in[1]) + 1;
    in += 2;
    uint32_t length = first >> 4;
    if (length != 0) {
      length += 2;
    } else {
      if (in == inEnd) return stop(WalkEnd::Truncated);
      length = static_cast<uint32_t>(*in++) + 0x12;
    }
    if (distance > out) return beforeStart(Stream + itemAt, distance, length);
    if (length > Size - out) {
      walk.End = WalkEnd::PastEnd;
      walk.ItemAt = itemAt;
      walk.Distance = distance;
      walk.Length = length;
      return walk;
    }
    if (!Copy(out, distance, length)) return stop(WalkEnd::Stopped);
    out += length;
  }
  return walk;
}

// The header's checks against the file's expected size.
Yaz0Result checkHeader(const uint8_t* Stream, size_t StreamSize, uint32_t OutSize) {
  if (StreamSize < kYaz0HeaderSize) {
    return refuse(Yaz0Status::ShortHeader,
                  "the stream is " + std::to_string(StreamSize) + " bytes long, shorter than its 16-byte header");
  }
  if (std::memcmp(Stream, kMagic, sizeof kMagic) != 0) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02X %02X %02X %02X", Stream[0], Stream[1], Stream[2], Stream[3]);
    return refuse(Yaz0Status::BadMagic, std::string("the stream begins ") + shown + ", not the magic \"Yaz0\"");
  }
  for (size_t k = 8; k < kYaz0HeaderSize; ++k) {
    if (Stream[k] != 0) {
      return refuse(Yaz0Status::ReservedNotZero,
                    "the header's reserved byte " + std::to_string(k) + " is " + hexUpper(Stream[k]) + ", not 0");
    }
  }
  const uint32_t size = loadBig32(Stream + 4);
  if (size > kYaz0MaxSize) {
    return refuse(Yaz0Status::TooLarge, "the header's size " + hexUpper(size) + " is above 64 MiB");
  }
  if (size != OutSize) {
    return refuse(Yaz0Status::WrongSize,
                  "the header's size " + hexUpper(size) + " differs from the file's size " + hexUpper(OutSize));
  }
  return {};
}

// What the walk's end says of the stream.
Yaz0Result walkVerdict(const ItemWalk& Walk, size_t StreamSize, uint32_t OutSize) {
  switch (Walk.End) {
    case WalkEnd::Done:
    case WalkEnd::Stopped:
      return {};
    case WalkEnd::Truncated:
      return refuse(Yaz0Status::Truncated, "the stream ends at its byte " + hexUpper(StreamSize) + " with " +
                                               hexUpper(Walk.Out) + " of " + hexUpper(OutSize) + " bytes decoded");
    case WalkEnd::BeforeStart:
      return refuse(Yaz0Status::BeforeStart, "the back-reference at stream byte " + hexUpper(Walk.ItemAt) +
                                                 " reaches " + hexUpper(Walk.Distance) +
                                                 " bytes back from output byte " + hexUpper(Walk.Out) +
                                                 ", before the start");
    case WalkEnd::PastEnd:
      return refuse(Yaz0Status::PastEnd, "the back-reference at stream byte " + hexUpper(Walk.ItemAt) + " copies " +
                                             hexUpper(Walk.Length) + " bytes to output byte " + hexUpper(Walk.Out) +
                                             ", past the size " + hexUpper(OutSize));
  }
  return {};
}

}  // namespace

bool hasYaz0Magic(const uint8_t* Data, size_t Size) {
  return Size >= sizeof kMagic && std::memcmp(Data, kMagic, sizeof kMagic) == 0;
}

bool readYaz0Size(const uint8_t* Stream, size_t StreamSize, uint32_t& Size) {
  if (StreamSize < kYaz0HeaderSize) return false;
  Size = loadBig32(Stream + 4);
  return true;
}

Yaz0Result decodeYaz0(const uint8_t* Stream, size_t StreamSize, uint8_t* Out, uint32_t OutSize) {
  if (Yaz0Result header = checkHeader(Stream, StreamSize, OutSize); !header.decoded()) return header;
  // As if forward, one byte at a time: a short distance repeats what it
  // just wrote. From 16 (or 8) bytes back, 16 (or 8) bytes at a time read
  // only bytes already written; the blocks may write up to 31 (or 7) bytes
  // past the copy, which the items after it overwrite, and so only where
  // the output has room for them.
  const auto copy = [Out, OutSize](uint32_t At, uint32_t Distance, uint32_t Length) {
    uint8_t* to = Out + At;
    const uint8_t* from = to - Distance;
    if (Distance >= 16 && OutSize - At >= Length + 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + 16, from + 16, 16);
      for (uint32_t k = 32; k < Length; k += 16) std::memcpy(to + k, from + k, 16);
    } else if (Distance >= 8 && OutSize - At >= Length + 8) {
      for (uint32_t k = 0; k < Length; k += 8) std::memcpy(to + k, from + k, 8);
    } else if (Distance == 1) {
      std::memset(to, *from, Length);
    } else {
      for (uint32_t k = 0; k < Length; ++k) to[k] = from[k];
    }
    return true;
  };
  const auto literals = [Out](uint32_t At, const uint8_t* Bytes, uint32_t Count) {
    if (Count == 8) {
      std::memcpy(Out + At, Bytes, 8);
    } else {
      Out[At] = *Bytes;
    }
    return true;
  };
  return walkVerdict(walkItems(Stream, StreamSize, OutSize, literals, copy), StreamSize, OutSize);
}

Yaz0Result checkYaz0(const uint8_t* Stream, size_t StreamSize, uint32_t OutSize) {
  if (Yaz0Result header = checkHeader(Stream, StreamSize, OutSize); !header.decoded()) return header;
  const auto copy = [](uint32_t, uint32_t, uint32_t) { return true; };
  const auto literals = [](uint32_t, const uint8_t*, uint32_t) { return true; };
  return walkVerdict(walkItems(Stream, StreamSize, OutSize, literals, copy), StreamSize, OutSize);
}

bool yaz0Matches(const uint8_t* Stream, size_t StreamSize, const uint8_t* File, uint32_t FileSize) {
  if (!checkHeader(Stream, StreamSize, FileSize).decoded()) return false;
  // The file's bytes before At are the stream's output so far, so a copy
  // matches when the file repeats itself there, even a run into itself.
  const auto copy = [File, FileSize](uint32_t At, uint32_t Distance, uint32_t Length) {
    return sameBytes(File + At, File + At - Distance, Length, FileSize - At >= 8);
  };
  const auto literals = [File](uint32_t At, const uint8_t* Bytes, uint32_t Count) {
    return Count == 8 ? loadWord64(File + At) == loadWord64(Bytes) : File[At] == *Bytes;
  };
  return walkItems(Stream, StreamSize, FileSize, literals, copy).End == WalkEnd::Done;
}

Yaz0Result decodeYaz0(const uint8_t* Stream, size_t StreamSize, uint32_t ExpectedSize, std::vector<uint8_t>& Out) {
  Out.clear();
  uint32_t size = 0;
  if (readYaz0Size(Stream, StreamSize, size) && size == ExpectedSize && size <= kYaz0MaxSize) Out.resize(size);
  // Without the output, the header's check refuses before anything is
  // written.
  Yaz0Result result = decodeYaz0(Stream, StreamSize, Out.data(), ExpectedSize);
  if (!result.decoded()) Out.clear();
  return result;
}

void encodeYaz0(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Stream) {
  Stream.clear();
  Stream.reserve(kYaz0HeaderSize + Size + Size / 8 + 1);
  Stream.insert(Stream.end(), std::begin(kMagic), std::end(kMagic));
  const uint32_t size = static_cast<uint32_t>(Size);
  for (int shift = 24; shift >= 0; shift -= 8) Stream.push_back(static_cast<uint8_t>(size >> shift));
  Stream.resize(kYaz0HeaderSize, 0);
  if (Size == 0) return;

  MatchFinder finder(Data, size);
  GroupWriter items(Stream);
  Match deferred;
  uint32_t pos = 0;
  while (pos < size) {
    if (deferred.Length != 0) {
      items.reference(pos - deferred.From, deferred.Length);
      pos += deferred.Length;
      deferred = {};
      continue;
    }
    const Match here = finder.longest(pos);
    if (here.Length >= 3) {
      const Match next = finder.longest(pos + 1);
      if (next.Length >= here.Length + 2) {
        items.literal(Data[pos]);
        ++pos;
        deferred = next;
        continue;
      }
      items.reference(pos - here.From, here.Length);
      pos += here.Length;
    } else {
      items.literal(Data[pos]);
      ++pos;
    }
  }
}
