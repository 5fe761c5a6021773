#include "synthetic_rom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "byte_order.h"
#include "checksum.h"
#include "rom_layout.h"
#include "image_buffer.h"

namespace romgen {

namespace {

void fixtureBug(const char* what, uint32_t off) {
  std::fprintf(stderr, "romgen: %s at 0x%x lies outside the image\n", what, off);
  std::abort();
}

void planBug(const char* what, uint32_t value) {
  std::fprintf(stderr, "romgen: %s: 0x%x\n", what, value);
  std::abort();
}

// True when the `length` bytes at `off` all lie inside the image.
bool fits(const std::vector<uint8_t>& image, uint32_t off, uint32_t length) {
  return static_cast<uint64_t>(off) + length <= image.size();
}

uint32_t align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

// The header commands that name a scene's collision and a map's mesh.
constexpr uint8_t kCollisionCommand = 0x03;
constexpr uint8_t kMeshCommand = 0x0A;

// A file being laid out: bytes, appended section by section.
struct FileBytes {
  std::vector<uint8_t> bytes;
  uint32_t reserve(uint32_t size, uint32_t alignment = 8) {
    uint32_t off = align(static_cast<uint32_t>(bytes.size()), alignment);
    bytes.resize(off + size, 0);
    return off;
  }
};

void putFileCommand(FileBytes& file, uint32_t off, uint8_t code, uint8_t count, uint32_t pointer) {
  putCommand(file.bytes, off, code, count, pointer);
}

// Pads the file to Size and writes the blobs past its generated part.
void placeBlobs(FileBytes& file, uint32_t generated, uint32_t size,
                const std::map<uint32_t, std::vector<uint8_t>>& blobs) {
  file.bytes.resize(std::max(static_cast<uint32_t>(file.bytes.size()), size), 0);
  for (const auto& [off, bytes] : blobs) {
    if (off < generated) planBug("a blob overlaps the generated header and lists", off);
    const uint32_t end = align(off + static_cast<uint32_t>(bytes.size()), 16);
    if (end > file.bytes.size()) file.bytes.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + off);
  }
}

// Lays out one map file; header pointers use segment 0x03.
std::vector<uint8_t> buildMap(const MapSpec& plan, MapLayout& layout) {
  FileBytes file;
  const std::vector<const MapHeaderSpec*> headers = [&] {
    std::vector<const MapHeaderSpec*> all{&plan.Main};
    for (const auto& alt : plan.Alternates) all.push_back(&alt);
    return all;
  }();

  auto commandCount = [](const MapHeaderSpec& h, bool withAltList) {
    return static_cast<uint32_t>(h.ExtraCommands.size() + (withAltList ? 1 : 0) + (h.HasActorList ? 1 : 0) +
                                 (h.HasObjectList ? 1 : 0) + 1);
  };

  std::vector<HeaderLayout> placed(headers.size());
  const uint32_t meshCommands = plan.HasMesh ? 1 : 0;
  placed[0].Offset = file.reserve(COMMAND_SIZE * (commandCount(plan.Main, !plan.Alternates.empty()) + meshCommands));
  if (!plan.Alternates.empty()) {
    layout.AltList = file.reserve(4 * static_cast<uint32_t>(plan.Alternates.size()));
  }
  for (size_t h = 1; h < headers.size(); ++h) {
    placed[h].Offset = file.reserve(COMMAND_SIZE * commandCount(*headers[h], false));
  }
  // The mesh's size does not depend on where it lies.
  std::vector<uint8_t> mesh;
  if (plan.HasMesh && plan.MeshBeforeLists) {
    const auto size = static_cast<uint32_t>(encodeMesh(plan.Mesh, 0).size());
    layout.Mesh = file.reserve(size, 16);
    mesh = encodeMesh(plan.Mesh, layout.Mesh);
  }
  for (size_t h = 0; h < headers.size(); ++h) {
    placed[h].ActorList = file.reserve(ACTOR_SIZE * static_cast<uint32_t>(headers[h]->Actors.size()));
    placed[h].ObjectList = file.reserve(OBJECT_SIZE * static_cast<uint32_t>(headers[h]->Objects.size()));
  }
  if (plan.HasMesh && !plan.MeshBeforeLists) {
    const auto size = static_cast<uint32_t>(encodeMesh(plan.Mesh, 0).size());
    layout.Mesh = file.reserve(size, 16);
    mesh = encodeMesh(plan.Mesh, layout.Mesh);
  }
  std::copy(mesh.begin(), mesh.end(), file.bytes.begin() + layout.Mesh);
  const auto generated = static_cast<uint32_t>(file.bytes.size());
  uint32_t natural = align(generated, 16);
  file.bytes.resize(natural, 0);
  placeBlobs(file, generated, plan.Size, plan.Blobs);

  for (size_t h = 0; h < headers.size(); ++h) {
    const MapHeaderSpec& header = *headers[h];
    HeaderLayout& at = placed[h];
    uint32_t cmd = at.Offset;
    for (const Command& extra : header.ExtraCommands) {
      std::copy(extra.begin(), extra.end(), file.bytes.begin() + cmd);
      cmd += COMMAND_SIZE;
    }
    if (h == 0 && !plan.Alternates.empty()) {
      putFileCommand(file, cmd, CMD_ALT_HEADERS, 0, 0x03000000u | layout.AltList);
      cmd += COMMAND_SIZE;
    }
    if (h == 0 && plan.HasMesh) {
      layout.MeshCommand = cmd;
      putFileCommand(file, cmd, kMeshCommand, 0, 0x03000000u | layout.Mesh);
      cmd += COMMAND_SIZE;
    }
    // A shared list: part of another header's, whose place is known by now.
    const auto shared = [&](const MapHeaderSpec::SharedList& Share, size_t Entries, uint32_t EntrySize,
                            uint32_t OwnList, uint32_t HeaderList, uint8_t& Count) {
      if (Share.Header < 0) {
        Count = static_cast<uint8_t>(Entries);
        return OwnList;
      }
      if (static_cast<size_t>(Share.Header) >= headers.size() || Share.First > Entries) {
        planBug("a shared list names no such header or entry", static_cast<uint32_t>(Share.Header));
      }
      Count = static_cast<uint8_t>(Share.Count < 0 ? Entries - Share.First : static_cast<size_t>(Share.Count));
      return HeaderList + EntrySize * Share.First;
    };
    if (header.HasActorList) {
      at.HasActorCommand = true;
      at.ActorCommand = cmd;
      const int from = header.ShareActors.Header;
      uint8_t count = 0;
      at.ActorList = shared(header.ShareActors, from >= 0 ? headers[from]->Actors.size() : header.Actors.size(),
                            ACTOR_SIZE, at.ActorList, from >= 0 ? placed[from].ActorList : 0, count);
      putFileCommand(file, cmd, CMD_ACTOR_LIST, count, 0x03000000u | at.ActorList);
      cmd += COMMAND_SIZE;
    }
    if (header.HasObjectList) {
      at.HasObjectCommand = true;
      at.ObjectCommand = cmd;
      const int from = header.ShareObjects.Header;
      uint8_t count = 0;
      at.ObjectList = shared(header.ShareObjects, from >= 0 ? headers[from]->Objects.size() : header.Objects.size(),
                             OBJECT_SIZE, at.ObjectList, from >= 0 ? placed[from].ObjectList : 0, count);
      putFileCommand(file, cmd, CMD_OBJECT_LIST, count, 0x03000000u | at.ObjectList);
      cmd += COMMAND_SIZE;
    }
    putFileCommand(file, cmd, CMD_END, 0, 0);
    for (size_t a = 0; header.ShareActors.Header < 0 && a < header.Actors.size(); ++a) {
      std::copy(header.Actors[a].begin(), header.Actors[a].end(), file.bytes.begin() + at.ActorList + ACTOR_SIZE * a);
    }
    for (size_t o = 0; header.ShareObjects.Header < 0 && o < header.Objects.size(); ++o) {
      put16(file.bytes, static_cast<uint32_t>(at.ObjectList + OBJECT_SIZE * o), header.Objects[o]);
    }
  }
  for (size_t a = 0; a < plan.Alternates.size(); ++a) {
    put32(file.bytes, static_cast<uint32_t>(layout.AltList + 4 * a), 0x03000000u | placed[a + 1].Offset);
  }
  layout.Main = placed[0];
  layout.Alternates.assign(placed.begin() + 1, placed.end());
  return file.bytes;
}

// Lays out one scene file (segment 0x02) whose map lists are filled in later,
// once the maps have their places.
std::vector<uint8_t> buildScene(const SceneSpec& plan, SceneLayout& layout) {
  FileBytes file;
  const bool hasAlts = plan.AlternateHeaders > 0;
  const bool hasMaps = !plan.Maps.empty();
  const uint32_t mainCommands = static_cast<uint32_t>(plan.ExtraCommands.size()) + (hasAlts ? 1 : 0) +
                                (plan.HasCollision ? 1 : 0) + (hasMaps ? 1 : 0) + 1;
  file.reserve(COMMAND_SIZE * mainCommands);
  if (hasAlts) layout.AltList = file.reserve(4 * static_cast<uint32_t>(plan.AlternateHeaders));
  for (int a = 0; a < plan.AlternateHeaders; ++a) {
    layout.AltHeaders.push_back(file.reserve(COMMAND_SIZE * ((hasMaps ? 1 : 0) + 1)));
  }
  const uint32_t listSize = MAP_ENTRY_SIZE * static_cast<uint32_t>(plan.Maps.size());
  if (hasMaps) layout.MapList = file.reserve(listSize);
  for (int a = 0; a < plan.AlternateHeaders; ++a) {
    layout.AltMapLists.push_back(plan.AlternatesShareMapList || !hasMaps ? layout.MapList : file.reserve(listSize));
  }
  if (plan.HasCollision) {
    const auto size = static_cast<uint32_t>(encodeCollision(plan.Collision, 0).size());
    layout.Collision = file.reserve(size, 16);
    const std::vector<uint8_t> collision = encodeCollision(plan.Collision, layout.Collision);
    std::copy(collision.begin(), collision.end(), file.bytes.begin() + layout.Collision);
  }
  const auto generated = static_cast<uint32_t>(file.bytes.size());
  file.bytes.resize(align(generated, 16), 0);
  placeBlobs(file, generated, plan.Size, plan.Blobs);

  uint32_t cmd = 0;
  for (const Command& extra : plan.ExtraCommands) {
    std::copy(extra.begin(), extra.end(), file.bytes.begin() + cmd);
    cmd += COMMAND_SIZE;
  }
  if (hasAlts) {
    putFileCommand(file, cmd, CMD_ALT_HEADERS, 0, 0x02000000u | layout.AltList);
    cmd += COMMAND_SIZE;
  }
  if (plan.HasCollision) {
    layout.CollisionCommand = cmd;
    putFileCommand(file, cmd, kCollisionCommand, 0, 0x02000000u | layout.Collision);
    cmd += COMMAND_SIZE;
  }
  if (hasMaps) {
    putFileCommand(file, cmd, CMD_MAP_LIST, static_cast<uint8_t>(plan.Maps.size()), 0x02000000u | layout.MapList);
    cmd += COMMAND_SIZE;
  }
  putFileCommand(file, cmd, CMD_END, 0, 0);
  for (int a = 0; a < plan.AlternateHeaders; ++a) {
    put32(file.bytes, layout.AltList + 4 * static_cast<uint32_t>(a), 0x02000000u | layout.AltHeaders[a]);
    uint32_t at = layout.AltHeaders[a];
    if (hasMaps) {
      putFileCommand(file, at, CMD_MAP_LIST, static_cast<uint8_t>(plan.Maps.size()),
                     0x02000000u | layout.AltMapLists[a]);
      at += COMMAND_SIZE;
    }
    putFileCommand(file, at, CMD_END, 0, 0);
  }
  return file.bytes;
}

// The table entries' top bytes are all different: the entry with a given top
// byte, by that byte.
constexpr std::array<uint8_t, 256> makeTopByteOwners() {
  std::array<uint8_t, 256> owners{};
  for (uint32_t n = 0; n < 256; ++n) owners[kCrc32Table[n] >> 24] = static_cast<uint8_t>(n);
  return owners;
}

constexpr std::array<uint8_t, 256> kTopByteOwners = makeTopByteOwners();

// CRC-32 of bytes 0x40..0xFFF of the 6105 boot code.
constexpr uint32_t kBootCode6105Crc = 0x98BC2C86u;

// The synthetic boot code: bytes 0x40..0xFFB from a fixed xorshift32
// sequence, then the four bytes that give the whole boot code the 6105 one's
// CRC-32.
void writeBootCode(std::vector<uint8_t>& image) {
  const uint32_t tail = CHECKSUM_START - 4;
  if (!fits(image, 0, CHECKSUM_START)) fixtureBug("the boot code", BOOT_CODE_START);
  uint32_t state = 0x6105B007u;
  for (uint32_t off = BOOT_CODE_START; off < tail; off += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    put32(image, off, state);
  }
  const std::array<uint8_t, 4> bytes =
      crc32Tail(crc32(image.data() + BOOT_CODE_START, tail - BOOT_CODE_START), kBootCode6105Crc);
  std::copy(bytes.begin(), bytes.end(), image.begin() + tail);
}

void putFileTableEntry(std::vector<uint8_t>& image, uint32_t index, uint32_t start, uint32_t end) {
  const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * index;
  put32(image, entry, start);
  put32(image, entry + 4, end);
  put32(image, entry + 8, start);
  put32(image, entry + 12, 0);
}

// [start, end) of the image.
struct Span {
  uint32_t start;
  uint32_t end;
};

// Where the builder's own fixed regions lie: the cartridge header and boot
// code, then the file, actor, object and scene tables.
constexpr uint32_t kBootCodeEnd = CHECKSUM_START;
constexpr std::array<Span, 5> kFixedRegions = {{
    {0, kBootCodeEnd},
    {FILE_TABLE_OFF, FILE_TABLE_OFF + FILE_ENTRY_SIZE* FILE_TABLE_COUNT},
    {ACTOR_TABLE_OFF, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE* ACTOR_TABLE_COUNT},
    {OBJECT_TABLE_OFF, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE* OBJECT_TABLE_COUNT},
    {SCENE_TABLE_OFF, SCENE_TABLE_END},
}};

// Where a cartridge's file table puts the end of its first file, the header
// and boot code, and the start of its second.
constexpr uint32_t kCartridgeCodeStart = 0x1060;

// The small file FillFileTableTo puts in entry e.
Span fillFile(uint32_t e) {
  const uint32_t start = 0x20000 + 0x100 * e;
  return {start, start + 0x100};
}

// The fixed regions; Rounded: each rounded out to 16-byte boundaries.
std::array<Span, 5> fixedRegions(bool rounded) {
  std::array<Span, 5> regions = kFixedRegions;
  if (rounded) {
    for (Span& region : regions) region = {region.start & ~15u, align(region.end, 16)};
  }
  return regions;
}

// The pieces of [0, end) that no span of Named covers, lowest first, each
// area cut at the edges of the fixed regions that lie inside it. Rounded:
// the named spans' ends and the regions' edges rounded out to 16 bytes, so
// that every piece starts on a 16-byte boundary (the bytes a named span's
// end leaves before the next boundary stay its padding).
std::vector<Span> unnamedPieces(std::vector<Span> named, uint32_t end, bool rounded) {
  if (rounded) {
    for (Span& span : named) span.end = align(span.end, 16);
  }
  std::sort(named.begin(), named.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> areas;
  uint32_t at = 0;
  for (const Span& span : named) {
    if (span.end <= span.start) continue;
    if (span.start >= end) break;
    if (span.start > at) areas.push_back({at, span.start});
    at = std::max(at, span.end);
  }
  if (at < end) areas.push_back({at, end});
  std::vector<uint32_t> cuts;
  for (const Span& region : fixedRegions(rounded)) {
    cuts.push_back(region.start);
    cuts.push_back(region.end);
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<Span> pieces;
  for (const Span& area : areas) {
    uint32_t from = area.start;
    for (uint32_t cut : cuts) {
      if (cut <= from || cut >= area.end) continue;
      pieces.push_back({from, cut});
      from = cut;
    }
    pieces.push_back({from, area.end});
  }
  return pieces;
}

// A 64-bit mix of N.
uint64_t mix(uint64_t N) {
  uint64_t x = (N + 1) * 0x9E3779B97F4A7C15u;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9u;
  return x ^ (x >> 29);
}

// Fills [start, end) with code-like words: each aligned block of 8 words is
// one of 61 blocks of instruction-like words (an opcode from a short list,
// a few register bits), its last word varied by the block's number; zero
// bytes become 0xA5. The same bytes at an offset on every host.
void fillCodeLike(std::vector<uint8_t>& image, uint32_t start, uint32_t end) {
  static constexpr uint32_t kOpcodes[8] = {0x27BD0000, 0xAFBF0010, 0x8FBF0010, 0x3C010000,
                                           0x24420001, 0x0C000000, 0x10400003, 0x03E00008};
  for (uint32_t at = start & ~3u; at < end; at += 4) {
    const uint32_t word = at >> 2;
    const uint32_t block = word >> 3;
    const uint64_t x = (word & 7) == 7 ? mix(block) : mix((block % 61) * 8 + (word & 7));
    const uint32_t value =
        kOpcodes[x & 7] | static_cast<uint32_t>((x >> 8) & 0x1F) << 16 | static_cast<uint32_t>((x >> 16) & 0xF0);
    for (int k = 0; k < 4; ++k) {
      const uint32_t off = at + static_cast<uint32_t>(k);
      uint8_t byte = static_cast<uint8_t>(value >> (24 - 8 * k));
      if (byte == 0) byte = 0xA5;
      if (off >= start && off < end) image[off] = byte;
    }
  }
}

// True when the piece lies inside one of the fixed regions (it never lies
// across an edge of one: unnamedPieces cuts there).
bool isFixedRegion(const Span& piece, bool rounded) {
  const std::array<Span, 5> regions = fixedRegions(rounded);
  return std::any_of(regions.begin(), regions.end(),
                     [&](const Span& region) { return region.start <= piece.start && piece.end <= region.end; });
}

// Fills [start, end) of the image with filler: each aligned group of 8
// bytes holds a 64-bit mix of the group's number, big-endian, with every
// zero byte replaced, so that filled code and data hold no zero byte at
// all, the bytes at an offset are the same on every host, and stretches at
// different places differ.
void fillFiller(std::vector<uint8_t>& image, uint32_t start, uint32_t end) {
  uint8_t* const bytes = image.data();
  for (uint32_t group = start >> 3; group <= (end - 1) >> 3; ++group) {
    uint64_t x = (static_cast<uint64_t>(group) + 1) * 0x9E3779B97F4A7C15u;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 29;
    // The high bit of each zero byte of x, then 0xA5 in those bytes.
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t zeros = ~(((x & low7) + low7) | x | low7);
    x |= (zeros >> 7) * 0xA5;
    const uint32_t at = group << 3;
    if (at >= start && at + 8 <= end) {
      const uint64_t raw = ReverseOffset<uint64_t>(x);
      std::memcpy(bytes + at, &raw, 8);
      continue;
    }
    for (uint32_t off = std::max(start, at); off < std::min(end, at + 8); ++off) {
      bytes[off] = static_cast<uint8_t>(x >> (56 - 8 * (off - at)));
    }
  }
}

}  // namespace

namespace {

// Writes the position into bytes 2..7 of an actor entry.
void putPosition(Actor& actor, Point position) {
  const int16_t values[3] = {position.X, position.Y, position.Z};
  for (int k = 0; k < 3; ++k) {
    actor[2 + 2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(values[k]) >> 8);
    actor[3 + 2 * k] = static_cast<uint8_t>(values[k]);
  }
}

}  // namespace

Actor makeActor(uint16_t Number, uint16_t Variable, uint8_t Seed) {
  Actor actor{};
  actor[0] = static_cast<uint8_t>(Number >> 8);
  actor[1] = static_cast<uint8_t>(Number);
  for (int b = 2; b < 14; ++b) actor[b] = static_cast<uint8_t>(Seed * 13 + b);
  actor[14] = static_cast<uint8_t>(Variable >> 8);
  actor[15] = static_cast<uint8_t>(Variable);
  return actor;
}

Rom build(const RomSpec& Plan) {
  Rom rom;
  struct Placed {
    uint32_t start;
    std::vector<uint8_t> bytes;
  };
  std::vector<Placed> files;
  uint32_t cursor = Plan.DataStart;
  auto place = [&](std::vector<uint8_t> bytes) {
    cursor = align(cursor, 16);
    uint32_t start = cursor;
    cursor += static_cast<uint32_t>(bytes.size());
    files.push_back({start, std::move(bytes)});
    return start;
  };

  // The actor and object tables' files come first, each filled with a
  // pattern of its own.
  auto placeTableFiles = [&](const std::map<uint32_t, uint32_t>& sizes, uint32_t count, uint8_t seed,
                             const char* badIndex, const char* empty, std::map<uint32_t, TableFileLayout>& placed) {
    for (const auto& [index, size] : sizes) {
      if (index >= count) planBug(badIndex, index);
      if (size == 0) planBug(empty, index);
      std::vector<uint8_t> bytes(size);
      for (uint32_t b = 0; b < size; ++b) bytes[b] = static_cast<uint8_t>(seed + 13 * index + 7 * b);
      TableFileLayout& file = placed[index];
      file.Start = place(std::move(bytes));
      file.End = cursor;
    }
  };
  placeTableFiles(Plan.ActorFiles, ACTOR_TABLE_COUNT, 0x41, "actor table index out of range", "empty actor table file",
                  rom.ActorFiles);
  placeTableFiles(Plan.ObjectFiles, OBJECT_TABLE_COUNT, 0x93, "object table index out of range",
                  "empty object table file", rom.ObjectFiles);

  std::vector<std::pair<uint32_t, uint32_t>> fileTable;
  if (Plan.CartridgeFileTable) {
    fileTable = {{0, kCartridgeCodeStart},
                 {kCartridgeCodeStart, FILE_TABLE_OFF},
                 {FILE_TABLE_OFF, FILE_TABLE_OFF + FILE_ENTRY_SIZE * FILE_TABLE_COUNT}};
  }
  const SceneSpec minimal;
  for (int s = 0; s < SCENE_COUNT; ++s) {
    if (Plan.Scenes.count(s) != 0) continue;
    SceneLayout& scene = rom.Scenes[s];
    std::vector<uint8_t> bytes = buildScene(minimal, scene);
    scene.Start = place(std::move(bytes));
    scene.End = cursor;
    scene.FileTableIndex = static_cast<int>(fileTable.size());
    fileTable.emplace_back(scene.Start, scene.End);
  }
  for (const auto& [number, sceneSpec] : Plan.Scenes) {
    SceneLayout& scene = rom.Scenes[number];
    std::vector<uint8_t> bytes = buildScene(sceneSpec, scene);
    scene.Start = place(std::move(bytes));
    scene.End = cursor;
    scene.FileTableIndex = static_cast<int>(fileTable.size());
    fileTable.emplace_back(scene.Start, scene.End);
    for (const MapSpec& mapSpec : sceneSpec.Maps) {
      MapLayout map;
      std::vector<uint8_t> mapBytes = buildMap(mapSpec, map);
      map.Start = place(std::move(mapBytes));
      map.End = cursor;
      map.FileTableIndex = static_cast<int>(fileTable.size());
      fileTable.emplace_back(map.Start, map.End);
      scene.Maps.push_back(map);
    }
  }
  for (auto* tableFiles : {&rom.ActorFiles, &rom.ObjectFiles}) {
    for (auto& [index, file] : *tableFiles) {
      file.FileTableIndex = static_cast<int>(fileTable.size());
      fileTable.emplace_back(file.Start, file.End);
    }
  }
  rom.DataEnd = cursor;

  const uint32_t size = Plan.Size != 0 ? Plan.Size : align(cursor + Plan.FreeTail, 16);
  rom.Image.assign(size, 0);
  // A big-endian image header, as the checksum program expects.
  put32(rom.Image, 0, 0x80371240);
  for (const Placed& file : files) {
    if (static_cast<uint64_t>(file.start) + file.bytes.size() > size) fixtureBug("a file", file.start);
    std::copy(file.bytes.begin(), file.bytes.end(), rom.Image.begin() + file.start);
  }
  for (auto& [number, scene] : rom.Scenes) {
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(number);
    put32(rom.Image, entry, scene.Start);
    put32(rom.Image, entry + 4, scene.End);
    for (size_t m = 0; m < scene.Maps.size(); ++m) {
      std::vector<uint32_t> lists{scene.MapList};
      lists.insert(lists.end(), scene.AltMapLists.begin(), scene.AltMapLists.end());
      for (uint32_t list : lists) {
        const uint32_t at = scene.Start + list + MAP_ENTRY_SIZE * static_cast<uint32_t>(m);
        put32(rom.Image, at, scene.Maps[m].Start);
        put32(rom.Image, at + 4, scene.Maps[m].End);
      }
    }
  }
  if (Plan.FileTable) {
    const uint32_t dataEntries = std::min(static_cast<uint32_t>(fileTable.size()), FILE_TABLE_COUNT);
    std::vector<Span> named;
    for (uint32_t e = 0; e < dataEntries; ++e) {
      putFileTableEntry(rom.Image, e, fileTable[e].first, fileTable[e].second);
      named.push_back({fileTable[e].first, fileTable[e].second});
    }
    // Small files below the data, each 0x100 bytes, in the entries up to
    // fillEnd. The ones NameEveryByte's entries need room from are left out,
    // the last first: the areas they would have taken join the pieces.
    uint32_t fillEnd = std::max(dataEntries, std::min(Plan.FillFileTableTo, FILE_TABLE_COUNT));
    std::vector<Span> pieces;
    if (Plan.NameEveryByte) {
      for (;;) {
        std::vector<Span> all = named;
        for (uint32_t e = dataEntries; e < fillEnd; ++e) all.push_back(fillFile(e));
        pieces = unnamedPieces(std::move(all), rom.DataEnd, Plan.CartridgeFileTable);
        if (fillEnd == dataEntries || fillEnd + pieces.size() <= FILE_TABLE_COUNT) break;
        --fillEnd;
      }
    }
    for (uint32_t e = dataEntries; e < fillEnd; ++e) {
      const Span file = fillFile(e);
      putFileTableEntry(rom.Image, e, file.start, file.end);
    }
    rom.FileEntryCount = fillEnd;
    // One entry per piece; when too few are free, the last one names the
    // rest whole.
    const uint32_t freeEntries = FILE_TABLE_COUNT - fillEnd;
    for (size_t p = 0; p < pieces.size(); ++p) {
      NamedAreaLayout area;
      area.Start = pieces[p].start;
      area.End = pieces[p].end;
      area.Filled = !isFixedRegion(pieces[p], Plan.CartridgeFileTable);
      if (freeEntries != 0) {
        const auto own = static_cast<uint32_t>(std::min<size_t>(p, freeEntries - 1));
        area.FileTableIndex = static_cast<int>(fillEnd + own);
        if (p == own) {
          const uint32_t end = p + 1 == freeEntries ? pieces.back().end : pieces[p].end;
          putFileTableEntry(rom.Image, fillEnd + own, pieces[p].start, end);
        }
      }
      if (area.Filled) {
        if (!fits(rom.Image, area.Start, area.End - area.Start)) fixtureBug("a named area", area.Start);
        if (Plan.CompressibleFiller) {
          fillCodeLike(rom.Image, area.Start, area.End);
        } else {
          fillFiller(rom.Image, area.Start, area.End);
        }
      }
      rom.NamedAreas.push_back(area);
    }
    if (Plan.NameEveryByte && Plan.CartridgeFileTable) {
      if (Plan.CompressibleFiller) {
        fillCodeLike(rom.Image, kCartridgeCodeStart, FILE_TABLE_OFF);
      } else {
        fillFiller(rom.Image, kCartridgeCodeStart, FILE_TABLE_OFF);
      }
    }
  } else if (Plan.CartridgeFileTable) {
    planBug("a cartridge's file table needs FileTable", 0);
  }
  for (const auto& [index, file] : rom.ActorFiles) {
    const uint32_t entry = ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * index;
    put32(rom.Image, entry, file.Start);
    put32(rom.Image, entry + TABLE_END_WORD, file.End);
  }
  for (const auto& [index, file] : rom.ObjectFiles) {
    const uint32_t entry = OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * index;
    put32(rom.Image, entry, file.Start);
    put32(rom.Image, entry + TABLE_END_WORD, file.End);
  }
  for (const auto& [index, end] : Plan.ActorTableEnds) {
    put32(rom.Image, ACTOR_TABLE_OFF + ACTOR_ENTRY_SIZE * index + TABLE_END_WORD, end);
  }
  for (const auto& [index, end] : Plan.ObjectTableEnds) {
    put32(rom.Image, OBJECT_TABLE_OFF + OBJECT_ENTRY_SIZE * index + TABLE_END_WORD, end);
  }
  writeBootCode(rom.Image);
  // Last: the checksum covers the file table, so nothing may change after it.
  if (Plan.ChecksumWords) {
    if (!fits(rom.Image, 0, CHECKSUM_END)) fixtureBug("the checksum region", CHECKSUM_START);
    const Checksum sum = computeChecksum(rom.Image.data(), BootVariant::V6105);
    put32(rom.Image, CRC1_OFF, sum.CRC1);
    put32(rom.Image, CRC2_OFF, sum.CRC2);
  }
  return rom;
}

std::array<uint8_t, 4> crc32Tail(uint32_t PrefixCrc, uint32_t Wanted) {
  // The register holds the complement of the CRC. Each byte b moves it to
  // T[(reg ^ b) & 0xFF] ^ (reg >> 8), so after four bytes none of its old bits
  // are left: it is T[i3] ^ (T[i2] >> 8) ^ (T[i1] >> 16) ^ (T[i0] >> 24) for the
  // four entries the bytes select. The top byte of the wanted register names
  // i3; taking T[i3] off and shifting brings up the byte that names i2, and so
  // on. The bytes are then whatever selects those entries from the register
  // the prefix left.
  std::array<uint8_t, 4> entries{};
  uint32_t want = ~Wanted;
  for (int k = 3; k >= 0; --k) {
    entries[static_cast<size_t>(k)] = kTopByteOwners[want >> 24];
    want = (want ^ kCrc32Table[entries[static_cast<size_t>(k)]]) << 8;
  }
  std::array<uint8_t, 4> tail{};
  uint32_t reg = ~PrefixCrc;
  for (size_t k = 0; k < 4; ++k) {
    tail[k] = static_cast<uint8_t>((reg ^ entries[k]) & 0xFF);
    reg = kCrc32Table[entries[k]] ^ (reg >> 8);
  }
  return tail;
}

void put8(std::vector<uint8_t>& Image, uint32_t Off, uint8_t Value) {
  if (Off >= Image.size()) fixtureBug("put8", Off);
  Image[Off] = Value;
}

void put16(std::vector<uint8_t>& Image, uint32_t Off, uint16_t Value) {
  if (!fits(Image, Off, 2)) fixtureBug("put16", Off);
  storeBig16(Image.data() + Off, Value);
}

void put32(std::vector<uint8_t>& Image, uint32_t Off, uint32_t Value) {
  if (!fits(Image, Off, 4)) fixtureBug("put32", Off);
  storeBig32(Image.data() + Off, Value);
}

void putCommand(std::vector<uint8_t>& Image, uint32_t Off, uint8_t Code, uint8_t Count, uint32_t Pointer) {
  put8(Image, Off, Code);
  put8(Image, Off + 1, Count);
  put16(Image, Off + 2, 0);
  put32(Image, Off + 4, Pointer);
}

uint8_t get8(const std::vector<uint8_t>& Image, uint32_t Off) {
  if (Off >= Image.size()) fixtureBug("get8", Off);
  return Image[Off];
}

uint16_t get16(const std::vector<uint8_t>& Image, uint32_t Off) {
  if (!fits(Image, Off, 2)) fixtureBug("get16", Off);
  return loadBig16(Image.data() + Off);
}

uint32_t get32(const std::vector<uint8_t>& Image, uint32_t Off) {
  if (!fits(Image, Off, 4)) fixtureBug("get32", Off);
  return loadBig32(Image.data() + Off);
}

void loadInto(const std::vector<uint8_t>& Image, DynamicArray& BUFFER) {
  BUFFER.setMEMBLOCK(static_cast<unsigned>(Image.size()));
  if (BUFFER.getAddress() == nullptr) std::abort();
  std::copy(Image.begin(), Image.end(), BUFFER.getAddress());
}

bool saveImage(const std::string& Path, const std::vector<uint8_t>& Image) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
  out.close();
  return static_cast<bool>(out);
}

std::vector<uint8_t> loadImage(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RomSpec classicSampleSpec() {
  RomSpec plan;
  // Scene 5: three maps; map 0 has two alternate headers; the scene has one
  // alternate header with its own map list.
  SceneSpec five;
  five.AlternateHeaders = 1;
  for (int m = 0; m < 3; ++m) {
    MapSpec map;
    for (int a = 0; a < 4 + m; ++a) map.Main.Actors.push_back(makeActor(0x0010 + a, 0x0100 * m + a, a));
    map.Main.Objects = {0x0003, static_cast<uint16_t>(0x0010 + m)};
    if (m == 0) {
      MapHeaderSpec night;
      night.Actors = {makeActor(0x0020, 0x0001, 7), makeActor(0x0021, 0x0002, 8)};
      night.Objects = {0x0003};
      MapHeaderSpec cutscene;
      cutscene.HasActorList = false;
      cutscene.Objects = {0x0003, 0x0015};
      map.Alternates = {night, cutscene};
    }
    five.Maps.push_back(map);
  }
  plan.Scenes[5] = five;
  // Scene 12: one map, no alternate headers anywhere.
  SceneSpec twelve;
  MapSpec single;
  single.Main.Actors = {makeActor(0x0031, 0x0000, 1)};
  single.Main.Objects = {0x0004};
  twelve.Maps.push_back(single);
  plan.Scenes[12] = twelve;
  // Scene 40: two maps, the scene's two alternate headers sharing its list.
  // Each map's alternate header has empty lists of its own, which nothing
  // names: in map 0 its actor list command names the main header's whole
  // actor list, in map 1 its object list command the last two objects of
  // the main header's list (shared lists, made without moving a byte).
  SceneSpec forty;
  forty.AlternateHeaders = 2;
  forty.AlternatesShareMapList = true;
  for (int m = 0; m < 2; ++m) {
    MapSpec map;
    map.Main.Actors = {makeActor(0x0040, static_cast<uint16_t>(m), 2)};
    map.Main.Objects = {0x0005, 0x0006, 0x0007};
    MapHeaderSpec alternate;
    if (m == 0) alternate.ShareActors = {0, 0, -1};
    if (m == 1) alternate.ShareObjects = {0, 1, 2};
    map.Alternates.push_back(alternate);
    forty.Maps.push_back(map);
  }
  plan.Scenes[40] = forty;
  // Files for some of the actors and objects the maps name, by table index;
  // every other table entry stays empty.
  plan.ActorFiles = {{0x0010, 0x1A40}, {0x0020, 0x2F4}, {0x0031, 0x800}, {0x0040, 0xB38}};
  plan.ObjectFiles = {{0x0003, 0x1200}, {0x0004, 0x6C2}, {0x0005, 0x2A8}, {0x0010, 0x900}};
  plan.FreeTail = 0x20000;
  plan.NameEveryByte = true;
  return plan;
}

namespace {

// A room of the sample: faces drawn and stood on. Each part is one mesh
// entry; its opaque faces are also collision polygons, its translucent
// ones (a water surface) only drawn.
struct RoomFace {
  std::array<Point, 3> Corners;
  Colour Base;
};

struct RoomPart {
  std::vector<RoomFace> Opaque;
  std::vector<RoomFace> Translucent;
};

struct Room {
  std::vector<RoomPart> Parts;
  std::vector<WaterBoxSpec> Water;
};

enum class Facing { Up, Down, Side };

// The y of (B - A) x (C - A): the sign that makes a floor or a ceiling.
int64_t normalY(const std::array<Point, 3>& c) {
  return (int64_t{c[1].Z} - c[0].Z) * (int64_t{c[2].X} - c[0].X) -
         (int64_t{c[1].X} - c[0].X) * (int64_t{c[2].Z} - c[0].Z);
}

// Two triangles over the quad p0 p1 p2 p3 (in order round its edge), wound
// so that their normals face as asked.
void addQuad(std::vector<RoomFace>& faces, Facing facing, Colour base, Point p0, Point p1, Point p2, Point p3) {
  for (std::array<Point, 3> corners : {std::array<Point, 3>{p0, p1, p2}, std::array<Point, 3>{p0, p2, p3}}) {
    const int64_t y = normalY(corners);
    if ((facing == Facing::Up && y < 0) || (facing == Facing::Down && y > 0)) std::swap(corners[1], corners[2]);
    faces.push_back({corners, base});
  }
}

Point at(int x, int y, int z) { return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)}; }

// A level floor over [x0, x1] x [z0, z1].
void addFloor(RoomPart& part, int x0, int z0, int x1, int z1, int y, Colour base) {
  addQuad(part.Opaque, Facing::Up, base, at(x0, y, z0), at(x1, y, z0), at(x1, y, z1), at(x0, y, z1));
}

// A vertical wall from (x0, z0) to (x1, z1), from y0 up to y1.
void addWall(RoomPart& part, int x0, int z0, int x1, int z1, int y0, int y1, Colour base) {
  addQuad(part.Opaque, Facing::Side, base, at(x0, y0, z0), at(x1, y0, z1), at(x1, y1, z1), at(x0, y1, z0));
}

// A vertex's colour: the face's own, its green lighter the higher it lies,
// its red and blue shifting with x and z.
Colour shade(Colour base, Point p) {
  const int lift[3] = {(p.X + 32768) >> 11, (p.Y + 32768) >> 10, (p.Z + 32768) >> 11};  // 0..31, 0..63, 0..31
  Colour out = base;
  for (size_t k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, base[k] + lift[k]));
  return out;
}

