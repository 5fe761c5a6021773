#include "file_table_repair.h"

#include <algorithm>
#include <utility>

#include "text_format.h"
#include "rom_layout.h"
#include "run_records.h"

namespace {

// A map as a scene's map list names it.
struct ListedMap {
  int32_t Scene = 0;
  int32_t Map = 0;
  uint32_t Start = 0;
  uint32_t End = 0;
};

// The maps of the image's map lists, by the consistency check's rules: a
// scene whose table entry lies inside the image and whose main header ends
// inside its file; its main header's last map list, when it lies inside the
// scene file; each entry naming a map inside the image. The main lists'
// maps go to Main; every map named anywhere (the first map list of each
// accepted scene alternate header too) goes to Named.
void listMaps(const DynamicArray& Image, std::vector<ListedMap>& Main, std::vector<ListedMap>& Named) {
  const uint64_t size = Image.getSIZE();
  const auto readList = [&](int32_t Scene, uint32_t SceneStart, uint32_t SceneEnd, const MapListCommand& List,
                            bool IsMain) {
    if (!List.Present || static_cast<uint64_t>(List.ListOff) + MAP_ENTRY_SIZE * List.Count > SceneEnd - SceneStart) {
      return;
    }
    for (uint32_t m = 0; m < List.Count; ++m) {
      const uint32_t entry = SceneStart + List.ListOff + MAP_ENTRY_SIZE * m;
      ListedMap map{Scene, static_cast<int32_t>(m), 0, 0};
      if (!readWord32(Image, entry, map.Start) || !readWord32(Image, entry + 4, map.End)) continue;
      if (map.End < map.Start || map.End > size) continue;
      if (IsMain) Main.push_back(map);
      Named.push_back(map);
    }
  };
  for (int32_t s = 0; s < SCENE_COUNT; ++s) {
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(s);
    uint32_t start = 0, end = 0;
    if (!readWord32(Image, entry, start) || !readWord32(Image, entry + 4, end)) continue;
    if (end < start || end > size || start == end) continue;
    // The scene lookup takes the main header's last map list command.
    std::vector<MapListCommand> last;
    uint32_t alternateList = 0;
    uint32_t failOff = 0;
    if (!findMapListCommands(Image, start, end, MapListRule::Last, last, failOff)) continue;
    lastAltHeaderListCommand(Image, start, alternateList, failOff);
    readList(s, start, end, last.empty() ? MapListCommand{} : last.front(), true);

    std::vector<uint32_t> headers;
    if (alternateList == 0 ||
        !readAltHeaderList(Image, start, end - start, alternateList, SCENE_SEGMENT, headers, failOff)) {
      continue;
    }
    for (uint32_t h : headers) {
      // The pointer repair writes each alternate header's first map list.
      std::vector<MapListCommand> first;
      if (findMapListCommands(Image, start + h, end, MapListRule::First, first, failOff)) {
        readList(s, start, end, first.empty() ? MapListCommand{} : first.front(), false);
      }
    }
  }
}

// The union of the named maps' ranges, as sorted disjoint ranges.
std::vector<std::pair<uint64_t, uint64_t>> namedRanges(const std::vector<ListedMap>& Named) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const ListedMap& map : Named) {
    if (map.End > map.Start) ranges.emplace_back(map.Start, map.End);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

bool meetsAny(const std::vector<std::pair<uint64_t, uint64_t>>& Ranges, uint64_t Start, uint64_t End) {
  // The first range that ends past Start is the only one that can meet
  // [Start, End): the ranges are disjoint and sorted.
  const auto at = std::upper_bound(Ranges.begin(), Ranges.end(), Start,
                                   [](uint64_t Value, const auto& Range) { return Value < Range.second; });
  return at != Ranges.end() && at->first < End;
}

// Whether ranges of the image read as zeros, each 4 KiB block of the image
// scanned at most once however many entries name it.
class ZeroBytes {
 public:
  explicit ZeroBytes(const DynamicArray& Image)
      : bytes_(Image.getAddress()), size_(Image.getSIZE()), blocks_((size_ + kBlock - 1) / kBlock, kUnknown) {}

  // [Start, End) lies inside the image and holds only zeros.
  bool allZero(uint64_t Start, uint64_t End) {
    if (bytes_ == nullptr || End > size_ || Start > End) return false;
    uint64_t at = Start;
    while (at < End) {
      const uint64_t block = at / kBlock;
      const uint64_t blockEnd = std::min<uint64_t>((block + 1) * kBlock, size_);
      if (at == block * kBlock && blockEnd <= End) {
        if (!blockIsZero(block)) return false;
      } else if (!zero(at, std::min(blockEnd, End))) {
        return false;
      }
      at = blockEnd;
    }
    return true;
  }

 private:
  static constexpr uint64_t kBlock = 4096;
  static constexpr int8_t kUnknown = -1;

  bool zero(uint64_t Start, uint64_t End) const {
    return std::all_of(bytes_ + Start, bytes_ + End, [](uint8_t B) { return B == 0; });
  }
  bool blockIsZero(uint64_t Block) {
    if (blocks_[Block] == kUnknown) {
      blocks_[Block] = zero(Block * kBlock, std::min<uint64_t>((Block + 1) * kBlock, size_)) ? 1 : 0;
    }
    return blocks_[Block] == 1;
  }

  const uint8_t* bytes_;
  uint64_t size_;
  std::vector<int8_t> blocks_;
};

std::string mapName(const ListedMap& Map) {
  return "map " + std::to_string(Map.Map) + " of scene " + std::to_string(Map.Scene) + " (" + hexUpper(Map.Start) +
         "-" + hexUpper(Map.End) + ")";
}

// "entries 12, 40 and 97"
std::string entryNumbers(const std::vector<uint32_t>& Numbers) {
  std::string text = Numbers.size() == 1 ? "entry " : "entries ";
  for (size_t k = 0; k < Numbers.size(); ++k) {
    if (k > 0) text += k + 1 == Numbers.size() ? " and " : ", ";
    text += std::to_string(Numbers[k]);
  }
  return text;
}

}  // namespace

