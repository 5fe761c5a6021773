// One entry of a map's actor list: 16 bytes, eight big-endian 16-bit words:
// actor number, X, Y, Z position, X, Y, Z rotation, variable. Position and
// rotation are signed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "name_table.h"

struct ActorEntry {
  uint16_t Number = 0;
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Z = 0;
  int16_t RX = 0;
  int16_t RY = 0;
  int16_t RZ = 0;
  uint16_t Variable = 0;
};

// The entry as the 16 bytes (ACTOR_SIZE) at Bytes hold it, and back.
ActorEntry loadActorEntry(const uint8_t* Bytes);
void storeActorEntry(const ActorEntry& Entry, uint8_t* Bytes);

// Reads NUM[,VAR[,X,Y,Z[,RX,RY,RZ]]]: 1, 2, 5 or 8 fields; NUM and VAR
// hexadecimal (0 to FFFF, with or without 0x; NUM also an actor name of
// Names when given), X, Y, Z decimal (-32768 to 32767) or hexadecimal with
// 0x, RX, RY, RZ rotations (parseRotation: raw units or degrees with deg);
// omitted fields are 0. With YOnFloor given, Y may be the word floor: Y is
// then 0 and *YOnFloor true (the edit takes the floor height there). A
// refusal saying what is wrong, with Entry as it was, for anything else.
std::optional<Refusal> parseActorArgument(std::string_view Text, ActorEntry& Entry, const NameTable* Names = nullptr,
                                          bool* YOnFloor = nullptr);

// "number 0x0008, variable 0x000C, position (0, 0, 0), rotation (0, 0, 0)"
std::string describeActorEntry(const ActorEntry& Entry);
