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
                                     [&](const CommandChange& C) { return C.FileOff == change.FileOff; });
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

// The room a kept file table entry leaves the map (placeMapByRule): it may
// grow where it is (it keeps its start, and so its entry), but no other
// place may take the old range. Own is [OwnStart, OwnEnd), emptied when
// the map does not keep its start.
void keepOwnRangeOnlyInPlace(const EditContext& Context, PlaceRule Rule, uint64_t Size, uint64_t& OwnStart,
                             uint64_t& OwnEnd) {
  const uint64_t oldStart = OwnStart;
  uint64_t off = 0;
  if (Context.FileTableKept &&
      !(Rule == PlaceRule::Gap && findGap(Context.Free, Size, OwnStart, OwnEnd, off) && off == oldStart)) {
    OwnStart = OwnEnd = 0;
  }
}

// Why no free range holds the map, without --grow: the largest range as
// info shows it; the map's own old place, with the free bytes beside it,
// only when it is larger.
std::string noRoomReason(const EditContext& Context, const std::string& Needs, uint64_t OwnStart, uint64_t OwnEnd) {
  FreeRange largest;
  FreeRange withOwn;
  std::string reason;
  if (largestGap(Context.Free, 0, 0, largest)) {
    reason = Needs + "; the largest free range is " + hexUpper(largest.size()) + " bytes at " +
             hexUpper(largest.Start) + "-" + hexUpper(largest.End);
  } else {
    reason = Needs + "; the image has no free range";
  }
  if (OwnEnd > OwnStart && largestGap(Context.Free, OwnStart, OwnEnd, withOwn) && withOwn.size() > largest.size() &&
      withOwn.Start < OwnEnd && OwnStart < withOwn.End) {
    reason += " (its own old place, with the free bytes beside it, is " + hexUpper(withOwn.size()) + " bytes at " +
              hexUpper(withOwn.Start) + "-" + hexUpper(withOwn.End) + ")";
  }
  return reason + "; --grow lets the image grow";
}

// Where the finder would put a map of Size bytes, on a multiple of 16, when
// it fits inside the image there over zero bytes only (Own apart) and over no
// occupied range: true with At. Outside is set when the finder met a
// structure outside the image.
bool usableEnd(EditContext& Context, uint64_t Size, uint64_t OwnStart, uint64_t OwnEnd, uint64_t& At, bool& Outside) {
  const MapEdit& edit = Context.edit();
  uint64_t off = 0;
  Outside = !scanFreeSpace(Context.out(), Context.Image, off, false);
  if (Outside) return false;
  if (off - FINDER_MARGIN == edit.Level.MapOff[1]) {
    off = edit.Level.MapOff[0];  // the last thing in the ROM grows where it is
  } else if (off == 0) {
    off = FINDER_FALLBACK_OFF;
  }
  uint64_t nonZero = 0;
  return alignUp16(off, At) && At <= MAX_INJECTION_OFF && mapFitsAt(At, Context.Image, Size) &&
         !firstNonZeroOutside(Context.Image, At, At + Size, OwnStart, OwnEnd, nonZero) &&
         findOverwritten(scanRomSpace(Context.Image), At, Size, OwnStart, OwnEnd) == nullptr;
}

// Grows the image at its end, zero-filled, for a map of Size bytes placed
// at its old end rounded up to 16 (At). NoRoom with the reason when the
// image cannot grow that far.
EditOutcome growImageFor(EditContext& Context, uint64_t Size, const std::string& Needs, uint64_t& At) {
  MapEdit& edit = Context.edit();
  uint64_t grown = 0;
  if (!alignUp16(Context.Image.getSIZE(), At) || At > MAX_INJECTION_OFF ||
      !grownImageSize(Context.Image.getSIZE(), At + Size, grown)) {
    edit.NoRoomReason =
        Needs + " at " + hexUpper(At) + ", and the image cannot grow past " + hexUpper(LARGEST_IMAGE_SIZE) + " bytes";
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
  return EditOutcome::Ok;
}

}  // namespace

