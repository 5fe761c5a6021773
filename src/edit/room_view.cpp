/*
 * Follows command pointers from map and scene headers to a room's mesh and collision, and
 * condenses the result into a summary. The map side picks the mesh and the scene side picks the
 * collision; the link between them is the slot, the index of a header's word in its alternate
 * header list, which headerSlot works out and readCollisionForSlot looks up. Both sides fall back
 * to their main header when the chosen one lacks the command. The mesh has to be read before the
 * shown polygons are chosen, because its bounds select them.
 */
#include "room_view.h"

#include <algorithm>
#include <map>

#include "alternate_header_list.h"
#include "list_kinds.h"
#include "rom_layout.h"
#include "text_format.h"

// End is cut to the image size, and an unallocated image counts as size 0. In an image of 0x1000
// bytes, a file at 0xf00 to 0x1200 gives 0x100 bytes; one starting at 0x1000 or later gives none.
std::span<const uint8_t> fileBytes(const DynamicArray& Image, uint32_t Start, uint32_t End) {
  const uint32_t size = Image.getAddress() == nullptr ? 0 : Image.getSIZE();
  const uint32_t end = std::min(End, size);
  if (end <= Start) return {};
  return {Image.getAddress() + Start, end - Start};
}

std::optional<uint32_t> firstCommandPointer(const DynamicArray& Image, uint32_t HeaderStart, uint8_t Code) {
  std::optional<uint32_t> found;
  uint32_t failOff = 0;
  walkHeaderCommands(
      Image, HeaderStart, Image.getSIZE(),
      [&](const HeaderCommand& Command) {
        if (Command.Code != Code) return true;
        found = Command.Pointer;
        // Returning false stops the walk, so a later command with the same code cannot replace
        // this pointer.
        return false;
      },
      failOff);
  return found;
}

namespace {

// The collision a 0x03 command's pointer names in the scene file.
// (HeaderOff: the file offset of the header holding the command).
SceneCollision collisionAt(const DynamicArray& Image, const LevelInfo& Level, uint32_t HeaderOff, uint32_t Pointer) {
  const std::span<const uint8_t> scene = fileBytes(Image, Level.SceneOff, Level.SceneEndingOff);
  if (static_cast<uint8_t>(Pointer >> 24) != SCENE_SEGMENT) {
    SceneCollision collision;
    // Present stays true so that a command naming another segment is told apart from a header
    // without one.
    collision.Present = true;
    addProblem(collision.Problems, HeaderOff,
               "the collision command names segment " + hexLower(Pointer >> 24) + ", not the scene file");
    return collision;
  }
  return readSceneCollision(scene, Pointer & FILE_OFFSET_MASK);
}

}  // namespace

SceneCollision readCollisionForSlot(const DynamicArray& Image, const LevelInfo& Level, int64_t Slot,
                                    uint32_t* SceneHeader) {
  if (Slot >= 0) {
    std::vector<uint32_t> headers;
    std::vector<uint32_t> slots;
    readSceneAlternateHeaders(Image, Level, headers, &slots);
    for (size_t k = 0; k < headers.size() && k < slots.size(); ++k) {
      // Slots count words of the list, not accepted headers. With accepted slots 0 and 2, Slot 2
      // takes headers[1], while Slot 1 matches nothing and ends at the main header.
      if (slots[k] != Slot) continue;
      const std::optional<uint32_t> pointer = firstCommandPointer(Image, Level.SceneOff + headers[k], CMD_COLLISION);
      if (pointer) {
        if (SceneHeader != nullptr) *SceneHeader = headers[k];
        return collisionAt(Image, Level, headers[k], *pointer);
      }
    }
  }
  if (SceneHeader != nullptr) *SceneHeader = 0;
  const std::optional<uint32_t> pointer = firstCommandPointer(Image, Level.SceneOff, CMD_COLLISION);
  if (!pointer) return {};
  return collisionAt(Image, Level, 0, *pointer);
}

