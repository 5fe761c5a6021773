#include "edit_steps.h"

#include "list_rebuild.h"
#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

// A stage's outcome; the edit moves to Next when it is Ok.
EditOutcome advance(EditContext& Context, EditOutcome Outcome, EditStep Next) {
  if (Outcome == EditOutcome::Ok) Context.Step = Next;
  return Outcome;
}

// A map is being placed anew: built, and not an edit of whole lists that
// all went in place.
bool readyToMove(const EditContext& Context) {
  return Context.Step == EditStep::Built && !(Context.edit().WholeLists && Context.edit().InPlace);
}

}  // namespace

EditOutcome useLoadedImage(EditContext& Context) {
  if (Context.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  if (Context.Image.getAddress() == nullptr) return EditOutcome::RomUnreadable;
  if (!romHoldsTables(Context.out(), Context.Image)) return EditOutcome::RomTooSmall;
  Context.Step = EditStep::Loaded;
  return EditOutcome::Ok;
}

EditOutcome chooseScene(EditContext& Context, int32_t Scene) {
  if (Context.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  return advance(Context, findScene(Context.Image, Context.out(), Context.edit(), Scene), EditStep::SceneChosen);
}

EditOutcome chooseMap(EditContext& Context, int32_t Map) {
  if (Context.Step != EditStep::SceneChosen) return EditOutcome::OutOfOrder;
  return advance(Context, pickMap(Context.edit(), Map), EditStep::MapChosen);
}

EditOutcome readAlternateHeaders(EditContext& Context) {
  if (Context.Step != EditStep::MapChosen && Context.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  return readHeaderList(Context.Image, Context.out(), Context.edit());
}

EditOutcome chooseHeader(EditContext& Context, int32_t Header) {
  const MapEdit& edit = Context.edit();
  if (Context.Step != EditStep::MapChosen || !edit.AlternateHeadersRead || edit.AlternateHeaders != EditOutcome::Ok) {
    return EditOutcome::OutOfOrder;
  }
  return advance(Context, scanAlternateHeader(Context.Image, Context.out(), Context.edit(), Header),
                 EditStep::HeaderChosen);
}

EditOutcome chooseMainHeader(EditContext& Context) {
  if (Context.Step != EditStep::MapChosen) return EditOutcome::OutOfOrder;
  return advance(Context, scanMainHeader(Context.Image, Context.out(), Context.edit()), EditStep::HeaderChosen);
}

EditOutcome chooseHeaderByNumber(EditContext& Context, int32_t Header) {
  if (Header == -1) return chooseMainHeader(Context);
  const EditOutcome read = readAlternateHeaders(Context);
  return read == EditOutcome::Ok ? chooseHeader(Context, Header) : read;
}

EditOutcome chooseContent(EditContext& Context, int32_t ProcedureType, int32_t Add) {
  if (Context.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (listKindOfProcedure(ProcedureType) == nullptr) return EditOutcome::OutOfOrder;
  MapEdit& edit = Context.edit();
  edit.Choice.ProcedureType = ProcedureType;
  edit.Choice.Add = Add;
  // A true sum: no amount passes by overflowing.
  const int32_t existing = levelList(edit.Level, procedureListKind(edit.Choice)).Count;
  if (Add < 0 || static_cast<int64_t>(Add) + existing > MAX_LIST_ENTRIES) return EditOutcome::AmountOutOfRange;
  const EditOutcome listed = headerListOutcome(edit, ProcedureType);
  if (listed != EditOutcome::Ok) return listed;
  Context.Step = EditStep::ContentChosen;
  return EditOutcome::Ok;
}

EditOutcome useRebuiltMap(EditContext& Context, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                          bool OldListKept) {
  if (Context.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  return advance(Context, takeRebuiltMap(Context.edit(), std::move(Map), std::move(Edits), InPlace, OldListKept),
                 EditStep::Built);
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
  if (!readyToMove(Context)) return EditOutcome::OutOfOrder;
  return advance(Context, placeMapAt(Context, Offset), EditStep::Placed);
}

EditOutcome placeByFinder(EditContext& Context) {
  if (!readyToMove(Context)) return EditOutcome::OutOfOrder;
  return advance(Context, placeMapByFinder(Context), EditStep::Placed);
}

EditOutcome placeInPlace(EditContext& Context) {
  const MapEdit& edit = Context.edit();
  if (Context.Step != EditStep::Built || !edit.WholeLists || !edit.InPlace) return EditOutcome::OutOfOrder;
  return advance(Context, placeMapInPlace(Context), EditStep::Placed);
}

EditOutcome placeByRule(EditContext& Context, PlaceRule Rule, bool Grow) {
  if (!readyToMove(Context)) return EditOutcome::OutOfOrder;
  return advance(Context, placeMapByRule(Context, Rule, Grow), EditStep::Placed);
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
  return advance(Context, applyMapEdit(Context, FixFileTable, ChecksumDue), EditStep::Applied);
}

EditOutcome applyImageChange(EditContext& Context, const std::function<bool(DynamicArray&)>& Change) {
  if (Context.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  if (!Change(Context.Image)) return EditOutcome::OutsideImage;
  Context.Step = EditStep::Applied;
  return EditOutcome::Ok;
}

EditOutcome finishInMemory(EditContext& Context) {
  if (Context.Step != EditStep::Applied) return EditOutcome::OutOfOrder;
  convertToFileOrder(Context.Image, Context.FileOrder);
  Context.Step = EditStep::Written;
  return EditOutcome::Ok;
}
