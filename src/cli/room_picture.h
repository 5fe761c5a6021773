// The picture of a room seen from above, as SVG: x to the right, z
// downwards, in world units. Deterministic: the same room gives the same
// bytes.
#pragma once

#include <string>
#include <vector>

#include "actor_entry.h"
#include "name_table.h"
#include "room_view.h"

// What the picture shows beside the room: its title, the header's actors,
// their floors (none where there is no floor) and the names table (null:
// none).
struct RoomPictureSubject {
  std::string Title;
  std::vector<ActorEntry> Actors;
  std::vector<std::optional<int32_t>> Floors;
  const NameTable* Names = nullptr;
};

std::string roomPicture(const RoomGeometry& Room, const RoomPictureSubject& Subject);