// A stage's result as an outcome: NotFound is the given refusal.
EditOutcome stageOutcome(StageResult Result, EditOutcome NotFound) {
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

EditOutcome checkLoadedImage(const DynamicArray& Image, std::ostream& Out) {
  if (Image.getAddress() == nullptr) return EditOutcome::RomUnreadable;
  if (!romHoldsTables(Out, Image)) return EditOutcome::RomTooSmall;
  return EditOutcome::Ok;
}

EditOutcome findScene(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Scene) {
  Edit.Choice.Scene = Scene;
  Edit.SceneFound = false;
  if (Scene < 0 || Scene > MAX_SCENE) return EditOutcome::SceneOutOfRange;
  const EditOutcome found = stageOutcome(lookUpScene(Out, Edit.Choice, Edit.Level, Image));
  Edit.SceneFound = found == EditOutcome::Ok;
  return found;
}

EditOutcome pickMap(MapEdit& Edit, int32_t Map) {
  Edit.Choice.Map = Map;
  Edit.MapFound = false;
  if (Map < 0 || Map > Edit.Level.NoMap - 1) return EditOutcome::MapOutOfRange;
  Edit.MapFound = true;
  return EditOutcome::Ok;
}

EditOutcome readHeaderList(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit) {
  if (!Edit.AlternateHeadersRead) {
    Edit.AlternateHeaders =
        stageOutcome(readMapAlternateHeaders(Out, Edit.Choice, Edit.Level, Image), EditOutcome::NoAlternateHeaders);
    Edit.AlternateHeadersRead = true;
  }
  return Edit.AlternateHeaders;
}

EditOutcome scanAlternateHeader(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Header) {
  Edit.Choice.Header = Header;
  Edit.Header = Header;
  if (Header < -1 || Header > Edit.Level.NoAltHeader - 1) return EditOutcome::HeaderOutOfRange;
  Edit.Choice.MapScanningOff = Header == -1 ? 0 : Edit.Level.AltHeaderPtr[static_cast<size_t>(Header)];
  return stageOutcome(scanMapHeader(Out, Edit.Choice, Edit.Level, Image));
}

EditOutcome scanMainHeader(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit) {
  Edit.Header = -1;
  Edit.Choice.MapScanningOff = 0;
  return stageOutcome(scanMapHeader(Out, Edit.Choice, Edit.Level, Image));
}

EditOutcome scanHeaderByNumber(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Header) {
  if (Header == -1) return scanMainHeader(Image, Out, Edit);
  const EditOutcome read = readHeaderList(Image, Out, Edit);
  return read == EditOutcome::Ok ? scanAlternateHeader(Image, Out, Edit, Header) : read;
}

const ListKind* missingListKind(EditOutcome Outcome, const Selection& Choice) {
  return Outcome == EditOutcome::NoList ? listKindOfProcedure(Choice.ProcedureType) : nullptr;
}

EditOutcome headerListOutcome(const MapEdit& Edit, int32_t ProcedureType) {
  const ListKind* kind = listKindOfProcedure(ProcedureType);
  if (kind != nullptr && levelList(Edit.Level, *kind).Pointer == 0) return EditOutcome::NoList;
  return EditOutcome::Ok;
}

EditOutcome takeRebuiltMap(MapEdit& Edit, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                           bool OldListKept) {
  if (Map.getAddress() == nullptr) return EditOutcome::OutOfOrder;
  Edit.NewMap = std::move(Map);
  // A map that moves is padded with zeros to a multiple of 16: the padding
  // is part of the map, which the map list's end and the file table name.
  // It goes in the room the map's block keeps for it, when it has that.
  const uint32_t size = Edit.NewMap.getSIZE();
  if (!InPlace && size % 16 != 0 && !Edit.NewMap.growWithinRoom(size + (16 - size % 16))) {
    DynamicArray padded(size + (16 - size % 16));
    if (padded.getAddress() == nullptr) return EditOutcome::NoMemory;
    std::copy_n(Edit.NewMap.getAddress(), size, padded.getAddress());
    Edit.NewMap = std::move(padded);
  }
  Edit.WholeLists = true;
  Edit.HeaderEdits = std::move(Edits);
  Edit.InPlace = InPlace;
  Edit.Level.MAP_SIZE = Edit.Level.MapOff[1] - Edit.Level.MapOff[0];
  Edit.Level.OldListKept = OldListKept;
  // The records name the first list the edit changes.
  // (the last kind when it changes none).
  const ListChanges& first = Edit.HeaderEdits.empty() ? ListChanges{} : Edit.HeaderEdits.front().Changes;
  const ListKind* named = &kListKinds.back();
  for (const ListKind& kind : kListKinds) {
    if (first.changes(kind)) {
      named = &kind;
      break;
    }
  }
  Edit.Choice.ProcedureType = named->Procedure;
  return EditOutcome::Ok;
}

EditOutcome placeMapAt(EditContext& Context, uint32_t Offset) {
  MapEdit& edit = Context.edit();
  edit.Choice.InjectionOff = Offset;
  edit.PlacedBy = MapPlacement::Offset;
  if (Offset == 0 || Offset > MAX_INJECTION_OFF || !mapFitsAt(Offset, Context.Image, edit.NewMap)) {
    return EditOutcome::OffsetOutOfRange;
  }
  return guardPlacement(Context, EditOutcome::OffsetOverwrites);
}

EditOutcome placeMapByFinder(EditContext& Context) {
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

EditOutcome placeMapInPlace(EditContext& Context) {
  MapEdit& edit = Context.edit();
  // The map keeps its place and its size: no pointer to it changes.
  edit.Choice.InjectionOff = edit.Level.MapOff[0];
  edit.Repair = RepairPlan{};
  recordChangedCommands(Context);
  edit.ListBytes = changedListBytes(Context.Image, edit.Level, edit.NewMap, edit.Commands);
  return EditOutcome::Ok;
}

EditOutcome placeMapByRule(EditContext& Context, PlaceRule Rule, bool Grow) {
  MapEdit& edit = Context.edit();
  const uint64_t size = edit.NewMap.getSIZE();
  edit.Choice.InjectionOff = 0;
  edit.PlacedBy = MapPlacement::Kept;
  if (!Context.FreeSpaceKnown) {
    Context.Free = scanFreeSpaceRanges(Context.Image, scanRomSpace(Context.Image));
    Context.FreeSpaceKnown = true;
  }
  uint64_t ownStart = edit.Level.MapOff[0];
  uint64_t ownEnd = edit.Level.MapOff[1];
  keepOwnRangeOnlyInPlace(Context, Rule, size, ownStart, ownEnd);
  uint64_t off = 0;
  if (Rule == PlaceRule::Gap && findGap(Context.Free, size, ownStart, ownEnd, off)) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(off);
    edit.PlacedBy = MapPlacement::Gap;
    return guardPlacement(Context, EditOutcome::NoRoom);
  }
  bool outside = false;
  if (usableEnd(Context, size, ownStart, ownEnd, off, outside)) {
    edit.Choice.InjectionOff = static_cast<uint32_t>(off);
    edit.PlacedBy = MapPlacement::End;
    return guardPlacement(Context, EditOutcome::NoRoom);
  }
  if (outside) return EditOutcome::OutsideImage;
  const std::string needs = "the new map needs " + hexUpper(size) + " bytes";
  if (!Grow) {
    edit.NoRoomReason = noRoomReason(Context, needs, ownStart, ownEnd);
    return EditOutcome::NoRoom;
  }
  if (const EditOutcome grown = growImageFor(Context, size, needs, off); grown != EditOutcome::Ok) return grown;
  edit.Choice.InjectionOff = static_cast<uint32_t>(off);
  edit.PlacedBy = MapPlacement::Grow;
  return guardPlacement(Context, EditOutcome::NoRoom);
}

EditOutcome applyMapEdit(EditContext& Context, bool FixFileTable, bool& ChecksumDue) {
  ChecksumDue = false;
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

std::optional<Refusal> overwriteRefusal(const EditContext& Context) {
  const MapEdit& edit = Context.edit();
  if (!edit.HasOverwritten) return std::nullopt;
  return refusalOf(RefusalKind::Refused, overwriteLine(edit.OverwriteOffset, edit.NewMap.getSIZE(), edit.Overwritten));
}
