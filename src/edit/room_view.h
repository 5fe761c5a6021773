// The geometry a map header's room is drawn with: the mesh of the map and
// the collision of the scene that the header uses, read from the image.
// Only reads the image, and prints nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_buffer.h"
#include "rom_check.h"
#include "room_geometry.h"
#include "run_records.h"

// A problem of a room, mesh or collision, in the order they are listed:
// the mesh's first, then the collision's.
struct RoomProblem {
  bool InMesh = true;
  uint32_t Offset = 0;  // in the map file (mesh) or the scene file (collision)
  std::string What;
};

struct RoomGeometry {
  // Present false: the header uses no 0x0A (0x03) command.
  MapMesh Mesh;
  SceneCollision Collision;
  uint32_t MeshHeader = 0;       // file offset of the map header whose 0x0A command was used
  uint32_t CollisionHeader = 0;  // file offset of the scene header whose 0x03 command was used
  // The polygons the map's picture shows (shownPolygons), as indices into
  // Collision.Polygons.
  std::vector<uint32_t> Shown;
  // Both readers' problems, mesh first, at most LISTED_PROBLEMS listed.
  std::vector<RoomProblem> Problems;
  uint64_t UnlistedProblems = 0;
  uint64_t problemCount() const { return Problems.size() + UnlistedProblems; }
};

// The first command with code Code of the header at ROM offset HeaderStart,
// as the header walk meets it: its pointer word; none when the walk ends (or
// leaves the image) before one.
std::optional<uint32_t> firstCommandPointer(const DynamicArray& Image, uint32_t HeaderStart, uint8_t Code);

// The collision that scene header slot Slot uses, for the scene whose lookup
// filled Level: the accepted alternate scene header in that slot of the
// scene's list when it has a 0x03 command, otherwise the main header's; Slot
// -1 is the main header. Present false when neither has one.
// SceneHeader gets the file offset of the header used.
SceneCollision readCollisionForSlot(const DynamicArray& Image, const LevelInfo& Level, int64_t Slot,
                                    uint32_t* SceneHeader = nullptr);

// The room of the map header at file offset HeaderOff of the map at
// [MapStart, MapEnd) in the image, in slot Slot of the map's alternate
// header list (-1: the main header), of the scene whose lookup filled Level.
// A header without a 0x0A command uses the main map header's mesh.
RoomGeometry readRoomGeometry(const DynamicArray& Image, const LevelInfo& Level, uint32_t MapStart, uint32_t MapEnd,
                              uint32_t HeaderOff, int64_t Slot);

// The bytes of the file [Start, End) that lie inside the image (none when
// End is not above Start).
std::span<const uint8_t> fileBytes(const DynamicArray& Image, uint32_t Start, uint32_t End);

// The slot of header Header (-1 the main header, 0 and up the alternate
// headers as --header numbers them) of the map at [MapStart, MapEnd): -1
// for the main header, or an alternate header the list does not give.
int64_t headerSlot(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd, int32_t Header);

// The mesh of the map header at file offset HeaderOff of the map at
// [MapStart, MapEnd): its first 0x0A command's, or without one the main
// header's (MeshHeader, when given, gets the header used). Present false
// when neither has one.
MapMesh readHeaderMesh(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd, uint32_t HeaderOff,
                       uint32_t* MeshHeader = nullptr);

// The room of header Header at file offset HeaderOff of the chosen map
// (the map header scan filled Level's MapOff).
RoomGeometry readHeaderRoom(const DynamicArray& Image, const LevelInfo& Level, int32_t Header, uint32_t HeaderOff);

// A room in four numbers, as `info` shows it: the mesh's type (none without
// a 0x0A command), its triangles, the collision polygons shown for the map
// and the problems met.
struct RoomSummary {
  std::optional<uint8_t> MeshType;
  uint64_t Triangles = 0;
  uint64_t CollisionPolygons = 0;
  uint64_t Problems = 0;
};
RoomSummary summarizeRoom(const RoomGeometry& Room);
// The same for the main header of the map at [MapStart, MapEnd), whose
// scene's main header has Collision (read once for all the scene's maps).
RoomSummary summarizeMainRoom(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                              const SceneCollision& Collision);
