// BPS patches: the number coding and the worked example of the format;
// patches the encoder makes, checked by a plain applier written here from
// the format alone; hand-made patches with every kind of action; and every
// way a broken or foreign patch is refused. The CRC-32s of the hand-made
// patches come from the checksum module's table CRC-32, not from zlib.
#include "bps_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "checksum.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view Text) { return Bytes(Text.begin(), Text.end()); }

uint32_t tableCrc(const Bytes& Data) { return crc32(Data.data(), Data.size()); }

Bytes randomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 generator(Seed);
  Bytes bytes(Size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator() >> 24);
  return bytes;
}

// ---- patches by hand ---------------------------------------------------------

// The number coding as the format describes it, kept apart from the
// module's so that hand-made patches do not lean on the code under test.
void putNumber(Bytes& Out, uint64_t Value) {
  while (true) {
    const uint8_t x = Value & 0x7F;
    Value >>= 7;
    if (Value == 0) {
      Out.push_back(0x80 | x);
      return;
    }
    Out.push_back(x);
    --Value;
  }
}

void putLittle32(Bytes& Out, uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

uint32_t little32At(const Bytes& Data, size_t At) {
  return Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | static_cast<uint32_t>(Data[At + 3]) << 24;
}

// A list of actions, written one call at a time.
struct Actions {
  Bytes Data;
  Actions& sourceRead(uint64_t Length) {
    putNumber(Data, (Length - 1) << 2 | 0);
    return *this;
  }
  Actions& targetRead(std::string_view Text) {
    putNumber(Data, (Text.size() - 1) << 2 | 1);
    Data.insert(Data.end(), Text.begin(), Text.end());
    return *this;
  }
  Actions& sourceCopy(uint64_t Length, int64_t Delta) { return copy(2, Length, Delta); }
  Actions& targetCopy(uint64_t Length, int64_t Delta) { return copy(3, Length, Delta); }
  Actions& number(uint64_t Value) {
    putNumber(Data, Value);
    return *this;
  }
  Actions& raw(const Bytes& More) {
    Data.insert(Data.end(), More.begin(), More.end());
    return *this;
  }
  Actions& copy(uint64_t Kind, uint64_t Length, int64_t Delta) {
    putNumber(Data, (Length - 1) << 2 | Kind);
    putNumber(Data, Delta < 0 ? static_cast<uint64_t>(-Delta) << 1 | 1 : static_cast<uint64_t>(Delta) << 1);
    return *this;
  }
};

// The whole layout around a list of actions: magic, sizes, metadata, the
// actions, then the source's, the target's and the patch's CRC-32.
struct HandPatch {
  uint64_t SourceSize = 0;
  uint64_t TargetSize = 0;
  std::string Metadata;
  Bytes Actions;
  uint32_t SourceCrc = 0;
  uint32_t TargetCrc = 0;
};

Bytes assemble(const HandPatch& Parts) {
  Bytes patch = bytesOf("BPS1");
  putNumber(patch, Parts.SourceSize);
  putNumber(patch, Parts.TargetSize);
  putNumber(patch, Parts.Metadata.size());
  patch.insert(patch.end(), Parts.Metadata.begin(), Parts.Metadata.end());
  patch.insert(patch.end(), Parts.Actions.begin(), Parts.Actions.end());
  putLittle32(patch, Parts.SourceCrc);
  putLittle32(patch, Parts.TargetCrc);
  putLittle32(patch, tableCrc(patch));
  return patch;
}

// The patch that turns Source into Target by these actions, sizes and CRCs
// taken from the two.
Bytes assemble(const Bytes& Source, const Bytes& Target, const Actions& List) {
  return assemble({Source.size(), Target.size(), "", List.Data, tableCrc(Source), tableCrc(Target)});
}

// Puts back the patch's own CRC-32 after a change to its other bytes.
void resealPatch(Bytes& Patch) {
  Patch.erase(Patch.end() - 4, Patch.end());
  putLittle32(Patch, tableCrc(Patch));
}

// ---- an applier from the format alone ---------------------------------------

// Applies a patch as plainly as the format allows, one byte at a time, to
// check the encoder against something else than the module's applier.
// False for anything it cannot apply. It needs no number above 2^56 and no
// target above 16 MiB, and refuses them.
bool referenceApply(const Bytes& Source, const Bytes& Patch, Bytes& Out) {
  Out.clear();
  if (Patch.size() < 19 || Bytes(Patch.begin(), Patch.begin() + 4) != bytesOf("BPS1")) return false;
  const size_t end = Patch.size() - 12;
  if (tableCrc(Bytes(Patch.begin(), Patch.end() - 4)) != little32At(Patch, Patch.size() - 4)) return false;
  size_t at = 4;
  auto number = [&](uint64_t& Value) {
    uint64_t data = 0, shift = 1;
    while (true) {
      if (at >= end || shift > (uint64_t{1} << 49)) return false;
      const uint8_t x = Patch[at++];
      data += (x & 0x7F) * shift;
      if (x & 0x80) break;
      shift <<= 7;
      data += shift;
    }
    Value = data;
    return true;
  };
  uint64_t sourceSize = 0, targetSize = 0, metadataSize = 0;
  if (!number(sourceSize) || !number(targetSize) || !number(metadataSize)) return false;
  if (sourceSize != Source.size() || targetSize > (uint64_t{1} << 24) || metadataSize > end - at) return false;
  if (tableCrc(Source) != little32At(Patch, end)) return false;
  at += metadataSize;
  int64_t sourceRelative = 0, targetRelative = 0;
  while (at < end) {
    uint64_t d = 0;
    if (!number(d)) return false;
    const uint64_t length = (d >> 2) + 1;
    int64_t delta = 0;
    if ((d & 3) >= 2) {
      uint64_t n = 0;
      if (!number(n)) return false;
      delta = (n & 1) ? -static_cast<int64_t>(n >> 1) : static_cast<int64_t>(n >> 1);
    }
    if ((d & 3) == 2) sourceRelative += delta;
    if ((d & 3) == 3) targetRelative += delta;
    for (uint64_t k = 0; k < length; ++k) {
      if (Out.size() >= targetSize) return false;
      switch (d & 3) {
        case 0:
          if (Out.size() >= Source.size()) return false;
          Out.push_back(Source[Out.size()]);
          break;
        case 1:
          if (at >= end) return false;
          Out.push_back(Patch[at++]);
          break;
        case 2:
          if (sourceRelative < 0 || sourceRelative >= static_cast<int64_t>(Source.size())) return false;
          Out.push_back(Source[sourceRelative++]);
          break;
        case 3:
          if (targetRelative < 0 || targetRelative >= static_cast<int64_t>(Out.size())) return false;
          Out.push_back(Out[targetRelative++]);
          break;
      }
    }
  }
  return Out.size() == targetSize && tableCrc(Out) == little32At(Patch, end + 4);
}

// ---- numbers and CRC-32 ------------------------------------------------------

TEST(BpsNumber, TheFormatsExamplesEncodeAndDecodeExactly) {
  struct Row {
    uint64_t Value;
    Bytes Encoding;
  };
  const Row rows[] = {{0, {0x80}},
                      {1, {0x81}},
                      {127, {0xFF}},
                      {128, {0x00, 0x80}},
                      {129, {0x01, 0x80}},
                      {16511, {0x7F, 0xFF}},
                      {16512, {0x00, 0x00, 0x80}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Value);
    Bytes encoded;
    appendBpsNumber(encoded, row.Value);
    EXPECT_EQ(encoded, row.Encoding);

    // Decoded from the middle of a buffer, the offset ends just past it.
    Bytes buffer = {0x11};
    buffer.insert(buffer.end(), row.Encoding.begin(), row.Encoding.end());
    buffer.push_back(0x22);
    size_t offset = 1;
    uint64_t value = 0;
    ASSERT_TRUE(readBpsNumber(buffer.data(), buffer.size(), offset, value));
    EXPECT_EQ(value, row.Value);
    EXPECT_EQ(offset, 1 + row.Encoding.size());

    // Without its last byte the number is cut short.
    offset = 1;
    EXPECT_FALSE(readBpsNumber(buffer.data(), row.Encoding.size(), offset, value));
    EXPECT_EQ(offset, 1u);
  }
}

TEST(BpsNumber, LargeValuesRoundTripAndOverflowIsRefused) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const uint64_t value : {uint64_t{1} << 32, (uint64_t{1} << 63) - 1, uint64_t{1} << 63, kMax - 1, kMax}) {
    SCOPED_TRACE(value);
    Bytes encoded;
    appendBpsNumber(encoded, value);
    EXPECT_LE(encoded.size(), 10u);
    size_t offset = 0;
    uint64_t decoded = 0;
    ASSERT_TRUE(readBpsNumber(encoded.data(), encoded.size(), offset, decoded));
    EXPECT_EQ(decoded, value);
    EXPECT_EQ(offset, encoded.size());
  }
  // Nine bytes 7F then 80 stand for more than 2^64 - 1 (about 1.008 * 2^64);
  // eleven bytes stand for at least 128^10.
  Bytes ninePlusOne(9, 0x7F);
  ninePlusOne.push_back(0x80);
  Bytes eleven(10, 0x00);
  eleven.push_back(0x80);
  for (const Bytes& tooLarge : {ninePlusOne, eleven}) {
    size_t offset = 0;
    uint64_t value = 7;
    EXPECT_FALSE(readBpsNumber(tooLarge.data(), tooLarge.size(), offset, value));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(value, 7u);
  }
}