StaleEntryPairing pairStaleFileEntry(const DynamicArray& Image) {
  StaleEntryPairing pairing;
  if (!fileTableInImage(Image)) {
    pairing.Reason = "the file table does not lie inside the image";
    return pairing;
  }
  std::vector<FileEntry> entries(FILE_TABLE_COUNT);
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) readFileEntry(Image, e, entries[e]);
  std::vector<uint32_t> starts;
  for (const FileEntry& entry : entries) starts.push_back(entry.VirtualStart);
  std::sort(starts.begin(), starts.end());

  std::vector<ListedMap> mainMaps, named;
  listMaps(Image, mainMaps, named);
  std::vector<ListedMap> missing;
  for (const ListedMap& map : mainMaps) {
    if (!std::binary_search(starts.begin(), starts.end(), map.Start)) missing.push_back(map);
  }
  pairing.MapsWithoutEntry = static_cast<uint32_t>(missing.size());
  if (missing.empty()) {
    pairing.Reason = "every map in the map lists has a file table entry";
    return pairing;
  }
  if (missing.size() > 1) {
    pairing.Reason = std::to_string(missing.size()) + " maps have no file table entry (" + mapName(missing[0]) + ", " +
                     mapName(missing[1]) + (missing.size() > 2 ? ", ..." : "") +
                     "): which stale entry belongs to which map is not certain";
    return pairing;
  }
  const ListedMap& map = missing.front();
  pairing.HasMap = true;
  pairing.Scene = map.Scene;
  pairing.Map = map.Map;
  pairing.MapStart = map.Start;
  pairing.MapEnd = map.End;
  const uint64_t mapSize = map.End - map.Start;

  const std::vector<std::pair<uint64_t, uint64_t>> ranges = namedRanges(named);
  ZeroBytes zeros(Image);
  std::vector<uint32_t> fitting;  // cleared, and no larger than the map
  std::vector<uint32_t> larger;   // cleared, but larger than the map
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const FileEntry& entry = entries[e];
    if (fileEntryIsEmpty(entry) || meetsAny(ranges, entry.VirtualStart, entry.VirtualEnd)) continue;
    const uint64_t size = entry.VirtualEnd - entry.VirtualStart;
    const uint64_t storedEnd = entry.PhysicalEnd != 0 ? entry.PhysicalEnd : entry.PhysicalStart + size;
    if (!zeros.allZero(entry.PhysicalStart, storedEnd)) continue;
    (size <= mapSize ? fitting : larger).push_back(e);
  }
  const std::string forMap = " for " + mapName(map);
  if (fitting.size() > 1) {
    pairing.Reason = "file table " + entryNumbers(fitting) + " could each be the stale entry" + forMap +
                     ": their bytes read as zeros, no map list names them and none is larger than the map";
    return pairing;
  }
  if (fitting.empty()) {
    const bool one = larger.size() == 1;
    pairing.Reason =
        larger.empty()
            ? "no file table entry outside the map lists has bytes that read as zeros, as the old place of " +
                  mapName(map) + " would after the edit"
            : "file table " + entryNumbers(larger) + (one ? " reads" : " read") + " as zeros and no map list names " +
                  (one ? "it, but it is" : "them, but they are") + " larger than " + mapName(map) + ", which has " +
                  hexUpper(mapSize) + " bytes";
    return pairing;
  }
  pairing.Certain = true;
  pairing.Entry = fitting.front();
  pairing.EntryOffset = fileEntryOffset(pairing.Entry);
  pairing.Words = entries[pairing.Entry];
  return pairing;
}

