#include "rom_check.h"

#include <algorithm>

#include "checksum.h"
#include "file_table_repair.h"
#include "text_format.h"
#include "list_kinds.h"
#include "rom_layout.h"
#include "rom_space.h"

namespace {

std::string range(uint64_t Start, uint64_t End) { return "(" + hexUpper(Start) + "-" + hexUpper(End) + ")"; }

// A header's commands that the check looks at, from walks bounded by the
// end of its file.
struct HeaderWalk {
  bool Ended = false;
  uint32_t FailOff = 0;
  uint32_t Start = 0;
  uint64_t FileEnd = 0;
  std::vector<MapListCommand> MapLists;  // every 0x04 command, in order (the bounds check)
  uint32_t AlternateList = 0;            // the last 0x18 command's list (0: none)

  // The one map list command Rule picks (Present false when there is none):
  // the scene lookup's last for the main header, the pointer repair's first
  // for an alternate header.
  MapListCommand mapList(const DynamicArray& Image, MapListRule Rule) const {
    std::vector<MapListCommand> found;
    uint32_t failOff = 0;
    findMapListCommands(Image, Start, FileEnd, Rule, found, failOff);
    return found.empty() ? MapListCommand{} : found.front();
  }
};

HeaderWalk walkFileHeader(const DynamicArray& Image, uint32_t Start, uint64_t FileEnd) {
  HeaderWalk walk;
  walk.Start = Start;
  walk.FileEnd = FileEnd;
  walk.Ended = findMapListCommands(Image, Start, FileEnd, MapListRule::Every, walk.MapLists, walk.FailOff);
  uint32_t failOff = 0;
  // The same walk ends at the same end command inside the file.
  if (walk.Ended) lastAltHeaderListCommand(Image, Start, walk.AlternateList, failOff);
  return walk;
}

struct Checker {
  const DynamicArray& Image;
  std::vector<Finding>& Found;
  // The findings of maps that have no file table entry at all.
  std::vector<size_t> WithoutEntry;

  uint64_t size() const { return Image.getSIZE(); }
  void add(FindingKind Kind, uint64_t Offset, std::string Text) { Found.push_back({Kind, Offset, std::move(Text)}); }

  // A header walk; a finding when it has no end command inside its file.
  bool header(const std::string& Name, uint32_t Start, uint32_t FileStart, uint32_t FileEnd, HeaderWalk& Walk) {
    Walk = walkFileHeader(Image, Start, FileEnd);
    if (!Walk.Ended) {
      add(FindingKind::HeaderWithoutEnd, Start,
          Name + " at " + hexUpper(Start) + " has no end command inside its file " + range(FileStart, FileEnd));
    }
    return Walk.Ended;
  }

  // True when a map list of Count entries at ListOff lies inside the scene
  // file.
  static bool listInside(uint32_t SceneStart, uint32_t SceneEnd, const MapListCommand& List) {
    return static_cast<uint64_t>(List.ListOff) + MAP_ENTRY_SIZE * List.Count <= SceneEnd - SceneStart;
  }

  // The same, with a finding when it does not.
  bool mapListInside(const std::string& Name, uint32_t SceneStart, uint32_t SceneEnd, const MapListCommand& List) {
    if (listInside(SceneStart, SceneEnd, List)) return true;
    add(FindingKind::MapListOutsideScene, static_cast<uint64_t>(SceneStart) + List.ListOff,
        Name + " (" + std::to_string(List.Count) + " entries at file offset " + hexUpper(List.ListOff) +
            ") does not lie inside its scene file " + range(SceneStart, SceneEnd));
    return false;
  }

  // The accepted alternate headers of the file at [Start, End) whose list
  // lies at ListOff; false (with a finding) when it runs outside the image.
  bool alternateHeaders(const std::string& Owner, uint32_t Start, uint32_t End, uint32_t ListOff, uint8_t Segment,
                        std::vector<uint32_t>& Headers) {
    if (ListOff == 0) return true;
    uint32_t failOff = 0;
    if (readAltHeaderList(Image, Start, End - Start, ListOff, Segment, Headers, failOff)) return true;
    add(FindingKind::AlternateHeaderList, failOff,
        "the alternate header list of " + Owner + " at file offset " + hexUpper(ListOff) +
            " runs outside the image at " + hexUpper(failOff));
    return false;
  }

