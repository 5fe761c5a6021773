#include "edit_pipeline.h"

#include <algorithm>
#include <cstring>

#include "free_space_finder.h"
#include "gap_placement.h"
#include "image_order.h"
#include "list_rebuild.h"
#include "list_sharing.h"
#include "text_format.h"
#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

// A stage's result as an outcome: NotFound is the given refusal.
EditOutcome stageOutcome(StageResult Result, EditOutcome NotFound = EditOutcome::OutsideImage) {
  switch (Result) {
    case StageResult::Done:
      return EditOutcome::Ok;
    case StageResult::NotFound:
      return NotFound;
    case StageResult::Refused:
      return EditOutcome::ListRefused;
    case StageResult::NoMemory:
      return EditOutcome::NoMemory;
    case StageResult::NoRoom:
      return EditOutcome::NoRoom;
    case StageResult::OutsideImage:
      break;
  }
  return EditOutcome::OutsideImage;
}

EditOutcome scanChosenHeader(EditContext& E) {
  MapEdit& edit = E.edit();
  const EditOutcome scanned = stageOutcome(scanMapHeader(E.out(), edit.Choice, edit.Level, E.Image));
  if (scanned == EditOutcome::Ok) E.Step = EditStep::HeaderChosen;
  return scanned;
}

// The commands of the headers whose list commands the rebuilt map changes.
void recordChangedCommands(EditContext& E) {
  MapEdit& edit = E.edit();
  edit.Commands = changedCommands(E.Image, edit.Level, edit.Choice.MapScanningOff, edit.NewMap);
  if (!edit.WholeLists) return;
  // An edit of whole lists may change the commands of any header of the
  // map (those that agreed to share it, several header edits in one map).
  for (uint32_t header : mapHeaderOffsets(E.Image, edit.Level.MapOff[0], edit.Level.MapOff[1])) {
    for (const CommandChange& change : changedCommands(E.Image, edit.Level, header, edit.NewMap)) {
      const bool known = std::any_of(edit.Commands.begin(), edit.Commands.end(),
                                     [&](const CommandChange& c) { return c.FileOff == change.FileOff; });
      if (!known) edit.Commands.push_back(change);
    }
  }
}

// The placement guard, the pointer repair's plan (the file table entry's
// included: the answer may come only after placement) and the commands the
// rebuilt map changes, for the offset in Choice.InjectionOff. Every check
// the apply needs happens here.
EditOutcome guardPlacement(EditContext& E, EditOutcome Refusal) {
  MapEdit& edit = E.edit();
  const RomSpace space = scanRomSpace(E.Image);
  const uint32_t size = edit.NewMap.getSIZE();
  // The old map's bytes are freed by this very edit: the new map may grow
  // over them.
  const OccupiedRange* hit =
      findOverwritten(space, edit.Choice.InjectionOff, size, edit.Level.MapOff[0], edit.Level.MapOff[1]);
  if (hit != nullptr) {
    edit.HasOverwritten = true;
    edit.Overwritten = *hit;
    edit.OverwriteOffset = edit.Choice.InjectionOff;
    return Refusal;
  }
  if (!moveIsInImage(edit.Choice, edit.Level, E.Image, edit.NewMap) ||
      planMapRepair(E.out(), edit.Choice, edit.Level, E.Image, size, true, edit.Repair) != StageResult::Done) {
    return EditOutcome::OutsideImage;
  }
  recordChangedCommands(E);
  E.Step = EditStep::Placed;
  return EditOutcome::Ok;
}

// Bytes of the checksummed area that the apply is about to write, as they
// were before it.
struct CoveredBytes {
  uint32_t Start = 0;
  std::vector<uint8_t> Bytes;
};

// Keeps the part of [Start, End) that lies in the checksummed area.
void keepCovered(const DynamicArray& Image, uint64_t Start, uint64_t End, std::vector<CoveredBytes>& Covered) {
  const uint64_t from = std::max<uint64_t>(Start, CHECKSUM_START);
  const uint64_t to = std::min<uint64_t>({End, CHECKSUM_END, Image.getSIZE()});
  if (from >= to) return;
  const uint8_t* bytes = Image.getAddress();
  Covered.push_back({static_cast<uint32_t>(from), std::vector<uint8_t>(bytes + from, bytes + to)});
}

}  // namespace

const char* placementName(MapPlacement Placement) {
  switch (Placement) {
    case MapPlacement::Gap:
      return "gap";
    case MapPlacement::End:
      return "end";
    case MapPlacement::Grow:
      return "grow";
    case MapPlacement::Offset:
      return "offset";
    case MapPlacement::Kept:
      break;
  }
  return "";
}