TEST(BpsCrc, IsTheCommonCrc32AndContinuesAcrossPieces) {
  const Bytes digits = bytesOf("123456789");
  EXPECT_EQ(crc32Of(digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(crc32Of(nullptr, 0), 0u);
  EXPECT_EQ(crc32Of(nullptr, 0, 0x12345678u), 0x12345678u);

  const Bytes data = randomBytes(100000, 7);
  const uint32_t whole = crc32Of(data.data(), data.size());
  EXPECT_EQ(whole, tableCrc(data));
  EXPECT_EQ(crc32Of(data.data() + 33333, data.size() - 33333, crc32Of(data.data(), 33333)), whole);
}

// ---- the worked example ------------------------------------------------------

// Source "abc", target "abXd", no metadata, as the format's note writes it;
// the three CRC-32 words follow.
Bytes workedExample() {
  Bytes patch = {
      0x42, 0x50, 0x53, 0x31,  // "BPS1"
      0x83,                    // source size 3
      0x84,                    // target size 4
      0x80,                    // metadata size 0
      0x84,                    // SourceRead, length 2 ("ab")
      0x85, 0x58, 0x64,        // TargetRead, length 2, then "Xd"
  };
  putLittle32(patch, tableCrc(bytesOf("abc")));
  putLittle32(patch, tableCrc(bytesOf("abXd")));
  putLittle32(patch, tableCrc(patch));
  return patch;
}

TEST(BpsWorkedExample, TheHandWrittenPatchApplies) {
  const Bytes source = bytesOf("abc");
  const Bytes patch = workedExample();
  // The CRC of "abc" is a well-known value: the table CRC is the right one.
  EXPECT_EQ(little32At(patch, 11), 0x352441C2u);
  Bytes target;
  const BpsApplyResult result = applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), target);
  EXPECT_EQ(result.Status, BpsApplyStatus::Applied) << result.Message;
  EXPECT_EQ(target, bytesOf("abXd"));

  BpsHeader header;
  ASSERT_TRUE(readBpsHeader(patch.data(), patch.size(), header));
  EXPECT_EQ(header.SourceSize, 3u);
  EXPECT_EQ(header.TargetSize, 4u);
  EXPECT_EQ(header.Metadata, "");
  EXPECT_EQ(header.ActionsOffset, 7u);
  EXPECT_EQ(header.ActionsEnd, 11u);
  EXPECT_EQ(header.SourceCrc, 0x352441C2u);
  EXPECT_EQ(header.TargetCrc, tableCrc(bytesOf("abXd")));
}