MapMesh readHeaderMesh(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd, uint32_t HeaderOff,
                       uint32_t* MeshHeader) {
  std::optional<uint32_t> pointer = firstCommandPointer(Image, MapStart + HeaderOff, CMD_MESH);
  uint32_t used = HeaderOff;
  // At HeaderOff 0 the main header has just been walked, so a second walk would find nothing new.
  if (!pointer && HeaderOff != 0) {
    pointer = firstCommandPointer(Image, MapStart, CMD_MESH);
    used = 0;
  }
  if (MeshHeader != nullptr) *MeshHeader = used;
  MapMesh mesh;
  if (!pointer) return mesh;
  if (static_cast<uint8_t>(*pointer >> 24) != MAP_SEGMENT) {
    mesh.Present = true;
    ++mesh.OutsideLists;
    return mesh;
  }
  return readMapMesh(fileBytes(Image, MapStart, MapEnd), *pointer & FILE_OFFSET_MASK);
}

// The caller passes the collision in, so one read can serve several maps; only the polygon
// selection depends on this map's bounds.
RoomSummary summarizeMainRoom(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                              const SceneCollision& Collision) {
  const MapMesh mesh = readHeaderMesh(Image, MapStart, MapEnd, 0);
  RoomSummary summary;
  if (mesh.Present) summary.MeshType = mesh.Type;
  summary.Triangles = mesh.Triangles.size();
  summary.CollisionPolygons = shownPolygons(Collision, mesh.Bounds).size();
  summary.Problems = mesh.Problems.total() + Collision.Problems.total();
  return summary;
}

RoomGeometry readRoomGeometry(const DynamicArray& Image, const LevelInfo& Level, uint32_t MapStart, uint32_t MapEnd,
                              uint32_t HeaderOff, int64_t Slot) {
  RoomGeometry room;
  room.Mesh = readHeaderMesh(Image, MapStart, MapEnd, HeaderOff, &room.MeshHeader);
  room.Collision = readCollisionForSlot(Image, Level, Slot, &room.CollisionHeader);
  for (const CollisionPolygon* polygon : shownPolygons(room.Collision, room.Mesh.Bounds)) {
    // Indices, unlike pointers, still hold when the room is copied along with its polygons.
    room.Shown.push_back(static_cast<uint32_t>(polygon - room.Collision.Polygons.data()));
  }
  // Both readers share one limit, so mesh problems can use up the room for collision ones.
  // Whatever is not listed is still counted, which keeps problemCount complete.
  const auto take = [&](const GeometryProblems& Problems, bool InMesh) {
    for (const GeometryProblem& problem : Problems.Listed) {
      if (room.Problems.size() < LISTED_PROBLEMS) {
        room.Problems.push_back({InMesh, problem.Offset, problem.What});
      } else {
        ++room.UnlistedProblems;
      }
    }
    room.UnlistedProblems += Problems.Unlisted;
  };
  take(room.Mesh.Problems, true);
  take(room.Collision.Problems, false);
  return room;
}

int64_t headerSlot(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd, int32_t Header) {
  if (Header < 0) return -1;
  std::vector<uint32_t> headers, slots;
  readMapAlternateHeaderList(Image, MapStart, MapEnd, headers, &slots);
  // Header counts accepted headers only: with accepted slots 0 and 3, header 1 gives 3 and header
  // 2 gives -1.
  return static_cast<size_t>(Header) < slots.size() ? int64_t{slots[static_cast<size_t>(Header)]} : -1;
}

// Header and HeaderOff must name the same header, since HeaderOff selects the mesh and Header the
// collision.
RoomGeometry readHeaderRoom(const DynamicArray& Image, const LevelInfo& Level, int32_t Header, uint32_t HeaderOff) {
  return readRoomGeometry(Image, Level, Level.MapOff[0], Level.MapOff[1], HeaderOff,
                          headerSlot(Image, Level.MapOff[0], Level.MapOff[1], Header));
}

RoomSummary summarizeRoom(const RoomGeometry& Room) {
  RoomSummary summary;
  if (Room.Mesh.Present) summary.MeshType = Room.Mesh.Type;
  summary.Triangles = Room.Mesh.Triangles.size();
  summary.CollisionPolygons = Room.Shown.size();
  summary.Problems = Room.problemCount();
  return summary;
}
