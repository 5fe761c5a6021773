#include "edit_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "compression.h"
#include "list_rebuild.h"
#include "notes_text.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "room_view.h"
#include "scene_analysis.h"
#include "text_format.h"

namespace {

template <class... Kinds>
struct Overloaded : Kinds... {
  using Kinds::operator()...;
};
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// ------------------------------------------------------- the new lists

// The objects the new actors need that the list lacks join it.
std::string addNeededObjects(const AddEdit& Add, const std::string& Where, HeaderContents& Lists, ListChanges& Changes,
                             std::string& Element) {
  const std::vector<uint16_t> needed = missingObjects(Add.Needs, Add.Actors, Lists.Objects);
  if (needed.empty()) return "";
  Element = "needs";
  if (!Lists.HasObjectList) {
    return Where + " has no object list, and the new actors need object " + hexWord(needed.front());
  }
  const std::string refused = addObjects(Lists, Changes, needed, Where);
  Changes.NeededObjects = needed.size();
  return refused;
}

std::string makeAdd(const AddEdit& Add, bool ByElement, const std::string& Where, HeaderContents& Lists,
                    ListChanges& Changes, std::string& Element) {
  std::string refused = addActors(Lists, Changes, Add.Actors, Add.Placeholders);
  if (ByElement && refused.empty() &&
      Lists.Objects.size() + Add.Objects.size() > static_cast<size_t>(MAX_LIST_ENTRIES)) {
    // Past 255 entries whatever the numbers are: the count refuses the
    // list, without a search for the first number at fault.
    Lists.Objects.insert(Lists.Objects.end(), Add.Objects.begin(), Add.Objects.end());
    Changes.AddedObjects.insert(Changes.AddedObjects.end(), Add.Objects.begin(), Add.Objects.end());
    return refused;
  }
  if (ByElement) {
    // The first object at fault is the one named: one the list holds, or
    // one given before it; found in one pass.
    std::vector<bool> seen(0x10000, false);
    for (uint16_t object : Lists.Objects) seen[object] = true;
    for (size_t k = 0; refused.empty() && k < Add.Objects.size(); ++k) {
      if (!seen[Add.Objects[k]]) {
        seen[Add.Objects[k]] = true;
        continue;
      }
      ListChanges probe;
      HeaderContents copy = Lists;
      const std::vector<uint16_t> before(Add.Objects.begin(), Add.Objects.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      Element = "objects[" + std::to_string(k) + "]";
      refused = addObjects(copy, probe, before, Where);
    }
  }
  if (refused.empty() && !Add.Objects.empty()) refused = addObjects(Lists, Changes, Add.Objects, Where);
  if (!refused.empty() || !Add.HasNeeds) return refused;
  return addNeededObjects(Add, Where, Lists, Changes, Element);
}

// The first element of Values whose prefix Operation refuses, named Key[k];
// empty when none is.
template <class Value, class Operation>
std::string firstRefusedElement(const std::vector<Value>& Values, const char* Key, const HeaderContents& Lists,
                                Operation&& Operate, std::string& Element) {
  for (size_t k = 0; k < Values.size(); ++k) {
    const std::vector<Value> upTo(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    HeaderContents copy = Lists;
    ListChanges probe;
    std::string refused = Operate(copy, probe, upTo);
    if (!refused.empty()) {
      Element = std::string(Key) + "[" + std::to_string(k) + "]";
      return refused;
    }
  }
  return "";
}

std::string makeRemove(const RemoveEdit& Remove, bool ByElement, const std::string& Where, HeaderContents& Lists,
                       ListChanges& Changes, std::string& Element) {
  if (ByElement) {
    // The first index or number at fault is the one named.
    std::string refused = firstRefusedElement(
        Remove.Actors, "actors", Lists,
        [&](HeaderContents& copy, ListChanges& probe, const std::vector<int64_t>& upTo) {
          return removeActors(copy, probe, upTo, Where);
        },
        Element);
    if (refused.empty()) {
      refused = firstRefusedElement(
          Remove.Objects, "objects", Lists,
          [&](HeaderContents& copy, ListChanges& probe, const std::vector<uint16_t>& upTo) {
            return removeObjects(copy, probe, upTo, Where);
          },
          Element);
    }
    if (!refused.empty()) return refused;
  }
  // Actors and objects may go in one edit: the actor list first, then the
  // object list, each on its own.
  std::string refused = Remove.Actors.empty() ? "" : removeActors(Lists, Changes, Remove.Actors, Where);
  if (refused.empty() && !Remove.Objects.empty()) refused = removeObjects(Lists, Changes, Remove.Objects, Where);
  return refused;
}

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

// A refusal the session words itself.
bool refuseWith(Refusal& Why, const std::string& Line, const std::string& Element = "") {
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
      [&](const HeaderCommand& command) {
        lists.take(command);
        return true;
      },
      failOff);
  takeHeaderLists(lists, Level);
  return walked;
}

// Chooses the request's scene, map and header in the image, of which
// ImageCompressed is what imageIsCompressed says.
bool chooseRequestHeader(EditSession& Session, size_t Index, bool ImageCompressed, Refusal& Why) {
  EditContext& context = Session.Context;
  const AskedPlace& place = Session.Requests[Index].Place;
  EditOutcome outcome = chooseScene(context, place.Scene.Value);
  if (outcome == EditOutcome::Ok) outcome = chooseMap(context, place.Map.Value);
  if (outcome == EditOutcome::Ok) outcome = chooseHeaderByNumber(context, place.Header.Value);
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

// Checks one request against its map as the earlier requests left it
// (Work) and combines its changes with those of the earlier requests of its
// header.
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

bool rebuildWithRequest(EditSession& Session, size_t Index, MapWork& Work, Refusal& Why) {
  EditContext& context = Session.Context;
  const EditRequest& request = Session.Requests[Index];
  const int64_t asked = static_cast<int64_t>(Index);
  MapEdit& edit = context.edit();
  EditOutcome outcome = EditOutcome::Ok;
  if (changesActorList(request)) outcome = headerListOutcome(context, PROCEDURE_ADD_ACTORS);
  if (outcome == EditOutcome::Ok && changesObjectList(request)) {
    outcome = headerListOutcome(context, PROCEDURE_ADD_OBJECTS);
  }
  if (outcome != EditOutcome::Ok) return refuseWith(Why, outcome, asked);

  ListRules rules;
  rules.AllSharingHeaders = editsAllSharingHeaders(request);
  rules.Append = request.HasOffset;
  const uint32_t headerOff = edit.Choice.MapScanningOff;
  auto pending = std::find_if(Work.Pending.begin(), Work.Pending.end(),
                              [&](const PendingHeader& p) { return p.HeaderOff == headerOff; });
  if (pending != Work.Pending.end() &&
      (pending->Rules.AllSharingHeaders != rules.AllSharingHeaders || pending->Rules.Append != rules.Append)) {
    pending = Work.Pending.end();
  }
  if (pending == Work.Pending.end()) {
    // The header as the earlier edits of the map left it: its lists may have
    // moved and changed, its place in the map has not.
    LevelInfo level = edit.Level;
    level.MapOff[0] = 0;
    level.MapOff[1] = Work.Bytes.getSIZE();
    if (!scanWorkingHeader(Work.Bytes, headerOff, level)) return refuseWith(Why, EditOutcome::OutsideImage, asked);
    // Edits of headers whose lists nothing else reads are placed in any
    // order; any other edit is placed after those before it.
    const bool alone =
        !rules.AllSharingHeaders && headerListsAlone(Work.Bytes, 0, Work.Bytes.getSIZE(), headerOff, level);
    const bool apart = std::all_of(Work.Pending.begin(), Work.Pending.end(),
                                   [&](const PendingHeader& p) { return p.Alone && p.HeaderOff != headerOff; });
    if (!(alone && apart)) {
      if (!flushPending(Session, Work, Why)) return false;
      if (!scanWorkingHeader(Work.Bytes, headerOff, level)) {
        return refuseWith(Why, EditOutcome::OutsideImage, asked);
      }
    }
    PendingHeader fresh;
    fresh.HeaderOff = headerOff;
    fresh.Rules = rules;
    fresh.Alone = alone;
    fresh.FirstEdit = Work.Edits.size();
    fresh.FirstStep = Index;
    fresh.Where = headerWhere(context);
    fresh.Choice = edit.Choice;
    fresh.Level = edit.Level;
    std::string problem;
    if (!readHeaderContents(Work.Bytes, level, fresh.Lists, problem)) {
      return refuseWith(Why, headerWhere(context) + ": " + problem);
    }
    Work.Pending.push_back(std::move(fresh));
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
  if (const std::string refused =
          makeNewLists(standing ? *standing : request, headerWhere(context), lists, changes, element);
      !refused.empty()) {
    return refuseWith(Why, refused, element);
  }
  // A list holds at most 255 entries.
  const struct {
    bool Changes;
    int32_t Procedure;
    size_t Count;
    size_t Added;
  } kinds[] = {
      {changes.changesActors(), PROCEDURE_ADD_ACTORS, lists.Actors.size(), changes.AddedActors.size()},
      {changes.changesObjects(), PROCEDURE_ADD_OBJECTS, lists.Objects.size(), changes.AddedObjects.size()},
  };
  for (const auto& kind : kinds) {
    if (!kind.Changes || kind.Count <= static_cast<size_t>(MAX_LIST_ENTRIES)) continue;
    edit.Choice.ProcedureType = kind.Procedure;
    edit.Choice.Add = static_cast<int32_t>(kind.Added);
    edit.Level.NoAct = static_cast<int32_t>(pending->Lists.Actors.size());
    edit.Level.NoObj = static_cast<int32_t>(pending->Lists.Objects.size());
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
  EditOutcome step = useRebuiltMap(context, std::move(Work.Bytes), std::move(Work.Edits), inPlace, Work.OldListKept);
  if (step == EditOutcome::Ok) {
    step = inPlace          ? placeInPlace(context)
           : shrinks        ? placeAt(context, context.edit().Level.MapOff[0])
           : Work.HasOffset ? placeAt(context, static_cast<uint32_t>(Work.Offset))
                            : placeByRule(context, Session.Options.Rule, Session.Options.Grow);
    if (shrinks) context.edit().PlacedBy = MapPlacement::Kept;
  }
  if (step != EditOutcome::Ok) return refuseWith(Why, step, static_cast<int64_t>(Work.FirstRequest));
  if (const std::string covered = unknownBytesRefusal(context); !covered.empty()) return refuseWith(Why, covered);
  if (fixFileTable) {
    if (const std::string stale = staleFileTableRefusal(Session); !stale.empty()) return refuseWith(Why, stale);
  }
  bool due = false;
  if ((step = applyEditLeavingChecksum(context, fixFileTable, due)) != EditOutcome::Ok) {
    return refuseWith(Why, step, -1);
  }
  ChecksumDue = ChecksumDue || due;
  return true;
}

}  // namespace

std::string headerName(int32_t Header) {
  return Header == -1 ? "the main header" : "alternate header " + std::to_string(Header);
}

bool changesActorList(const EditRequest& Request) {
  return std::visit(
      Overloaded{[](const AddEdit& add) { return !add.Actors.empty(); },
                 [](const RemoveEdit& remove) { return !remove.Actors.empty(); }, [](const SetEdit&) { return true; }},
      Request.What);
}

bool changesObjectList(const EditRequest& Request) {
  return std::visit(Overloaded{[](const AddEdit& add) { return !add.Objects.empty(); },
                               [](const RemoveEdit& remove) { return !remove.Objects.empty(); },
                               [](const SetEdit&) { return false; }},
                    Request.What);
}

bool editsAllSharingHeaders(const EditRequest& Request) {
  return std::visit(Overloaded{[](const AddEdit&) { return false; },
                               [](const RemoveEdit& remove) { return remove.AllSharingHeaders; },
                               [](const SetEdit& set) { return set.AllSharingHeaders; }},
                    Request.What);
}

std::string makeNewLists(const EditRequest& Request, const std::string& Where, HeaderContents& Lists,
                         ListChanges& Changes, std::string& Element) {
  const bool byElement = !Request.Path.empty();
  return std::visit(
      Overloaded{
          [&](const AddEdit& add) { return makeAdd(add, byElement, Where, Lists, Changes, Element); },
          [&](const RemoveEdit& remove) { return makeRemove(remove, byElement, Where, Lists, Changes, Element); },
          [&](const SetEdit& set) {
            std::string refused = setActor(Lists, Changes, set.Actor, set.Fields, Where);
            if (!refused.empty()) Element = "actor";
            return refused;
          }},
      Request.What);
}

EditOutcome chooseHeaderByNumber(EditContext& Context, int32_t Header) {
  if (Header == -1) return chooseMainHeader(Context);
  const EditOutcome read = readAlternateHeaders(Context);
  return read == EditOutcome::Ok ? chooseHeader(Context, Header) : read;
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
    if (k > 0) nextEdit(context);
    if (!chooseRequestHeader(Session, k, imageCompressed, Why)) return false;
    const MapEdit& edit = context.edit();
    auto work = std::find_if(Session.Maps.begin(), Session.Maps.end(), [&](const MapWork& w) {
      return w.Scene == edit.Choice.Scene && w.Map == edit.Choice.Map;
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
  for (MapWork& work : Session.Maps) {
    standAt(Session, work.FirstRequest);
    nextEdit(Session.Context);
    if (!placeMap(Session, work, Why, checksumDue)) return false;
  }
  if (checksumDue) recomputeChecksumWords(Session.Context);
  Session.Context.ReportPath.clear();
  Session.Context.ReportEdit = -1;
  return true;
}

namespace {

// Sorts the ranges and merges those that touch or overlap; empty ones go.
std::vector<ByteRange> mergedRanges(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) {
    return a.Start < b.Start || (a.Start == b.Start && a.End < b.End);
  });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    if (range.End <= range.Start) continue;
    if (!merged.empty() && range.Start <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, range.End);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// What the applied edits changed in the image, as it stands big-endian.
void changedByEdits(const EditContext& context, uint64_t loadedSize, FinishedEdit& finished) {
  std::vector<ByteRange> ranges;
  if (context.ChecksumRecomputed) ranges.push_back({CRC1_OFF, CRC2_OFF + 4});
  for (const MapEdit& edit : context.Edits) {
    const uint64_t newStart = edit.Choice.InjectionOff;
    const uint64_t newEnd = newStart + edit.NewMap.getSIZE();
    ranges.push_back({edit.Level.MapOff[0], edit.Level.MapOff[1]});
    ranges.push_back({newStart, newEnd});
    for (const PointerWrite& write : edit.Repair.Writes) ranges.push_back({write.Off, uint64_t{write.Off} + 4});
    if (edit.WholeLists && edit.InPlace) continue;
    const uint64_t oldSize = edit.Level.MapOff[1] - edit.Level.MapOff[0];
    finished.PatchHints.push_back({newStart, edit.Level.MapOff[0], std::min<uint64_t>(oldSize, edit.NewMap.getSIZE())});
  }
  if (context.Image.getSIZE() > loadedSize) ranges.push_back({loadedSize, context.Image.getSIZE()});
  finished.Changed = mergedRanges(std::move(ranges));
}

// The ranges of a big-endian image once it is in order: a byte moves only
// inside its 32-bit word, so each range takes in the words it touches.
std::vector<ByteRange> rangesInOrder(const std::vector<ByteRange>& ranges, ImageByteOrder order, uint64_t size) {
  if (order != ImageByteOrder::Swapped16 && order != ImageByteOrder::LittleEndian) return ranges;
  std::vector<ByteRange> words;
  for (const ByteRange& range : ranges) {
    words.push_back({range.Start - range.Start % 4, std::min(size, (range.End + 3) / 4 * 4)});
  }
  return mergedRanges(std::move(words));
}

}  // namespace

std::vector<ByteRange> differingRanges(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                       size_t AfterSize) {
  constexpr size_t kJoined = 16;  // equal runs shorter than this are taken in
  std::vector<ByteRange> ranges;
  const size_t common = std::min(BeforeSize, AfterSize);
  size_t k = 0;
  while (k < common) {
    // Whole blocks of equal bytes are passed over at once.
    constexpr size_t kBlock = 4096;
    if (k % kBlock == 0 && common - k >= kBlock && std::memcmp(Before + k, After + k, kBlock) == 0) {
      k += kBlock;
      continue;
    }
    if (Before[k] == After[k]) {
      ++k;
      continue;
    }
    if (!ranges.empty() && k - ranges.back().End < kJoined) {
      ranges.back().End = k + 1;
    } else {
      ranges.push_back({k, k + 1});
    }
    ++k;
  }
  if (BeforeSize != AfterSize) {
    const uint64_t end = std::max(BeforeSize, AfterSize);
    if (!ranges.empty() && common - ranges.back().End < kJoined) {
      ranges.back().End = end;
    } else {
      ranges.push_back({common, end});
    }
  }
  return ranges;
}

std::string makeCheckedPatch(const DynamicArray& Source, const DynamicArray& Target,
                             const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                             std::vector<uint8_t>& Patch) {
  // A buffer without a block would be read as an empty image, and the patch
  // would make (or expect) a file of no bytes.
  if (Source.getAddress() == nullptr || Target.getAddress() == nullptr) {
    return "there is no image to make the patch from";
  }
  if (!makeBpsPatch(Source.getAddress(), Source.getSIZE(), Target.getAddress(), Target.getSIZE(), Hints, Metadata,
                    Patch)) {
    return Target.getSIZE() > kBpsMaxTargetSize
               ? "the edited image is larger than the " + std::to_string(kBpsMaxTargetSize) + " bytes a patch may make"
               : std::string("not enough memory to make the patch");
  }
  if (!patchRebuilds(Source.getAddress(), Source.getSIZE(), Patch.data(), Patch.size(), Target.getAddress(),
                     Target.getSIZE())) {
    return "the patch made does not rebuild the edited image, and was not written (a fault of this program)";
  }
  return "";
}

bool finishEdits(EditSession& Session, const FinishRequest& Request, FinishedEdit& Finished, Refusal& Why) {
  EditContext& context = Session.Context;
  Finished = FinishedEdit{};
  changedByEdits(context, Request.LoadedSize, Finished);
  // The step between the edit and the bytes.
  if (Request.Layout) {
    if (const EditOutcome laid = Request.Layout(context, Finished); laid != EditOutcome::Ok) {
      return refuseWith(Why, laid, -1);
    }
  }
  Finished.Image = &context.Image;
  if (Request.DryRun) return true;
  if (const EditOutcome ordered = finishInMemory(context); ordered != EditOutcome::Ok) {
    return refuseWith(Why, ordered, -1);
  }
  Finished.Changed = rangesInOrder(Finished.Changed, context.FileOrder, context.Image.getSIZE());
  if (Request.PatchSource != nullptr) {
    const std::string why = makeCheckedPatch(*Request.PatchSource, context.Image, Finished.PatchHints,
                                             Request.PatchMetadata, Finished.Patch);
    if (!why.empty()) return refuseWith(Why, printableName(Request.PatchName) + ": " + why);
    Finished.HasPatch = true;
  }
  if (Request.Notes) {
    for (size_t k = 0; k < context.Edits.size(); ++k) {
      const MapEdit& edit = context.Edits[k];
      // Every map the session edits is an edit of whole lists.
      if (!edit.WholeLists) continue;
      Finished.Notes.push_back({k, Request.WrittenFolder, notesFileNameBeside(Request.WrittenName, edit.Choice),
                                listEditNotesRecord(Request.WrittenName, Request.Time, edit.Choice, edit.Level,
                                                    edit.NewMap, edit.HeaderEdits)});
    }
  }
  return true;
}
