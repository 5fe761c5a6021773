// Hand-built room geometry for the tests: a writer of raw big-endian bytes,
// the words of the display-list commands, and encoders of a whole collision
// (scene file, segment 0x02) and a whole plain mesh (map file, segment 0x03)
// that the tests place into files at an offset of their choosing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace roombytes {

// A file's bytes, growing to hold whatever is written.
struct FileBytes {
  std::vector<uint8_t> Data;
  explicit FileBytes(size_t Size = 0) : Data(Size) {}
  void u8(uint32_t Off, uint8_t Value) {
    if (Data.size() < Off + 1) Data.resize(Off + 1);
    Data[Off] = Value;
  }
  void u16(uint32_t Off, uint16_t Value) {
    u8(Off, static_cast<uint8_t>(Value >> 8));
    u8(Off + 1, static_cast<uint8_t>(Value));
  }
  void s16(uint32_t Off, int16_t Value) { u16(Off, static_cast<uint16_t>(Value)); }
  void u32(uint32_t Off, uint32_t Value) {
    u16(Off, static_cast<uint16_t>(Value >> 16));
    u16(Off + 2, static_cast<uint16_t>(Value));
  }
  // One 8-byte display-list command.
  void command(uint32_t Off, uint32_t W0, uint32_t W1) {
    u32(Off, W0);
    u32(Off + 4, W1);
  }
  // One 16-byte mesh vertex.
  void meshVertex(uint32_t Off, int16_t X, int16_t Y, int16_t Z, std::array<uint8_t, 4> Colour = {1, 2, 3, 4}) {
    s16(Off, X);
    s16(Off + 2, Y);
    s16(Off + 4, Z);
    for (uint32_t c = 0; c < 4; ++c) u8(Off + 12 + c, Colour[c]);
  }
};

constexpr uint32_t kMapSegment = 0x03000000;
constexpr uint32_t kSceneSegment = 0x02000000;

// w0 of a load of Count vertices ending at slot End.
constexpr uint32_t loadWord(uint32_t Count, uint32_t End) { return 0x01000000u | (Count << 12) | (End << 1); }
// The slot bytes of one triangle (0x05's w0 without the code, or 0x06's w1).
constexpr uint32_t slotsWord(uint32_t A, uint32_t B, uint32_t C) { return (A * 2) << 16 | (B * 2) << 8 | (C * 2); }
constexpr uint32_t triangleWord(uint32_t A, uint32_t B, uint32_t C) { return 0x05000000u | slotsWord(A, B, C); }
constexpr uint32_t kEndList = 0xDF000000u;
constexpr uint32_t kCall = 0xDE000000u;
constexpr uint32_t kJump = 0xDE010000u;

struct Vertex {
  int16_t X = 0, Y = 0, Z = 0;
};
struct Triangle {
  std::array<Vertex, 3> Corners;
  std::array<uint8_t, 4> Colour{0x80, 0x80, 0x80, 0xFF};
};

// A plain (type 0) mesh of one entry whose opaque list draws Triangles, each
// loaded into slots 0 to 2: the bytes from file offset At on (the header
// first).
inline std::vector<uint8_t> encodeMesh(uint32_t At, const std::vector<Triangle>& Triangles) {
  FileBytes f;
  const uint32_t entry = At + 12;
  const uint32_t list = entry + 8;
  const uint32_t vertices = list + 16 * static_cast<uint32_t>(Triangles.size()) + 8;
  f.u8(At, 0);
  f.u8(At + 1, 1);
  f.u32(At + 4, kMapSegment | entry);
  f.u32(At + 8, kMapSegment | (entry + 8));
  f.u32(entry, kMapSegment | list);
  f.u32(entry + 4, 0);
  for (uint32_t t = 0; t < Triangles.size(); ++t) {
    const uint32_t v = vertices + 48 * t;
    f.command(list + 16 * t, loadWord(3, 3), kMapSegment | v);
    f.command(list + 16 * t + 8, triangleWord(0, 1, 2), 0);
    for (uint32_t c = 0; c < 3; ++c) {
      const Vertex& p = Triangles[t].Corners[c];
      f.meshVertex(v + 16 * c, p.X, p.Y, p.Z, Triangles[t].Colour);
    }
  }
  f.command(list + 16 * static_cast<uint32_t>(Triangles.size()), kEndList, 0);
  return {f.Data.begin() + At, f.Data.end()};
}

struct Polygon {
  uint16_t A = 0, B = 0, C = 0;
  int16_t NormalY = 0x7FFF;  // a floor
  uint16_t Surface = 0;
};
struct WaterBoxBytes {
  int16_t X = 0, Y = 0, Z = 0, XLength = 0, ZLength = 0;
  uint32_t Properties = 0;
};
struct Collision {
  std::vector<Vertex> Vertices;
  std::vector<Polygon> Polygons;
  std::vector<WaterBoxBytes> WaterBoxes;
  std::array<int16_t, 6> Bounds{-1000, -1000, -1000, 1000, 1000, 1000};
};

// A collision header and its lists, from file offset At on: the header, the
// vertices, the polygons, the water boxes.
inline std::vector<uint8_t> encodeCollision(uint32_t At, const Collision& C) {
  FileBytes f;
  const auto n = [](size_t Size) { return static_cast<uint32_t>(Size); };
  const uint32_t vertices = At + 44;
  const uint32_t polygons = (vertices + 6 * n(C.Vertices.size()) + 3) / 4 * 4;
  const uint32_t boxes = polygons + 16 * n(C.Polygons.size());
  for (uint32_t b = 0; b < 6; ++b) f.s16(At + 2 * b, C.Bounds[b]);
  f.u16(At + 12, static_cast<uint16_t>(C.Vertices.size()));
  f.u32(At + 16, kSceneSegment | vertices);
  f.u16(At + 20, static_cast<uint16_t>(C.Polygons.size()));
  f.u32(At + 24, kSceneSegment | polygons);
  f.u16(At + 36, static_cast<uint16_t>(C.WaterBoxes.size()));
  f.u32(At + 40, kSceneSegment | boxes);
  for (uint32_t v = 0; v < C.Vertices.size(); ++v) {
    f.s16(vertices + 6 * v, C.Vertices[v].X);
    f.s16(vertices + 6 * v + 2, C.Vertices[v].Y);
    f.s16(vertices + 6 * v + 4, C.Vertices[v].Z);
  }
  for (uint32_t p = 0; p < C.Polygons.size(); ++p) {
    const uint32_t at = polygons + 16 * p;
    f.u16(at, C.Polygons[p].Surface);
    f.u16(at + 2, C.Polygons[p].A);
    f.u16(at + 4, C.Polygons[p].B);
    f.u16(at + 6, C.Polygons[p].C);
    f.s16(at + 10, C.Polygons[p].NormalY);
  }
  for (uint32_t w = 0; w < C.WaterBoxes.size(); ++w) {
    const uint32_t at = boxes + 16 * w;
    const WaterBoxBytes& box = C.WaterBoxes[w];
    f.s16(at, box.X);
    f.s16(at + 2, box.Y);
    f.s16(at + 4, box.Z);
    f.s16(at + 6, box.XLength);
    f.s16(at + 8, box.ZLength);
    f.u32(at + 12, box.Properties);
  }
  f.Data.resize(std::max<size_t>(f.Data.size(), boxes + 16 * n(C.WaterBoxes.size())));
  return {f.Data.begin() + At, f.Data.end()};
}

}  // namespace roombytes
