// An edit of whole lists over one image, as `add`, `remove`, `set` and a
// plan of several edits (`apply`) make it: an ordered list of requests, each
// a value naming its header and what it does to the header's lists, run
// over the image of an EditContext.
//
//   planEdits   checks every request against the image as the requests
//               before it leave it, combines the edits of one header into
//               its lists' final entries (list_combine.h), and rebuilds each
//               map once from all of the requests that name it; the image is
//               not changed yet;
//   applyEdits  places each rebuilt map (in the order the requests first
//               name the maps), repairs its pointers and recomputes the
//               checksum words, in memory;
//   then the result is made (edit_result.h: finishEdits, the edge's layout,
//               makeResult).
//
// Nothing here reads or writes a file or prints: the stages' lines go to the
// context's stream, and a refusal comes back as a value for the front end to
// word. The edge loads the image into the context before planEdits, and
// writes what makeResult gives where the command line says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "edit_pipeline.h"
#include "edit_request.h"
#include "list_combine.h"
#include "refusal.h"

// How the run places a map that moves.
struct SessionOptions {
  PlaceRule Rule = PlaceRule::Gap;
  bool Grow = false;
  // Leave the file table as it is (the moved map's entry keeps its range).
  bool KeepFileTable = false;
  // The image's name in refusals ("r.z64: the image is compressed; ...").
  std::string ImageName;
};

// A refusal the session words itself: false, with Why holding Line.
bool refuseWith(Refusal& Why, const std::string& Line, const std::string& Element = "");

// A stage's outcome, worded by the front end: with the asked place of the
// request (Request >= 0) or the edit as it stood. False.
bool refuseWith(Refusal& Why, EditOutcome Outcome, int64_t Request);

// One map as the requests of a run leave it, before it is placed: its bytes
// (the old map's, then each request's rebuild of them) and the header edits.
struct MapWork {
  int32_t Scene = 0;
  int32_t Map = 0;
  size_t FirstRequest = 0;  // the first request that names it
  DynamicArray Bytes{0};
  std::vector<HeaderEdit> Edits;
  bool Moves = false;  // a list was appended: the map must be placed anew
  bool OldListKept = false;
  bool HasOffset = false;
  uint64_t Offset = 0;
  // The headers whose edits are combined but not yet placed in Bytes.
  std::vector<PendingHeader> Pending;
};

// The run: the context it works on (its image loaded), the requests in
// order and how maps are placed; Maps is planEdits' work for applyEdits.
struct EditSession {
  EditContext& Context;
  std::vector<EditRequest> Requests;
  SessionOptions Options;
  std::vector<MapWork> Maps;
  // applyEdits applied every map: the result can be made (makeResult), once:
  // then the image stands in the file's byte order (InFileOrder).
  bool Applied = false;
  bool InFileOrder = false;
};

// Checks every request and rebuilds the maps; the image is unchanged. True,
// or false with the refusal.
bool planEdits(EditSession& Session, Refusal& Why);

// Places and applies every map planEdits rebuilt, in memory. True, or false
// with the refusal (no room, unknown bytes under an offset, a stale file
// table); the maps placed before it stay applied in the image.
bool applyEdits(EditSession& Session, Refusal& Why);
