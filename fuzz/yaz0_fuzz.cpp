// Fuzz target: the Yaz0 decoder over streams of any content, against an
// expected size of any value. The first input byte chooses the form: the
// input as the whole stream, or the input after a well-formed header (so
// that the body is reached); the next four bytes the expected size (kept
// small, or taken from the header). Besides the sanitizers it checks that a
// refusal leaves the output empty and names its reason, that a stream
// matches (yaz0Matches) only what it decodes to, and that a decoded output
// encodes to a stream that decodes back to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "yaz0.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

uint32_t big32(const uint8_t* Bytes) {
  return static_cast<uint32_t>(Bytes[0]) << 24 | static_cast<uint32_t>(Bytes[1]) << 16 |
         static_cast<uint32_t>(Bytes[2]) << 8 | Bytes[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t form = data[0];
  // At most 1 MiB, unless the header's own size is taken (then at most 64 MiB
  // is allowed by the decoder, and only reached when the header says so).
  uint32_t expected = big32(data + 1) & 0xFFFFF;
  data += 5;
  size -= 5;
  std::vector<uint8_t> stream;
  if (form & 1) {
    stream = {'Y',
              'a',
              'z',
              '0',
              static_cast<uint8_t>(expected >> 24),
              static_cast<uint8_t>(expected >> 16),
              static_cast<uint8_t>(expected >> 8),
              static_cast<uint8_t>(expected),
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0};
  } else if (form & 2) {
    uint32_t own = 0;
    if (readYaz0Size(data, size, own) && own <= (1u << 20)) expected = own;
  }
  stream.insert(stream.end(), data, data + size);

  std::vector<uint8_t> out;
  const Yaz0Result result = decodeYaz0(stream.data(), stream.size(), expected, out);
  if (!result.decoded()) {
    check(out.empty() && !result.Message.empty());
    // Refused: it matches no file, the bytes of the input among them.
    std::vector<uint8_t> file(data, data + std::min<size_t>(size, expected));
    file.resize(expected, 0);
    check(!yaz0Matches(stream.data(), stream.size(), file.data(), expected));
    return 0;
  }
  check(out.size() == expected && result.Message.empty());
  check(yaz0Matches(stream.data(), stream.size(), out.data(), expected));
  if (expected > 0) {
    std::vector<uint8_t> changed = out;
    changed[(form * 2654435761u) % expected] ^= 0x20;
    check(!yaz0Matches(stream.data(), stream.size(), changed.data(), expected));
  }
  std::vector<uint8_t> again;
  encodeYaz0(out.data(), out.size(), again);
  std::vector<uint8_t> back;
  check(decodeYaz0(again.data(), again.size(), expected, back).decoded() && back == out);
  return 0;
}
