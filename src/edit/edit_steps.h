// The step machine of an edit, for the compatible front ends' dialogue and
// positional command line: they ask their questions between the steps
// below, which run the value stages of edit_pipeline.h in their order and
// refuse to run one out of order (OutOfOrder). The machine keeps its own
// record of where the edit stands (EditSteps); the subcommands and the edit
// session call the value stages directly and never go through it.
//
//   useLoadedImage (after the edge's openRom)
//   chooseScene -> chooseMap -> [readAlternateHeaders -> chooseHeader] | chooseMainHeader
//   -> chooseContent -> buildNewMap -> placeAt | placeByFinder -> applyEdit
//   (then the edge's writeBack, runChecksumProgram and writeNotes)
#pragma once

#include <cstdint>

#include "edit_pipeline.h"

// Where an edit stands in the step machine: each step moves it one place on.
enum class EditStep {
  Empty,
  Loaded,
  SceneChosen,
  MapChosen,
  HeaderChosen,
  ContentChosen,
  Built,
  Placed,
  Applied,
};

// The step machine's record: the edit it drives (its current MapEdit) and
// how far that edit has got.
struct EditSteps {
  EditContext& Context;
  EditStep Step = EditStep::Empty;
};

// The load of an image already in the buffer (checkLoadedImage): Loaded.
EditOutcome useLoadedImage(EditSteps& Steps);

// Scene lookup for a scene number 0 to 109.
EditOutcome chooseScene(EditSteps& Steps, int32_t Scene);

// A map number of the chosen scene.
EditOutcome chooseMap(EditSteps& Steps, int32_t Map);

// Reads the map's alternate header list (once; later calls give the first
// outcome): Ok, NoAlternateHeaders or OutsideImage. Callable once the map is
// chosen, and until the header is.
EditOutcome readAlternateHeaders(EditSteps& Steps);

// The header to edit by number: -1 the main header, 0 and up the alternate
// headers (whose list must have been read), then the header scan.
EditOutcome chooseHeader(EditSteps& Steps, int32_t Header);

// The main header, without reading the alternate header list, then the
// header scan.
EditOutcome chooseMainHeader(EditSteps& Steps);

// What to add: the procedure and the amount. The amount is tested first,
// then that the header has the list.
EditOutcome chooseContent(EditSteps& Steps, int32_t ProcedureType, int32_t Add);

// Builds the enlarged list and the new map in their buffers, from the
// edit's Objects or Actors (which must hold the amount's entries when given).
EditOutcome buildNewMap(EditSteps& Steps);

// Places the new map at the user's offset, or where the free-space finder
// says. Both pass the placement guard and plan the pointer repair (every
// walk it needs), and record the commands the rebuilt map changes.
EditOutcome placeAt(EditSteps& Steps, uint32_t Offset);
EditOutcome placeByFinder(EditSteps& Steps);

// The apply: moves the map and makes the planned pointer writes (the file
// table entry's only when FixFileTable), and recomputes the checksum words
// when the file table is fixed or the edit changed a byte they cover. The
// edit then stands ready for the edge's writeBack.
EditOutcome applyEdit(EditSteps& Steps, bool FixFileTable);
