// Which headers of a map use the bytes of a list. Headers that share an
// actor or object list are ordinary: an edit that gives one header a new
// list must leave the old list's bytes alone while another header still
// reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "image_buffer.h"

// The headers of the map at [MapStart, MapEnd): the main header (file offset
// 0), then the alternate headers its list accepts, by file offset, each
// once. An alternate header list that cannot be read gives the main header
// alone; a candidate header whose command codes run past the end of Image
// (which may hold the map alone) before an end command is accepted, since
// the bytes after the map may end it.
std::vector<uint32_t> mapHeaderOffsets(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd);

// The headers of the map, other than the one at file offset Edited, that use
// any of the Length bytes at file offset ListOff through a list command of
// kind Code (a row of kListKinds, which gives its entry size): a
// command before the header's end command whose entries [pointer, pointer +
// count x entry size), the pointer's low 24 bits as the file offset,
// overlap those bytes. A command with count 0 uses no bytes. A header is
// walked as far as Image reaches, past the map's end when its commands run
// on; one whose walk leaves Image uses what the commands it met name.
std::vector<uint32_t> headersUsingListBytes(const DynamicArray& Image, uint32_t MapStart, uint32_t MapEnd,
                                            uint32_t Edited, uint8_t Code, uint32_t ListOff, uint32_t Length);
