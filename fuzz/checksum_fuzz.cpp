// Fuzz target: the checksum code over images of any length and content. Short
// images must be refused by the checked forms; images long enough must give
// the same words through the checked and the raw forms, for every variant.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "checksum.h"
#include "image_buffer.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool asIs = data[0] & 1;
  DynamicArray image(0);
  if (asIs) {
    image.setMEMBLOCK(static_cast<unsigned>(size));
    std::memcpy(image.getAddress(), data, size);
  } else {
    // Long enough: the input tiled over a checksummed region and a little more.
    const uint32_t length = CHECKSUM_END + (size > 1 ? data[1] : 0);
    image.setMEMBLOCK(length);
    for (uint32_t k = 0; k < length; k += static_cast<uint32_t>(size)) {
      std::memcpy(image.getAddress() + k, data, std::min<size_t>(size, length - k));
    }
  }
  (void)imageByteOrder(image);
  BootVariant found = BootVariant::Unknown;
  const bool detected = detectBootVariant(image, found);
  check(detected == (image.getSIZE() >= CHECKSUM_END));
  // One variant per input, chosen by it: the sum over 1 MiB is the slow part.
  const BootVariant variants[] = {BootVariant::Unknown, BootVariant::V6101, BootVariant::V6102,
                                  BootVariant::V6103,   BootVariant::V6105, BootVariant::V6106};
  {
    const BootVariant v = variants[(data[0] >> 1) % 6];
    Checksum checked{};
    const bool computed = computeChecksum(image, v, checked);
    check(computed == detected);
    if (computed) {
      const Checksum raw = computeChecksum(image.getAddress(), v);
      check(raw.CRC1 == checked.CRC1 && raw.CRC2 == checked.CRC2);
    }
  }
  if (detected) check(detectBootVariant(image.getAddress()) == found);
  return 0;
}
