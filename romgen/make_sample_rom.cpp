// Writes the demo's sample ROM (a synthetic image, no game data) to the path
// given, and prints where its scenes, maps and actor and object files lie.
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "synthetic_rom.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_rom OUTPUT\n");
    return 2;
  }
  const romgen::Rom rom = romgen::build(romgen::sampleSpec());
  if (!romgen::saveImage(argv[1], rom.Image)) {
    std::fprintf(stderr, "make_sample_rom: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s: 0x%zx bytes\n", argv[1], rom.Image.size());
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
