// The codecs' own throughput on the files of a benchmark image, for
// bench/run: zlib's deflate at level 6 on one core over the files that
// compress --entries compresses (every present file after the file table),
// and the Yaz0 decoder over the streams of a compressed image.
//
//   codec_rate PLAIN_IMAGE COMPRESSED_IMAGE
//
// Prints two lines: "deflate6 BYTES SECONDS" and "yaz0decode BYTES SECONDS",
// the bytes of input (deflate) or output (decode) and the best of five
// passes.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compressed_image.h"
#include "rom_layout.h"
#include "yaz0.h"

namespace {

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <typename Pass>
double bestOfFive(Pass pass) {
  double best = 1e30;
  for (int k = 0; k < 5; ++k) {
    const auto start = std::chrono::steady_clock::now();
    if (!pass()) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: codec_rate PLAIN_IMAGE COMPRESSED_IMAGE\n");
    return 2;
  }
  const std::vector<uint8_t> plain = readFile(argv[1]), packed = readFile(argv[2]);
  std::vector<StoredEntry> plainEntries, packedEntries;
  std::optional<Refusal> malformed = readStoredEntries(plain.data(), plain.size(), plainEntries);
  if (!malformed) malformed = readStoredEntries(packed.data(), packed.size(), packedEntries);
  if (malformed) {
    std::fprintf(stderr, "codec_rate: %s\n", refusalText(*malformed).c_str());
    return 1;
  }

  uint64_t deflated = 0;
  std::vector<uint8_t> out;
  const double deflateTime = bestOfFive([&] {
    deflated = 0;
    for (const StoredEntry& entry : plainEntries) {
      if (!entry.present() || entry.Words.VirtualStart <= FILE_TABLE_OFF) continue;
      uLongf size = compressBound(entry.size());
      out.resize(size);
      if (compress2(out.data(), &size, plain.data() + entry.StoredStart, entry.size(), 6) != Z_OK) return false;
      deflated += entry.size();
    }
    return true;
  });

  uint64_t decoded = 0;
  std::vector<uint8_t> file;
  const double decodeTime = bestOfFive([&] {
    decoded = 0;
    for (const StoredEntry& entry : packedEntries) {
      if (entry.Storage != EntryStorage::Compressed) continue;
      file.resize(entry.size());
      if (!decodeYaz0(packed.data() + entry.StoredStart, entry.StoredEnd - entry.StoredStart, file.data(),
                      entry.size())
               .decoded()) {
        return false;
      }
      decoded += entry.size();
    }
    return true;
  });
  if (deflateTime < 0 || decodeTime < 0) {
    std::fprintf(stderr, "codec_rate: a file could not be deflated or decoded\n");
    return 1;
  }
  std::printf("deflate6 %llu %.6f\n", static_cast<unsigned long long>(deflated), deflateTime);
  std::printf("yaz0decode %llu %.6f\n", static_cast<unsigned long long>(decoded), decodeTime);
  return 0;
}