std::vector<MeshTriangle> drawn(const std::vector<RoomFace>& faces) {
  std::vector<MeshTriangle> triangles;
  for (const RoomFace& face : faces) {
    MeshTriangle triangle;
    for (size_t k = 0; k < 3; ++k) triangle[k] = {face.Corners[k], shade(face.Base, face.Corners[k])};
    triangles.push_back(triangle);
  }
  return triangles;
}

// The room's mesh, one entry per part; a type 2 mesh's entries get the
// sphere round their part's box.
MeshSpec meshOf(const Room& room, uint8_t type, bool throughCall) {
  MeshSpec mesh;
  mesh.Type = type;
  for (const RoomPart& part : room.Parts) {
    MeshEntrySpec entry;
    entry.Opaque = {drawn(part.Opaque), throughCall};
    entry.Translucent = {drawn(part.Translucent), false};
    int low[3] = {INT16_MAX, INT16_MAX, INT16_MAX};
    int high[3] = {INT16_MIN, INT16_MIN, INT16_MIN};
    for (const auto* faces : {&part.Opaque, &part.Translucent}) {
      for (const RoomFace& face : *faces) {
        for (const Point& p : face.Corners) {
          const int v[3] = {p.X, p.Y, p.Z};
          for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
          }
        }
      }
    }
    entry.Centre = at((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2);
    double reach = 0;
    for (int k = 0; k < 3; ++k) reach += static_cast<double>(high[k] - low[k]) * (high[k] - low[k]) / 4;
    entry.Radius = static_cast<int16_t>(std::min(32767.0, std::ceil(std::sqrt(reach))));
    mesh.Entries.push_back(entry);
  }
  return mesh;
}

