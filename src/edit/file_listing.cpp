/*
 * Walks the stored image's file table entry by entry and labels each entry that names a file with
 * what the virtual image holds at that file's virtual start. The ranges found by one scan of the
 * virtual image are first indexed by start offset, so each entry then costs a single lookup. Entry
 * words come from the stored bytes while names come from the virtual image, and the virtual start
 * is what joins the two. The role words at the end turn the result into text.
 */
#include "file_listing.h"

#include <map>

#include "rom_layout.h"

namespace {

constexpr uint32_t kAbsentWord = 0xFFFFFFFF;

// Reads a big-endian word without a bounds check, so the caller must have made sure that four
// bytes lie at At. Each byte is widened before its shift, since a high byte shifted as a signed
// int could reach the sign bit.
uint32_t wordAt(const uint8_t* Bytes, size_t At) {
  return static_cast<uint32_t>(Bytes[At]) << 24 | static_cast<uint32_t>(Bytes[At + 1]) << 16 |
         static_cast<uint32_t>(Bytes[At + 2]) << 8 | static_cast<uint32_t>(Bytes[At + 3]);
}

FileRole roleOf(SpaceKind Kind) {
  switch (Kind) {
    case SpaceKind::BootCode:
      return FileRole::BootCode;
    case SpaceKind::FileTable:
      return FileRole::FileTable;
    case SpaceKind::ActorTable:
      return FileRole::ActorTable;
    case SpaceKind::ObjectTable:
      return FileRole::ObjectTable;
    case SpaceKind::SceneTable:
      return FileRole::SceneTable;
    case SpaceKind::Scene:
      return FileRole::Scene;
    case SpaceKind::Map:
    case SpaceKind::AlternateMap:
      return FileRole::Map;
    case SpaceKind::ActorFile:
      return FileRole::ActorFile;
    case SpaceKind::ObjectFile:
      return FileRole::ObjectFile;
    // listFiles leaves these ranges out of its index, as they only say that an entry exists, not
    // what the file is.
    case SpaceKind::FileEntry:
      break;
  }
  return FileRole::Unknown;
}

}  // namespace

std::optional<Refusal> listFiles(const DynamicArray& Virtual, const uint8_t* Stored, size_t Size,
                                 FileListing& Listing) {
  // Cleared before the size test, so a refusal leaves an empty listing rather than an earlier one.
  Listing = {};
  const uint64_t tableEnd = FILE_TABLE_OFF + static_cast<uint64_t>(FILE_ENTRY_SIZE) * FILE_TABLE_COUNT;
  if (Stored == nullptr || Size < tableEnd) {
    return refusalOf(RefusalKind::Unreadable,
                     "the image (" + std::to_string(Size) + " bytes) does not hold the file table");
  }
  // The first occupied range that starts at each offset, in list order.
  const RomSpace space = scanRomSpace(Virtual);
  // The pointers refer into space.Ranges, which must stay alive and unchanged while the map is
  // used. emplace keeps the range already present, so the first one at an offset wins.
  std::map<uint64_t, const OccupiedRange*> startingAt;
  for (const OccupiedRange& range : space.Ranges) {
    if (range.Kind != SpaceKind::FileEntry) startingAt.emplace(range.Start, &range);
  }
  for (uint32_t e = 0; e < FILE_TABLE_COUNT; ++e) {
    const size_t at = FILE_TABLE_OFF + static_cast<size_t>(FILE_ENTRY_SIZE) * e;
    const FileEntry words{wordAt(Stored, at), wordAt(Stored, at + 4), wordAt(Stored, at + 8), wordAt(Stored, at + 12)};
    // Tested before the absent words, so an entry of four 0xFFFFFFFF words counts as empty, not
    // absent.
    if (words.VirtualEnd <= words.VirtualStart) {
      ++Listing.Empty;
      continue;
    }
    if (words.PhysicalStart == kAbsentWord && words.PhysicalEnd == kAbsentWord) {
      ++Listing.Absent;
      continue;
    }
    ListedFile file;
    file.Number = e;
    file.Words = words;
    file.Compressed = entryStoredCompressed(Stored, Size, words);
    file.StoredStart = words.PhysicalStart;
    // A zero physical end means the size comes from the virtual range. The sum is taken in 64 bits
    // and capped: start 0xFFFFF000 with length 0x2000 gives 0x100001000, listed as 0xFFFFFFFF
    // instead of wrapping to 0x1000.
    const uint64_t asIsEnd = static_cast<uint64_t>(words.PhysicalStart) + (words.VirtualEnd - words.VirtualStart);
    file.StoredEnd = words.PhysicalEnd != 0 ? words.PhysicalEnd
                                            : static_cast<uint32_t>(asIsEnd > kAbsentWord ? kAbsentWord : asIsEnd);
    file.What = "unknown";
    const auto found = startingAt.find(words.VirtualStart);
    if (found != startingAt.end()) {
      const OccupiedRange& range = *found->second;
      file.Role = roleOf(range.Kind);
      file.Scene = range.Scene;
      file.Index = range.Number;
      // A scene's range carries the scene number in Number, so it replaces the value copied from
      // range.Scene.
      if (range.Kind == SpaceKind::Scene) file.Scene = range.Number;
      // An alternate scene header's map is still just a map of its scene.
      file.What = range.Kind == SpaceKind::AlternateMap
                      ? "map " + std::to_string(range.Number) + " of scene " + std::to_string(range.Scene)
                      : rangeName(range);
    }
    Listing.Files.push_back(file);
  }
  return std::nullopt;
}

const char* fileRoleWord(FileRole Role) {
  switch (Role) {
    case FileRole::BootCode:
      return "boot_code";
    case FileRole::FileTable:
      return "file_table";
    case FileRole::ActorTable:
      return "actor_table";
    case FileRole::ObjectTable:
      return "object_table";
    case FileRole::SceneTable:
      return "scene_table";
    case FileRole::Scene:
      return "scene";
    case FileRole::Map:
      return "map";
    case FileRole::ActorFile:
      return "actor_file";
    case FileRole::ObjectFile:
      return "object_file";
    case FileRole::Unknown:
      break;
  }
  return "unknown";
}
