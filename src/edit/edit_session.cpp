#include "edit_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "compression.h"
#include "list_rebuild.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "room_view.h"
#include "scene_analysis.h"
#include "text_format.h"

namespace {

// ----------------------------------------------------------- the checks

std::string mapWithRange(const EditContext& Context) {
  const MapEdit& edit = Context.edit();
  return "map " + std::to_string(edit.Choice.Map) + " of scene " + std::to_string(edit.Choice.Scene) + " (" +
         hexUpper(edit.Level.MapOff[0]) + "-" + hexUpper(edit.Level.MapOff[1]) + ")";
}

// An edit rewrites the map's file table entry as one stored uncompressed,
// and the stages read the map as it is stored. The edge has decompressed a
// compressed image already; what is refused here is an image still
// compressed, or a map whose own entry is stored at another size than the
// map's. ImageCompressed is what imageIsCompressed says of the image. The
// refusal's line, or empty.
std::string compressedRefusal(const EditSession& Session, bool ImageCompressed) {
  const EditContext& context = Session.Context;
  const uint32_t start = context.edit().Level.MapOff[0];
  if (!ImageCompressed && !mapEntryIsCompressed(context.Image, start)) return "";
  if (ImageCompressed) {
    return Session.Options.ImageName + ": the image is compressed; it must be decompressed first";
  }
  return mapWithRange(context) + ": its file is stored compressed in " + Session.Options.ImageName +
         "; the image must be decompressed first";
}

// The file table fix finds the map's entry as the first one whose virtual
// start is the map's start. When none does, an earlier edit moved the map
// without fixing its entry, and moving it again would lose the last trace of
// which entry was its own: the edit is refused (the plan made at placement
// knows). A map that grows or is edited where it is keeps its start, and is
// not refused.
std::string staleFileTableRefusal(const EditSession& Session) {
  const MapEdit& edit = Session.Context.edit();
  if (!edit.Repair.FileTableLooked || edit.Repair.FileEntryFound) return "";
  if (edit.Choice.InjectionOff == edit.Level.MapOff[0]) return "";
  return mapWithRange(Session.Context) + " has no file table entry (none starts at " + hexUpper(edit.Level.MapOff[0]) +
         "): an earlier edit left the file table stale; 'mapgrow check --fix-file-table " + Session.Options.ImageName +
         "' can repair it (or edit with --keep-file-table)";
}

// A map placed at the user's offset never covers a non-zero byte outside
// its own old range: bytes that no range of the space model names (the
// placement guard has passed) are unknown data, not free space. The
// refusal's line, or empty.
std::string unknownBytesRefusal(const EditContext& Context) {
  const MapEdit& edit = Context.edit();
  if (edit.PlacedBy != MapPlacement::Offset) return "";
  const uint64_t start = edit.Choice.InjectionOff;
  const uint64_t size = edit.NewMap.getSIZE();
  uint64_t at = 0;
  if (!firstNonZeroOutside(Context.Image, start, start + size, edit.Level.MapOff[0], edit.Level.MapOff[1], at)) {
    return "";
  }
  return "the new map (" + hexUpper(size) + " bytes at " + hexUpper(start) + ") would overwrite non-zero bytes from " +
         hexUpper(at) + " that nothing the tables name holds; give an --offset over zero bytes, or leave --offset out";
}

// "the main header of map 1 of scene 5", "alternate header 0 of map 1 of
// scene 5".
std::string headerWhere(const EditContext& Context) {
  const MapEdit& edit = Context.edit();
  return headerName(edit.Header) + " of map " + std::to_string(edit.Choice.Map) + " of scene " +
         std::to_string(edit.Choice.Scene);
}

// The list commands of the header at file offset HeaderOff of a map's bytes,
// as the header scan reads them from the image: the last command of each
// kind counts. False when the header does not end inside the bytes.
bool scanWorkingHeader(const DynamicArray& Map, uint32_t HeaderOff, LevelInfo& Level) {
  LastListCommands lists;
  uint32_t failOff = 0;
  const bool walked = walkHeaderCommands(
      Map, HeaderOff, Map.getSIZE(),
      [&](const HeaderCommand& Command) {
        lists.take(Command);
        return true;
      },
      failOff);
  takeHeaderLists(lists, Level);
  return walked;
}

// Starts the run's next map edit in a fresh record, after one applied
// (Applied), or in the same record cleared, after one only looked at.
void startEdit(EditContext& Context, bool Applied) {
  if (Applied) {
    Context.Edits.emplace_back();
  } else {
    Context.Edits.back() = MapEdit{};
  }
}

// Finds the request's scene, map and header in the image, of which
// ImageCompressed is what imageIsCompressed says.
bool chooseRequestHeader(EditSession& Session, size_t Index, bool ImageCompressed, Refusal& Why) {
  EditContext& context = Session.Context;
  MapEdit& edit = context.edit();
  const AskedPlace& place = Session.Requests[Index].Place;
  EditOutcome outcome = findScene(context.Image, context.out(), edit, place.Scene.Value);
  if (outcome == EditOutcome::Ok) outcome = pickMap(edit, place.Map.Value);
  if (outcome == EditOutcome::Ok) outcome = scanHeaderByNumber(context.Image, context.out(), edit, place.Header.Value);
  if (outcome != EditOutcome::Ok) return refuseWith(Why, outcome, static_cast<int64_t>(Index));
  if (const std::string compressed = compressedRefusal(Session, ImageCompressed); !compressed.empty()) {
    return refuseWith(Why, compressed);
  }
  return true;
}

// Where in the run the front end's refusals stand: the request's path and
// index in a plan, nothing for a subcommand's one edit.
void standAt(EditSession& Session, size_t Index) {
  const std::string& path = Session.Requests[Index].Path;
  Session.Context.ReportPath = path;
  Session.Context.ReportEdit = path.empty() ? -1 : static_cast<int64_t>(Index);
}

// Places the combined lists of the map's pending headers in its bytes, one
// header after the other.
bool flushPending(EditSession& Session, MapWork& Work, Refusal& Why) {
  EditContext& context = Session.Context;
  std::vector<PendingHeader> pending = std::move(Work.Pending);
  Work.Pending.clear();
  // A refusal names the edit that made the lists; the request that asked
  // for the placement goes on under its own name.
  const std::string path = context.ReportPath;
  const int64_t reportEdit = context.ReportEdit;
  for (PendingHeader& header : pending) {
    standAt(Session, header.FirstStep);
    const int64_t asked = static_cast<int64_t>(header.FirstStep);
    // Where the lists stand now: an earlier header's placement may have
    // re-laid them.
    LevelInfo level = header.Level;
    level.MapOff[0] = 0;
    level.MapOff[1] = Work.Bytes.getSIZE();
    if (!scanWorkingHeader(Work.Bytes, header.HeaderOff, level)) {
      return refuseWith(Why, EditOutcome::OutsideImage, asked);
    }
    EditedMap placed;
    DynamicArray rebuilt(0);
    const StageResult built = buildEditedMap(context.out(), header.Choice, level, Work.Bytes, header.Lists,
                                             header.Combined, header.Rules, placed, rebuilt);
    if (built == StageResult::Refused && placed.Why) {
      return refuseWith(Why, header.Where + ": " + placed.Why->Lines.front());
    }
    if (built != StageResult::Done) {
      return refuseWith(Why, built == StageResult::NoMemory ? EditOutcome::NoMemory : EditOutcome::ListRefused, asked);
    }
    Work.Bytes = std::move(rebuilt);
    Work.Moves = Work.Moves || !placed.InPlace;
    Work.OldListKept = Work.OldListKept || level.OldListKept;
    // The placement is the first edit's: the later ones of the header were
    // combined into it.
    Work.Edits[header.FirstEdit].Placed = std::move(placed);
  }
  context.ReportPath = path;
  context.ReportEdit = reportEdit;
  return true;
}

// True when the request places an actor on the floor.
bool standsOnFloor(const EditRequest& Request) {
  if (const AddEdit* add = std::get_if<AddEdit>(&Request.What)) {
    return std::find(add->OnFloor.begin(), add->OnFloor.end(), true) != add->OnFloor.end();
  }
  if (const SetEdit* set = std::get_if<SetEdit>(&Request.What)) return set->Fields.PositionOnFloor;
  return false;
}

// Gives every position on the floor its height: the floor height at its x
// and z of the collision that the edited header's slot takes (room_view.h),
// recorded in Changes.Floors. The refusal's line (Element naming what a plan
// names), or empty.
std::string takeFloorHeights(const EditContext& Context, EditRequest& Request, ListChanges& Changes,
                             std::string& Element) {
  const MapEdit& edit = Context.edit();
  uint32_t sceneHeader = 0;
  const SceneCollision collision = readCollisionForSlot(
      Context.Image, edit.Level, headerSlot(Context.Image, edit.Level.MapOff[0], edit.Level.MapOff[1], edit.Header),
      &sceneHeader);
  const auto stand = [&](int16_t X, int16_t& Y, int16_t Z) -> std::string {
    if (const std::optional<int32_t> floor = floorHeight(collision, X, Z)) {
      Y = static_cast<int16_t>(std::clamp<int32_t>(*floor, INT16_MIN, INT16_MAX));
      Changes.Floors.push_back({X, Z, Y});
      return "";
    }
    const std::string where = headerName(edit.Header) + " of map " + std::to_string(edit.Choice.Map) + " of scene " +
                              std::to_string(edit.Choice.Scene);
    const std::string room = "mapgrow room ROM " + std::to_string(edit.Choice.Scene) + " " +
                             std::to_string(edit.Choice.Map) +
                             (edit.Header == -1 ? "" : " --header " + std::to_string(edit.Header));
    return "no floor at (" + std::to_string(X) + ", " + std::to_string(Z) + ") for " + where + ": " +
           (collision.Present ? "no floor polygon of the scene's collision holds that point"
                              : "the scene has no collision") +
           "; " + room + " shows the floors";
  };
  if (AddEdit* add = std::get_if<AddEdit>(&Request.What)) {
    for (size_t k = 0; k < add->Actors.size() && k < add->OnFloor.size(); ++k) {
      if (!add->OnFloor[k]) continue;
      ActorEntry& actor = add->Actors[k];
      if (std::string refused = stand(actor.X, actor.Y, actor.Z); !refused.empty()) {
        Element = "actors[" + std::to_string(k) + "].position";
        return refused;
      }
    }
  } else if (SetEdit* set = std::get_if<SetEdit>(&Request.What); set != nullptr && set->Fields.Position) {
    std::array<int16_t, 3>& position = *set->Fields.Position;
    if (std::string refused = stand(position[0], position[1], position[2]); !refused.empty()) {
      Element = "position";
      return refused;
    }
  }
  return "";
}

// Starts the pending edits of the request's header in Work: the header as
// the earlier edits of the map left it (its lists may have moved and
// changed, its place in the map has not), its lists read from Work's bytes.
// The pending edits of other headers are placed first unless they and this
// one read lists nothing else reads.
bool startPendingHeader(EditSession& Session, size_t Index, MapWork& Work, const ListRules& Rules, Refusal& Why) {
  EditContext& context = Session.Context;
  const int64_t asked = static_cast<int64_t>(Index);
  const MapEdit& edit = context.edit();
  const uint32_t headerOff = edit.Choice.MapScanningOff;
  LevelInfo level = edit.Level;
  level.MapOff[0] = 0;
  level.MapOff[1] = Work.Bytes.getSIZE();
  if (!scanWorkingHeader(Work.Bytes, headerOff, level)) return refuseWith(Why, EditOutcome::OutsideImage, asked);
  // Edits of headers whose lists nothing else reads are placed in any
  // order; any other edit is placed after those before it.
  const bool alone =
      !Rules.AllSharingHeaders && headerListsAlone(Work.Bytes, 0, Work.Bytes.getSIZE(), headerOff, level);
  const bool apart = std::all_of(Work.Pending.begin(), Work.Pending.end(),
                                 [&](const PendingHeader& P) { return P.Alone && P.HeaderOff != headerOff; });
  if (!(alone && apart)) {
    if (!flushPending(Session, Work, Why)) return false;
    if (!scanWorkingHeader(Work.Bytes, headerOff, level)) {
      return refuseWith(Why, EditOutcome::OutsideImage, asked);
    }
  }
  PendingHeader fresh;
  fresh.HeaderOff = headerOff;
  fresh.Rules = Rules;
  fresh.Alone = alone;
  fresh.FirstEdit = Work.Edits.size();
  fresh.FirstStep = Index;
  fresh.Where = headerWhere(context);
  fresh.Choice = edit.Choice;
  fresh.Level = edit.Level;
  if (const std::optional<Refusal> unreadable = readHeaderContents(Work.Bytes, level, fresh.Lists)) {
    return refuseWith(Why, headerWhere(context) + ": " + refusalText(*unreadable));
  }
  Work.Pending.push_back(std::move(fresh));
  return true;
}

// Checks one request against its map as the earlier requests left it
// (Work) and combines its changes with those of the earlier requests of its
// header.
bool rebuildWithRequest(EditSession& Session, size_t Index, MapWork& Work, Refusal& Why) {
  EditContext& context = Session.Context;
  const EditRequest& request = Session.Requests[Index];
  const int64_t asked = static_cast<int64_t>(Index);
  MapEdit& edit = context.edit();
  for (const ListKind& kind : kListKinds) {
    if (!changesList(request, kind)) continue;
    const EditOutcome outcome = headerListOutcome(edit, kind.Procedure);
    if (outcome == EditOutcome::Ok) continue;
    // The refusal is worded with the kind of list it is about.
    edit.Choice.ProcedureType = kind.Procedure;
    return refuseWith(Why, outcome, asked);
  }

  ListRules rules;
  rules.AllSharingHeaders = editsAllSharingHeaders(request);
  rules.Append = request.HasOffset;
  const uint32_t headerOff = edit.Choice.MapScanningOff;
  auto pending = std::find_if(Work.Pending.begin(), Work.Pending.end(),
                              [&](const PendingHeader& P) { return P.HeaderOff == headerOff; });
  if (pending != Work.Pending.end() &&
      (pending->Rules.AllSharingHeaders != rules.AllSharingHeaders || pending->Rules.Append != rules.Append)) {
    pending = Work.Pending.end();
  }
  if (pending == Work.Pending.end()) {
    if (!startPendingHeader(Session, Index, Work, rules, Why)) return false;
    pending = Work.Pending.end() - 1;
  }
  HeaderContents lists = pending->Lists;
  ListChanges changes;
  std::string element;
  // Positions on the floor take their heights first.
  std::optional<EditRequest> standing;
  if (standsOnFloor(request)) {
    standing = request;
    if (const std::string refused = takeFloorHeights(context, *standing, changes, element); !refused.empty()) {
      return refuseWith(Why, refused, element);
    }
  }
  if (std::optional<Refusal> refused =
          makeNewLists(standing ? *standing : request, headerWhere(context), lists, changes)) {
    Why = std::move(*refused);
    return false;
  }
  // A list holds at most 255 entries.
  for (const ListKind& kind : kListKinds) {
    if (!changes.changes(kind) || lists.count(kind) <= static_cast<size_t>(MAX_LIST_ENTRIES)) continue;
    edit.Choice.ProcedureType = kind.Procedure;
    edit.Choice.Add = static_cast<int32_t>(changes.added(kind));
    edit.Level.NoAct = static_cast<int32_t>(pending->Lists.count(kActorList));
    edit.Level.NoObj = static_cast<int32_t>(pending->Lists.count(kObjectList));
    return refuseWith(Why, EditOutcome::AmountOutOfRange, asked);
  }
  pending->Lists = std::move(lists);
  combineChanges(pending->Combined, changes);
  if (request.HasOffset) {
    Work.HasOffset = true;
    Work.Offset = request.Offset;
  }
  Work.Edits.push_back(
      {edit.Header, edit.Choice.MapScanningOff, std::move(changes), EditedMap{}, static_cast<int64_t>(Index)});
  // An edit for every sharing header changes lists that other headers'
  // later edits read: it is placed at once.
  if (rules.AllSharingHeaders) return flushPending(Session, Work, Why);
  return true;
}

// Places one map rebuilt from its requests and applies it, all but the
// checksum words: ChecksumDue becomes true when they need recomputing.
bool placeMap(EditSession& Session, MapWork& Work, Refusal& Why, bool& ChecksumDue) {
  EditContext& context = Session.Context;
  if (!chooseRequestHeader(Session, Work.FirstRequest, imageIsCompressed(context.Image), Why)) return false;
  const bool fixFileTable = !Session.Options.KeepFileTable;
  const bool inPlace = !Work.Moves;
  // A map whose tail shrank keeps its start: only its end moves.
  const MapEdit& old = context.edit();
  const bool shrinks = !inPlace && !Work.HasOffset && Work.Bytes.getSIZE() < old.Level.MapOff[1] - old.Level.MapOff[0];
  EditOutcome step =
      takeRebuiltMap(context.edit(), std::move(Work.Bytes), std::move(Work.Edits), inPlace, Work.OldListKept);
  if (step == EditOutcome::Ok) {
    step = inPlace          ? placeMapInPlace(context)
           : shrinks        ? placeMapAt(context, context.edit().Level.MapOff[0])
           : Work.HasOffset ? placeMapAt(context, static_cast<uint32_t>(Work.Offset))
                            : placeMapByRule(context, Session.Options.Rule, Session.Options.Grow);
    if (shrinks) context.edit().PlacedBy = MapPlacement::Kept;
  }
  if (step != EditOutcome::Ok) return refuseWith(Why, step, static_cast<int64_t>(Work.FirstRequest));
  if (const std::string covered = unknownBytesRefusal(context); !covered.empty()) return refuseWith(Why, covered);
  if (fixFileTable) {
    if (const std::string stale = staleFileTableRefusal(Session); !stale.empty()) return refuseWith(Why, stale);
  }
  bool due = false;
  if ((step = applyMapEdit(context, fixFileTable, due)) != EditOutcome::Ok) {
    return refuseWith(Why, step, -1);
  }
  ChecksumDue = ChecksumDue || due;
  return true;
}

}  // namespace