  // The map's file table entry, found as the file table fix finds it.
  void fileTableEntry(const std::string& Map, uint32_t Start, uint32_t End) {
    for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
      const uint32_t entry = FILE_TABLE_OFF + FILE_ENTRY_SIZE * e;
      uint32_t words[4] = {};
      for (uint32_t w = 0; w < 4; ++w) readWord32(Image, entry + 4 * w, words[w]);
      if (words[0] != Start) continue;
      if (words[1] != End || words[2] != Start || (words[3] != 0 && words[3] != End)) {
        add(FindingKind::FileTableEntry, entry,
            "file table entry " + std::to_string(e) + " at " + hexUpper(entry) + " (" + hexUpper(words[0]) + " " +
                hexUpper(words[1]) + " " + hexUpper(words[2]) + " " + hexUpper(words[3]) + ") disagrees with " + Map +
                " " + range(Start, End));
      }
      return;
    }
    WithoutEntry.push_back(Found.size());
    add(FindingKind::FileTableEntry, Start,
        Map + " " + range(Start, End) + " has no file table entry (none starts at " + hexUpper(Start) + ")");
  }

  // A lone map without an entry, after an edit without the file table fix:
  // its finding also names the stale entry, when the pairing is certain.
  void nameStaleEntry() {
    if (WithoutEntry.size() != 1) return;
    Finding& finding = Found[WithoutEntry.front()];
    const StaleEntryPairing pairing = pairStaleFileEntry(Image);
    if (!pairing.Certain || pairing.MapStart != finding.Offset) return;
    const FileEntry& w = pairing.Words;
    finding.Text += "; its stale entry is file table entry " + std::to_string(pairing.Entry) + " at " +
                    hexUpper(pairing.EntryOffset) + " (" + hexUpper(w.VirtualStart) + " " + hexUpper(w.VirtualEnd) +
                    " " + hexUpper(w.PhysicalStart) + " " + hexUpper(w.PhysicalEnd) +
                    "), which names cleared bytes that no map list names";
  }

  // Lists of different kinds of the map at [Start, End) that share bytes:
  // one finding per pair of lists, whichever headers name them. Each header
  // is walked as far as the image reaches, as the edit walks it.
  void listOverlaps(const std::string& Map, uint32_t Start, uint32_t End, const std::vector<uint32_t>& Headers) {
    struct List {
      uint8_t Code = 0;
      uint32_t Header = 0;
      uint64_t From = 0;  // file offsets
      uint64_t To = 0;
    };
    std::vector<List> lists;
    std::vector<uint32_t> seen;
    for (uint32_t h : Headers) {
      if (std::find(seen.begin(), seen.end(), h) != seen.end()) continue;
      seen.push_back(h);
      uint32_t failOff = 0;
      walkHeaderCommands(
          Image, Start + h, size(),
          [&](const HeaderCommand& Command) {
            if (!Command.namesEntries()) return true;
            const uint64_t from = Command.fileOff();
            const uint64_t to = from + Command.listBytes();
            const bool known = std::any_of(lists.begin(), lists.end(), [&](const List& L) {
              return L.Code == Command.Code && L.From == from && L.To == to;
            });
            if (!known) lists.push_back({Command.Code, h, from, to});
            return true;
          },
          failOff);
    }
    const auto name = [](uint32_t Header) {
      return Header == 0 ? std::string("the main header") : "the alternate header at file offset " + hexUpper(Header);
    };
    // Every pair of kinds, the earlier row's lists first.
    for (size_t k = 0; k < kListKinds.size(); ++k) {
      for (size_t j = k + 1; j < kListKinds.size(); ++j) {
        for (const List& one : lists) {
          if (one.Code != kListKinds[k].Code) continue;
          for (const List& other : lists) {
            if (other.Code != kListKinds[j].Code || one.To <= other.From || other.To <= one.From) continue;
            add(FindingKind::ListOverlap, Start + std::max(one.From, other.From),
                std::string("the ") + kListKinds[k].Name + " list of " + name(one.Header) + " (file offset " +
                    hexUpper(one.From) + "-" + hexUpper(one.To) + ") and the " + kListKinds[j].Name + " list of " +
                    name(other.Header) + " (file offset " + hexUpper(other.From) + "-" + hexUpper(other.To) +
                    ") of " + Map + " " + range(Start, End) + " share bytes");
          }
        }
      }
    }
  }

