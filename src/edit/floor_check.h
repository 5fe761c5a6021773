// The check of `check --floors`: actors that stand over no floor.
#pragma once

#include <vector>

#include "image_buffer.h"
#include "rom_check.h"

// Every actor of every header of every map whose scene has a collision (the
// one the header's slot takes) and that stands over no floor of it: one
// NoFloor finding each, its offset the ROM offset of the actor's entry. Only
// (x, z) is judged: an actor under a floor has a floor.
std::vector<Finding> findActorsWithoutFloor(const DynamicArray& Image);