TEST(BpsWorkedExample, TheEncoderMakesThatVeryPatch) {
  const Bytes source = bytesOf("abc");
  const Bytes target = bytesOf("abXd");
  Bytes patch;
  ASSERT_TRUE(makeBpsPatch(source.data(), source.size(), target.data(), target.size(), {}, "", patch));
  EXPECT_EQ(patch, workedExample());
  Bytes rebuilt;
  EXPECT_TRUE(applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), rebuilt).applied());
  EXPECT_EQ(rebuilt, target);
}

// ---- patches the encoder makes -----------------------------------------------

constexpr size_t kImageSize = 256 * 1024;
constexpr size_t kMapStart = 0x8000;
constexpr size_t kMapSize = 0x10000;  // 64 KiB

// Overwrites Count bytes at At with bytes that all differ from the old ones.
void scribble(Bytes& Image, size_t At, size_t Count, uint8_t Salt) {
  for (size_t k = 0; k < Count; ++k) Image[At + k] = static_cast<uint8_t>(Image[At + k] ^ (Salt | 1));
}

// The map at kMapStart moved to the end of the image, its old bytes cleared.
Bytes movedMap(const Bytes& Source) {
  Bytes target = Source;
  target.insert(target.end(), Source.begin() + kMapStart, Source.begin() + kMapStart + kMapSize);
  std::fill(target.begin() + kMapStart, target.begin() + kMapStart + kMapSize, 0);
  return target;
}
const CopiedBlock kMovedMapHint{kImageSize, kMapStart, kMapSize};

struct EncoderCase {
  const char* Name;
  size_t SourceSize;
  // Makes the edited image from the source, with hints for the encoder.
  void (*Edit)(const Bytes& Source, Bytes& Target, std::vector<CopiedBlock>& Hints);
  // The most the patch may take besides its metadata: what is truly new,
  // plus a little for the actions, the header and the CRC-32 words.
  size_t MostPatchBytes;
};

