// BPS patches written and read by hand in the tests, from the format alone
// and apart from the tool's own patch module: the number coding, a builder
// of action lists, the layout around them with its three CRC-32 words, and a
// plain applier that checks what a patch says before it trusts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bps_by_hand {

using Bytes = std::vector<uint8_t>;

// The CRC-32 of the format: reflected polynomial 0xEDB88320, initial value
// and final XOR 0xFFFFFFFF; "123456789" gives 0xCBF43926.
inline uint32_t crc32(const uint8_t* Data, size_t Size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t k = 0; k < Size; ++k) crc = table[(crc ^ Data[k]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}
inline uint32_t crc32(const Bytes& Data) { return crc32(Data.data(), Data.size()); }

// Seven bits a byte, least significant group first, the last byte's top bit
// set, and one taken away at every step after the first.
inline void putNumber(Bytes& Out, uint64_t Value) {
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

// False when the number runs past End.
inline bool getNumber(const Bytes& In, size_t& At, size_t End, uint64_t& Value) {
  Value = 0;
  uint64_t shift = 1;
  for (int k = 0; k < 10; ++k) {
    if (At >= End) return false;
    const uint8_t x = In[At++];
    Value += (x & 0x7F) * shift;
    if (x & 0x80) return true;
    shift <<= 7;
    Value += shift;
  }
  return false;
}

inline void putLittle32(Bytes& Out, uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

inline uint32_t little32At(const Bytes& Data, size_t At) {
  return Data[At] | Data[At + 1] << 8 | Data[At + 2] << 16 | static_cast<uint32_t>(Data[At + 3]) << 24;
}

// A list of actions, one call each. A copy's delta is counted from where the
// previous copy of its kind ended (0 at the start).
struct Actions {
  Bytes Data;
  Actions& sourceRead(uint64_t Length) {
    putNumber(Data, (Length - 1) << 2 | 0);
    return *this;
  }
  Actions& targetRead(const Bytes& Carried) {
    putNumber(Data, (Carried.size() - 1) << 2 | 1);
    Data.insert(Data.end(), Carried.begin(), Carried.end());
    return *this;
  }
  Actions& sourceCopy(uint64_t Length, int64_t Delta) { return copy(2, Length, Delta); }
  Actions& targetCopy(uint64_t Length, int64_t Delta) { return copy(3, Length, Delta); }
  Actions& copy(uint64_t Kind, uint64_t Length, int64_t Delta) {
    putNumber(Data, (Length - 1) << 2 | Kind);
    putNumber(Data, Delta < 0 ? static_cast<uint64_t>(-Delta) << 1 | 1 : static_cast<uint64_t>(Delta) << 1);
    return *this;
  }
};

// The whole patch: "BPS1", the sizes, the metadata, the actions, then the
// source's, the target's and the patch's own CRC-32. TargetCrc is normally
// the target's; a test may name another.
inline Bytes assemble(uint64_t SourceSize, uint64_t TargetSize, const std::string& Metadata, const Actions& List,
                      uint32_t SourceCrc, uint32_t TargetCrc) {
  Bytes patch{'B', 'P', 'S', '1'};
  putNumber(patch, SourceSize);
  putNumber(patch, TargetSize);
  putNumber(patch, Metadata.size());
  patch.insert(patch.end(), Metadata.begin(), Metadata.end());
  patch.insert(patch.end(), List.Data.begin(), List.Data.end());
  putLittle32(patch, SourceCrc);
  putLittle32(patch, TargetCrc);
  putLittle32(patch, crc32(patch));
  return patch;
}

// The patch that turns Source into Target by these actions.
inline Bytes assemble(const Bytes& Source, const Bytes& Target, const Actions& List, const std::string& Metadata = "") {
  return assemble(Source.size(), Target.size(), Metadata, List, crc32(Source), crc32(Target));
}

// The patch that changes the one byte at At of Source to Value: the source
// read before it and after it.
inline Bytes oneByteChanged(const Bytes& Source, size_t At, uint8_t Value) {
  Bytes target = Source;
  target.at(At) = Value;
  Actions list;
  if (At > 0) list.sourceRead(At);
  list.targetRead({Value});
  if (At + 1 < Source.size()) list.sourceRead(Source.size() - At - 1);
  return assemble(Source, target, list);
}

// What a patch holds, as the applier reads it.
struct Parsed {
  uint64_t SourceSize = 0;
  uint64_t TargetSize = 0;
  std::string Metadata;
};

// Applies Patch to Source. False unless the magic, the patch's own CRC-32,
// the source's size and CRC-32, every action's reach and the target's size
// and CRC-32 are all as the patch says.
inline bool apply(const Bytes& Source, const Bytes& Patch, Bytes& Target, Parsed* Header = nullptr) {
  Target.clear();
  if (Patch.size() < 4 + 3 + 12 || Patch[0] != 'B' || Patch[1] != 'P' || Patch[2] != 'S' || Patch[3] != '1') {
    return false;
  }
  const size_t end = Patch.size() - 12;
  if (crc32(Patch.data(), Patch.size() - 4) != little32At(Patch, Patch.size() - 4)) return false;
  size_t at = 4;
  Parsed parsed;
  uint64_t metadataSize = 0;
  if (!getNumber(Patch, at, end, parsed.SourceSize) || !getNumber(Patch, at, end, parsed.TargetSize) ||
      !getNumber(Patch, at, end, metadataSize) || metadataSize > end - at) {
    return false;
  }
  parsed.Metadata.assign(Patch.begin() + static_cast<std::ptrdiff_t>(at),
                         Patch.begin() + static_cast<std::ptrdiff_t>(at + metadataSize));
  at += metadataSize;
  if (parsed.SourceSize != Source.size() || crc32(Source) != little32At(Patch, end)) return false;
  if (parsed.TargetSize > (uint64_t{1} << 30)) return false;
  Bytes out;
  out.reserve(parsed.TargetSize);
  uint64_t sourceRelative = 0;
  uint64_t targetRelative = 0;
  while (at < end) {
    uint64_t d = 0;
    if (!getNumber(Patch, at, end, d)) return false;
    const uint64_t length = (d >> 2) + 1;
    if (length > parsed.TargetSize - out.size()) return false;
    switch (d & 3) {
      case 0:
        if (out.size() + length > Source.size()) return false;
        out.insert(out.end(), Source.begin() + static_cast<std::ptrdiff_t>(out.size()),
                   Source.begin() + static_cast<std::ptrdiff_t>(out.size() + length));
        break;
      case 1:
        if (length > end - at) return false;
        out.insert(out.end(), Patch.begin() + static_cast<std::ptrdiff_t>(at),
                   Patch.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        break;
      default: {
        uint64_t n = 0;
        if (!getNumber(Patch, at, end, n)) return false;
        uint64_t& relative = (d & 3) == 2 ? sourceRelative : targetRelative;
        const uint64_t magnitude = n >> 1;
        if (n & 1) {
          if (magnitude > relative) return false;
          relative -= magnitude;
        } else {
          relative += magnitude;
        }
        for (uint64_t k = 0; k < length; ++k, ++relative) {
          if ((d & 3) == 2) {
            if (relative >= Source.size()) return false;
            out.push_back(Source[relative]);
          } else {
            if (relative >= out.size()) return false;
            out.push_back(out[relative]);
          }
        }
      }
    }
  }
  if (out.size() != parsed.TargetSize || crc32(out) != little32At(Patch, end + 4)) return false;
  Target = std::move(out);
  if (Header != nullptr) *Header = parsed;
  return true;
}

}  // namespace bps_by_hand