EditOutcome useLoadedImage(EditContext& E) {
  if (E.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (E.Image.getAddress() == nullptr) return EditOutcome::RomUnreadable;
  if (!romHoldsTables(E.out(), E.Image)) return EditOutcome::RomTooSmall;
  E.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome chooseScene(EditContext& E, int32_t Scene) {
  if (E.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  edit.Choice.Scene = Scene;
  if (Scene < 0 || Scene > MAX_SCENE) return EditOutcome::SceneOutOfRange;
  const EditOutcome found = stageOutcome(lookUpScene(E.out(), edit.Choice, edit.Level, E.Image));
  if (found == EditOutcome::Ok) E.Step = EditStep::SceneChosen;
  return found;
}

EditOutcome chooseMap(EditContext& E, int32_t Map) {
  if (E.Step != EditStep::SceneChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  edit.Choice.Map = Map;
  if (Map < 0 || Map > edit.Level.NoMap - 1) return EditOutcome::MapOutOfRange;
  E.Step = EditStep::MapChosen;
  return EditOutcome::Ok;
}

EditOutcome readAlternateHeaders(EditContext& E) {
  if (E.Step != EditStep::MapChosen && E.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  if (!edit.AlternateHeadersRead) {
    edit.AlternateHeaders = stageOutcome(readMapAlternateHeaders(E.out(), edit.Choice, edit.Level, E.Image),
                                         EditOutcome::NoAlternateHeaders);
    edit.AlternateHeadersRead = true;
  }
  return edit.AlternateHeaders;
}

EditOutcome chooseHeader(EditContext& E, int32_t Header) {
  MapEdit& edit = E.edit();
  if (E.Step != EditStep::MapChosen || !edit.AlternateHeadersRead || edit.AlternateHeaders != EditOutcome::Ok) {
    return EditOutcome::OutOfOrder;
  }
  edit.Choice.Header = Header;
  edit.Header = Header;
  if (Header < -1 || Header > edit.Level.NoAltHeader - 1) return EditOutcome::HeaderOutOfRange;
  edit.Choice.MapScanningOff = Header == -1 ? 0 : edit.Level.AltHeaderPtr[static_cast<size_t>(Header)];
  return scanChosenHeader(E);
}

EditOutcome chooseMainHeader(EditContext& E) {
  if (E.Step != EditStep::MapChosen) return EditOutcome::OutOfOrder;
  E.edit().Header = -1;
  E.edit().Choice.MapScanningOff = 0;
  return scanChosenHeader(E);
}

EditOutcome headerListOutcome(const EditContext& E, int32_t ProcedureType) {
  const LevelInfo& level = E.edit().Level;
  if (ProcedureType == PROCEDURE_ADD_ACTORS && level.ActPtr == 0) return EditOutcome::NoActorList;
  if (ProcedureType == PROCEDURE_ADD_OBJECTS && level.ObjPtr == 0) return EditOutcome::NoObjectList;
  return EditOutcome::Ok;
}

EditOutcome chooseContent(EditContext& E, int32_t ProcedureType, int32_t Add) {
  if (E.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (ProcedureType != PROCEDURE_ADD_ACTORS && ProcedureType != PROCEDURE_ADD_OBJECTS) {
    return EditOutcome::OutOfOrder;
  }
  MapEdit& edit = E.edit();
  edit.Choice.ProcedureType = ProcedureType;
  edit.Choice.Add = Add;
  // A true sum: no amount passes by overflowing.
  const int32_t existing = addsActors(edit.Choice) ? edit.Level.NoAct : edit.Level.NoObj;
  if (Add < 0 || static_cast<int64_t>(Add) + existing > MAX_LIST_ENTRIES) return EditOutcome::AmountOutOfRange;
  const EditOutcome listed = headerListOutcome(E, ProcedureType);
  if (listed != EditOutcome::Ok) return listed;
  E.Step = EditStep::ContentChosen;
  return EditOutcome::Ok;
}

EditOutcome useRebuiltMap(EditContext& E, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                          bool OldListKept) {
  if (E.Step != EditStep::HeaderChosen || Map.getAddress() == nullptr) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  edit.NewMap = std::move(Map);
  // A map that moves is padded with zeros to a multiple of 16: the padding
  // is part of the map, which the map list's end and the file table name.
  // It goes in the room the map's block keeps for it, when it has that.
  const uint32_t size = edit.NewMap.getSIZE();
  if (!InPlace && size % 16 != 0 && !edit.NewMap.growWithinRoom(size + (16 - size % 16))) {
    DynamicArray padded(size + (16 - size % 16));
    if (padded.getAddress() == nullptr) return EditOutcome::NoMemory;
    std::copy_n(edit.NewMap.getAddress(), size, padded.getAddress());
    edit.NewMap = std::move(padded);
  }
  edit.WholeLists = true;
  edit.HeaderEdits = std::move(Edits);
  edit.InPlace = InPlace;
  edit.Level.MAP_SIZE = edit.Level.MapOff[1] - edit.Level.MapOff[0];
  edit.Level.OldListKept = OldListKept;
  // The records name the first list the edit changes.
  const ListChanges& first = edit.HeaderEdits.empty() ? ListChanges{} : edit.HeaderEdits.front().Changes;
  edit.Choice.ProcedureType = first.changesActors() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;
  E.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome nextEdit(EditContext& E) {
  if (E.Step == EditStep::Applied) {
    E.Edits.emplace_back();
  } else if (E.Step >= EditStep::Loaded && E.Step <= EditStep::ContentChosen) {
    E.Edits.back() = MapEdit{};
  } else {
    return EditOutcome::OutOfOrder;
  }
  E.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome buildNewMap(EditContext& E) {
  if (E.Step != EditStep::ContentChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  const auto add = static_cast<size_t>(edit.Choice.Add);
  if (addsObjects(edit.Choice)) {
    if (edit.Objects.size() != add) return EditOutcome::OutOfOrder;
    edit.Choice.NewObj = edit.Objects.data();
  } else if (!edit.Actors.empty()) {
    if (edit.Actors.size() != add * ACTOR_SIZE) return EditOutcome::OutOfOrder;
    edit.Choice.NewAct = edit.Actors.data();
  }
  const StageResult listed = buildNewList(E.out(), edit.Choice, edit.Level, E.Image, edit.NewList);
  // The numbers and entries are in the new list now.
  edit.Choice.NewObj = nullptr;
  edit.Choice.NewAct = nullptr;
  if (listed != StageResult::Done) return stageOutcome(listed);
  const StageResult built = buildNewMapFile(E.out(), edit.Choice, edit.Level, E.Image, edit.NewList, edit.NewMap);
  // The list was built, so the map can only lack memory.
  if (built != StageResult::Done) return EditOutcome::NoMemory;
  E.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome placeAt(EditContext& E, uint32_t Offset) {
  if (E.Step != EditStep::Built || (E.edit().WholeLists && E.edit().InPlace)) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  edit.Choice.InjectionOff = Offset;
  edit.PlacedBy = MapPlacement::Offset;
  if (Offset == 0 || Offset > MAX_INJECTION_OFF || !mapFitsAt(Offset, E.Image, edit.NewMap)) {
    return EditOutcome::OffsetOutOfRange;
  }
  return guardPlacement(E, EditOutcome::OffsetOverwrites);
}

EditOutcome placeByFinder(EditContext& E) {
  if (E.Step != EditStep::Built || (E.edit().WholeLists && E.edit().InPlace)) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  uint32_t off = 0;
  edit.Choice.InjectionOff = 0;
  const StageResult found = findPlace(E.out(), edit.Choice, edit.Level, E.Image, edit.NewMap.getSIZE(), off);
  if (found != StageResult::Done) return stageOutcome(found);
  edit.Choice.InjectionOff = off;
  edit.PlacedBy = MapPlacement::End;
  const EditOutcome guarded = guardPlacement(E, EditOutcome::NoRoom);
  if (guarded == EditOutcome::NoRoom) {
    // The finder's place would overwrite what the ROM holds: no room.
    reportNoRoom(E.out());
    edit.Choice.InjectionOff = 0;
  }
  return guarded;
}

EditOutcome placeInPlace(EditContext& E) {
  MapEdit& edit = E.edit();
  if (E.Step != EditStep::Built || !edit.WholeLists || !edit.InPlace) return EditOutcome::OutOfOrder;
  // The map keeps its place and its size: no pointer to it changes.
  edit.Choice.InjectionOff = edit.Level.MapOff[0];
  edit.Repair = RepairPlan{};
  recordChangedCommands(E);
  edit.ListBytes = changedListBytes(E.Image, edit.Level, edit.NewMap, edit.Commands);
  E.Step = EditStep::Placed;
  return EditOutcome::Ok;
}

EditOutcome placeByRule(EditContext& E, PlaceRule Rule, bool Grow) {
  MapEdit& edit = E.edit();
  if (E.Step != EditStep::Built || (edit.WholeLists && edit.InPlace)) return EditOutcome::OutOfOrder;
  const uint64_t size = edit.NewMap.getSIZE();
  edit.Choice.InjectionOff = 0;
  edit.PlacedBy = MapPlacement::Kept;
  if (!E.FreeSpaceKnown) {
    E.Free = scanFreeSpaceRanges(E.Image, scanRomSpace(E.Image));
    E.FreeSpaceKnown = true;
  }
  const uint64_t oldStart = edit.Level.MapOff[0];
  const uint64_t oldEnd = edit.Level.MapOff[1];
  // A kept file table entry still names the old range: the map may grow
  // where it is (it keeps its start, and so its entry), but no other place
  // may take the old range.
  uint64_t ownStart = oldStart;
  uint64_t ownEnd = oldEnd;
  uint64_t off = 0;
  if (E.FileTableKept && !(Rule == PlaceRule::Gap && findGap(E.Free, size, ownStart, ownEnd, off) && off == oldStart)) {
    ownStart = ownEnd = 0;
  }
  if (Rule == PlaceRule::Gap && findGap(E.Free, size, ownStart, ownEnd, off)) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(off);
    edit.PlacedBy = MapPlacement::Gap;
    return guardPlacement(E, EditOutcome::NoRoom);
  }
  // Where the finder would put it, on a multiple of 16.
  if (!scanFreeSpace(E.out(), E.Image, off, false)) return EditOutcome::OutsideImage;
  if (off - FINDER_MARGIN == oldEnd) {
    off = oldStart;  // the last thing in the ROM grows where it is
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  uint64_t aligned = 0;
  uint64_t nonZero = 0;
  const bool endUsable = alignUp16(off, aligned) && aligned <= MAX_INJECTION_OFF && mapFitsAt(aligned, E.Image, size) &&
                         !firstNonZeroOutside(E.Image, aligned, aligned + size, ownStart, ownEnd, nonZero) &&
                         findOverwritten(scanRomSpace(E.Image), aligned, size, ownStart, ownEnd) == nullptr;
  if (endUsable) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(aligned);
    edit.PlacedBy = MapPlacement::End;
    return guardPlacement(E, EditOutcome::NoRoom);
  }
  const std::string needs = "the new map needs " + hexUpper(size) + " bytes";
  uint64_t grown = 0;
  if (!Grow) {
    // The largest range as info shows it; the map's own old place, with the
    // free bytes beside it, only when it is larger.
    FreeRange largest;
    FreeRange withOwn;
    if (largestGap(E.Free, 0, 0, largest)) {
      edit.NoRoomReason = needs + "; the largest free range is " + hexUpper(largest.size()) + " bytes at " +
                          hexUpper(largest.Start) + "-" + hexUpper(largest.End);
    } else {
      edit.NoRoomReason = needs + "; the image has no free range";
    }
    if (ownEnd > ownStart && largestGap(E.Free, ownStart, ownEnd, withOwn) && withOwn.size() > largest.size() &&
        withOwn.Start < ownEnd && ownStart < withOwn.End) {
      edit.NoRoomReason += " (its own old place, with the free bytes beside it, is " + hexUpper(withOwn.size()) +
                           " bytes at " + hexUpper(withOwn.Start) + "-" + hexUpper(withOwn.End) + ")";
    }
    edit.NoRoomReason += "; --grow lets the image grow";
    return EditOutcome::NoRoom;
  }
  // The image grows at its end, zero-filled, and the map goes there.
  if (!alignUp16(E.Image.getSIZE(), aligned) || aligned > MAX_INJECTION_OFF ||
      !grownImageSize(E.Image.getSIZE(), aligned + size, grown)) {
    edit.NoRoomReason = needs + " at " + hexUpper(aligned) + ", and the image cannot grow past " +
                        hexUpper(LARGEST_IMAGE_SIZE) + " bytes";
    return EditOutcome::NoRoom;
  }
  if (grown > E.Image.getSIZE()) {
    DynamicArray larger(static_cast<unsigned>(grown));
    if (larger.getAddress() == nullptr) return EditOutcome::NoMemory;
    std::copy_n(E.Image.getAddress(), E.Image.getSIZE(), larger.getAddress());
    if (E.GrewFrom == 0) E.GrewFrom = E.Image.getSIZE();
    E.Image = std::move(larger);
    growFreeSpace(E.Free, grown);
  }
  edit.Choice.InjectionOff = static_cast<uint32_t>(aligned);
  edit.PlacedBy = MapPlacement::Grow;
  return guardPlacement(E, EditOutcome::NoRoom);
}

EditOutcome applyEdit(EditContext& E, bool FixFileTable) {
  bool due = false;
  const EditOutcome applied = applyEditLeavingChecksum(E, FixFileTable, due);
  if (applied == EditOutcome::Ok && due) recomputeChecksumWords(E);
  return applied;
}

EditOutcome applyEditLeavingChecksum(EditContext& E, bool FixFileTable, bool& ChecksumDue) {
  ChecksumDue = false;
  if (E.Step != EditStep::Placed) return EditOutcome::OutOfOrder;
  MapEdit& edit = E.edit();
  edit.Choice.FileTableFix = FixFileTable ? ANSWER_YES : ANSWER_NO;
  // The plan made at placement holds the file table entry's writes too; the
  // answer decides whether they are made.
  keepFileTableWrites(edit.Repair, FixFileTable);
  const uint32_t size = edit.NewMap.getSIZE();

  // Keep the checksummed bytes the edit may change, to tell afterwards
  // whether it did; not needed when the file table fix recomputes the words
  // anyway.
  const bool inPlace = edit.WholeLists && edit.InPlace;
  const bool recompute = FixFileTable && !inPlace;
  std::vector<CoveredBytes> covered;
  if (!recompute) {
    keepCovered(E.Image, edit.Level.MapOff[0], edit.Level.MapOff[1], covered);
    keepCovered(E.Image, edit.Choice.InjectionOff, static_cast<uint64_t>(edit.Choice.InjectionOff) + size, covered);
    for (const PointerWrite& write : edit.Repair.Writes) {
      keepCovered(E.Image, write.Off, static_cast<uint64_t>(write.Off) + 4, covered);
    }
  }

  // The words before the first edit of the image are the old ones.
  if (!E.OldChecksumRead) {
    readWord32(E.Image, CRC1_OFF, E.OldChecksum.CRC1);
    readWord32(E.Image, CRC2_OFF, E.OldChecksum.CRC2);
    E.OldChecksumRead = true;
  }
  Checksum before{};
  readWord32(E.Image, CRC1_OFF, before.CRC1);
  readWord32(E.Image, CRC2_OFF, before.CRC2);
  // Everything was checked at placement: the move cannot be refused.
  applyMapMove(E.out(), edit.Choice, edit.Level, E.Image, edit.NewMap, edit.Repair);
  E.Step = EditStep::Applied;
  if (E.FreeSpaceKnown && !inPlace) {
    OccupiedRange placed;
    placed.Start = edit.Choice.InjectionOff;
    placed.End = placed.Start + size;
    placed.Kind = SpaceKind::Map;
    placed.Number = static_cast<uint32_t>(edit.Choice.Map);
    placed.Scene = static_cast<uint32_t>(edit.Choice.Scene);
    recordMove(E.Free, edit.Level.MapOff[0], edit.Level.MapOff[1], placed);
  }

  // The checksum travels with the edit, so the ROM on disk is never an
  // edited image with stale checksum words. Byte-swapped images are left
  // alone, as the checksum program leaves them.
  bool changed = false;
  for (const CoveredBytes& kept : covered) {
    changed = changed || std::memcmp(kept.Bytes.data(), E.Image.getAddress() + kept.Start, kept.Bytes.size()) != 0;
  }
  E.NewChecksum = before;
  ChecksumDue = recompute || changed;
  return EditOutcome::Ok;
}

void recomputeChecksumWords(EditContext& E) {
  const ChecksumState sum = readChecksumState(E.Image);
  if (!sum.Summed) return;
  E.NewChecksum = sum.Computed;
  writeWord32(E.Image, CRC1_OFF, E.NewChecksum.CRC1);
  writeWord32(E.Image, CRC2_OFF, E.NewChecksum.CRC2);
  E.ChecksumRecomputed = true;
}

EditOutcome applyImageChange(EditContext& E, const std::function<bool(DynamicArray&)>& Change) {
  if (E.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  if (!Change(E.Image)) return EditOutcome::OutsideImage;
  E.Step = EditStep::Applied;
  return EditOutcome::Ok;
}

std::string overwriteRefusal(const EditContext& E) {
  const MapEdit& edit = E.edit();
  return overwriteLine(edit.OverwriteOffset, edit.NewMap.getSIZE(), edit.Overwritten);
}

EditOutcome finishInMemory(EditContext& E) {
  if (E.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  convertToFileOrder(E.Image, E.FileOrder);
  E.Step = EditStep::Written;
  return EditOutcome::Ok;
}