const EncoderCase kEncoderCases[] = {
    {"Identical", kImageSize, [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) { T = S; }, 40},
    {"ChangedMiddle", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       T = S;
       scribble(T, 0x10000, 100, 0x5A);
     },
     100 + 40},
    {"ScatteredPointerWords", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       T = S;
       for (size_t k = 0; k < 50; ++k) scribble(T, 0x1000 + k * 0x1234, 4, static_cast<uint8_t>(k));
     },
     // Each word: a TargetRead of 4 bytes and the SourceRead after it.
     50 * 4 + 50 * 6 + 40},
    {"ChangesOneByteApartStayOneStretch", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       T = S;
       // Every other byte of 64 changes: 32 unchanged bytes in between are
       // cheaper carried than read one at a time.
       for (size_t k = 0; k < 64; k += 2) scribble(T, 0x2000 + k, 1, 0x33);
     },
     64 + 40},
    {"Grown", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       T = S;
       const Bytes more = randomBytes(4096, 99);
       T.insert(T.end(), more.begin(), more.end());
     },
     4096 + 40},
    {"GrownByZeros", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       T = S;
       T.resize(S.size() + 0x20000, 0);
     },
     60},
    {"Shrunk", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) { T.assign(S.begin(), S.end() - 0x9000); }, 40},
    {"MovedMapWithHint", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       T = movedMap(S);
       H = {kMovedMapHint};
     },
     80},
    {"MovedMapWithNewEntries", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       T = movedMap(S);
       // Three 16-byte list entries rewritten inside the moved map.
       for (size_t k = 0; k < 3; ++k) scribble(T, kImageSize + 0x100 + k * 0x2000, 16, 0x0F);
       H = {kMovedMapHint};
     },
     3 * 16 + 3 * 8 + 80},
    {"ListShiftedInPlaceWithoutHint", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>&) {
       // A 16-byte entry inserted at the head of a 400-byte list that stays
       // where it was: the list's old bytes move 16 on, with no hint.
       T = S;
       const Bytes entry = randomBytes(16, 7);
       std::copy(S.begin() + 0x3000, S.begin() + 0x3000 + 400, T.begin() + 0x3000 + 16);
       std::copy(entry.begin(), entry.end(), T.begin() + 0x3000);
     },
     16 + 40},
    {"MovedMapWithAnEntryInserted", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       // The moved map gains an entry 0x100 bytes in: its tail lies 16
       // bytes further on than the hint says.
       T = movedMap(S);
       const Bytes entry = randomBytes(16, 8);
       T.insert(T.begin() + kImageSize + 0x100, entry.begin(), entry.end());
       H = {kMovedMapHint};
     },
     16 + 80},
    {"TwoMapsMovedInSwappedOrder", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       // The map at kMapStart goes to the end first, then an 8 KiB map from
       // before it: the second copy reads backwards from the first one's end.
       T = movedMap(S);
       T.insert(T.end(), S.begin() + 0x2000, S.begin() + 0x4000);
       H = {{kImageSize + kMapSize, 0x2000, 0x2000}, kMovedMapHint};
     },
     90},
    {"HintThatDoesNotMatchStillRebuilds", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       T = movedMap(S);
       H = {{kImageSize, kMapStart + 1, kMapSize}};
     },
     // The map is carried whole.
     kMapSize + 80},
    {"HintsOutsideTheImagesAreIgnored", kImageSize,
     [](const Bytes& S, Bytes& T, std::vector<CopiedBlock>& H) {
       T = S;
       scribble(T, 0x3000, 10, 0x21);
       constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
       H = {{uint64_t{1} << 63, 0, 100}, {0, kHuge - 5, 100}, {kImageSize - 4, 0, kHuge}, {10, 20, kHuge}};
     },
     10 + 40},
    {"EmptySource", 0, [](const Bytes&, Bytes& T, std::vector<CopiedBlock>&) { T = randomBytes(1000, 5); }, 1000 + 40},
    {"EmptyTarget", kImageSize, [](const Bytes&, Bytes& T, std::vector<CopiedBlock>&) { T.clear(); }, 40},
    {"BothEmpty", 0, [](const Bytes&, Bytes& T, std::vector<CopiedBlock>&) { T.clear(); }, 40},
};

TEST(BpsEncoder, EveryEditRebuildsThroughBothAppliersAndStaysSmall) {
  for (const EncoderCase& c : kEncoderCases) {
    SCOPED_TRACE(c.Name);
    const Bytes source = randomBytes(c.SourceSize, 2024);
    Bytes target;
    std::vector<CopiedBlock> hints;
    c.Edit(source, target, hints);

    Bytes patch;
    ASSERT_TRUE(makeBpsPatch(source.data(), source.size(), target.data(), target.size(), hints, c.Name, patch));
    // The case's name is the metadata.
    EXPECT_LE(patch.size() - std::string_view(c.Name).size(), c.MostPatchBytes);

    Bytes rebuilt;
    EXPECT_TRUE(referenceApply(source, patch, rebuilt));
    EXPECT_TRUE(rebuilt == target);

    const BpsApplyResult result = applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), rebuilt);
    EXPECT_EQ(result.Status, BpsApplyStatus::Applied) << result.Message;
    EXPECT_TRUE(rebuilt == target);

    EXPECT_TRUE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), target.data(), target.size()));

    BpsHeader header;
    ASSERT_TRUE(readBpsHeader(patch.data(), patch.size(), header));
    EXPECT_EQ(header.Metadata, c.Name);
    EXPECT_EQ(header.SourceSize, source.size());
    EXPECT_EQ(header.TargetSize, target.size());
  }
}

