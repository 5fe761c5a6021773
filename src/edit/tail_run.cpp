#include "tail_run.h"

#include <algorithm>

#include "list_sharing.h"
#include "list_kinds.h"
#include "rom_layout.h"

namespace {

uint64_t align16(uint64_t Value) { return (Value + 15U) & ~uint64_t{15}; }

// What the map's headers name: every list (one entry per list command), and
// the lowest file offset from which nothing else points into the map
// (Blocked: the run must start at or past it).
struct MapNames {
  std::vector<TailList> Lists;
  uint64_t Blocked = 0;
  bool Damaged = false;  // a header's walk left the map, or a list does
};

MapNames nameMapBytes(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd) {
  MapNames names;
  const uint64_t size = MapEnd - MapStart;
  auto block = [&](uint64_t From) { names.Blocked = std::max(names.Blocked, From); };
  for (uint32_t header : mapHeaderOffsets(Bytes, MapStart, MapEnd)) {
    uint64_t end = header;
    uint32_t failOff = 0;
    const bool walked = walkHeaderCommands(
        Bytes, MapStart + header, MapEnd,
        [&](const HeaderCommand& Command) {
          end = static_cast<uint64_t>(Command.At) - MapStart + COMMAND_SIZE;
          const uint32_t off = Command.fileOff();
          if (Command.namesEntries()) {
            const auto bytes = static_cast<uint32_t>(Command.listBytes());
            if (static_cast<uint64_t>(off) + bytes > size) names.Damaged = true;
            names.Lists.push_back({Command.Code, off, bytes, {Command.At - MapStart}});
          } else if (Command.segment() == MAP_SEGMENT) {
            // A pointer into the map that is not a list's: what it names
            // may reach to the map's end.
            block(static_cast<uint64_t>(off) + 1);
          }
          return true;
        },
        failOff);
    if (!walked) names.Damaged = true;
    // The header's commands, through its end command.
    block(end + COMMAND_SIZE);
  }
  // The alternate header list's words.
  uint32_t listOff = 0;
  uint32_t failOff = 0;
  if (lastAltHeaderListCommand(Bytes, MapStart, listOff, failOff) && listOff != 0) {
    // As the list rule reads it: through the word that ends it.
    uint32_t words = 0;
    while (words < ALT_LIST_WORDS) {
      uint32_t word = 0;
      if (!readWord32(Bytes, MapStart + listOff + 4 * words, word)) break;
      ++words;
      if (word != 0 && ((word >> 24) != MAP_SEGMENT || (word & FILE_OFFSET_MASK) >= size)) break;
    }
    block(static_cast<uint64_t>(listOff) + 4 * words);
  }
  return names;
}

}  // namespace

TailRun findTailRun(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd) {
  TailRun run;
  if (MapEnd <= MapStart || !inImage(Bytes, MapStart, MapEnd - MapStart)) return run;
  const uint32_t size = MapEnd - MapStart;
  run.Start = run.End = size;
  MapNames names = nameMapBytes(Bytes, MapStart, MapEnd);
  if (names.Damaged) return run;

  // One entry per list: commands that name the same bytes share it.
  std::vector<TailList> lists;
  for (TailList& named : names.Lists) {
    auto same = std::find_if(lists.begin(), lists.end(), [&](const TailList& List) {
      return List.Code == named.Code && List.Off == named.Off && List.Bytes == named.Bytes;
    });
    if (same == lists.end()) {
      lists.push_back(std::move(named));
    } else {
      same->Commands.push_back(named.Commands.front());
    }
  }
  std::sort(lists.begin(), lists.end(),
            [](const TailList& A, const TailList& B) { return A.Off != B.Off ? A.Off < B.Off : A.Bytes < B.Bytes; });
  // Lists that overlap one another end the run: it starts after them.
  for (size_t k = 0; k < lists.size(); ++k) {
    for (size_t j = k + 1; j < lists.size() && lists[j].Off < lists[k].Off + lists[k].Bytes; ++j) {
      names.Blocked =
          std::max<uint64_t>(names.Blocked, std::max(lists[k].Off + lists[k].Bytes, lists[j].Off + lists[j].Bytes));
    }
  }

  // From the map's end back: each list joins while at most 15 zero bytes lie
  // between it and what has joined.
  uint64_t start = size;
  size_t first = lists.size();
  for (size_t k = lists.size(); k-- > 0;) {
    const TailList& list = lists[k];
    const uint64_t end = static_cast<uint64_t>(list.Off) + list.Bytes;
    if (list.Off < names.Blocked || end > start || start - end > 15) break;
    bool zeros = true;
    for (uint64_t at = end; at < start && zeros; ++at) {
      uint8_t byte = 0;
      zeros = readByte(Bytes, static_cast<uint32_t>(MapStart + at), byte) && byte == 0;
    }
    if (!zeros) break;
    start = list.Off;
    first = k;
  }
  if (first == lists.size()) return run;
  run.Start = static_cast<uint32_t>(start);
  run.Lists.assign(lists.begin() + static_cast<std::ptrdiff_t>(first), lists.end());
  return run;
}

const TailList* tailListAt(const TailRun& Run, uint32_t Off, uint32_t Bytes) {
  for (const TailList& list : Run.Lists) {
    if (list.Off == Off && list.Bytes == Bytes) return &list;
  }
  return nullptr;
}

uint32_t relaidOffset(uint32_t Cursor, uint32_t Off) {
  if (Off >= Cursor && Off - Cursor <= 15) return Off;
  return static_cast<uint32_t>(align16(Cursor));
}

bool mapListsOverlap(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd) {
  const MapNames names = nameMapBytes(Bytes, MapStart, MapEnd);
  for (size_t k = 0; k < names.Lists.size(); ++k) {
    for (size_t j = k + 1; j < names.Lists.size(); ++j) {
      const TailList& a = names.Lists[k];
      const TailList& b = names.Lists[j];
      const bool same = a.Code == b.Code && a.Off == b.Off && a.Bytes == b.Bytes;
      if (!same && a.Off < b.Off + b.Bytes && b.Off < a.Off + a.Bytes) return true;
    }
  }
  return false;
}

bool mapKeepsSizeBound(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t OldSize) {
  if (MapEnd < MapStart) return false;
  const MapNames names = nameMapBytes(Bytes, MapStart, MapEnd);
  std::vector<std::pair<uint32_t, uint32_t>> counted;
  uint64_t bound = OldSize;
  for (const TailList& list : names.Lists) {
    const uint64_t end = static_cast<uint64_t>(list.Off) + list.Bytes;
    if (end <= OldSize) continue;
    if (std::find(counted.begin(), counted.end(), std::make_pair(list.Off, list.Bytes)) != counted.end()) continue;
    counted.emplace_back(list.Off, list.Bytes);
    bound += align16(list.Bytes);
  }
  return MapEnd - MapStart <= bound;
}