bool planStaleEntryRepair(const DynamicArray& Image, const StaleEntryPairing& Pairing, StaleEntryRepair& Plan) {
  Plan = StaleEntryRepair{};
  FileEntry now;
  if (!Pairing.Certain || !readFileEntry(Image, Pairing.Entry, now)) return false;
  const uint32_t at = fileEntryOffset(Pairing.Entry);
  const uint32_t oldWords[4] = {now.VirtualStart, now.VirtualEnd, now.PhysicalStart, now.PhysicalEnd};
  const uint32_t newWords[4] = {Pairing.MapStart, Pairing.MapEnd, Pairing.MapStart, 0};
  for (uint32_t w = 0; w < 4; ++w) Plan.Writes.push_back({at + 4 * w, oldWords[w], newWords[w]});

  // The new checksum words, summed over a copy of the checksummed part with
  // the writes made in it.
  const ChecksumState before = readChecksumState(Image);
  if (!before.Summed) return true;
  DynamicArray part(CHECKSUM_END);
  if (part.getAddress() == nullptr) return true;
  std::copy(Image.getAddress(), Image.getAddress() + CHECKSUM_END, part.getAddress());
  for (const WordWrite& write : Plan.Writes) writeWord32(part, write.Offset, write.New);
  const ChecksumState after = readChecksumState(part);
  Plan.Summed = after.Summed;
  Plan.OldChecksum = before.Stored;
  Plan.NewChecksum = after.Computed;
  return true;
}

bool applyStaleEntryRepair(DynamicArray& Image, const StaleEntryRepair& Plan) {
  for (const WordWrite& write : Plan.Writes) {
    uint32_t now = 0;
    if (!readWord32(Image, write.Offset, now) || now != write.Old) return false;
  }
  if (Plan.Summed && !inImage(Image, 0, CHECKSUM_END)) return false;
  for (const WordWrite& write : Plan.Writes) writeWord32(Image, write.Offset, write.New);
  if (Plan.Summed) {
    const ChecksumState sum = readChecksumState(Image);
    writeWord32(Image, CRC1_OFF, sum.Computed.CRC1);
    writeWord32(Image, CRC2_OFF, sum.Computed.CRC2);
  }
  return true;
}