TEST(BpsEncoder, RefusesImpossibleSizes) {
  const Bytes bytes = bytesOf("0123456789");
  Bytes patch = {1, 2, 3};
  EXPECT_FALSE(makeBpsPatch(bytes.data(), bytes.size(), bytes.data(), kBpsMaxTargetSize + 1, {}, "", patch));
  EXPECT_TRUE(patch.empty());
  EXPECT_FALSE(makeBpsPatch(nullptr, 10, bytes.data(), bytes.size(), {}, "", patch));
  EXPECT_FALSE(makeBpsPatch(bytes.data(), bytes.size(), nullptr, 10, {}, "", patch));
  EXPECT_TRUE(patch.empty());
}

// patchRebuilds accepts only the exact target: one that differs anywhere (in
// a stretch read from the source, carried, copied from the source or
// repeated) or has another size is not the one the patch makes, and neither
// is a patch applied to another source or a damaged patch.
TEST(BpsEncoder, PatchRebuildsOnlyTheExactTarget) {
  const Bytes source = randomBytes(kImageSize, 2024);
  Bytes target = movedMap(source);
  scribble(target, 0x100, 8, 0x44);
  Bytes patch;
  ASSERT_TRUE(makeBpsPatch(source.data(), source.size(), target.data(), target.size(), {kMovedMapHint}, "", patch));
  ASSERT_TRUE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), target.data(), target.size()));

  struct Row {
    const char* Name;
    size_t Offset;
  };
  const Row rows[] = {{"FirstByte", 0},
                      {"CarriedByte", 0x104},
                      {"ByteReadFromTheSource", 0x5000},
                      {"ClearedByte", kMapStart + 0x123},
                      {"CopiedMapByte", kImageSize + 0x4321},
                      {"LastByte", kImageSize + kMapSize - 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Bytes other = target;
    other[row.Offset] ^= 0x01;
    EXPECT_FALSE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), other.data(), other.size()));
  }
  Bytes shorter(target.begin(), target.end() - 1);
  EXPECT_FALSE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), shorter.data(), shorter.size()));
  Bytes otherSource = source;
  otherSource[0x77] ^= 0x80;
  EXPECT_FALSE(
      patchRebuilds(otherSource.data(), otherSource.size(), patch.data(), patch.size(), target.data(), target.size()));
  Bytes damaged = patch;
  damaged[damaged.size() - 1] ^= 0x01;
  EXPECT_FALSE(
      patchRebuilds(source.data(), source.size(), damaged.data(), damaged.size(), target.data(), target.size()));
}

// A patch whose CRC-32 words name one target while its actions make
// another: the comparison, not the CRC-32, catches it.
TEST(BpsEncoder, PatchRebuildsComparesTheBytesNotOnlyTheCrc) {
  const Bytes source = bytesOf("0123456789");
  const Bytes made = bytesOf("0123ab6789");
  const Bytes claimed = bytesOf("0123ac6789");
  const Bytes patch = assemble(source, claimed, Actions().sourceRead(4).targetRead("ab").sourceRead(4));
  EXPECT_FALSE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), claimed.data(), claimed.size()));
  Bytes target;
  EXPECT_EQ(applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), target).Status,
            BpsApplyStatus::WrongTarget);

  const Bytes honest = assemble(source, made, Actions().sourceRead(4).targetRead("ab").sourceRead(4));
  EXPECT_TRUE(patchRebuilds(source.data(), source.size(), honest.data(), honest.size(), made.data(), made.size()));
  // The other way round: the actions make the target given, but the patch
  // names another target's CRC-32, which follows from none of its bytes.
  EXPECT_FALSE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), made.data(), made.size()));
}