  void map(int32_t Scene, uint32_t EntryOff, uint32_t M) {
    const std::string name = "map " + std::to_string(M) + " of scene " + std::to_string(Scene);
    uint32_t start = 0, end = 0;
    readWord32(Image, EntryOff, start);
    readWord32(Image, EntryOff + 4, end);
    if (end < start || end > size()) {
      add(FindingKind::MapOutsideImage, EntryOff,
          name + " " + range(start, end) + ", in its map list entry at " + hexUpper(EntryOff) +
              (end < start ? ", ends before it starts" : ", lies outside the image (" + hexUpper(size()) + " bytes)"));
      return;
    }
    HeaderWalk main;
    if (header("the main header of " + name, start, start, end, main)) {
      std::vector<uint32_t> headers;
      if (alternateHeaders(name, start, end, main.AlternateList, MAP_SEGMENT, headers)) {
        for (uint32_t h : headers) {
          HeaderWalk alternate;
          header("the alternate header at file offset " + hexUpper(h) + " of " + name, start + h, start, end,
                 alternate);
        }
      }
      headers.insert(headers.begin(), 0);
      listOverlaps(name, start, end, headers);
    }
    fileTableEntry(name, start, end);
  }

  void scene(int32_t Scene) {
    const uint32_t entry = SCENE_TABLE_OFF + SCENE_ENTRY_SIZE * static_cast<uint32_t>(Scene);
    const std::string name = "scene " + std::to_string(Scene);
    uint32_t start = 0, end = 0;
    readWord32(Image, entry, start);
    readWord32(Image, entry + 4, end);
    if (end < start) {
      add(FindingKind::SceneTableEntry, entry,
          "the scene table entry of " + name + " at " + hexUpper(entry) + " ends at " + hexUpper(end) +
              ", before it starts at " + hexUpper(start));
      return;
    }
    if (end > size()) {
      add(FindingKind::SceneTableEntry, entry,
          "the scene table entry of " + name + " at " + hexUpper(entry) + " names " + range(start, end) +
              ", outside the image (" + hexUpper(size()) + " bytes)");
      return;
    }
    if (start == end) return;  // no scene file

    HeaderWalk main;
    if (!header("the main header of " + name, start, start, end, main)) return;
    for (const MapListCommand& list : main.MapLists) {
      mapListInside("the map list of " + name + "'s main header", start, end, list);
    }
    // The scene lookup takes the last map list command.
    const MapListCommand mainList = main.mapList(Image, MapListRule::Last);
    const bool mainUsable = mainList.Present && listInside(start, end, mainList);
    if (mainUsable) {
      for (uint32_t m = 0; m < mainList.Count; ++m) map(Scene, start + mainList.ListOff + MAP_ENTRY_SIZE * m, m);
    }

    std::vector<uint32_t> headers;
    if (!alternateHeaders(name, start, end, main.AlternateList, SCENE_SEGMENT, headers)) return;
    for (uint32_t h : headers) {
      const std::string alternate = "the alternate header at file offset " + hexUpper(h) + " of " + name;
      HeaderWalk walk;
      if (!header(alternate, start + h, start, end, walk) || walk.MapLists.empty()) continue;
      // The pointer repair writes the first map list command's list.
      const MapListCommand list = walk.mapList(Image, MapListRule::First);
      if (!mapListInside("the map list of " + alternate, start, end, list)) continue;
      if (!mainUsable || list.ListOff == mainList.ListOff) continue;
      const uint32_t shared = list.Count < mainList.Count ? list.Count : mainList.Count;
      for (uint32_t m = 0; m < shared; ++m) {
        const uint32_t mainEntry = start + mainList.ListOff + MAP_ENTRY_SIZE * m;
        const uint32_t altEntry = start + list.ListOff + MAP_ENTRY_SIZE * m;
        uint32_t mainWords[2] = {}, altWords[2] = {};
        for (uint32_t w = 0; w < 2; ++w) {
          readWord32(Image, mainEntry + 4 * w, mainWords[w]);
          readWord32(Image, altEntry + 4 * w, altWords[w]);
        }
        if (mainWords[0] == altWords[0] && mainWords[1] == altWords[1]) continue;
        add(FindingKind::AlternateMapList, altEntry,
            "map " + std::to_string(m) + "'s entry at " + hexUpper(altEntry) + " in the map list of " + alternate +
                " names " + range(altWords[0], altWords[1]) + "; the main header's names " +
                range(mainWords[0], mainWords[1]));
      }
    }
  }
};

}  // namespace