// The opaque faces of all the rooms as one collision, with their water
// boxes; surface 0 for floors, 1 for walls, 2 for ceilings.
CollisionSpec collisionOf(const std::vector<const Room*>& rooms) {
  CollisionSpec collision;
  auto vertex = [&](const Point& p) {
    auto found = std::find(collision.Vertices.begin(), collision.Vertices.end(), p);
    if (found == collision.Vertices.end()) {
      collision.Vertices.push_back(p);
      found = collision.Vertices.end() - 1;
    }
    return static_cast<uint16_t>(found - collision.Vertices.begin());
  };
  for (const Room* room : rooms) {
    for (const RoomPart& part : room->Parts) {
      for (const RoomFace& face : part.Opaque) {
        const int64_t y = normalY(face.Corners);
        const uint16_t surface = y > 0 ? 0 : y < 0 ? 2 : 1;
        collision.Polygons.push_back(
            {surface, {vertex(face.Corners[0]), vertex(face.Corners[1]), vertex(face.Corners[2])}});
      }
    }
    collision.WaterBoxes.insert(collision.WaterBoxes.end(), room->Water.begin(), room->Water.end());
  }
  return collision;
}

// Puts the actor at (x, z) on the collision's floor there.
void standOnFloor(Actor& actor, const CollisionSpec& collision, int x, int z) {
  const std::optional<int32_t> y = floorHeight(collision, static_cast<int16_t>(x), static_cast<int16_t>(z));
  if (!y) planBug("no floor under a sample actor at x", static_cast<uint32_t>(x));
  putPosition(actor, at(x, *y, z));
}

}  // namespace