// The checker derives the target's CRC-32 from the source's and the bytes
// the actions write: a target of the source's size, a longer one (the new
// bytes summed against zeros) and a shorter one, with every kind of action.
TEST(BpsEncoder, PatchRebuildsDerivesTheTargetCrc) {
  const Bytes source = bytesOf("0123456789");
  struct Row {
    const char* Name;
    const char* Target;
    Actions Made;
  };
  const Row rows[] = {
      {"SameSize", "01ab456666", Actions().sourceRead(2).targetRead("ab").sourceRead(3).targetCopy(3, 6)},
      {"Longer", "0123456789xx01", Actions().sourceRead(10).targetRead("xx").sourceCopy(2, 0)},
      {"Shorter", "0123", Actions().sourceRead(4)},
      {"AllNew", "zzzzzzzzzzzzzzzzzzzz", Actions().targetRead("z").targetCopy(19, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const Bytes target = bytesOf(row.Target);
    const Bytes patch = assemble(source, target, row.Made);
    EXPECT_TRUE(patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), target.data(), target.size()));
    Bytes wrongCrc = target;
    wrongCrc.back() ^= 0x20;
    const Bytes misnamed = assemble(source, wrongCrc, row.Made);
    EXPECT_FALSE(
        patchRebuilds(source.data(), source.size(), misnamed.data(), misnamed.size(), target.data(), target.size()));
  }
}

// ---- hand-made patches with every action -------------------------------------

TEST(BpsApplier, CopiesWithNegativeDeltasAndOverlappingRepeats) {
  const Bytes source = bytesOf("0123456789");
  // Each line: the bytes written, and the offsets afterwards.
  const Actions list = Actions()
                           .sourceRead(2)        // "01"
                           .sourceCopy(3, +6)    // "678" from 6; source offset 9
                           .sourceCopy(2, -9)    // "01" from 0; source offset 2
                           .targetRead("ab")     // "ab"
                           .targetCopy(2, +7)    // "ab" from 7; target offset 9
                           .targetCopy(3, -7)    // "678" from 2; target offset 5
                           .targetRead("xy")     // "xy" at 14
                           .targetCopy(6, +9)    // from 14 onto 16: "xyxyxy"; target offset 20
                           .sourceCopy(2, -1)    // "12" from 1; source offset 3
                           .targetCopy(4, -17);  // "7801" from 3
  // 01 678 01 ab ab 678 xy xyxyxy 12 7801
  const Bytes expected = bytesOf("0167801abab678xyxyxyxy127801");
  const Bytes patch = assemble(source, expected, list);

  Bytes target;
  const BpsApplyResult result = applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), target);
  EXPECT_EQ(result.Status, BpsApplyStatus::Applied) << result.Message;
  EXPECT_EQ(target, expected);
  EXPECT_TRUE(
      patchRebuilds(source.data(), source.size(), patch.data(), patch.size(), expected.data(), expected.size()));
}

TEST(BpsApplier, MetadataIsReadAndSkipped) {
  const Bytes source = bytesOf("abc");
  const Bytes target = bytesOf("abcd");
  const Bytes patch = assemble(
      {3, 4, "<title>Zoë</title>", Actions().sourceRead(3).targetRead("d").Data, tableCrc(source), tableCrc(target)});
  BpsHeader header;
  ASSERT_TRUE(readBpsHeader(patch.data(), patch.size(), header));
  EXPECT_EQ(header.Metadata, "<title>Zoë</title>");
  Bytes rebuilt;
  EXPECT_TRUE(applyBpsPatch(source.data(), source.size(), patch.data(), patch.size(), rebuilt).applied());
  EXPECT_EQ(rebuilt, target);
}

// ---- refusals ------------------------------------------------------------------

struct RefusalCase {
  const char* Name;
  Bytes Source;
  Bytes Patch;
  BpsApplyStatus Expected;
  // Whether the header itself is sound (readBpsHeader reads it); a patch
  // that is not one never is.
  bool HeaderReads = true;
};

