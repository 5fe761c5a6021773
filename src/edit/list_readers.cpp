/*
 * Finds what would be damaged if a list's old bytes were cleared, and puts each finding into
 * words. One walk over every header gathers both the lists it names and the extent of its
 * commands, then the alternate header list is measured separately. buildNewMapFile zeroes the old
 * list only when this result and that of headersUsingListBytes are both empty.
 */
#include "list_readers.h"

#include "list_sharing.h"
#include "text_format.h"
#include "list_kinds.h"
#include "rom_layout.h"

namespace {

// Ranges are half-open, so [0x10, 0x18) and [0x18, 0x20) only touch and give false. An empty range
// strictly inside another gives true, so zero lengths must be ruled out beforehand.
bool overlaps(uint64_t Start, uint64_t End, uint64_t From, uint64_t To) { return Start < To && From < End; }

}  // namespace

std::vector<ListReader> otherListReaders(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t Edited,
                                         uint8_t Code, uint32_t ListOff, uint32_t Length) {
  std::vector<ListReader> lists;
  std::vector<ListReader> commands;
  if (Length == 0 || MapEnd <= MapStart) return lists;
  const uint64_t from = ListOff;
  const uint64_t to = from + Length;
  const uint64_t bytesEnd = Bytes.getSIZE();
  for (uint32_t header : mapHeaderOffsets(Bytes, MapStart, MapEnd)) {
    // Starts at the header itself, so a header whose first command is the end command still counts
    // as one command long.
    uint64_t endCommand = static_cast<uint64_t>(MapStart) + header;
    uint32_t failOff = 0;
    const bool walked = walkHeaderCommands(
        Bytes, MapStart + header, bytesEnd,
        [&](const HeaderCommand& Command) {
          endCommand = static_cast<uint64_t>(Command.At) + COMMAND_SIZE;
          // Lists of the same kind are left to headersUsingListBytes.
          if (Command.Code == Code || !Command.namesEntries()) return true;
          const uint64_t start = Command.fileOff();
          const uint64_t end = start + Command.listBytes();
          if (overlaps(start, end, from, to)) {
            lists.push_back(
                {ReaderKind::List, header, Command.Code, static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
          }
          return true;
        },
        failOff);
    // Skipped only after the walk, because the edited header's list of the other kind must still
    // be reported.
    if (header == Edited) continue;
    // Through the end command; a walk that leaves the bytes reads all of them.
    const uint64_t commandsEnd = walked ? endCommand + COMMAND_SIZE : bytesEnd;
    const uint64_t start = header;
    // The walk works in image offsets; subtracting MapStart makes this comparable with ListOff.
    const uint64_t end = commandsEnd - MapStart;
    if (overlaps(start, end, from, to)) {
      commands.push_back({ReaderKind::Commands, header, 0, static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
    }
  }
  lists.insert(lists.end(), commands.begin(), commands.end());

  // The alternate header list's words, as the list rule reads them: up to
  // the word that ends it.
  uint32_t listOff = 0;
  uint32_t failOff = 0;
  if (lastAltHeaderListCommand(Bytes, MapStart, listOff, failOff) && listOff != 0) {
    uint32_t words = 0;
    for (; words < ALT_LIST_WORDS; ++words) {
      uint32_t word = 0;
      if (!readWord32(Bytes, MapStart + listOff + 4 * words, word)) break;
      // A zero word is a gap that is still read, so it extends the range; the word that stops the
      // loop is left out.
      if (word != 0 && ((word >> 24) != MAP_SEGMENT || (word & FILE_OFFSET_MASK) >= MapEnd - MapStart)) break;
    }
    const uint64_t end = static_cast<uint64_t>(listOff) + 4 * words;
    if (words != 0 && overlaps(listOff, end, from, to)) {
      lists.push_back({ReaderKind::AlternateHeaderList, 0, 0, listOff, static_cast<uint32_t>(end)});
    }
  }
  return lists;
}

std::string listReaderWords(const ListReader& Reader, const std::function<std::string(uint32_t)>& HeaderName) {
  const std::string range =
      "at file offset " + hexUpper(Reader.Start) + " (" + hexUpper(Reader.End - Reader.Start) + " bytes)";
  switch (Reader.Kind) {
    case ReaderKind::List:
      return std::string("the ") + listKindName(Reader.Code) + " list " + range + " of " + HeaderName(Reader.Header);
    case ReaderKind::Commands:
      return "the commands " + range + " of " + HeaderName(Reader.Header);
    case ReaderKind::AlternateHeaderList:
      return "the map's alternate header list " + range;
  }
  return "something else";
}
