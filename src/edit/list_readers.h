// What else reads the bytes of a list, beyond the lists of the same kind of
// other headers (list_sharing.h): lists of the other kind, of any header of
// the map, the edited one included; the commands of the map's other
// headers, through their end commands; and the words of the map's
// alternate header list. An edit never rewrites in place or clears bytes
// that any of them reads: the edited header gets its own copy of the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image_buffer.h"

enum class ReaderKind {
  List,                 // a list of the other kind
  Commands,             // a header's commands
  AlternateHeaderList,  // the words of the map's alternate header list
};

struct ListReader {
  ReaderKind Kind = ReaderKind::List;
  uint32_t Header = 0;  // the header (file offset) of a list or commands
  uint8_t Code = 0;     // a list's kind: 0x01 actors, 0x0B objects
  uint32_t Start = 0;   // [Start, End): the file offsets it reads
  uint32_t End = 0;
  bool operator==(const ListReader&) const = default;
};

// The readers, other than same-kind lists, of any of the Length bytes at
// file offset ListOff of the map at [MapStart, MapEnd) of Bytes, whose
// header at file offset Edited has the list (kind Code). The headers are
// mapHeaderOffsets'; each is walked as far as Bytes reach (a header whose
// commands run past the map's end is walked on in the image). A header
// whose walk leaves Bytes reads, as commands, every byte from its start to
// the end of Bytes; its lists are the ones its walk met. The edited
// header's own commands are not counted (the rebuild refuses a list over
// its own header). Lists are in header order, the other kind's lists of
// each header first, then the commands, then the alternate header list.
std::vector<ListReader> otherListReaders(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t Edited,
                                         uint8_t Code, uint32_t ListOff, uint32_t Length);

// A reader in words, HeaderName naming a header by its file offset: "the
// object list at file offset 0x58 (0x6 bytes) of the main header", "the
// commands at file offset 0x40 (0x18 bytes) of alternate header 1 (file
// offset 0x40)", "the map's alternate header list at file offset 0x28 (0x8
// bytes)".
std::string listReaderWords(const ListReader& Reader, const std::function<std::string(uint32_t)>& HeaderName);
