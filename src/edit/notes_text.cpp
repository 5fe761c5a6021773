#include "notes_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>

#include "actor_entry.h"
#include "edit_pipeline.h"
#include "list_edit.h"
#include "rom_layout.h"
#include "scene_analysis.h"
#include "text_format.h"

namespace {

// The lines every record opens with: where the new map lies, the edited
// header, and the old map's place when the map moved.
std::string mapLines(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Map) {
  const uint32_t X = Choice.InjectionOff;
  const uint32_t N = Map.getSIZE();
  std::ostringstream notes;
  notes << std::hex;
  notes << "Start Offset : 0x" << X << "\n";
  notes << "End Offset : 0x" << static_cast<uint32_t>(X + N) << "\n";
  notes << "Header Offset in Map : 0x" << Choice.MapScanningOff << "\n";
  if (X != Level.MapOff[0]) {
    notes << "Freed 0x" << Level.MAP_SIZE << " bytes  of space at 0x" << Level.MapOff[0] << " in the full ROM.\n";
  }
  return notes.str();
}

// The opening lines of an edit of whole lists: as mapLines, but what the
// move freed in the full ROM is the old range less the new map's range, as
// the dry run names it, one line per piece; when the new map covers the old
// one, a line says so. A map that keeps its start (edited or grown in
// place) has no such line, as before.
std::string listEditMapLines(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Map) {
  const uint64_t newStart = Choice.InjectionOff;
  const uint64_t newEnd = newStart + Map.getSIZE();
  const uint64_t oldStart = Level.MapOff[0];
  const uint64_t oldEnd = Level.MapOff[1];
  std::ostringstream notes;
  notes << std::hex;
  notes << "Start Offset : 0x" << newStart << "\n";
  notes << "End Offset : 0x" << static_cast<uint32_t>(newEnd) << "\n";
  notes << "Header Offset in Map : 0x" << Choice.MapScanningOff << "\n";
  if (newStart == oldStart) return notes.str();
  const std::pair<uint64_t, uint64_t> pieces[2] = {{oldStart, std::min(oldEnd, std::max(oldStart, newStart))},
                                                   {std::max(oldStart, std::min(oldEnd, newEnd)), oldEnd}};
  bool freed = false;
  for (const auto& [from, to] : pieces) {
    if (from >= to) continue;
    freed = true;
    notes << "Freed 0x" << (to - from) << " bytes  of space at 0x" << from << " in the full ROM.\n";
  }
  if (!freed) notes << "Freed no space in the full ROM (the new map covers the old one).\n";
  return notes.str();
}

// The line of the bytes freed inside the map file.
std::string freedInMapLine(uint32_t Size, uint32_t Off) {
  std::ostringstream notes;
  notes << std::hex << "Freed 0x" << Size << " bytes of space in the map file at 0x" << Off
        << " away from the start of the map\n";
  return notes.str();
}

// The lines every record holds, after its opening line feed: where the new
// map lies, the edited header, and what the edit freed.
std::string placementLines(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Map) {
  const ListKind& kind = procedureListKind(Choice);
  const LevelList list = levelList(Level, kind);
  const uint32_t listSize = kind.EntrySize * static_cast<uint32_t>(list.Count);
  const uint32_t listOff = list.Pointer;
  std::string lines = mapLines(Choice, Level, Map);
  // Nothing was freed inside the map when another header still uses the old
  // list.
  if (!Level.OldListKept) lines += freedInMapLine(listSize, listOff);
  return lines;
}

// What a record says of actors added as the placeholder entry.
const char* const kPlaceholderReminder =
    "REMINDER : All new actors added to the map are the \"Magenta Flame Actor\" by default...\n"
    "Actor # 0x0008... Variable # 0x000C...\n";

// The record's opening: the ROM's file name and the time.
std::string recordOpening(const std::string& RomName, int64_t Time) {
  char time[32] = "";
  const std::time_t when = static_cast<std::time_t>(Time);
  if (const std::tm* utc = std::gmtime(&when)) std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", utc);
  return "\nROM : " + printableName(RomName) + "\nTime (UTC) : " + time + "\n";
}

// What the edit freed inside the map file for one changed list: the whole
// old list when it was appended anew (unless another header reads it), the
// tail of the old list when the new one, shorter, took its place.
std::string freedListLine(const ListPlacement& Place) {
  if (!Place.Changed || Place.InTail) return "";
  if (Place.InPlace) {
    if (Place.NewBytes >= Place.OldBytes) return "";
    return freedInMapLine(Place.OldBytes - Place.NewBytes, Place.OldOff + Place.NewBytes);
  }
  if (Place.OldKept) return "";
  return freedInMapLine(Place.OldBytes, Place.OldOff);
}

}  // namespace

std::string notesFileNameBeside(const std::string& RomName, const Selection& Choice) {
  return RomName + ".Scene" + std::to_string(Choice.Scene) + "_Map" + std::to_string(Choice.Map) + ".dat";
}

std::string compatibleNotesRecord(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Map) {
  std::string record = "\n" + placementLines(Choice, Level, Map);
  if (addsActors(Choice)) record += kPlaceholderReminder;
  return record;
}

std::string listEditNotesRecord(const std::string& RomName, int64_t Time, const Selection& Choice,
                                const LevelInfo& Level, const DynamicArray& Map, const std::vector<HeaderEdit>& Edits) {
  std::string record = recordOpening(RomName, Time) + listEditMapLines(Choice, Level, Map);
  for (size_t e = 0; e < Edits.size(); ++e) {
    const HeaderEdit& edit = Edits[e];
    const ListChanges& changes = edit.Changes;
    if (e > 0) {
      std::ostringstream header;
      header << std::hex << "Header Offset in Map : 0x" << edit.HeaderOff << "\n";
      record += header.str();
    }
    for (const ListKind& kind : kListKinds) record += freedListLine(edit.Placed.Lists[kind]);
    if (edit.Placed.Relaid) {
      // The lists of the tail run were written again, compactly: nothing of
      // them is left behind as zeros.
      std::ostringstream line;
      line << std::hex << "Freed no space in the map file (its tail 0x" << edit.Placed.TailStart << "-0x"
           << edit.Placed.TailEnd << " was re-laid; the lists end at 0x" << edit.Placed.NewEnd << ").\n";
      record += line.str();
    }
    if (changes.Placeholders) record += kPlaceholderReminder;
    if (!changes.Placeholders) {
      for (size_t k = 0; k < changes.AddedActors.size(); ++k) {
        record += "Added actor " + std::to_string(k + 1) + " : " + describeActorEntry(changes.AddedActors[k]) + "\n";
      }
    }
    for (size_t k = 0; k < changes.AddedObjects.size(); ++k) {
      record += "Added object " + std::to_string(k + 1) + " : " + hexWord(changes.AddedObjects[k]) + "\n";
    }
    for (const RemovedActor& removed : changes.RemovedActors) {
      record += "Removed actor " + std::to_string(removed.Index) + " : " + describeActorEntry(removed.Entry) + "\n";
    }
    for (uint16_t object : changes.RemovedObjects) record += "Removed object : " + hexWord(object) + "\n";
    for (const ChangedActor& changed : changes.ChangedActors) {
      record += "Changed actor " + std::to_string(changed.Index) + " : " + describeActorEntry(changed.Old) + " -> " +
                describeActorEntry(changed.New) + "\n";
    }
  }
  return record;
}
