// The alternate header lists of a scene and of a map: which headers they
// accept, in the order --header numbers them, and the slot of each.
#pragma once

#include <cstdint>
#include <vector>

#include "image_buffer.h"
#include "run_records.h"

// The file offsets of the scene's accepted alternate headers (scene
// lookup filled level), and their slots when Slots is given (see
// readMapAlternateHeaderList); false when the list lies outside the image.
bool readSceneAlternateHeaders(const DynamicArray& Image, const LevelInfo& Level, std::vector<uint32_t>& Headers,
                               std::vector<uint32_t>* Slots = nullptr);

// The accepted alternate headers of the map file at [MapStart, MapEnd) of
// image, in the order of its list: entry n is the file offset of alternate
// header n as --header numbers them, and entry n of Slots (when given) its
// slot, the index of its word in the list (words that name no header take
// no number, but keep their slot). False when the main header, the list or
// a header it names lies outside the image (the headers accepted before stay
// in Headers). A map without an alternate header list has none.
bool readMapAlternateHeaderList(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                                std::vector<uint32_t>& Headers, std::vector<uint32_t>* Slots = nullptr);
