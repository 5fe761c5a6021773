// The stages of an edit, on values: each takes the image and the edit it
// works on and returns one outcome. What a stage learns goes into the
// MapEdit (the compatible stages' Selection and LevelInfo), what it
// refuses comes back as the outcome.
//
//   findScene -> pickMap -> scanHeaderByNumber (readHeaderList,
//   scanAlternateHeader | scanMainHeader) -> headerListOutcome
//   -> takeRebuiltMap -> placeMapAt | placeMapByRule | placeMapInPlace
//   -> applyMapEdit -> [recomputeChecksumWords]
//
// The edit session (edit_session.h) calls them in that order for each map,
// and the subcommands that look at one header (info, room) call the choice
// stages the same way. The compatible front ends ask their questions
// between them, in the order of the dialogue and the positional command
// line: they go through the step machine of edit_steps.h, which keeps its
// own record of where the edit stands and refuses a step out of order.
//
// Nothing changes the image before applyMapEdit, and every check the apply
// needs (the placement guard, the walks of the pointer repair) has passed by
// the end of placement: after the apply nothing can refuse. No stage touches
// the ROM file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checksum.h"
#include "edit_plan.h"
#include "gap_placement.h"
#include "list_edit.h"
#include "list_kinds.h"
#include "map_repair.h"
#include "image_order.h"
#include "text_format.h"
#include "rom_space.h"
#include "run_records.h"
#include "edit_outcome.h"
#include "refusal.h"

// The kind of list a NoList outcome of the edit whose choices are Choice
// names (the kind of its procedure); nullptr for every other outcome.
const ListKind* missingListKind(EditOutcome Outcome, const Selection& Choice);

// Which rule placed a map: it stayed where it was (an edit in place, or not
// yet placed), the smallest free range (Gap), the free-space finder's offset
// (End), the image's old end with the image grown (Grow), or the user's
// offset (Offset).
enum class MapPlacement { Kept, Gap, End, Grow, Offset };

// "gap", "end", "grow", "offset"; "" for Kept.
const char* placementName(MapPlacement Placement);

// One edit of whole lists of one header: the header, what changed and where
// the rebuild put its new lists, in the map as it stood then.
struct HeaderEdit {
  int32_t Header = -1;  // as the command lines number it: -1 the main header
  uint32_t HeaderOff = 0;
  ListChanges Changes;
  EditedMap Placed;
  int64_t PlanIndex = -1;  // the edit's place in a plan of several
};

// One edit of one map: the user's choices for it, what the stages learned
// about its scene and map, the rebuilt list and map, and what its placement
// and apply did.
struct MapEdit {
  Selection Choice;
  LevelInfo Level{0, 0, 0, 0, 0, 0};
  DynamicArray NewList{0};
  DynamicArray NewMap{0};

  // What the choice stages found: the scene in the scene table (findScene)
  // and the map among the scene's maps (pickMap). A refusal names the part
  // of the ROM the edit had reached.
  bool SceneFound = false;
  bool MapFound = false;

  // The edited header as the command lines number it: -1 the main header.
  int32_t Header = -1;
  // The alternate header list's outcome, once read (it is read at most once).
  bool AlternateHeadersRead = false;
  EditOutcome AlternateHeaders = EditOutcome::Ok;

  // What is added: the new object numbers (objects), or the new actor
  // entries, 16 bytes each in ROM order (actors; empty: the placeholder).
  // Set by the front end before buildNewMap.
  std::vector<uint16_t> Objects;
  std::vector<uint8_t> Actors;

  // The edit of whole lists (the subcommands): each header edit of this
  // map in the order made, the map rebuilt from all of them (NewMap), and
  // whether every new list went in place (the map then stays where it is).
  bool WholeLists = false;
  std::vector<HeaderEdit> HeaderEdits;
  bool InPlace = false;
  // Recorded at placement in place: the bytes of the lists the apply
  // rewrites (the list commands apart).
  std::vector<ByteChange> ListBytes;
  // The rule that placed the map.
  MapPlacement PlacedBy = MapPlacement::Kept;
  // Why placeMapByRule found no room, in words ("the largest free range is
  // ..."); empty otherwise.
  std::string NoRoomReason;
  // Set by the edge's writeNotesRecords: why the map's notes record was not written
  // (the line said on standard error); empty when it was.
  std::string NotesProblem;

  // What the placement guard refused: the range the new map would have
  // overwritten, and the offset it was refused at.
  bool HasOverwritten = false;
  OccupiedRange Overwritten;
  uint32_t OverwriteOffset = 0;

  // Made at placement: every pointer write of the move (the file table
  // entry's included; the apply drops those without the file table fix),
  // and the commands of the edited header that the rebuilt map changes.
  RepairPlan Repair;
  std::vector<CommandChange> Commands;
};

// The one object an edit runs on: the image, where it came from and goes,
// and the edits made to it (today one per run). Every front end, the tests
// and the fuzz harness make one and hand it to the steps below.
struct EditContext {
  EditContext() { Edits.emplace_back(); }
  EditContext(const EditContext&) = delete;
  EditContext& operator=(const EditContext&) = delete;

  DynamicArray Image{0};

  // Where the stages write their lines: the compatible front ends pass the
  // console, the subcommands a stream they read back. Nothing by default.
  std::ostream* Out = &discardStream();
  std::ostream& out() const { return *Out; }

  // The order the file had: the image is big-endian in memory, where every
  // stage works, and goes back to this order when it is written or patched.
  ImageByteOrder FileOrder = ImageByteOrder::BigEndian;

  std::deque<MapEdit> Edits;

  // Where in a plan of several edits the front end stands, for its
  // refusals: "edits[3].remove" and 3; empty and -1 outside a plan.
  std::string ReportPath;
  int64_t ReportEdit = -1;

