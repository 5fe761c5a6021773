// The step machine of an edit, for the compatible front end's dialogue and
// positional command line, and the subcommands that look at one header
// (info, room, check): it asks its questions between the steps below, which
// run the stages of edit_pipeline.h in their order and refuse to run one out
// of order (OutOfOrder), keeping EditContext::Step.
//
//   useLoadedImage (the edge's openRom)
//   chooseScene -> chooseMap -> [readAlternateHeaders] -> chooseHeader | chooseMainHeader
//   chooseContent -> buildNewMap | useRebuiltMap -> placeAt | placeByFinder | placeInPlace
//   applyEdit -> [nextEdit -> chooseScene ...]  (several maps in one image)
//   applyEdit -> writeBack -> [runChecksumProgram] -> writeNotes
//
// An edit that moves no map (the file table repair of `check`) goes from the
// load straight to its own change: openRom -> applyImageChange -> writeBack.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "edit_pipeline.h"

// The load of an image already in the buffer (an edit in memory; the edge's
// openRom ends with it): Loaded.
EditOutcome useLoadedImage(EditContext& Context);

// Scene lookup for a scene number 0 to 109.
EditOutcome chooseScene(EditContext& Context, int32_t Scene);

// A map number of the chosen scene.
EditOutcome chooseMap(EditContext& Context, int32_t Map);

// Reads the map's alternate header list (once; later calls give the first
// outcome): Ok, NoAlternateHeaders or OutsideImage. Callable once the map is
// chosen, and until the header is.
EditOutcome readAlternateHeaders(EditContext& Context);

// The header to edit by number: -1 the main header, 0 and up the alternate
// headers (whose list must have been read), then the header scan.
EditOutcome chooseHeader(EditContext& Context, int32_t Header);

// The main header, without reading the alternate header list, then the
// header scan.
EditOutcome chooseMainHeader(EditContext& Context);

// The header by its number: -1 the main header (the map's alternate header
// list is not read), 0 and up an alternate header.
EditOutcome chooseHeaderByNumber(EditContext& Context, int32_t Header);

// What to add: the procedure and the amount. The amount is tested first,
// then that the header has the list.
EditOutcome chooseContent(EditContext& Context, int32_t ProcedureType, int32_t Add);

// Builds the enlarged list and the new map in their buffers, from the
// edit's Objects or Actors (which must hold the amount's entries when given).
EditOutcome buildNewMap(EditContext& Context);

// An edit of whole lists, rebuilt by the caller from the chosen map's bytes
// (buildEditedMap, once per header edit): Map is the new map, Edits the
// header edits made, InPlace whether every list went in place (Map then has
// the old map's size). Takes the place of buildNewMap, after the header.
EditOutcome useRebuiltMap(EditContext& Context, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                          bool OldListKept);

// Another map of the same image: the edit made so far stays (after
// applyEdit), or is set aside when it was only looked at (before buildNewMap),
// and the next starts from the scene. Loaded again.
EditOutcome nextEdit(EditContext& Context);

// Places the new map at the user's offset, or where the free-space finder
// says. Both pass the placement guard and plan the pointer repair (every
// walk it needs), and record the commands the rebuilt map changes.
// An edit of whole lists whose lists all went in place (InPlace)
// keeps the map where it is, and only with placeInPlace; the others only
// with placeAt or placeByFinder.
EditOutcome placeAt(EditContext& Context, uint32_t Offset);
EditOutcome placeByFinder(EditContext& Context);
EditOutcome placeInPlace(EditContext& Context);

// How the subcommands place a map that moves: into the smallest free range
// that holds it (Gap; gap_placement.h), or where the finder says (End),
// 16-byte aligned. A map that fits no free range goes where End puts it,
// when it fits inside the image there, over zero bytes only (its own old
// range apart) and over no occupied range. Otherwise Grow puts it at the
// image's end rounded up to 16 and grows the image by whole MiB up to 64
// MiB; without Grow it is NoRoom, with NoRoomReason naming the largest free
// range. The new map never covers a non-zero byte outside its old range.
// Sets PlacedBy.
EditOutcome placeByRule(EditContext& Context, PlaceRule Rule, bool Grow);

// The apply: moves the map and makes the planned pointer writes (the file
// table entry's only when FixFileTable), and recomputes the checksum words
// when the file table is fixed or the edit changed a byte they cover. A map
// edited in place changes no pointer: its words are recomputed only when it
// changed a byte they cover.
EditOutcome applyEdit(EditContext& Context, bool FixFileTable);

// The apply without the checksum: ChecksumDue says whether the words need
// recomputing. A run of several maps recomputes them once, after its last
// map (recomputeChecksumWords), since they sum the image as a whole.
EditOutcome applyEditLeavingChecksum(EditContext& Context, bool FixFileTable, bool& ChecksumDue);

// An edit that moves no map: Change makes it in the loaded image, checksum
// words included, and returns false, having changed nothing, when the image
// does not hold what it expects (then OutsideImage). Callable right after the
// load; the edit then stands where applyEdit leaves one, ready for writeBack.
EditOutcome applyImageChange(EditContext& Context, const std::function<bool(DynamicArray&)>& Change);

// Ends an edit that is not written here: brings the edited image back to
// the file's byte order (FileOrder), as it would be written. Written, as
// after a write; the edge then writes the image or a patch of it.
EditOutcome finishInMemory(EditContext& Context);
