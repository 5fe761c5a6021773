// Writes the demo's sample ROM (a synthetic image, no game data) to the path
// given, and prints where its scenes, maps and actor and object files lie.
// With --compressed, the sample with compressible code and data, every file
// after the file table compressed.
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

// The sample with code-like filler, every file after the file table's own
// compressed (those that do not shrink stay as they are). False, with
// Problem, when compression refuses.
bool compressedSample(const romgen::Rom& Rom, std::vector<uint8_t>& Image, std::string& Problem) {
  std::vector<StoredEntry> entries;
  if (!readStoredEntries(Rom.Image.data(), Rom.Image.size(), entries, Problem)) return false;
  CompressRequest request;
  for (const StoredEntry& entry : entries) {
    if (entry.present() && entry.Words.VirtualStart > FILE_TABLE_OFF) request.Entries.push_back(entry.Number);
  }
  request.Jobs = std::max(1u, std::thread::hardware_concurrency());
  CompressedImage result;
  if (!compressImage(Rom.Image.data(), Rom.Image.size(), request, result, Problem)) return false;
  Image = std::move(result.Image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool compressed = argc == 3 && std::strcmp(argv[1], "--compressed") == 0;
  if (argc != 2 && !compressed) {
    std::fprintf(stderr, "usage: make_sample_rom [--compressed] OUTPUT\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  romgen::RomSpec plan = romgen::sampleSpec();
  plan.CompressibleFiller = compressed;
  const romgen::Rom rom = romgen::build(plan);
  std::vector<uint8_t> image = rom.Image;
  if (compressed) {
    std::string problem;
    if (!compressedSample(rom, image, problem)) {
      std::fprintf(stderr, "make_sample_rom: cannot compress the sample: %s\n", problem.c_str());
      return 1;
    }
  }
  if (!romgen::saveImage(output, image)) {
    std::fprintf(stderr, "make_sample_rom: cannot write %s\n", output);
    return 1;
  }
  std::printf("wrote %s: 0x%zx bytes%s\n", output, image.size(),
              compressed ? ", compressed (the ranges below are virtual)" : "");
  for (const auto& [number, scene] : romgen::sampleSpec().Scenes) {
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