  // Gap placement's model of the image's free space: built by the first
  // placeMapByRule of a run and kept up to date by each apply after it.
  bool FreeSpaceKnown = false;
  FreeSpace Free;
  // The image grew (placeMapByRule with Grow) from this size; 0: it did not.
  uint64_t GrewFrom = 0;
  // The front end keeps the file table as it is (set before placement): a
  // moving map's file table entry keeps naming its old range, which is then
  // free for placeMapByRule only to grow the map where it is.
  bool FileTableKept = false;

  // The checksum words before and after the apply.
  Checksum OldChecksum{};
  Checksum NewChecksum{};
  bool OldChecksumRead = false;  // the first apply read OldChecksum
  bool ChecksumRecomputed = false;

  // Forgets every edit, keeping the image's block for a new
  // load (the fuzz harness runs many edits over one buffer this way).
  void reset() {
    FileOrder = ImageByteOrder::BigEndian;
    ReportPath.clear();
    ReportEdit = -1;
    Edits.clear();
    Edits.emplace_back();
    OldChecksum = NewChecksum = Checksum{};
    OldChecksumRead = false;
    FreeSpaceKnown = false;
    Free = FreeSpace{};
    GrewFrom = 0;
    FileTableKept = false;
    ChecksumRecomputed = false;
  }

  // The edit the steps work on.
  MapEdit& edit() { return Edits.back(); }
  const MapEdit& edit() const { return Edits.back(); }
};

// A compatible stage's result as an outcome: NotFound is the given refusal.
EditOutcome stageOutcome(StageResult Result, EditOutcome NotFound = EditOutcome::OutsideImage);

// Whether a loaded image can be edited at all: RomUnreadable without a
// block, RomTooSmall (its line on Out) when it cannot hold the fixed tables.
EditOutcome checkLoadedImage(const DynamicArray& Image, std::ostream& Out);

// Scene lookup for a scene number 0 to 109 (SceneOutOfRange otherwise).
EditOutcome findScene(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Scene);

// A map number of the found scene (MapOutOfRange otherwise).
EditOutcome pickMap(MapEdit& Edit, int32_t Map);

// Reads the map's alternate header list (once; later calls give the first
// outcome): Ok, NoAlternateHeaders or OutsideImage.
EditOutcome readHeaderList(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit);

// The header to edit by number, -1 the main header, 0 and up the alternate
// headers (whose list must have been read), then the header scan.
EditOutcome scanAlternateHeader(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Header);

// The main header, without reading the alternate header list, then the
// header scan.
EditOutcome scanMainHeader(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit);

// The header by its number: -1 the main header (the alternate header list
// is not read), 0 and up an alternate header (the list read first).
EditOutcome scanHeaderByNumber(const DynamicArray& Image, std::ostream& Out, MapEdit& Edit, int32_t Header);

// Whether the scanned header has the list that the procedure grows: Ok or
// NoList. Changes nothing.
EditOutcome headerListOutcome(const MapEdit& Edit, int32_t ProcedureType);

// An edit of whole lists, rebuilt by the caller from the map's bytes
// (buildEditedMap, once per header edit): Map is the new map, Edits the
// header edits made, InPlace whether every list went in place (Map then has
// the old map's size). A map that moves is padded to a multiple of 16.
EditOutcome takeRebuiltMap(MapEdit& Edit, DynamicArray&& Map, std::vector<HeaderEdit> Edits, bool InPlace,
                           bool OldListKept);

// Places the context's current edit's new map at the user's offset, or
// where the free-space finder says. Both pass the placement guard and plan
// the pointer repair (every walk it needs), and record the commands the
// rebuilt map changes.
EditOutcome placeMapAt(EditContext& Context, uint32_t Offset);
EditOutcome placeMapByFinder(EditContext& Context);

// An edit of whole lists whose lists all went in place: the map keeps its
// place and size, and no pointer changes.
EditOutcome placeMapInPlace(EditContext& Context);

// How the subcommands place a map that moves: into the smallest free range
// that holds it (Gap; gap_placement.h), or where the finder says (End),
// 16-byte aligned. A map that fits no free range goes where End puts it,
// when it fits inside the image there, over zero bytes only (its own old
// range apart) and over no occupied range. Otherwise Grow puts it at the
// image's end rounded up to 16 and grows the image by whole MiB up to 64
// MiB; without Grow it is NoRoom, with NoRoomReason naming the largest free
// range. The new map never covers a non-zero byte outside its old range.
// Sets PlacedBy.
enum class PlaceRule { Gap, End };
EditOutcome placeMapByRule(EditContext& Context, PlaceRule Rule, bool Grow);

// The apply of the placed edit, all but the checksum words: moves the map
// and makes the planned pointer writes (the file table entry's only when
// FixFileTable). ChecksumDue says whether the words need recomputing: when
// the file table is fixed or the edit changed a byte they cover (a map
// edited in place changes no pointer: only the latter). A run of several
// maps recomputes them once, after its last map, since they sum the image as
// a whole.
EditOutcome applyMapEdit(EditContext& Context, bool FixFileTable, bool& ChecksumDue);

// Recomputes and writes the checksum words of the image as it stands (not
// for an image whose boot code no variant matches), and records them as
// the run's new words.
void recomputeChecksumWords(EditContext& Context);

// The placement guard's refusal of the current edit, when it refused a
// place (HasOverwritten): one line, "the new map (0x1A0 bytes at 0xBB08D0)
// would overwrite scene 12 (0xBB0800-0xBB1200)". None otherwise.
std::optional<Refusal> overwriteRefusal(const EditContext& Context);
