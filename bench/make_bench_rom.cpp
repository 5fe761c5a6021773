// Writes the benchmark image (see bench_rom.h) to the path given and prints
// where its scenes and maps lie.
//
//   make_bench_rom OUTPUT
#include <cstdio>

#include "bench_rom.h"

// Builds the spec and the image in memory, saves the image, then walks spec and layout side by
// side for the report. Exit status 2 means a wrong argument count, 1 a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bench_rom OUTPUT\n");
    return 2;
  }
  const romgen::RomSpec plan = benchrom::benchSpec();
  const romgen::Rom rom = romgen::build(plan);
  if (!romgen::saveImage(argv[1], rom.Image)) {
    std::fprintf(stderr, "make_bench_rom: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s: 0x%zx bytes (%zu MiB), data ends at 0x%x\n", argv[1], rom.Image.size(), rom.Image.size() >> 20,
              rom.DataEnd);
  for (const auto& [number, scene] : plan.Scenes) {
    const romgen::SceneLayout& at = rom.Scenes.at(number);
    std::printf("  scene %d at 0x%x..0x%x, %zu alternate header(s), %zu map(s):\n", number, at.Start, at.End,
                at.AltHeaders.size(), at.Maps.size());
    // The index m serves both lists, so the layout must keep the spec's map order and hold no more
    // maps than it.
    for (size_t m = 0; m < at.Maps.size(); ++m) {
      const romgen::MapLayout& map = at.Maps[m];
      // Actor and object counts come from the spec's main header alone: map 3 of scene 5 shows 24
      // + 3 = 27 actors and 6 objects.
      std::printf("    map %zu at 0x%x..0x%x, %zu actor(s), %zu object(s), %zu alternate header(s)\n", m, map.Start,
                  map.End, scene.Maps[m].Main.Actors.size(), scene.Maps[m].Main.Objects.size(), map.Alternates.size());
    }
  }
  return 0;
}