// A refusal the session words itself.
bool refuseWith(Refusal& Why, const std::string& Line, const std::string& Element) {
  Why = Refusal{};
  Why.Lines = {Line};
  Why.Element = Element;
  return false;
}

// A stage's outcome, worded by the front end: with the asked place of the
// request (Request >= 0) or the edit as it stood.
bool refuseWith(Refusal& Why, EditOutcome Outcome, int64_t Request) {
  Why = Refusal{};
  Why.Outcome = Outcome;
  Why.Request = Request;
  return false;
}

bool planEdits(EditSession& Session, Refusal& Why) {
  EditContext& context = Session.Context;
  context.FileTableKept = Session.Options.KeepFileTable;
  Session.Maps.clear();
  // Planning changes no byte of the image: whether it is compressed is
  // looked up once, not for each request (a walk of the whole file table).
  const bool imageCompressed = imageIsCompressed(context.Image);
  for (size_t k = 0; k < Session.Requests.size(); ++k) {
    standAt(Session, k);
    if (k > 0) startEdit(context, false);
    if (!chooseRequestHeader(Session, k, imageCompressed, Why)) return false;
    const MapEdit& edit = context.edit();
    auto work = std::find_if(Session.Maps.begin(), Session.Maps.end(), [&](const MapWork& W) {
      return W.Scene == edit.Choice.Scene && W.Map == edit.Choice.Map;
    });
    if (work == Session.Maps.end()) {
      const uint32_t start = edit.Level.MapOff[0], end = edit.Level.MapOff[1];
      if (end < start || !inImage(context.Image, start, end - start)) {
        // The rebuild names what is wrong with the map in its own words.
        Selection check = edit.Choice;
        mapIsWorkable(context.out(), check, edit.Level, context.Image);
        return refuseWith(Why, EditOutcome::ListRefused, static_cast<int64_t>(k));
      }
      MapWork fresh;
      fresh.Scene = edit.Choice.Scene;
      fresh.Map = edit.Choice.Map;
      fresh.FirstRequest = k;
      fresh.Bytes.setMEMBLOCK(end - start);
      if (fresh.Bytes.getAddress() == nullptr && end > start) {
        return refuseWith(Why, EditOutcome::NoMemory, static_cast<int64_t>(k));
      }
      std::copy_n(context.Image.getAddress() + start, end - start, fresh.Bytes.getAddress());
      Session.Maps.push_back(std::move(fresh));
      work = Session.Maps.end() - 1;
    }
    if (!rebuildWithRequest(Session, k, *work, Why)) return false;
  }
  for (MapWork& work : Session.Maps) {
    if (!flushPending(Session, work, Why)) return false;
  }
  return true;
}

bool applyEdits(EditSession& Session, Refusal& Why) {
  // The checksum words sum the image as a whole: recomputed once, after the
  // last map, they are what recomputing them after each map would leave.
  bool checksumDue = false;
  Session.Applied = false;
  for (size_t k = 0; k < Session.Maps.size(); ++k) {
    MapWork& work = Session.Maps[k];
    standAt(Session, work.FirstRequest);
    // The first map takes the record planning left; each later one a fresh
    // record beside the maps applied before it.
    startEdit(Session.Context, k > 0);
    if (!placeMap(Session, work, Why, checksumDue)) return false;
  }
  if (checksumDue) recomputeChecksumWords(Session.Context);
  Session.Context.ReportPath.clear();
  Session.Context.ReportEdit = -1;
  Session.Applied = true;
  return true;
}