std::vector<RefusalCase> refusalCases() {
  const Bytes source = bytesOf("0123456789");
  const Bytes target = bytesOf("0123ab6789");
  const Actions good = Actions().sourceRead(4).targetRead("ab").sourceRead(4);
  const Bytes valid = assemble(source, target, good);
  // The patch of these actions from the source to Target.
  auto forSource = [&](const Actions& List, const Bytes& Target) { return assemble(source, Target, List); };
  // A patch of these actions that names a target of TargetSize bytes with
  // the CRC-32 of the 10-byte target above, whatever the actions make.
  auto withSize = [&](uint64_t TargetSize, const Actions& List) {
    return assemble({source.size(), TargetSize, "", List.Data, tableCrc(source), tableCrc(target)});
  };

  std::vector<RefusalCase> rows;
  rows.push_back({"ValidPatchApplies", source, valid, BpsApplyStatus::Applied});

  rows.push_back({"SourceOfTheSameSizeWithOtherBytes", bytesOf("0123456780"), valid, BpsApplyStatus::WrongSource});
  rows.push_back({"SourceOfAnotherSize", bytesOf("012345678"), valid, BpsApplyStatus::WrongSource});
  // The source is checked before any action runs: these actions would read
  // past the source.
  rows.push_back({"WrongSourceIsFoundBeforeTheActions", bytesOf("9876543210"),
                  forSource(Actions().sourceRead(12), bytesOf("0123456789ab")), BpsApplyStatus::WrongSource});

  rows.push_back({"Empty", source, {}, BpsApplyStatus::NotAPatch});
  rows.push_back({"OnlyPartOfTheMagic", source, bytesOf("BPS"), BpsApplyStatus::NotAPatch});
  Bytes magic = valid;
  magic[3] = '2';
  resealPatch(magic);
  rows.push_back({"OtherMagic", source, magic, BpsApplyStatus::NotAPatch});
  Bytes damaged = valid;
  damaged[9] ^= 0x20;  // a carried byte
  rows.push_back({"PatchCrcDiffers", source, damaged, BpsApplyStatus::NotAPatch});
  rows.push_back({"CutShortByOneByte", source, Bytes(valid.begin(), valid.end() - 1), BpsApplyStatus::NotAPatch});
  rows.push_back(
      {"CutToLessThanTheLayout", source, Bytes(valid.begin(), valid.begin() + 18), BpsApplyStatus::NotAPatch});

  Bytes overflow = bytesOf("BPS1");
  overflow.insert(overflow.end(), 10, 0x00);
  overflow.push_back(0x80);  // a source size past 64 bits
  overflow.insert(overflow.end(), {0x8A, 0x80});
  putLittle32(overflow, tableCrc(source));
  putLittle32(overflow, tableCrc(target));
  putLittle32(overflow, tableCrc(overflow));
  rows.push_back({"HeaderNumberPastSixtyFourBits", source, overflow, BpsApplyStatus::Malformed, false});
  Bytes metadata = valid;
  metadata[6] = 0x80 + 100;  // metadata size 100, in a patch of 24 bytes
  resealPatch(metadata);
  rows.push_back({"MetadataPastTheActions", source, metadata, BpsApplyStatus::Malformed, false});
  rows.push_back({"TargetSizeAboveTheLimit", source, withSize(uint64_t{1} << 40, good), BpsApplyStatus::Malformed});

  rows.push_back({"SourceReadPastTheSource", source, forSource(Actions().sourceRead(12), bytesOf("0123456789ab")),
                  BpsApplyStatus::Malformed});
  rows.push_back({"SourceCopyBeforeTheStart", source, forSource(Actions().sourceCopy(4, -1), bytesOf("0123")),
                  BpsApplyStatus::Malformed});
  rows.push_back({"SourceCopyPastTheEnd", source, forSource(Actions().sourceCopy(4, +8), bytesOf("89ab")),
                  BpsApplyStatus::Malformed});
  // A SourceCopy of 4 bytes (8E) whose delta number does not fit in 64 bits.
  rows.push_back({"SourceCopyDeltaPastSixtyFourBits", source,
                  forSource(Actions().raw({0x8E}).raw(Bytes(9, 0x7F)).raw({0x81}), bytesOf("0123")),
                  BpsApplyStatus::Malformed});
  // The largest delta there is: forwards by 2^63 - 1.
  rows.push_back({"SourceCopyFarPastTheEnd", source,
                  forSource(Actions().raw({0x8E}).number(std::numeric_limits<uint64_t>::max() - 1), bytesOf("0123")),
                  BpsApplyStatus::Malformed});
  rows.push_back({"SourceCopyFarBeforeTheStart", source,
                  forSource(Actions().raw({0x8E}).number(std::numeric_limits<uint64_t>::max()), bytesOf("0123")),
                  BpsApplyStatus::Malformed});
  rows.push_back({"TargetCopyAsTheFirstAction", source, forSource(Actions().targetCopy(2, 0), bytesOf("ab")),
                  BpsApplyStatus::Malformed});
  rows.push_back({"TargetCopyOfBytesNotWrittenYet", source,
                  forSource(Actions().targetRead("ab").targetCopy(2, +2), bytesOf("abab")), BpsApplyStatus::Malformed});
  rows.push_back({"TargetCopyBeforeTheStart", source,
                  forSource(Actions().targetRead("ab").targetCopy(2, -1), bytesOf("abab")), BpsApplyStatus::Malformed});
  // A TargetRead of 10 bytes with 2 left: the rest would come from the CRC-32 words.
  rows.push_back({"TargetReadPastThePatchEnd", source, withSize(10, Actions().raw({0x80 | (9 << 2 | 1), 'a', 'b'})),
                  BpsApplyStatus::Malformed});
  rows.push_back({"ActionNumberCutByTheCrcWords", source, withSize(10, Actions().sourceRead(4).raw({0x00})),
                  BpsApplyStatus::Malformed});
  rows.push_back({"CopyDeltaCutByTheCrcWords", source, withSize(10, Actions().sourceRead(4).raw({0x82})),
                  BpsApplyStatus::Malformed});
  // The largest action number there is: a TargetCopy of 2^62 bytes.
  rows.push_back({"ActionLengthOfTwoToTheSixtySecond", source,
                  withSize(10, Actions().targetRead("a").number(std::numeric_limits<uint64_t>::max()).number(0)),
                  BpsApplyStatus::Malformed});
  rows.push_back({"ActionNumberPastSixtyFourBits", source, withSize(10, Actions().raw(Bytes(9, 0x7F)).raw({0x81})),
                  BpsApplyStatus::Malformed});
  rows.push_back({"ActionsWritePastTheTarget", source, withSize(8, good), BpsApplyStatus::Malformed});
  rows.push_back({"ActionsLeaveTheTargetShort", source, withSize(12, good), BpsApplyStatus::Malformed});
  rows.push_back(
      {"TargetCrcDiffers", source, assemble(source, bytesOf("0123ab678X"), good), BpsApplyStatus::WrongTarget});
  return rows;
}

