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
//   finishEdits gives what the run produced: after the step the edge may
//               put between the edit and the bytes (a compressed image laid
//               out again), the image in the file's byte order, the byte
//               ranges that differ from the file as loaded, the BPS patch
//               when asked, and each edited map's notes record as text with
//               the folder it goes in.
//
// Nothing here reads or writes a file or prints: the stages' lines go to the
// context's stream, and a refusal comes back as a value for the front end to
// word. The edge loads the image into the context before planEdits, and
// writes what finishEdits gives where the command line says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "bps_patch.h"
#include "edit_pipeline.h"
#include "list_combine.h"
#include "list_edit.h"
#include "object_needs.h"
#include "refusal.h"

// The scene, map and header an edit names, as the command line or the plan
// gave them.
struct PlaceNumber {
  int32_t Value = 0;  // for the pipeline: the nearest 32-bit number
  std::string Shown;  // for messages: the number as given, without leading zeros
};
struct AskedPlace {
  PlaceNumber Scene;
  PlaceNumber Map;
  PlaceNumber Header{-1, "-1"};
};

// Adds actor entries (placeholders, or the entries given) and object
// numbers; with Needs, also the objects the new actors need that the list
// lacks.
struct AddEdit {
  std::vector<ActorEntry> Actors;
  bool Placeholders = false;
  std::vector<uint16_t> Objects;
  bool HasNeeds = false;
  ObjectNeeds Needs;
  // Entry k true: actor k's y is to be the floor height at its x and z (the
  // collision of the edited header's scene header). Empty: none is.
  std::vector<bool> OnFloor = {};
};

// Removes actor entries by index (as `info` numbers them), object numbers,
// or both in one edit.
struct RemoveEdit {
  std::vector<int64_t> Actors;
  std::vector<uint16_t> Objects;
  bool AllSharingHeaders = false;
};

// Changes fields of one actor entry.
struct SetEdit {
  int64_t Actor = 0;
  ActorFields Fields;
  bool AllSharingHeaders = false;
};

using EditKind = std::variant<AddEdit, RemoveEdit, SetEdit>;

// One edit of a run. Path is where a plan names it ("edits[3].remove"); a
// request with a path has its refusals name the first element at fault
// ("actors[1]"), as a plan's paths do. Empty for a subcommand's one edit.
struct EditRequest {
  AskedPlace Place;
  EditKind What;
  bool HasOffset = false;
  uint64_t Offset = 0;
  std::string Path;
};

// "the main header" or "alternate header 1".
std::string headerName(int32_t Header);

// Which lists a request changes for certain (the header must have them),
// and whether it edits a shared list for every header that uses it.
bool changesActorList(const EditRequest& Request);
bool changesObjectList(const EditRequest& Request);
bool editsAllSharingHeaders(const EditRequest& Request);

// Makes the header's new lists from Lists (as the requests before it left
// them), recording each change in Changes. Returns the refusal's line, or
// empty; Element then names the element at fault when the request names
// elements ("actors[0]", "needs"). Where names the header in the refusals
// ("the main header of map 1 of scene 5").
std::string makeNewLists(const EditRequest& Request, const std::string& Where, HeaderContents& Lists,
                         ListChanges& Changes, std::string& Element);

// How the run places a map that moves.
struct SessionOptions {
  PlaceRule Rule = PlaceRule::Gap;
  bool Grow = false;
  // Leave the file table as it is (the moved map's entry keeps its range).
  bool KeepFileTable = false;
  // The image's name in refusals ("r.z64: the image is compressed; ...").
  std::string ImageName;
};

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
};

// A byte range [Start, End) of the image.
struct ByteRange {
  uint64_t Start = 0;
  uint64_t End = 0;
};

// Ranges, sorted and apart, outside of which the two images are equal byte
// for byte (runs of equal bytes shorter than 16 between two differences are
// taken in); bytes past the shorter image are in the last.
std::vector<ByteRange> differingRanges(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                       size_t AfterSize);

// The BPS patch from Source (the ROM file's bytes as stored) to Target (the
// edited image in the file's byte order), Hints its copied blocks, Metadata
// its metadata text, checked by replaying it over Source that it rebuilds
// Target exactly. Empty, with Patch made; otherwise why not, in words ("not
// enough memory to make the patch").
std::string makeCheckedPatch(const DynamicArray& Source, const DynamicArray& Target,
                             const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                             std::vector<uint8_t>& Patch);

// One edited map's notes record: Text is appended to Folder + FileName, the
// file named after the written ROM ("<ROM file name>.Scene<s>_Map<m>.dat").
// Edit is the map's edit in the context's Edits.
struct NotesRecord {
  size_t Edit = 0;
  std::string Folder;
  std::string FileName;
  std::string Text;
};

struct FinishedEdit;

// What finishEdits is told that the engine cannot know, and what to make.
struct FinishRequest {
  // The image's size as loaded, before the edit (in the space it was edited
  // in: a compressed image's decompressed size).
  uint64_t LoadedSize = 0;
  // A dry run: only the step between the edit and the bytes runs and the
  // ranges are made; the image stays big-endian, as the plan's report reads
  // it, and no patch or notes are made.
  bool DryRun = false;
  // The step between the edit and the bytes, when set: it may lay the edited
  // (big-endian) image out anew, and then sets the ranges and the patch's
  // copied blocks of Finished for the image it made. Ok, or the outcome it
  // refused with (its lines on the context's stream).
  std::function<EditOutcome(EditContext& Context, FinishedEdit& Finished)> Layout;
  // The patch, when PatchSource is set: from it (the file's bytes as read) to
  // the image, with PatchMetadata; PatchName names it in a refusal.
  const DynamicArray* PatchSource = nullptr;
  std::string PatchMetadata;
  std::string PatchName;
  // The notes records, when Notes: the written ROM's folder (as its path
  // gives it, separator included) and file name, and the UTC time of the run
  // in seconds since 1970.
  bool Notes = false;
  std::string WrittenFolder;
  std::string WrittenName;
  int64_t Time = 0;
};

// What a finished run produced. Image is the context's image, now in the
// file's byte order (big-endian still after a dry run). Changed holds the
// ranges outside of which every byte is as the file was loaded (sorted,
// apart and merged; bytes past the loaded size are in the last when the
// image grew). PatchHints are the blocks of the image that a patch copies
// from the loaded one (the moved maps' old bytes). Patch is the BPS patch
// (HasPatch) and Notes the notes records, when asked for.
struct FinishedEdit {
  const DynamicArray* Image = nullptr;
  std::vector<ByteRange> Changed;
  std::vector<CopiedBlock> PatchHints;
  bool HasPatch = false;
  std::vector<uint8_t> Patch;
  std::vector<NotesRecord> Notes;
};

// The header by its number: -1 the main header (the map's alternate header
// list is not read), 0 and up an alternate header.
EditOutcome chooseHeaderByNumber(EditContext& Context, int32_t Header);

// Checks every request and rebuilds the maps; the image is unchanged. True,
// or false with the refusal.
bool planEdits(EditSession& Session, Refusal& Why);

// Places and applies every map planEdits rebuilt, in memory. True, or false
// with the refusal (no room, unknown bytes under an offset, a stale file
// table); the maps placed before it stay applied in the image.
bool applyEdits(EditSession& Session, Refusal& Why);

// Finishes the applied run as Request asks, into Finished; the file is not
// touched. True, or false with the refusal: the step between the edit and
// the bytes refused (its outcome), or the patch could not be made (its line,
// naming Request.PatchName).
bool finishEdits(EditSession& Session, const FinishRequest& Request, FinishedEdit& Finished, Refusal& Why);