Actor placeActor(Actor Entry, Point Position) {
  putPosition(Entry, Position);
  return Entry;
}

RomSpec sampleSpec() {
  RomSpec plan = classicSampleSpec();
  plan.CartridgeFileTable = true;
  constexpr Colour grass{0x30, 0x90, 0x30, 0xFF};
  constexpr Colour stone{0x80, 0x78, 0x70, 0xFF};
  constexpr Colour sand{0xB0, 0xA0, 0x60, 0xFF};
  constexpr Colour slate{0x50, 0x58, 0x80, 0xFF};
  constexpr Colour water{0x20, 0x50, 0xC0, 0x80};

  // Scene 5. Map 0: a ramp on the plane y = x + 514, where the map's
  // actors already stand, with a wall along its far edge.
  Room ramp;
  ramp.Parts.resize(2);
  addQuad(ramp.Parts[0].Opaque, Facing::Up, grass, at(0, 514, 0), at(30000, 30514, 0), at(30000, 30514, 30000),
          at(0, 514, 30000));
  addQuad(ramp.Parts[1].Opaque, Facing::Side, stone, at(0, 514, 30000), at(30000, 30514, 30000),
          at(30000, 31114, 30000), at(0, 1114, 30000));
  // Map 1: three steps up along z, each 100 higher, with their risers.
  Room steps;
  steps.Parts.resize(2);
  for (int k = 0; k < 3; ++k) {
    addFloor(steps.Parts[0], -12000, 2000 * k, -4000, 2000 * k + 2000, 100 * k, sand);
    if (k > 0) addWall(steps.Parts[1], -12000, 2000 * k, -4000, 2000 * k, 100 * (k - 1), 100 * k, stone);
  }
  // Map 2: a floor walled round its edge.
  Room walled;
  walled.Parts.resize(1);
  addFloor(walled.Parts[0], -12000, -8000, -4000, -2000, -200, grass);
  const int corners[5][2] = {{-12000, -8000}, {-4000, -8000}, {-4000, -2000}, {-12000, -2000}, {-12000, -8000}};
  for (int k = 0; k < 4; ++k) {
    addWall(walled.Parts[0], corners[k][0], corners[k][1], corners[k + 1][0], corners[k + 1][1], -200, 300, stone);
  }
  // Scene 12: a floor under a ceiling slab.
  Room slab;
  slab.Parts.resize(2);
  addFloor(slab.Parts[0], -3000, -3000, 3000, 3000, 0, sand);
  addQuad(slab.Parts[1].Opaque, Facing::Down, slate, at(-1000, 600, -1000), at(1000, 600, -1000),
          at(1000, 600, 1000), at(-1000, 600, 1000));
  // Scene 40. Map 0: a floor with a water box, its surface drawn
  // translucent; map 1: a plain floor a little lower.
  Room pool;
  pool.Parts.resize(1);
  addFloor(pool.Parts[0], 0, 0, 4000, 4000, 0, grass);
  addQuad(pool.Parts[0].Translucent, Facing::Up, water, at(1000, 40, 1000), at(3000, 40, 1000), at(3000, 40, 3000),
          at(1000, 40, 3000));
  pool.Water.push_back({1000, 40, 1000, 2000, 2000, 0x00000100u});
  Room flat;
  flat.Parts.resize(1);
  addFloor(flat.Parts[0], 4000, 0, 8000, 4000, -50, sand);

  SceneSpec& five = plan.Scenes.at(5);
  five.HasCollision = true;
  five.Collision = collisionOf({&ramp, &steps, &walled});
  five.Maps[0].HasMesh = true;
  five.Maps[0].Mesh = meshOf(ramp, 2, false);
  five.Maps[1].HasMesh = true;
  five.Maps[1].Mesh = meshOf(steps, 0, false);
  five.Maps[1].MeshBeforeLists = true;
  five.Maps[2].HasMesh = true;
  five.Maps[2].Mesh = meshOf(walled, 0, true);
  five.Maps[2].MeshBeforeLists = true;
  // Map 0's actors lie on the ramp as they are; the others are put on
  // their rooms' floors, actor 1 of map 1 on the edge between two steps
  // (the upper one holds it) and actor 5 of map 2 on the floor's edge.
  for (size_t a = 0; a < five.Maps[1].Main.Actors.size(); ++a) {
    const int i = static_cast<int>(a);
    standOnFloor(five.Maps[1].Main.Actors[a], five.Collision, -11000 + 1500 * i, 700 + 1300 * i);
  }
  for (size_t a = 0; a < five.Maps[2].Main.Actors.size(); ++a) {
    const int i = static_cast<int>(a);
    standOnFloor(five.Maps[2].Main.Actors[a], five.Collision, -11000 + 1400 * i, -7000 + 900 * i);
  }

  SceneSpec& twelve = plan.Scenes.at(12);
  twelve.HasCollision = true;
  twelve.Collision = collisionOf({&slab});
  twelve.Maps[0].HasMesh = true;
  twelve.Maps[0].Mesh = meshOf(slab, 0, false);
  standOnFloor(twelve.Maps[0].Main.Actors[0], twelve.Collision, 500, -200);

  SceneSpec& forty = plan.Scenes.at(40);
  forty.HasCollision = true;
  forty.Collision = collisionOf({&pool, &flat});
  forty.Maps[0].HasMesh = true;
  forty.Maps[0].Mesh = meshOf(pool, 2, false);
  forty.Maps[1].HasMesh = true;
  forty.Maps[1].Mesh = meshOf(flat, 0, false);
  forty.Maps[1].MeshBeforeLists = true;
  standOnFloor(forty.Maps[0].Main.Actors[0], forty.Collision, 500, 3500);
  // The one actor over no floor: past map 1's edge.
  forty.Maps[kSampleActorOverNoFloor.Map].Main.Actors[kSampleActorOverNoFloor.Index] =
      placeActor(forty.Maps[1].Main.Actors[0], at(9000, 0, 2000));
  return plan;
}

}  // namespace romgen
