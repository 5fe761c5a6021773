/*
 * Goes through the ROM's scenes, maps and headers, and tests each listed actor's position against
 * the collision its header's slot selects. Headers that cannot be read or list no actors are
 * passed over before any collision is loaded. Collisions are loaded on first use and shared by the
 * maps of one scene.
 */
#include "floor_check.h"

#include <cstdint>
#include <map>
#include <string>

#include "edit_request.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "room_view.h"

std::vector<Finding> findActorsWithoutFloor(const DynamicArray& Image) {
  std::vector<Finding> findings;
  const RomOverview rom = readRomOverview(Image, true);
  for (const SceneOverview& scene : rom.Scenes) {
    if (scene.MapDetails.empty()) continue;
    LevelInfo level(0, 0, 0, 0, 0, 0);
    level.SceneOff = scene.Start;
    level.SceneEndingOff = scene.End;
    // Each slot's collision, read once for the scene.
    std::map<int64_t, SceneCollision> collisions;
    for (const MapOverview& map : scene.MapDetails) {
      for (const HeaderOverview& header : map.Headers) {
        if (!header.Readable || header.Contents.Actors.empty()) continue;
        const size_t k = static_cast<size_t>(header.Header);
        // With alternate slots {0, 2}, header 1 takes slot 2, while header 2 and any negative
        // header number take -1.
        const int64_t slot =
            header.Header >= 0 && k < map.AlternateHeaderSlots.size() ? int64_t{map.AlternateHeaderSlots[k]} : -1;
        auto at = collisions.find(slot);
        if (at == collisions.end()) at = collisions.emplace(slot, readCollisionForSlot(Image, level, slot)).first;
        const SceneCollision& collision = at->second;
        // An absent collision stays in the cache too, so later headers with that slot do not read
        // it again.
        if (!collision.Present) continue;
        for (size_t a = 0; a < header.Contents.Actors.size(); ++a) {
          const ActorEntry& actor = header.Contents.Actors[a];
          if (floorHeight(collision, actor.X, actor.Z)) continue;
          Finding finding;
          finding.Kind = FindingKind::NoFloor;
          // The list pointer counts from the map's start: start 0x2000000, pointer 0x80 and actor
          // 2 give 0x2000080 plus two entries.
          finding.Offset = uint64_t{map.Start} + header.Contents.ListPointer[kActorList] + ACTOR_SIZE * a;
          finding.Text = "actor " + std::to_string(a) + " of " + headerName(header.Header) + " of map " +
                         std::to_string(map.Map) + " of scene " + std::to_string(scene.Scene) + " stands at (" +
                         std::to_string(actor.X) + ", " + std::to_string(actor.Z) +
                         "), over no floor of the scene's collision";
          finding.Actor = ActorPlace{scene.Scene, map.Map, header.Header, static_cast<uint32_t>(a), actor.X, actor.Z};
          findings.push_back(std::move(finding));
        }
      }
    }
  }
  return findings;
}
