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

EditOutcome scanChosenHeader(EditContext& Context) {
  MapEdit& edit = Context.edit();
  const EditOutcome scanned = stageOutcome(scanMapHeader(Context.out(), edit.Choice, edit.Level, Context.Image));
  if (scanned == EditOutcome::Ok) Context.Step = EditStep::HeaderChosen;
  return scanned;
}

// The commands of the headers whose list commands the rebuilt map changes.
void recordChangedCommands(EditContext& Context) {
  MapEdit& edit = Context.edit();
  edit.Commands = changedCommands(Context.Image, edit.Level, edit.Choice.MapScanningOff, edit.NewMap);
  if (!edit.WholeLists) return;
  // An edit of whole lists may change the commands of any header of the
  // map (those that agreed to share it, several header edits in one map).
  for (uint32_t header : mapHeaderOffsets(Context.Image, edit.Level.MapOff[0], edit.Level.MapOff[1])) {
    for (const CommandChange& change : changedCommands(Context.Image, edit.Level, header, edit.NewMap)) {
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
EditOutcome guardPlacement(EditContext& Context, EditOutcome Refusal) {
  MapEdit& edit = Context.edit();
  const RomSpace space = scanRomSpace(Context.Image);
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
  if (!moveIsInImage(edit.Choice, edit.Level, Context.Image, edit.NewMap) ||
      planMapRepair(Context.out(), edit.Choice, edit.Level, Context.Image, size, true, edit.Repair) !=
          StageResult::Done) {
    return EditOutcome::OutsideImage;
  }
  recordChangedCommands(Context);
  Context.Step = EditStep::Placed;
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

EditOutcome useLoadedImage(EditContext& Context) {
  if (Context.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (Context.Image.getAddress() == nullptr) return EditOutcome::RomUnreadable;
  if (!romHoldsTables(Context.out(), Context.Image)) return EditOutcome::RomTooSmall;
  Context.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome chooseScene(EditContext& Context, int32_t Scene) {
  if (Context.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  edit.Choice.Scene = Scene;
  if (Scene < 0 || Scene > MAX_SCENE) return EditOutcome::SceneOutOfRange;
  const EditOutcome found = stageOutcome(lookUpScene(Context.out(), edit.Choice, edit.Level, Context.Image));
  if (found == EditOutcome::Ok) Context.Step = EditStep::SceneChosen;
  return found;
}

EditOutcome chooseMap(EditContext& Context, int32_t Map) {
  if (Context.Step != EditStep::SceneChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  edit.Choice.Map = Map;
  if (Map < 0 || Map > edit.Level.NoMap - 1) return EditOutcome::MapOutOfRange;
  Context.Step = EditStep::MapChosen;
  return EditOutcome::Ok;
}

EditOutcome readAlternateHeaders(EditContext& Context) {
  if (Context.Step != EditStep::MapChosen && Context.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  if (!edit.AlternateHeadersRead) {
    edit.AlternateHeaders = stageOutcome(readMapAlternateHeaders(Context.out(), edit.Choice, edit.Level, Context.Image),
                                         EditOutcome::NoAlternateHeaders);
    edit.AlternateHeadersRead = true;
  }
  return edit.AlternateHeaders;
}

EditOutcome chooseHeader(EditContext& Context, int32_t Header) {
  MapEdit& edit = Context.edit();
  if (Context.Step != EditStep::MapChosen || !edit.AlternateHeadersRead || edit.AlternateHeaders != EditOutcome::Ok) {
    return EditOutcome::OutOfOrder;
  }
  edit.Choice.Header = Header;
  edit.Header = Header;
  if (Header < -1 || Header > edit.Level.NoAltHeader - 1) return EditOutcome::HeaderOutOfRange;
  edit.Choice.MapScanningOff = Header == -1 ? 0 : edit.Level.AltHeaderPtr[static_cast<size_t>(Header)];
  return scanChosenHeader(Context);
}

EditOutcome chooseMainHeader(EditContext& Context) {
  if (Context.Step != EditStep::MapChosen) return EditOutcome::OutOfOrder;
  Context.edit().Header = -1;
  Context.edit().Choice.MapScanningOff = 0;
  return scanChosenHeader(Context);
}

EditOutcome missingListOutcome(const ListKind& Kind) {
  return &Kind == &kObjectList ? EditOutcome::NoObjectList : EditOutcome::NoActorList;
}

const ListKind* missingListKind(EditOutcome Outcome) {
  for (const ListKind& kind : kListKinds) {
    if (missingListOutcome(kind) == Outcome) return &kind;
  }
  return nullptr;
}

EditOutcome headerListOutcome(const EditContext& Context, int32_t ProcedureType) {
  if (ProcedureType != PROCEDURE_ADD_ACTORS && ProcedureType != PROCEDURE_ADD_OBJECTS) return EditOutcome::Ok;
  const ListKind& kind = ProcedureType == PROCEDURE_ADD_ACTORS ? kActorList : kObjectList;
  if (levelList(Context.edit().Level, kind).Pointer == 0) return missingListOutcome(kind);
  return EditOutcome::Ok;
}

EditOutcome chooseContent(EditContext& Context, int32_t ProcedureType, int32_t Add) {
  if (Context.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (ProcedureType != PROCEDURE_ADD_ACTORS && ProcedureType != PROCEDURE_ADD_OBJECTS) {
    return EditOutcome::OutOfOrder;
  }
  MapEdit& edit = Context.edit();
  edit.Choice.ProcedureType = ProcedureType;
  edit.Choice.Add = Add;
  // A true sum: no amount passes by overflowing.
  const int32_t existing = addsActors(edit.Choice) ? edit.Level.NoAct : edit.Level.NoObj;
  if (Add < 0 || static_cast<int64_t>(Add) + existing > MAX_LIST_ENTRIES) return EditOutcome::AmountOutOfRange;
  const EditOutcome listed = headerListOutcome(Context, ProcedureType);
  if (listed != EditOutcome::Ok) return listed;
  Context.Step = EditStep::ContentChosen;
  return EditOutcome::Ok;
}

EditOutcome useRebuiltMap(EditContext& Context, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                          bool OldListKept) {
  if (Context.Step != EditStep::HeaderChosen || Map.getAddress() == nullptr) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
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
  Context.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome nextEdit(EditContext& Context) {
  if (Context.Step == EditStep::Applied) {
    Context.Edits.emplace_back();
  } else if (Context.Step >= EditStep::Loaded && Context.Step <= EditStep::ContentChosen) {
    Context.Edits.back() = MapEdit{};
  } else {
    return EditOutcome::OutOfOrder;
  }
  Context.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome buildNewMap(EditContext& Context) {
  if (Context.Step != EditStep::ContentChosen) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  const auto add = static_cast<size_t>(edit.Choice.Add);
  if (addsObjects(edit.Choice)) {
    if (edit.Objects.size() != add) return EditOutcome::OutOfOrder;
    edit.Choice.NewObj = edit.Objects.data();
  } else if (!edit.Actors.empty()) {
    if (edit.Actors.size() != add * ACTOR_SIZE) return EditOutcome::OutOfOrder;
    edit.Choice.NewAct = edit.Actors.data();
  }
  const StageResult listed = buildNewList(Context.out(), edit.Choice, edit.Level, Context.Image, edit.NewList);
  // The numbers and entries are in the new list now.
  edit.Choice.NewObj = nullptr;
  edit.Choice.NewAct = nullptr;
  if (listed != StageResult::Done) return stageOutcome(listed);
  const StageResult built =
      buildNewMapFile(Context.out(), edit.Choice, edit.Level, Context.Image, edit.NewList, edit.NewMap);
  // The list was built, so the map can only lack memory.
  if (built != StageResult::Done) return EditOutcome::NoMemory;
  Context.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome placeAt(EditContext& Context, uint32_t Offset) {
  if (Context.Step != EditStep::Built || (Context.edit().WholeLists && Context.edit().InPlace))
    return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  edit.Choice.InjectionOff = Offset;
  edit.PlacedBy = MapPlacement::Offset;
  if (Offset == 0 || Offset > MAX_INJECTION_OFF || !mapFitsAt(Offset, Context.Image, edit.NewMap)) {
    return EditOutcome::OffsetOutOfRange;
  }
  return guardPlacement(Context, EditOutcome::OffsetOverwrites);
}

EditOutcome placeByFinder(EditContext& Context) {
  if (Context.Step != EditStep::Built || (Context.edit().WholeLists && Context.edit().InPlace))
    return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  uint32_t off = 0;
  edit.Choice.InjectionOff = 0;
  const StageResult found =
      findPlace(Context.out(), edit.Choice, edit.Level, Context.Image, edit.NewMap.getSIZE(), off);
  if (found != StageResult::Done) return stageOutcome(found);
  edit.Choice.InjectionOff = off;
  edit.PlacedBy = MapPlacement::End;
  const EditOutcome guarded = guardPlacement(Context, EditOutcome::NoRoom);
  if (guarded == EditOutcome::NoRoom) {
    // The finder's place would overwrite what the ROM holds: no room.
    reportNoRoom(Context.out());
    edit.Choice.InjectionOff = 0;
  }
  return guarded;
}

EditOutcome placeInPlace(EditContext& Context) {
  MapEdit& edit = Context.edit();
  if (Context.Step != EditStep::Built || !edit.WholeLists || !edit.InPlace) return EditOutcome::OutOfOrder;
  // The map keeps its place and its size: no pointer to it changes.
  edit.Choice.InjectionOff = edit.Level.MapOff[0];
  edit.Repair = RepairPlan{};
  recordChangedCommands(Context);
  edit.ListBytes = changedListBytes(Context.Image, edit.Level, edit.NewMap, edit.Commands);
  Context.Step = EditStep::Placed;
  return EditOutcome::Ok;
}

EditOutcome placeByRule(EditContext& Context, PlaceRule Rule, bool Grow) {
  MapEdit& edit = Context.edit();
  if (Context.Step != EditStep::Built || (edit.WholeLists && edit.InPlace)) return EditOutcome::OutOfOrder;
  const uint64_t size = edit.NewMap.getSIZE();
  edit.Choice.InjectionOff = 0;
  edit.PlacedBy = MapPlacement::Kept;
  if (!Context.FreeSpaceKnown) {
    Context.Free = scanFreeSpaceRanges(Context.Image, scanRomSpace(Context.Image));
    Context.FreeSpaceKnown = true;
  }
  const uint64_t oldStart = edit.Level.MapOff[0];
  const uint64_t oldEnd = edit.Level.MapOff[1];
  // A kept file table entry still names the old range: the map may grow
  // where it is (it keeps its start, and so its entry), but no other place
  // may take the old range.
  uint64_t ownStart = oldStart;
  uint64_t ownEnd = oldEnd;
  uint64_t off = 0;
  if (Context.FileTableKept &&
      !(Rule == PlaceRule::Gap && findGap(Context.Free, size, ownStart, ownEnd, off) && off == oldStart)) {
    ownStart = ownEnd = 0;
  }
  if (Rule == PlaceRule::Gap && findGap(Context.Free, size, ownStart, ownEnd, off)) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(off);
    edit.PlacedBy = MapPlacement::Gap;
    return guardPlacement(Context, EditOutcome::NoRoom);
  }
  // Where the finder would put it, on a multiple of 16.
  if (!scanFreeSpace(Context.out(), Context.Image, off, false)) return EditOutcome::OutsideImage;
  if (off - FINDER_MARGIN == oldEnd) {
    off = oldStart;  // the last thing in the ROM grows where it is
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  uint64_t aligned = 0;
  uint64_t nonZero = 0;
  const bool endUsable = alignUp16(off, aligned) && aligned <= MAX_INJECTION_OFF &&
                         mapFitsAt(aligned, Context.Image, size) &&
                         !firstNonZeroOutside(Context.Image, aligned, aligned + size, ownStart, ownEnd, nonZero) &&
                         findOverwritten(scanRomSpace(Context.Image), aligned, size, ownStart, ownEnd) == nullptr;
  if (endUsable) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(aligned);
    edit.PlacedBy = MapPlacement::End;
    return guardPlacement(Context, EditOutcome::NoRoom);
  }
  const std::string needs = "the new map needs " + hexUpper(size) + " bytes";
  uint64_t grown = 0;
  if (!Grow) {
    // The largest range as info shows it; the map's own old place, with the
    // free bytes beside it, only when it is larger.
    FreeRange largest;
    FreeRange withOwn;
    if (largestGap(Context.Free, 0, 0, largest)) {
      edit.NoRoomReason = needs + "; the largest free range is " + hexUpper(largest.size()) + " bytes at " +
                          hexUpper(largest.Start) + "-" + hexUpper(largest.End);
    } else {
      edit.NoRoomReason = needs + "; the image has no free range";
    }
    if (ownEnd > ownStart && largestGap(Context.Free, ownStart, ownEnd, withOwn) && withOwn.size() > largest.size() &&
        withOwn.Start < ownEnd && ownStart < withOwn.End) {
      edit.NoRoomReason += " (its own old place, with the free bytes beside it, is " + hexUpper(withOwn.size()) +
                           " bytes at " + hexUpper(withOwn.Start) + "-" + hexUpper(withOwn.End) + ")";
    }
    edit.NoRoomReason += "; --grow lets the image grow";
    return EditOutcome::NoRoom;
  }
  // The image grows at its end, zero-filled, and the map goes there.
  if (!alignUp16(Context.Image.getSIZE(), aligned) || aligned > MAX_INJECTION_OFF ||
      !grownImageSize(Context.Image.getSIZE(), aligned + size, grown)) {
    edit.NoRoomReason = needs + " at " + hexUpper(aligned) + ", and the image cannot grow past " +
                        hexUpper(LARGEST_IMAGE_SIZE) + " bytes";
    return EditOutcome::NoRoom;
  }
  if (grown > Context.Image.getSIZE()) {
    DynamicArray larger(static_cast<unsigned>(grown));
    if (larger.getAddress() == nullptr) return EditOutcome::NoMemory;
    std::copy_n(Context.Image.getAddress(), Context.Image.getSIZE(), larger.getAddress());
    if (Context.GrewFrom == 0) Context.GrewFrom = Context.Image.getSIZE();
    Context.Image = std::move(larger);
    growFreeSpace(Context.Free, grown);
  }
  edit.Choice.InjectionOff = static_cast<uint32_t>(aligned);
  edit.PlacedBy = MapPlacement::Grow;
  return guardPlacement(Context, EditOutcome::NoRoom);
}

EditOutcome applyEdit(EditContext& Context, bool FixFileTable) {
  bool due = false;
  const EditOutcome applied = applyEditLeavingChecksum(Context, FixFileTable, due);
  if (applied == EditOutcome::Ok && due) recomputeChecksumWords(Context);
  return applied;
}

EditOutcome applyEditLeavingChecksum(EditContext& Context, bool FixFileTable, bool& ChecksumDue) {
  ChecksumDue = false;
  if (Context.Step != EditStep::Placed) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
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
    keepCovered(Context.Image, edit.Level.MapOff[0], edit.Level.MapOff[1], covered);
    keepCovered(Context.Image, edit.Choice.InjectionOff, static_cast<uint64_t>(edit.Choice.InjectionOff) + size,
                covered);
    for (const PointerWrite& write : edit.Repair.Writes) {
      keepCovered(Context.Image, write.Off, static_cast<uint64_t>(write.Off) + 4, covered);
    }
  }

  // The words before the first edit of the image are the old ones.
  if (!Context.OldChecksumRead) {
    readWord32(Context.Image, CRC1_OFF, Context.OldChecksum.CRC1);
    readWord32(Context.Image, CRC2_OFF, Context.OldChecksum.CRC2);
    Context.OldChecksumRead = true;
  }
  Checksum before{};
  readWord32(Context.Image, CRC1_OFF, before.CRC1);
  readWord32(Context.Image, CRC2_OFF, before.CRC2);
  // Everything was checked at placement: the move cannot be refused.
  applyMapMove(Context.out(), edit.Choice, edit.Level, Context.Image, edit.NewMap, edit.Repair);
  Context.Step = EditStep::Applied;
  if (Context.FreeSpaceKnown && !inPlace) {
    OccupiedRange placed;
    placed.Start = edit.Choice.InjectionOff;
    placed.End = placed.Start + size;
    placed.Kind = SpaceKind::Map;
    placed.Number = static_cast<uint32_t>(edit.Choice.Map);
    placed.Scene = static_cast<uint32_t>(edit.Choice.Scene);
    recordMove(Context.Free, edit.Level.MapOff[0], edit.Level.MapOff[1], placed);
  }

  // The checksum travels with the edit, so the ROM on disk is never an
  // edited image with stale checksum words. Byte-swapped images are left
  // alone, as the checksum program leaves them.
  bool changed = false;
  for (const CoveredBytes& kept : covered) {
    changed =
        changed || std::memcmp(kept.Bytes.data(), Context.Image.getAddress() + kept.Start, kept.Bytes.size()) != 0;
  }
  Context.NewChecksum = before;
  ChecksumDue = recompute || changed;
  return EditOutcome::Ok;
}

void recomputeChecksumWords(EditContext& Context) {
  const ChecksumState sum = readChecksumState(Context.Image);
  if (!sum.Summed) return;
  Context.NewChecksum = sum.Computed;
  writeWord32(Context.Image, CRC1_OFF, Context.NewChecksum.CRC1);
  writeWord32(Context.Image, CRC2_OFF, Context.NewChecksum.CRC2);
  Context.ChecksumRecomputed = true;
}

EditOutcome applyImageChange(EditContext& Context, const std::function<bool(DynamicArray&)>& Change) {
  if (Context.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  if (!Change(Context.Image)) return EditOutcome::OutsideImage;
  Context.Step = EditStep::Applied;
  return EditOutcome::Ok;
}

std::string overwriteRefusal(const EditContext& Context) {
  const MapEdit& edit = Context.edit();
  return overwriteLine(edit.OverwriteOffset, edit.NewMap.getSIZE(), edit.Overwritten);
}

EditOutcome finishInMemory(EditContext& Context) {
  if (Context.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  convertToFileOrder(Context.Image, Context.FileOrder);
  Context.Step = EditStep::Written;
  return EditOutcome::Ok;
}
