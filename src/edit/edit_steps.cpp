/*
 * Takes one map edit through its stages in a fixed order, with Steps.Step as the record of how far
 * it has come. The order is image, scene, map, header, content, build, placement, apply; alternate
 * headers must be read before one is chosen, while the main header needs no such reading. A call
 * made at the wrong step returns OutOfOrder before it touches the edit. A stage that fails leaves
 * the step where it was, and nothing here moves it back. The stages share the context's image and
 * its current edit record, where each leaves what the next one reads.
 */
#include "edit_steps.h"

#include "list_rebuild.h"
#include "rom_layout.h"
#include "scene_analysis.h"

namespace {

// A stage's outcome; the edit moves to Next when it is Ok.
EditOutcome advance(EditSteps& Steps, EditOutcome Outcome, EditStep Next) {
  if (Outcome == EditOutcome::Ok) Steps.Step = Next;
  return Outcome;
}

}  // namespace

EditOutcome useLoadedImage(EditSteps& Steps) {
  if (Steps.Step != EditStep::Empty) return EditOutcome::OutOfOrder;
  return advance(Steps, checkLoadedImage(Steps.Context.Image, Steps.Context.out()), EditStep::Loaded);
}

EditOutcome chooseScene(EditSteps& Steps, int32_t Scene) {
  if (Steps.Step != EditStep::Loaded) return EditOutcome::OutOfOrder;
  EditContext& context = Steps.Context;
  return advance(Steps, findScene(context.Image, context.out(), context.edit(), Scene), EditStep::SceneChosen);
}

EditOutcome chooseMap(EditSteps& Steps, int32_t Map) {
  if (Steps.Step != EditStep::SceneChosen) return EditOutcome::OutOfOrder;
  return advance(Steps, pickMap(Steps.Context.edit(), Map), EditStep::MapChosen);
}

EditOutcome readAlternateHeaders(EditSteps& Steps) {
  // Allowed after the header is chosen too, and the step does not move, so reading the list never
  // undoes a choice.
  if (Steps.Step != EditStep::MapChosen && Steps.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  EditContext& context = Steps.Context;
  return readHeaderList(context.Image, context.out(), context.edit());
}

EditOutcome chooseHeader(EditSteps& Steps, int32_t Header) {
  EditContext& context = Steps.Context;
  const MapEdit& edit = context.edit();
  if (Steps.Step != EditStep::MapChosen || !edit.AlternateHeadersRead || edit.AlternateHeaders != EditOutcome::Ok) {
    return EditOutcome::OutOfOrder;
  }
  return advance(Steps, scanAlternateHeader(context.Image, context.out(), context.edit(), Header),
                 EditStep::HeaderChosen);
}

EditOutcome chooseMainHeader(EditSteps& Steps) {
  if (Steps.Step != EditStep::MapChosen) return EditOutcome::OutOfOrder;
  EditContext& context = Steps.Context;
  return advance(Steps, scanMainHeader(context.Image, context.out(), context.edit()), EditStep::HeaderChosen);
}

EditOutcome chooseContent(EditSteps& Steps, int32_t ProcedureType, int32_t Add) {
  if (Steps.Step != EditStep::HeaderChosen) return EditOutcome::OutOfOrder;
  if (listKindOfProcedure(ProcedureType) == nullptr) return EditOutcome::OutOfOrder;
  MapEdit& edit = Steps.Context.edit();
  // Both values are stored before the amount is checked, so a refused amount stays in Choice until
  // the next call overwrites it.
  edit.Choice.ProcedureType = ProcedureType;
  edit.Choice.Add = Add;
  // A true sum: no amount passes by overflowing.
  const int32_t existing = levelList(edit.Level, procedureListKind(edit.Choice)).Count;
  // With 250 entries in the list and a limit of 255, adding 5 passes and adding 6 is refused;
  // adding 0 is allowed.
  if (Add < 0 || static_cast<int64_t>(Add) + existing > MAX_LIST_ENTRIES) return EditOutcome::AmountOutOfRange;
  return advance(Steps, headerListOutcome(edit, ProcedureType), EditStep::ContentChosen);
}

EditOutcome buildNewMap(EditSteps& Steps) {
  if (Steps.Step != EditStep::ContentChosen) return EditOutcome::OutOfOrder;
  EditContext& context = Steps.Context;
  MapEdit& edit = context.edit();
  const auto add = static_cast<size_t>(edit.Choice.Add);
  if (addsObjects(edit.Choice)) {
    if (edit.Objects.size() != add) return EditOutcome::OutOfOrder;
    // Borrowed from the edit's own vector, so Objects must not be resized until the list is built.
    edit.Choice.NewObj = edit.Objects.data();
  } else if (!edit.Actors.empty()) {
    // Actors holds raw bytes, ACTOR_SIZE for each entry, where Objects holds one element per
    // entry. An empty Actors skips this check.
    if (edit.Actors.size() != add * ACTOR_SIZE) return EditOutcome::OutOfOrder;
    edit.Choice.NewAct = edit.Actors.data();
  }
  const StageResult listed = buildNewList(context.out(), edit.Choice, edit.Level, context.Image, edit.NewList);
  // The numbers and entries are in the new list now.
  edit.Choice.NewObj = nullptr;
  edit.Choice.NewAct = nullptr;
  // The borrowed pointers are already cleared here, so a failed build leaves none behind, and the
  // step still permits another try.
  if (listed != StageResult::Done) return stageOutcome(listed);
  const StageResult built =
      buildNewMapFile(context.out(), edit.Choice, edit.Level, context.Image, edit.NewList, edit.NewMap);
  // The list was built, so the map can only lack memory.
  if (built != StageResult::Done) return EditOutcome::NoMemory;
  Steps.Step = EditStep::Built;
  return EditOutcome::Ok;
}

EditOutcome placeAt(EditSteps& Steps, uint32_t Offset) {
  if (Steps.Step != EditStep::Built) return EditOutcome::OutOfOrder;
  return advance(Steps, placeMapAt(Steps.Context, Offset), EditStep::Placed);
}

EditOutcome placeByFinder(EditSteps& Steps) {
  if (Steps.Step != EditStep::Built) return EditOutcome::OutOfOrder;
  return advance(Steps, placeMapByFinder(Steps.Context), EditStep::Placed);
}

EditOutcome applyEdit(EditSteps& Steps, bool FixFileTable) {
  if (Steps.Step != EditStep::Placed) return EditOutcome::OutOfOrder;
  bool due = false;
  const EditOutcome applied = advance(Steps, applyMapEdit(Steps.Context, FixFileTable, due), EditStep::Applied);
  // The sums cover the image as a whole, so they are recomputed only once the edit's bytes are in
  // it.
  if (applied == EditOutcome::Ok && due) recomputeChecksumWords(Steps.Context);
  return applied;
}
