// Writes the demo's sample ROM (a synthetic image, no game data) to the path
// given, and prints where its scenes, maps and actor and object files lie.
// With --compressed, the sample with compressible code and data, every file
// after the file table compressed; with --classic, the earlier sample without
// room geometry, as the tests' fixtures use it; with --size, the image
// followed by zeros up to that many MiB.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compressed_image.h"
#include "rom_layout.h"
#include "synthetic_rom.h"

namespace {

constexpr const char* kUsageLine = "usage: make_sample_rom [--classic] [--compressed] [--size MIB] OUTPUT\n";
constexpr const char* kUsageText =
    "Writes a synthetic sample ROM (no game data) to OUTPUT and prints where its\n"
    "scenes, maps and table files lie.\n"
    "  --classic     the earlier sample, without room geometry (the tests' fixture)\n"
    "  --compressed  code-like filler, every file after the file table compressed\n"
    "  --size MIB    the image followed by zeros up to MIB MiB (12 to 64)\n"
    "  --help        this text\n";

constexpr unsigned kMinSizeMib = 12;
constexpr unsigned kMaxSizeMib = 64;

struct Options {
  bool Help = false;
  bool Classic = false;
  bool Compressed = false;
  unsigned SizeMib = 0;  // 0: the image's own size
  std::string Output;
};

// Reads the command line into Options; false with Problem on a bad one.
bool readOptions(int argc, char** argv, Options& Out, std::string& Problem) {
  bool haveOutput = false;
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    if (word == "--help" || word == "-h") {
      Out.Help = true;
    } else if (word == "--classic") {
      Out.Classic = true;
    } else if (word == "--compressed") {
      Out.Compressed = true;
    } else if (word == "--size") {
      if (a + 1 >= argc) {
        Problem = "--size needs a number of MiB";
        return false;
      }
      const std::string value = argv[++a];
      const bool digits = !value.empty() && value.size() <= 4 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      const unsigned mib = digits ? static_cast<unsigned>(std::stoul(value)) : 0;
      if (!digits || mib < kMinSizeMib || mib > kMaxSizeMib) {
        Problem = "--size takes a whole number of MiB from 12 to 64, not '" + value + "'";
        return false;
      }
      Out.SizeMib = mib;
    } else if (word.size() > 1 && word[0] == '-') {
      Problem = "unknown option '" + word + "'";
      return false;
    } else if (haveOutput) {
      Problem = "one output file only, not also '" + word + "'";
      return false;
    } else {
      Out.Output = word;
      haveOutput = true;
    }
  }
  if (!Out.Help && !haveOutput) {
    Problem = "no output file given";
    return false;
  }
  return true;
}

// The sample with code-like filler, every file after the file table's own
// compressed (those that do not shrink stay as they are). False, with
// Problem, when compression refuses.
bool compressedSample(const romgen::Rom& Rom, std::vector<uint8_t>& Image, std::string& Problem) {
  std::vector<StoredEntry> entries;
  if (const std::optional<Refusal> malformed = readStoredEntries(Rom.Image.data(), Rom.Image.size(), entries)) {
    Problem = refusalText(*malformed);
    return false;
  }
  CompressRequest request;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualStart > FILE_TABLE_OFF) request.Entries.push_back(entry.Number);
  }
  request.Jobs = std::max(1u, std::thread::hardware_concurrency());
  CompressedImage result;
  if (const std::optional<Refusal> refused = compressImage(Rom.Image.data(), Rom.Image.size(), request, result)) {
    Problem = refusalText(*refused);
    return false;
  }
  Image = std::move(result.Image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!readOptions(argc, argv, options, problem)) {
    std::fprintf(stderr, "make_sample_rom: %s\n%s(--help says more)\n", problem.c_str(), kUsageLine);
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsageLine, stdout);
    std::fputs(kUsageText, stdout);
    return 0;
  }
  romgen::RomSpec plan = options.Classic ? romgen::classicSampleSpec() : romgen::sampleSpec();
  plan.CompressibleFiller = options.Compressed;
  const romgen::Rom rom = romgen::build(plan);
  std::vector<uint8_t> image = rom.Image;
  if (options.Compressed) {
    if (!compressedSample(rom, image, problem)) {
      std::fprintf(stderr, "make_sample_rom: cannot compress the sample: %s\n", problem.c_str());
      return 1;
    }
  }
  if (options.SizeMib != 0) {
    const size_t size = static_cast<size_t>(options.SizeMib) << 20;
    if (size < image.size()) {
      std::fprintf(stderr, "make_sample_rom: the sample takes 0x%zx bytes, more than %u MiB\n", image.size(),
                   options.SizeMib);
      return 2;
    }
    image.resize(size, 0);
  }
  const char* output = options.Output.c_str();
  if (!romgen::saveImage(output, image)) {
    std::fprintf(stderr, "make_sample_rom: cannot write %s\n", output);
    return 1;
  }
  std::printf("wrote %s: 0x%zx bytes%s\n", output, image.size(),
              options.Compressed ? ", compressed (the ranges below are virtual)" : "");
  for (const auto& [number, scene] : plan.Scenes) {
    (void)scene;
    const romgen::SceneLayout& at = rom.Scenes.at(number);
    std::printf("  scene %d at 0x%x..0x%x, %zu map(s):", number, at.Start, at.End, at.Maps.size());
    for (const romgen::MapLayout& map : at.Maps) std::printf(" 0x%x..0x%x", map.Start, map.End);
    std::printf("\n");
  }
  const std::pair<const char*, const std::map<uint32_t, romgen::TableFileLayout>*> tables[] = {
      {"actor", &rom.ActorFiles}, {"object", &rom.ObjectFiles}};
  for (const auto& [name, files] : tables) {
    std::printf("  %s table files:", name);
    for (const auto& [index, file] : *files) std::printf(" 0x%x at 0x%x..0x%x", index, file.Start, file.End);
    std::printf("\n");
  }
  return 0;
}
