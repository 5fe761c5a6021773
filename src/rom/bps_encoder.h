// The encoder of a BPS patch: the actions that make the target from the
// source (bps_patch.h), found near the places the edit changed and where the
// hints say blocks were copied from, and the two CRC-32s kept as they are
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bps_patch.h"

namespace bps {

// An action's kind, as its number's two low bits store it.
enum ActionKind : uint8_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

// Appends to Out the actions that make Target from Source, with Hints the
// blocks the target copies from the source; SourceCrc and TargetCrc are the
// CRC-32s of the two images.
void encodeActions(const uint8_t* Source, size_t SourceSize, const uint8_t* Target, size_t TargetSize,
                   const std::vector<CopiedBlock>& Hints, std::vector<uint8_t>& Out, uint32_t& SourceCrc,
                   uint32_t& TargetCrc);

}  // namespace bps