std::vector<Finding> checkRom(const DynamicArray& Image) {
  std::vector<Finding> found;
  Checker check{Image, found, {}};
  for (int32_t s = 0; s < SCENE_COUNT; ++s) check.scene(s);
  check.nameStaleEntry();

  RomSpace space = scanRomSpace(Image);
  // An alternate scene header's map list that disagrees with the main one
  // has its own finding (alternate_map_list).
  std::erase_if(space.Ranges, [](const OccupiedRange& R) { return R.Kind == SpaceKind::AlternateMap; });
  for (const auto& [a, b] : partialOverlaps(space)) {
    const OccupiedRange& first = space.Ranges[a];
    const OccupiedRange& second = space.Ranges[b];
    check.add(FindingKind::PartialOverlap, first.Start > second.Start ? first.Start : second.Start,
              rangeName(first) + " " + range(first.Start, first.End) + " and " + rangeName(second) + " " +
                  range(second.Start, second.End) + " overlap partly");
  }

  const ChecksumState sum = readChecksumState(Image);
  if (sum.Summed && !sum.matches()) {
    check.add(FindingKind::ChecksumWords, CRC1_OFF,
              "the checksum words at " + hexUpper(CRC1_OFF) + " (" + hexUpper(sum.Stored.CRC1) + " " +
                  hexUpper(sum.Stored.CRC2) + ") are stale: the image sums to " + hexUpper(sum.Computed.CRC1) + " " +
                  hexUpper(sum.Computed.CRC2));
  }
  return found;
}

const char* findingKindName(FindingKind Kind) {
  switch (Kind) {
    case FindingKind::SceneTableEntry:
      return "scene_table_entry";
    case FindingKind::AlternateHeaderList:
      return "alternate_header_list";
    case FindingKind::HeaderWithoutEnd:
      return "header_without_end";
    case FindingKind::MapListOutsideScene:
      return "map_list_outside_scene";
    case FindingKind::MapOutsideImage:
      return "map_outside_image";
    case FindingKind::ListOverlap:
      return "list_overlap";
    case FindingKind::PartialOverlap:
      return "partial_overlap";
    case FindingKind::FileTableEntry:
      return "file_table_entry";
    case FindingKind::AlternateMapList:
      return "alternate_map_list";
    case FindingKind::ChecksumWords:
      return "checksum_words";
    case FindingKind::MissingObject:
      return "missing_object";
    case FindingKind::BadStream:
      return "bad_stream";
    case FindingKind::StoredOverlap:
      return "stored_overlap";
    case FindingKind::FileOverlap:
      return "file_overlap";
    case FindingKind::NoFloor:
      return "no_floor";
  }
  return "finding";
}
