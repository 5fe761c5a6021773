// Yaz0 streams: hand-written streams, good and bad, through the decoder;
// the encoder's items for small inputs written out by hand; and the encoder
// against a direct, slow implementation of the reference parse on random,
// repetitive and all-zero inputs, every stream decoding back to its input.
#include "yaz0.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A stream of the given header size (magic and zero reserved bytes) and body.
Bytes stream(uint32_t Size, const Bytes& Body) {
  Bytes out(16 + Body.size(), 0);
  const uint8_t header[8] = {'Y',
                             'a',
                             'z',
                             '0',
                             static_cast<uint8_t>(Size >> 24),
                             static_cast<uint8_t>(Size >> 16),
                             static_cast<uint8_t>(Size >> 8),
                             static_cast<uint8_t>(Size)};
  std::copy(std::begin(header), std::end(header), out.begin());
  std::copy(Body.begin(), Body.end(), out.begin() + 16);
  return out;
}

Bytes text(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

TEST(Yaz0Decode, HandWrittenStreams) {
  struct Case {
    const char* Name;
    Bytes Stream;
    Bytes Expected;
  };
  const std::vector<Case> cases = {
      {"nothing: the header alone", stream(0, {}), {}},
      {"literals only", stream(3, {0xE0, 'a', 'b', 'c'}), text("abc")},
      {"a run with distance 1", stream(6, {0x80, 'a', 0x30, 0x00}), text("aaaaaa")},
      {"a copy with distance 3, running into itself", stream(9, {0xE0, 'a', 'b', 'c', 0x40, 0x02}), text("abcabcabc")},
      {"a 3-byte length (0x12 + 2)", stream(21, {0x80, 'x', 0x00, 0x00, 0x02}), Bytes(21, 'x')},
      {"the longest length, 273", stream(274, {0x80, 'z', 0x00, 0x00, 0xFF}), Bytes(274, 'z')},
      {"the farthest distance, 4096",
       [] {
         Bytes body;
         for (int group = 0; group < 512; ++group) {
           body.push_back(0xFF);
           for (int k = 0; k < 8; ++k) body.push_back(static_cast<uint8_t>(group * 8 + k));
         }
         body.insert(body.end(), {0x00, 0x1F, 0xFF});  // distance 0xFFF + 1, length 3
         return stream(4099, body);
       }(),
       [] {
         Bytes out;
         for (int k = 0; k < 4096; ++k) out.push_back(static_cast<uint8_t>(k));
         out.insert(out.end(), {0, 1, 2});
         return out;
       }()},
      {"the stream ends mid-group, the remaining bits set", stream(2, {0xFF, 'a', 'b'}), text("ab")},
      {"a final partial group", stream(9, {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x80, '9'}),
       text("123456789")},
      {"bytes after the end are ignored", stream(2, {0xC0, 'a', 'b', 0x00, 0x00, 0x00}), text("ab")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out;
    const Yaz0Result result =
        decodeYaz0(c.Stream.data(), c.Stream.size(), static_cast<uint32_t>(c.Expected.size()), out);
    EXPECT_TRUE(result.decoded()) << result.Message;
    EXPECT_EQ(out, c.Expected);
  }
}

TEST(Yaz0Decode, RefusesBadStreamsWithTheirReason) {
  struct Case {
    const char* Name;
    Bytes Stream;
    uint32_t Expected;  // the file's size
    Yaz0Status Status;
    const char* Shown;  // part of the message
  };
  Bytes badMagic = stream(3, {0xE0, 'a', 'b', 'c'});
  badMagic[3] = '1';
  Bytes reserved = stream(3, {0xE0, 'a', 'b', 'c'});
  reserved[13] = 0x01;
  const std::vector<Case> cases = {
      {"shorter than the header", Bytes{'Y', 'a', 'z', '0', 0, 0, 0, 1}, 1, Yaz0Status::ShortHeader, "16-byte"},
      {"wrong magic", badMagic, 3, Yaz0Status::BadMagic, "59 61 7A 31"},
      {"non-zero reserved byte", reserved, 3, Yaz0Status::ReservedNotZero, "reserved byte 13"},
      {"size differs from the file's", stream(3, {0xE0, 'a', 'b', 'c'}), 4, Yaz0Status::WrongSize,
       "0x3 differs from the file's size 0x4"},
      {"size above 64 MiB", stream(kYaz0MaxSize + 1, {}), kYaz0MaxSize + 1, Yaz0Status::TooLarge, "64 MiB"},
      {"no code byte", stream(1, {}), 1, Yaz0Status::Truncated, "0x0 of 0x1"},
      {"truncated among literals", stream(4, {0xFF, 'a', 'b'}), 4, Yaz0Status::Truncated, "0x2 of 0x4"},
      {"truncated inside a back-reference", stream(8, {0x80, 'a', 0x30}), 8, Yaz0Status::Truncated, "0x1 of 0x8"},
      {"truncated before a third byte", stream(30, {0x80, 'a', 0x00, 0x00}), 30, Yaz0Status::Truncated, "0x1 of 0x1E"},
      {"truncated at the next group", stream(9, {0xFF, '1', '2', '3', '4', '5', '6', '7', '8'}), 9,
       Yaz0Status::Truncated, "0x8 of 0x9"},
      {"a reference before the start", stream(4, {0x00, 0x20, 0x00}), 4, Yaz0Status::BeforeStart,
       "0x1 bytes back from output byte 0x0"},
      {"a reference farther than the output", stream(8, {0xC0, 'a', 'b', 0x20, 0x02}), 8, Yaz0Status::BeforeStart,
       "0x3 bytes back from output byte 0x2"},
      {"a reference past the size", stream(4, {0x80, 'a', 0x30, 0x00}), 4, Yaz0Status::PastEnd,
       "copies 0x5 bytes to output byte 0x1, past the size 0x4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out = {1, 2, 3};
    const Yaz0Result result = decodeYaz0(c.Stream.data(), c.Stream.size(), c.Expected, out);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_NE(result.Message.find(c.Shown), std::string::npos) << result.Message;
    EXPECT_TRUE(out.empty());
    // The check without an output gives the same verdict.
    const Yaz0Result checked = checkYaz0(c.Stream.data(), c.Stream.size(), c.Expected);
    EXPECT_EQ(checked.Status, result.Status);
    EXPECT_EQ(checked.Message, result.Message);
  }
}

// ---- the encoder ---------------------------------------------------------------

// The reference parse written as the definition reads, slowly.
struct SlowMatch {
  uint32_t Length;
  uint32_t From;
};

SlowMatch slowLongest(const Bytes& Src, uint32_t Pos) {
  const uint32_t size = static_cast<uint32_t>(Src.size());
  const uint32_t limit = std::min<uint32_t>(size - Pos, 273);
  SlowMatch best{1, 0};
  for (uint32_t i = Pos > 4096 ? Pos - 4096 : 0; i < Pos; ++i) {
    uint32_t length = 0;
    while (length < limit && Src[i + length] == Src[Pos + length]) ++length;
    if (length > best.Length) best = {length, i};
    // Nothing can be strictly longer than the limit: the rest cannot win.
    if (best.Length == limit) break;
  }
  if (best.Length == 2) best.Length = 1;
  return best;
}

Bytes slowEncode(const Bytes& Src) {
  const uint32_t size = static_cast<uint32_t>(Src.size());
  Bytes out = stream(size, {});
  size_t code = 0;
  int items = 8;
  const auto item = [&](bool Literal) {
    if (items == 8) {
      code = out.size();
      out.push_back(0);
      items = 0;
    }
    if (Literal) out[code] |= static_cast<uint8_t>(0x80 >> items);
    ++items;
  };
  const auto reference = [&](uint32_t Pos, SlowMatch Match) {
    item(false);
    const uint32_t d = Pos - Match.From - 1;
    if (Match.Length <= 17) {
      out.push_back(static_cast<uint8_t>((Match.Length - 2) << 4 | d >> 8));
      out.push_back(static_cast<uint8_t>(d & 0xFF));
    } else {
      out.push_back(static_cast<uint8_t>(d >> 8));
      out.push_back(static_cast<uint8_t>(d & 0xFF));
      out.push_back(static_cast<uint8_t>(Match.Length - 0x12));
    }
  };
  bool deferred = false;
  SlowMatch later{0, 0};
  for (uint32_t pos = 0; pos < size;) {
    if (deferred) {
      reference(pos, later);
      pos += later.Length;
      deferred = false;
      continue;
    }
    const SlowMatch here = slowLongest(Src, pos);
    if (here.Length >= 3) {
      later = slowLongest(Src, pos + 1);
      if (later.Length >= here.Length + 2) {
        item(true);
        out.push_back(Src[pos]);
        ++pos;
        deferred = true;
        continue;
      }
      reference(pos, here);
      pos += here.Length;
    } else {
      item(true);
      out.push_back(Src[pos]);
      ++pos;
    }
  }
  return out;
}

Bytes encoded(const Bytes& Src) {
  Bytes out;
  encodeYaz0(Src.data(), Src.size(), out);
  return out;
}

TEST(Yaz0Encode, WritesTheReferenceParsesItems) {
  struct Case {
    const char* Name;
    Bytes Input;
    Bytes Stream;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, stream(0, {})},
      {"a copy of 4", text("abcdabcd"), stream(8, {0xF0, 'a', 'b', 'c', 'd', 0x20, 0x03})},
      // The last "abc" has two candidates of length 3; the farther one
      // (distance 8) wins.
      {"the farthest of equal lengths", text("abcXabcYabc"),
       stream(11, {0xF4, 'a', 'b', 'c', 'X', 0x10, 0x03, 'Y', 0x10, 0x07})},
      // "abc" has a match of 3 (at 0); "bcdefg" one of 6 (at 4): a literal,
      // then the longer match.
      {"a literal before a longer match", text("abcZbcdefgWabcdefg"),
       stream(18, {0xFF, 'a', 'b', 'c', 'Z', 'b', 'c', 'd', 'e', 0xF0, 'f', 'g', 'W', 'a', 0x40, 0x07})},
      {"a run of 20 in the 3-byte form", Bytes(21, 'q'), stream(21, {0x80, 'q', 0x00, 0x00, 0x02})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(encoded(c.Input), c.Stream);
  }
}

Bytes randomInput(size_t Size, uint32_t Seed, int Alphabet) {
  std::mt19937 generator(Seed);
  Bytes out(Size);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(generator() % Alphabet);
  return out;
}

// Repeated phrases of a few lengths with a changed byte now and then, runs
// between them: matches of many lengths and distances, ties among them.
Bytes repetitiveInput(size_t Size, uint32_t Seed) {
  std::mt19937 generator(Seed);
  Bytes phrase = randomInput(40, Seed + 1, 256);
  Bytes out;
  while (out.size() < Size) {
    switch (generator() % 4) {
      case 0:
        out.insert(out.end(), phrase.begin(), phrase.begin() + 3 + generator() % 37);
        break;
      case 1:
        out.insert(out.end(), 1 + generator() % 300, static_cast<uint8_t>(generator() % 3));
        break;
      case 2:
        phrase[generator() % phrase.size()] = static_cast<uint8_t>(generator());
        out.push_back(static_cast<uint8_t>(generator()));
        break;
      default:
        if (out.size() > 10) {
          const size_t from = out.size() - 1 - generator() % std::min<size_t>(out.size() - 1, 5000);
          const size_t length = 1 + generator() % 400;
          for (size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
        }
    }
  }
  out.resize(Size);
  return out;
}

TEST(Yaz0Encode, MatchesTheDirectParseAndDecodesBack) {
  std::vector<size_t> sizes = {0, 1, 2, 3, 17, 18, 273, 274, 4096, 4097};
  std::mt19937 generator(28);
  for (int k = 0; k < 3; ++k) sizes.push_back(5000 + generator() % 65000);
  for (const size_t size : sizes) {
    const uint32_t seed = static_cast<uint32_t>(size);
    const std::pair<const char*, Bytes> inputs[] = {
        {"random", randomInput(size, seed, 256)},
        {"random of 3 values", randomInput(size, seed, 3)},
        {"repetitive", repetitiveInput(size, seed)},
        {"all zero", Bytes(size, 0)},
    };
    for (const auto& [kind, input] : inputs) {
      SCOPED_TRACE(std::string(kind) + " of " + std::to_string(size) + " bytes");
      const Bytes fast = encoded(input);
      ASSERT_EQ(fast, slowEncode(input));
      Bytes back;
      const Yaz0Result result = decodeYaz0(fast.data(), fast.size(), static_cast<uint32_t>(size), back);
      ASSERT_TRUE(result.decoded()) << result.Message;
      EXPECT_EQ(back, input);
    }
  }
}

// ---- streams of random items -----------------------------------------------------

// A stream of random items and the bytes it decodes to, written one byte at
// a time as the format defines it. Distances favour the short ones (runs,
// and copies that read what they write) and the window's far end; lengths
// run from 3 to 273; groups of eight literals come now and then.
struct ItemStream {
  Bytes Stream;
  Bytes Output;
};

ItemStream randomItems(uint32_t Size, uint32_t Seed) {
  std::mt19937 generator(Seed);
  Bytes body;
  Bytes out;
  size_t code = 0;
  int items = 8;
  const auto open = [&] {
    if (items < 8) return;
    code = body.size();
    body.push_back(0);
    items = 0;
  };
  while (out.size() < Size) {
    const uint32_t left = Size - static_cast<uint32_t>(out.size());
    if (items == 8 && generator() % 16 == 0 && left >= 8) {
      body.push_back(0xFF);
      for (int k = 0; k < 8; ++k) {
        out.push_back(static_cast<uint8_t>(generator()));
        body.push_back(out.back());
      }
      continue;
    }
    open();
    if (out.empty() || left < 3 || generator() % 4 == 0) {
      body[code] |= static_cast<uint8_t>(0x80 >> items);
      ++items;
      out.push_back(static_cast<uint8_t>(generator()));
      body.push_back(out.back());
      continue;
    }
    const uint32_t reach = std::min<uint32_t>(static_cast<uint32_t>(out.size()), 4096);
    uint32_t distance = 0;
    switch (generator() % 4) {
      case 0:
        distance = 1 + generator() % std::min<uint32_t>(reach, 20);
        break;
      case 1:
        distance = reach - generator() % std::min<uint32_t>(reach, 20);
        break;
      default:
        distance = 1 + generator() % reach;
    }
    uint32_t length = generator() % 2 == 0 ? 3 + generator() % 15 : 18 + generator() % 256;
    length = std::min(length, left);
    ++items;
    const uint32_t d = distance - 1;
    if (length < 0x12) {
      body.push_back(static_cast<uint8_t>((length - 2) << 4 | d >> 8));
      body.push_back(static_cast<uint8_t>(d));
    } else {
      body.push_back(static_cast<uint8_t>(d >> 8));
      body.push_back(static_cast<uint8_t>(d));
      body.push_back(static_cast<uint8_t>(length - 0x12));
    }
    for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
  return {stream(Size, body), out};
}

TEST(Yaz0Decode, RandomItemsDecodeAsOneByteAtATime) {
  // The decoder copies in blocks and walks whole groups where they fit:
  // every stream decodes to the bytes written one at a time, into an output
  // of exactly the file's size (nothing is written past it).
  for (const uint32_t size : {1u, 7u, 300u, 2183u, 2184u, 2185u, 5000u, 40000u, 200000u}) {
    for (uint32_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE("size " + std::to_string(size) + ", seed " + std::to_string(seed));
      const ItemStream items = randomItems(size, size + seed);
      Bytes out;
      const Yaz0Result result = decodeYaz0(items.Stream.data(), items.Stream.size(), size, out);
      ASSERT_TRUE(result.decoded()) << result.Message;
      ASSERT_EQ(out, items.Output);
    }
  }
}

TEST(Yaz0Check, GivesTheDecodersVerdictOnDamagedStreams) {
  // Random streams, each cut short or with bytes of its body changed (code
  // bytes turned into references, distances pushed before the start,
  // lengths past the end): the check, which writes nothing, says what the
  // decoder says, word for word.
  std::mt19937 generator(21);
  size_t refused = 0;
  for (const uint32_t size : {5u, 300u, 2185u, 40000u}) {
    const ItemStream items = randomItems(size, size);
    for (int damage = 0; damage < 60; ++damage) {
      Bytes damaged = items.Stream;
      if (damage % 3 == 0) {
        damaged.resize(kYaz0HeaderSize + generator() % (damaged.size() - kYaz0HeaderSize));
      } else {
        for (int k = 0; k < 1 + damage % 4; ++k) {
          damaged[kYaz0HeaderSize + generator() % (damaged.size() - kYaz0HeaderSize)] =
              static_cast<uint8_t>(generator());
        }
      }
      SCOPED_TRACE("size " + std::to_string(size) + ", damage " + std::to_string(damage));
      Bytes out;
      const Yaz0Result decoded = decodeYaz0(damaged.data(), damaged.size(), size, out);
      const Yaz0Result checked = checkYaz0(damaged.data(), damaged.size(), size);
      EXPECT_EQ(checked.Status, decoded.Status);
      EXPECT_EQ(checked.Message, decoded.Message);
      refused += decoded.decoded() ? 0 : 1;
    }
    EXPECT_TRUE(checkYaz0(items.Stream.data(), items.Stream.size(), size).decoded());
  }
  EXPECT_GT(refused, 100u) << "the damage must reach the refusals";
}

TEST(Yaz0Match, MatchesOnlyTheExactFile) {
  std::vector<ItemStream> cases = {
      {stream(0, {}), {}},
      {stream(6, {0x80, 'a', 0x30, 0x00}), text("aaaaaa")},
      {stream(9, {0xE0, 'a', 'b', 'c', 0x40, 0x02}), text("abcabcabc")},
      {stream(2, {0xC0, 'a', 'b', 0x00, 0x00, 0x00}), text("ab")},
  };
  for (const uint32_t size : {40u, 3000u, 70000u}) cases.push_back(randomItems(size, size));
  cases.push_back({encoded(repetitiveInput(50000, 5)), repetitiveInput(50000, 5)});
  for (const ItemStream& c : cases) {
    SCOPED_TRACE("a file of " + std::to_string(c.Output.size()) + " bytes");
    const uint32_t size = static_cast<uint32_t>(c.Output.size());
    EXPECT_TRUE(yaz0Matches(c.Stream.data(), c.Stream.size(), c.Output.data(), size));
    // One byte changed anywhere: every byte of the smaller files, a spread
    // of the larger ones, and the last.
    const size_t step = c.Output.size() <= 5000 ? 1 : c.Output.size() / 997;
    for (size_t at = 0; at < c.Output.size(); at += step) {
      for (const size_t where : {at, c.Output.size() - 1}) {
        Bytes changed = c.Output;
        changed[where] ^= 0x01;
        EXPECT_FALSE(yaz0Matches(c.Stream.data(), c.Stream.size(), changed.data(), size)) << "byte " << where;
      }
    }
    // The same bytes with one more or one fewer: the header names the size.
    Bytes longer = c.Output;
    longer.push_back(0);
    EXPECT_FALSE(yaz0Matches(c.Stream.data(), c.Stream.size(), longer.data(), size + 1));
    if (size > 0) {
      EXPECT_FALSE(yaz0Matches(c.Stream.data(), c.Stream.size(), c.Output.data(), size - 1));
    }
  }
  // What the decoder refuses never matches, whatever the file holds.
  Bytes reserved = stream(3, {0xE0, 'a', 'b', 'c'});
  reserved[13] = 0x01;
  const ItemStream big = randomItems(9000, 9);
  Bytes cut(big.Stream.begin(), big.Stream.end() - 1);
  Bytes early = big.Stream;
  early[16] = 0x00;  // the first item a back-reference, reaching before the start
  early[17] = 0x00;
  early[18] = 0x00;
  const std::vector<std::pair<Bytes, Bytes>> refused = {
      {Bytes{'Y', 'a', 'z', '0', 0, 0, 0, 1}, Bytes(1, 0)},
      {reserved, text("abc")},
      {stream(4, {0xFF, 'a', 'b'}), text("ab\0\0")},
      {stream(4, {0x80, 'a', 0x30, 0x00}), text("aaaa")},
      {cut, big.Output},
      {early, big.Output},
  };
  for (const auto& [bad, file] : refused) {
    EXPECT_FALSE(yaz0Matches(bad.data(), bad.size(), file.data(), static_cast<uint32_t>(file.size())));
  }
}

}  // namespace
