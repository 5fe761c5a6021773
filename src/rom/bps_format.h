// What the BPS patch's reader and its encoder share: the magic, the kinds
// of action and the little-endian words of the footer.
#pragma once

#include <cstdint>
#include <vector>

namespace bps {

constexpr uint8_t kMagic[4] = {'B', 'P', 'S', '1'};

// An action's kind, as its number's two low bits store it.
enum ActionKind : uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

inline void appendLittle32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int shift = 0; shift < 32; shift += 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

}  // namespace bps