TEST(BpsApplier, RefusesBrokenAndForeignPatches) {
  const Bytes intended = bytesOf("0123ab6789");
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.Name);
    Bytes target = {0xEE};
    const BpsApplyResult result =
        applyBpsPatch(c.Source.data(), c.Source.size(), c.Patch.data(), c.Patch.size(), target);
    EXPECT_EQ(result.Status, c.Expected) << result.Message;
    EXPECT_FALSE(result.Message.empty());
    if (c.Expected == BpsApplyStatus::Applied) {
      EXPECT_EQ(target, intended);
    } else {
      EXPECT_TRUE(target.empty());
    }
    EXPECT_EQ(patchRebuilds(c.Source.data(), c.Source.size(), c.Patch.data(), c.Patch.size(), intended.data(),
                            intended.size()),
              c.Expected == BpsApplyStatus::Applied);
    BpsHeader header;
    EXPECT_EQ(readBpsHeader(c.Patch.data(), c.Patch.size(), header),
              c.HeaderReads && c.Expected != BpsApplyStatus::NotAPatch);
  }
}

// Random damage to the actions of a patch that uses every kind of action,
// the patch's own CRC-32 put back each time so that the damage reaches the
// actions: the module's applier and the plain one above agree on every
// patch, and the refusals are the ones the actions can earn.
TEST(BpsApplier, DamagedActionsAreRefusedAsThePlainApplierRefusesThem) {
  const Bytes source = randomBytes(4096, 11);
  Bytes target = source;
  target.insert(target.end(), source.begin() + 512, source.begin() + 1536);  // a moved block
  std::fill(target.begin() + 512, target.begin() + 1536, 0);                 // its old place cleared
  scribble(target, 100, 6, 0x77);
  Bytes patch;
  ASSERT_TRUE(makeBpsPatch(source.data(), source.size(), target.data(), target.size(), {{4096, 512, 1024}}, "", patch));
  BpsHeader header;
  ASSERT_TRUE(readBpsHeader(patch.data(), patch.size(), header));

  // The four kinds of action, as the actions' numbers name them.
  bool kinds[4] = {};
  for (size_t at = header.ActionsOffset; at < header.ActionsEnd;) {
    uint64_t number = 0, delta = 0;
    ASSERT_TRUE(readBpsNumber(patch.data(), header.ActionsEnd, at, number));
    kinds[number & 3] = true;
    if ((number & 3) == 1) at += (number >> 2) + 1;
    if ((number & 3) >= 2) {
      ASSERT_TRUE(readBpsNumber(patch.data(), header.ActionsEnd, at, delta));
    }
  }
  ASSERT_TRUE(kinds[0] && kinds[1] && kinds[2] && kinds[3]);

  std::mt19937 generator(4242);
  size_t malformed = 0, wrongTarget = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = patch;
    const int changes = 1 + static_cast<int>(generator() % 3);
    for (int k = 0; k < changes; ++k) {
      const size_t at = header.ActionsOffset + generator() % (header.ActionsEnd - header.ActionsOffset);
      damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1 + generator() % 255));
    }
    resealPatch(damaged);
    Bytes mine, plain;
    const BpsApplyResult result = applyBpsPatch(source.data(), source.size(), damaged.data(), damaged.size(), mine);
    const bool plainApplied = referenceApply(source, damaged, plain);
    ASSERT_EQ(result.applied(), plainApplied) << "round " << round << ": " << result.Message;
    if (plainApplied) {
      ASSERT_EQ(mine, plain) << "round " << round;
    } else {
      ASSERT_TRUE(result.Status == BpsApplyStatus::Malformed || result.Status == BpsApplyStatus::WrongTarget)
          << "round " << round << ": " << result.Message;
      ASSERT_TRUE(mine.empty());
      (result.Status == BpsApplyStatus::Malformed ? malformed : wrongTarget) += 1;
    }
  }
  // Damage reached both kinds of refusal.
  EXPECT_GT(malformed, 0u);
  EXPECT_GT(wrongTarget, 0u);
}

}  // namespace
