// Writes the benchmark image (see bench_rom.h) to the path given and prints
// where its scenes and maps lie. With --compressible its code and data areas
// hold compressible, code-like bytes, and it also prints the file table
// entries after the table's own file ("entries after the file table:
// RANGES"), the ones its compressed form stores compressed.
//
// With --rooms, the image with big rooms instead (bench_rom.h's roomsSpec),
// and it also prints the size of the rooms.
//
//   make_bench_rom [--compressible | --rooms] OUTPUT
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compressed_image.h"
#include "rom_layout.h"

#include "bench_rom.h"

int main(int argc, char** argv) {
  const bool compressible = argc == 3 && std::strcmp(argv[1], "--compressible") == 0;
  const bool rooms = argc == 3 && std::strcmp(argv[1], "--rooms") == 0;
  if (argc != 2 && !compressible && !rooms) {
    std::fprintf(stderr, "usage: make_bench_rom [--compressible | --rooms] OUTPUT\n");
    return 2;
  }
  const char* output = argv[argc - 1];
  romgen::RomSpec plan = rooms ? benchrom::roomsSpec() : benchrom::benchSpec();
  // The compressed form needs its boot code, code and tables named, as the
  // compressed sample has them.
  plan.CompressibleFiller = compressible;
  plan.NameEveryByte = compressible;
  const romgen::Rom rom = romgen::build(plan);
  if (!romgen::saveImage(output, rom.Image)) {
    std::fprintf(stderr, "make_bench_rom: cannot write %s\n", output);
    return 1;
  }
  std::printf("wrote %s: 0x%zx bytes (%zu MiB), data ends at 0x%x\n", output, rom.Image.size(), rom.Image.size() >> 20,
              rom.DataEnd);
  if (compressible) {
    std::vector<StoredEntry> entries;
    if (const std::optional<Refusal> malformed = readStoredEntries(rom.Image.data(), rom.Image.size(), entries)) {
      std::fprintf(stderr, "make_bench_rom: %s\n", refusalText(*malformed).c_str());
      return 1;
    }
    std::string ranges;
    for (size_t k = 0; k < entries.size(); ++k) {
      const auto after = [&](size_t e) {
        return e < entries.size() && entries[e].present() && entries[e].Words.VirtualStart > FILE_TABLE_OFF;
      };
      if (!after(k)) continue;
      size_t last = k;
      while (after(last + 1)) ++last;
      ranges += (ranges.empty() ? "" : ",") + std::to_string(k) + (last > k ? "-" + std::to_string(last) : "");
      k = last;
    }
    std::printf("entries after the file table: %s\n", ranges.c_str());
  }
  if (rooms) {
    const romgen::SceneSpec& scene = plan.Scenes.at(benchrom::kScene);
    size_t triangles = 0;
    for (const romgen::MeshEntrySpec& entry : scene.Maps.at(benchrom::kMap).Mesh.Entries) {
      triangles += entry.Opaque.Triangles.size() + entry.Translucent.Triangles.size();
    }
    std::printf("rooms: map %d of scene %d draws %zu triangles; the scene's collision has %zu polygons\n",
                benchrom::kMap, benchrom::kScene, triangles, scene.Collision.Polygons.size());
  }
  for (const auto& [number, scene] : plan.Scenes) {
    const romgen::SceneLayout& at = rom.Scenes.at(number);
    std::printf("  scene %d at 0x%x..0x%x, %zu alternate header(s), %zu map(s):\n", number, at.Start, at.End,
                at.AltHeaders.size(), at.Maps.size());
    for (size_t m = 0; m < at.Maps.size(); ++m) {
      const romgen::MapLayout& map = at.Maps[m];
      std::printf("    map %zu at 0x%x..0x%x, %zu actor(s), %zu object(s), %zu alternate header(s)\n", m, map.Start,
                  map.End, scene.Maps[m].Main.Actors.size(), scene.Maps[m].Main.Objects.size(), map.Alternates.size());
    }
  }
  return 0;
}
