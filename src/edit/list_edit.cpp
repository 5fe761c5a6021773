#include "list_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "byte_order.h"
#include "list_rebuild.h"
#include "list_sharing.h"
#include "scene_analysis.h"
#include "tail_run.h"
#include "text_format.h"
#include "list_kinds.h"
#include "rom_layout.h"

namespace {

std::string objectName(uint16_t Number) { return "object " + hexWord(Number); }

// The first of Values given again later, or none.
template <typename T>
std::optional<T> repeatedValue(const std::vector<T>& Values) {
  // Each value is looked up among those before it, so the result is the value whose second
  // appearance comes first: {5, 7, 7, 5} gives 7, not 5.
  for (size_t k = 0; k < Values.size(); ++k) {
    if (std::find(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(k), Values[k]) !=
        Values.begin() + static_cast<std::ptrdiff_t>(k)) {
      return Values[k];
    }
  }
  return std::nullopt;
}

// Rounds up to a multiple of 16: 0x1234 becomes 0x1240, and 0x1240 stays as it is. A value above
// 0xFFFFFFF0 would wrap to 0.
uint32_t align16(uint32_t Value) { return (Value + 15U) & ~15U; }

// One list of the edited header: its kind, the old list as the header scan
// found it, and the new list's bytes.
struct EditedList {
  const ListKind* Kind = &kActorList;
  uint32_t OldOff = 0;
  uint32_t OldCount = 0;
  std::vector<uint8_t> NewBytes;
  uint32_t newCount() const { return static_cast<uint32_t>(NewBytes.size() / Kind->EntrySize); }
};

// The list of Kind as the header scan found it in Level, and its new
// entries from Lists.
EditedList editedList(const ListKind& Kind, const LevelInfo& Level, const HeaderContents& Lists) {
  const LevelList old = levelList(Level, Kind);
  EditedList list;
  list.Kind = &Kind;
  list.OldOff = old.Pointer & FILE_OFFSET_MASK;
  list.OldCount = static_cast<uint32_t>(std::max(old.Count, 0));
  list.NewBytes = Lists.storedEntries(Kind);
  return list;
}

// The list commands of kind Code in the header at file offset Header of Map
// (the old map's bytes, [0, Size)): their file offsets.
std::vector<uint32_t> listCommands(const DynamicArray& Map, uint32_t Size, uint32_t Header, uint8_t Code) {
  std::vector<uint32_t> commands;
  uint32_t failOff = 0;
  walkHeader(
      Map, Header, Size,
      [&](uint32_t At, uint8_t Command) {
        if (Command == Code) commands.push_back(At);
        return true;
      },
      failOff);
  return commands;
}

// Names a header of the map at [Start, End) of Image by its file offset, as
// the command lines number it: "the main header", "alternate header 1 (file
// offset 0x40)", or "the header at file offset 0x40" for one the alternate
// header list does not name.
std::function<std::string(uint32_t)> headerNamer(const DynamicArray& Image, uint32_t Start, uint32_t End) {
  std::vector<uint32_t> alternates;
  uint32_t listOff = 0;
  uint32_t failOff = 0;
  // An empty or reversed range, or a list offset of 0, leaves the alternates empty; every header
  // but the main one is then named by its offset alone.
  if (End > Start && lastAltHeaderListCommand(Image, Start, listOff, failOff) && listOff != 0) {
    readAltHeaderList(Image, Start, End - Start, listOff, MAP_SEGMENT, alternates, failOff);
  }
  // The offsets are captured by value because the returned function outlives this call; a
  // reference would dangle.
  return [alternates](uint32_t Header) -> std::string {
    // Tested before the search, so offset 0 is called the main header even if the alternate list
    // names it too.
    if (Header == 0) return "the main header";
    const auto at = std::find(alternates.begin(), alternates.end(), Header);
    if (at == alternates.end()) return "the header at file offset " + hexUpper(Header);
    // Numbers count from 0, and an offset listed twice gets the number of its first place.
    return "alternate header " + std::to_string(at - alternates.begin()) + " (file offset " + hexUpper(Header) + ")";
  };
}

// With the sharing headers' consent, each of them must name the very list
// the edited header names: the same pointer and the same count. The
// refusal's line, or empty.
std::string sharingRefusal(const DynamicArray& Image, const LevelInfo& Level, const std::vector<uint32_t>& Sharing,
                           const EditedList& Kind) {
  const uint32_t start = Level.MapOff[0];
  const uint32_t size = Level.MapOff[1] - start;
  const auto name = headerNamer(Image, start, Level.MapOff[1]);
  std::vector<std::string> differing;
  for (uint32_t header : Sharing) {
    bool same = true;
    uint32_t failOff = 0;
    walkHeaderCommands(
        Image, start + header, static_cast<uint64_t>(start) + size,
        [&](const HeaderCommand& Command) {
          if (Command.Code != Kind.Kind->Code) return true;
          same = same && Command.Count == Kind.OldCount && Command.fileOff() == Kind.OldOff;
          return true;
        },
        failOff);
    if (!same) differing.push_back(name(header));
  }
  if (differing.empty()) return "";
  std::string names;
  for (size_t k = 0; k < differing.size(); ++k) {
    names += (k == 0 ? "" : k + 1 == differing.size() ? " and " : ", ") + differing[k];
  }
  return std::string("the ") + Kind.Kind->Name + " list is only partly shared with " + names +
         ": --all-sharing-headers needs the whole list shared";
}

// With the sharing headers' consent, nothing but lists of the same kind may
// read the list's bytes. The refusal's line, or empty.
std::string otherReadersRefusal(const DynamicArray& Image, const LevelInfo& Level,
                                const std::vector<ListReader>& Readers, const EditedList& Kind) {
  if (Readers.empty()) return "";
  const auto name = headerNamer(Image, Level.MapOff[0], Level.MapOff[1]);
  std::string names;
  for (size_t k = 0; k < Readers.size(); ++k) {
    names += (k == 0 ? "" : k + 1 == Readers.size() ? " and " : ", ") + listReaderWords(Readers[k], name);
  }
  return std::string("the ") + Kind.Kind->Name + " list at file offset " + hexUpper(Kind.OldOff) + " is also read by " +
         names + ": --all-sharing-headers edits a list only for headers that read it as a list of its own kind";
}

}  // namespace

ActorEntry placeholderActor() {
  ActorEntry entry;
  entry.Number = NEW_ACTOR_NUMBER_LOW;
  entry.Variable = NEW_ACTOR_VARIABLE_LOW;
  return entry;
}

std::string actorCountLine(const std::string& Where, size_t Count) {
  // The main header's list is the map's own: "map 1 of scene 5 has ...".
  const std::string main = "the main header of ";
  // With position 0, rfind can match only at the start, so this is a prefix test. The prefix is
  // cut off and the rest handled by a second call.
  if (Where.rfind(main, 0) == 0) return actorCountLine(Where.substr(main.size()), Count);
  if (Count == 0) return Where + " has no actors";
  // A count of 1 gives "1 actor, numbered 0", so the last number must be left out in the same
  // case. Count - 1 cannot wrap because 0 returned above.
  return Where + " has " + std::to_string(Count) + (Count == 1 ? " actor, numbered 0" : " actors, numbered 0 to ") +
         (Count == 1 ? "" : std::to_string(Count - 1));
}

bool ListChanges::changes(const ListKind& Kind) const {
  switch (Kind.Code) {
    case CMD_ACTOR_LIST:
      return !AddedActors.empty() || !RemovedActors.empty() || !ChangedActors.empty();
    case CMD_OBJECT_LIST:
      return !AddedObjects.empty() || !RemovedObjects.empty();
    default:
      return false;
  }
}

size_t ListChanges::added(const ListKind& Kind) const {
  switch (Kind.Code) {
    case CMD_ACTOR_LIST:
      return AddedActors.size();
    case CMD_OBJECT_LIST:
      return AddedObjects.size();
    default:
      return 0;
  }
}

void addActors(HeaderContents& Lists, ListChanges& Changes, const std::vector<ActorEntry>& Actors, bool Placeholders) {
  Lists.Actors.insert(Lists.Actors.end(), Actors.begin(), Actors.end());
  Changes.AddedActors.insert(Changes.AddedActors.end(), Actors.begin(), Actors.end());
  Changes.Placeholders = Changes.Placeholders || Placeholders;
}

std::optional<Refusal> addObjects(HeaderContents& Lists, ListChanges& Changes, const std::vector<uint16_t>& Objects,
                                  const std::string& Where) {
  for (uint16_t object : Objects) {
    if (std::find(Lists.Objects.begin(), Lists.Objects.end(), object) != Lists.Objects.end()) {
      return refusalOf(RefusalKind::Refused, Where + ": " + objectName(object) + " is in its object list already");
    }
  }
  if (const std::optional<uint16_t> twice = repeatedValue(Objects)) {
    return refusalOf(RefusalKind::Refused, Where + ": " + objectName(*twice) + " is given twice");
  }
  Lists.Objects.insert(Lists.Objects.end(), Objects.begin(), Objects.end());
  Changes.AddedObjects.insert(Changes.AddedObjects.end(), Objects.begin(), Objects.end());
  return std::nullopt;
}

std::optional<Refusal> removeActors(HeaderContents& Lists, ListChanges& Changes, const std::vector<int64_t>& Indices,
                                    const std::string& Where) {
  for (int64_t index : Indices) {
    if (index < 0 || static_cast<uint64_t>(index) >= Lists.Actors.size()) {
      return refusalOf(RefusalKind::Refused, actorCountLine(Where, Lists.Actors.size()));
    }
  }
  if (const std::optional<int64_t> twice = repeatedValue(Indices)) {
    return refusalOf(RefusalKind::Refused, Where + ": actor " + std::to_string(*twice) + " is given twice");
  }
  std::vector<bool> removed(Lists.Actors.size(), false);
  for (int64_t index : Indices) {
    removed[static_cast<size_t>(index)] = true;
    Changes.RemovedActors.push_back({static_cast<int32_t>(index), Lists.Actors[static_cast<size_t>(index)]});
  }
  std::vector<ActorEntry> kept;
  for (size_t k = 0; k < Lists.Actors.size(); ++k) {
    if (!removed[k]) kept.push_back(Lists.Actors[k]);
  }
  Lists.Actors = std::move(kept);
  return std::nullopt;
}

std::optional<Refusal> removeObjects(HeaderContents& Lists, ListChanges& Changes, const std::vector<uint16_t>& Objects,
                                     const std::string& Where) {
  for (uint16_t object : Objects) {
    if (std::find(Lists.Objects.begin(), Lists.Objects.end(), object) == Lists.Objects.end()) {
      return refusalOf(RefusalKind::Refused, Where + ": " + objectName(object) + " is not in its object list");
    }
  }
  if (const std::optional<uint16_t> twice = repeatedValue(Objects)) {
    return refusalOf(RefusalKind::Refused, Where + ": " + objectName(*twice) + " is given twice");
  }
  for (uint16_t object : Objects) {
    Lists.Objects.erase(std::find(Lists.Objects.begin(), Lists.Objects.end(), object));
    Changes.RemovedObjects.push_back(object);
  }
  return std::nullopt;
}

std::optional<Refusal> setActor(HeaderContents& Lists, ListChanges& Changes, int64_t Index, const ActorFields& Fields,
                                const std::string& Where) {
  if (Index < 0 || static_cast<uint64_t>(Index) >= Lists.Actors.size()) {
    return refusalOf(RefusalKind::Refused, actorCountLine(Where, Lists.Actors.size()));
  }
  ActorEntry& entry = Lists.Actors[static_cast<size_t>(Index)];
  const ActorEntry old = entry;
  if (Fields.Number) entry.Number = *Fields.Number;
  if (Fields.Variable) entry.Variable = *Fields.Variable;
  if (Fields.Position) {
    entry.X = (*Fields.Position)[0];
    entry.Y = (*Fields.Position)[1];
    entry.Z = (*Fields.Position)[2];
  }
  if (Fields.Rotation) {
    entry.RX = (*Fields.Rotation)[0];
    entry.RY = (*Fields.Rotation)[1];
    entry.RZ = (*Fields.Rotation)[2];
  }
  Changes.ChangedActors.push_back({static_cast<int32_t>(Index), old, entry});
  return std::nullopt;
}

namespace {

ListPlacement& placementOf(EditedMap& Placed, const EditedList& List) { return Placed.Lists[*List.Kind]; }

bool inRunHas(const std::vector<const EditedList*>& InRun, const EditedList& Kind) {
  return std::find(InRun.begin(), InRun.end(), &Kind) != InRun.end();
}

// Where each edited list's bytes are now, who else uses or reads them, and
// whether it stays in place; the lists of the tail run that the re-laying
// writes go into InRun (none, when no list moves or shrinks). Refused, with
// Placed.Refusal, when an edit for every sharing header meets a reader it
// cannot follow.
bool placeEditedLists(const Selection& Choice, const LevelInfo& Level, const DynamicArray& Image,
                      const ListRules& Rules, const TailRun& Run, std::vector<EditedList>& Kinds, EditedMap& Placed,
                      std::vector<const EditedList*>& InRun) {
  const uint32_t start = Level.MapOff[0];
  bool relay = false;
  for (EditedList& kind : Kinds) {
    ListPlacement& place = placementOf(Placed, kind);
    place.Changed = true;
    place.OldOff = kind.OldOff;
    place.OldBytes = kind.OldCount * kind.Kind->EntrySize;
    place.NewBytes = static_cast<uint32_t>(kind.NewBytes.size());
    std::vector<uint32_t> sharing = headersUsingListBytes(Image, start, Level.MapOff[1], Choice.MapScanningOff,
                                                          kind.Kind->Code, kind.OldOff, place.OldBytes);
    place.OtherReaders = otherListReaders(Image, start, Level.MapOff[1], Choice.MapScanningOff, kind.Kind->Code,
                                          kind.OldOff, place.OldBytes);
    place.Headers = {Choice.MapScanningOff};
    if (Rules.AllSharingHeaders) {
      std::string refusal = sharingRefusal(Image, Level, sharing, kind);
      if (refusal.empty()) refusal = otherReadersRefusal(Image, Level, place.OtherReaders, kind);
      if (!refusal.empty()) {
        Placed.Why = refusalOf(RefusalKind::Refused, refusal);
        return false;
      }
      place.Headers.insert(place.Headers.end(), sharing.begin(), sharing.end());
    } else {
      place.OtherUsers = sharing;
    }
    // Bytes that anything else reads are neither rewritten nor cleared.
    place.OldKept = !place.OtherUsers.empty() || !place.OtherReaders.empty();
    place.InPlace = !Rules.Append && kind.newCount() <= kind.OldCount && !place.OldKept;
    if (!place.OldKept && place.OldBytes != 0 && tailListAt(Run, kind.OldOff, place.OldBytes) != nullptr) {
      InRun.push_back(&kind);
      relay = relay || !place.InPlace || place.NewBytes < place.OldBytes;
    }
  }
  // Only a list that moves or shrinks re-lays the run; then every edited
  // list in it is written as the run is.
  if (!relay) InRun.clear();
  return true;
}

// Lays the tail run out anew with the edited lists of InRun at their new
// sizes: the map's new size (OldSize when it stays within 15 bytes of it).
// Lists that only shrink are re-laid only when the map shrinks with them;
// otherwise InRun is emptied and they are rewritten in place.
uint64_t relayTailRun(const TailRun& Run, uint32_t OldSize, std::vector<const EditedList*>& InRun, EditedMap& Placed) {
  Placed.Relaid = true;
  Placed.TailStart = Run.Start;
  Placed.TailEnd = Run.End;
  uint32_t cursor = Run.Start;
  std::vector<std::pair<const EditedList*, uint32_t>> editedAt;
  for (const TailList& list : Run.Lists) {
    const auto edited = std::find_if(InRun.begin(), InRun.end(), [&](const EditedList* Kind) {
      return Kind->Kind->Code == list.Code && Kind->OldOff == list.Off;
    });
    const uint32_t bytes = edited == InRun.end() ? list.Bytes : static_cast<uint32_t>((*edited)->NewBytes.size());
    const uint32_t at = relaidOffset(cursor, list.Off);
    if (edited != InRun.end()) editedAt.emplace_back(*edited, at);
    if (at != list.Off) Placed.Moved.push_back({list.Code, list.Off, at, bytes});
    cursor = at + bytes;
  }
  Placed.NewEnd = cursor;
  // At most 15 bytes less than the map: it keeps its size (and its place).
  const uint64_t size = cursor <= OldSize && OldSize - cursor <= 15 ? OldSize : cursor;
  const bool onlyShrink = std::all_of(InRun.begin(), InRun.end(),
                                      [&](const EditedList* Kind) { return Kind->newCount() <= Kind->OldCount; });
  if (onlyShrink && size == OldSize) {
    Placed.Relaid = false;
    Placed.TailStart = Placed.TailEnd = 0;
    Placed.Moved.clear();
    InRun.clear();
    editedAt.clear();
  }
  for (const auto& [kind, at] : editedAt) {
    ListPlacement& place = placementOf(Placed, *kind);
    place.NewOff = at;
    place.InPlace = at == kind->OldOff;
    place.InTail = true;
  }
  return size;
}

// Writes the re-laid run into Map (Size bytes): its lists that did not
// change keep their bytes, each command that names a moved one follows it.
// An edited list's new bytes are written after.
void writeRelaidRun(const uint8_t* Old, const TailRun& Run, const std::vector<const EditedList*>& InRun,
                    const EditedMap& Placed, uint64_t Size, DynamicArray& Map) {
  uint8_t* map = Map.getAddress();
  std::fill(map + Placed.TailStart, map + Size, 0);
  for (const TailList& list : Run.Lists) {
    const auto moved = std::find_if(Placed.Moved.begin(), Placed.Moved.end(),
                                    [&](const RelaidList& M) { return M.Code == list.Code && M.OldOff == list.Off; });
    const uint32_t at = moved == Placed.Moved.end() ? list.Off : moved->NewOff;
    const bool edited = std::any_of(InRun.begin(), InRun.end(), [&](const EditedList* Kind) {
      return Kind->Kind->Code == list.Code && Kind->OldOff == list.Off;
    });
    if (!edited) std::copy_n(Old + list.Off, list.Bytes, map + at);
    const uint32_t pointer = (static_cast<uint32_t>(MAP_SEGMENT) << 24) | at;
    if (moved == Placed.Moved.end()) continue;
    for (uint32_t command : list.Commands) writeWord32(Map, command + COMMAND_POINTER, pointer);
  }
}

// Writes each edited list at its new place in Map (Size bytes; the old map
// OldSize), clearing its old bytes unless another header reads them, and
// sets the count (and the pointer, when it moved) of every command that
// names it. Sets Placed.InPlace and Level.OldListKept.
void writeEditedLists(const std::vector<EditedList>& Kinds, const std::vector<const EditedList*>& InRun,
                      uint32_t OldSize, uint64_t Size, EditedMap& Placed, LevelInfo& Level, DynamicArray& Map) {
  uint8_t* map = Map.getAddress();
  Placed.InPlace = Size == OldSize;
  for (const EditedList& kind : Kinds) {
    const ListPlacement& place = placementOf(Placed, kind);
    Placed.InPlace = Placed.InPlace && place.InPlace;
    Level.OldListKept = Level.OldListKept || place.OldKept;
    // The old list's bytes are cleared unless another header reads them;
    // a list in place is written over them, compacted. (A list of the
    // re-laid run has been cleared with the run.)
    if (!place.OldKept && !inRunHas(InRun, kind)) std::fill_n(map + place.OldOff, place.OldBytes, 0);
    std::copy(kind.NewBytes.begin(), kind.NewBytes.end(), map + place.NewOff);
    const uint32_t pointer = (static_cast<uint32_t>(MAP_SEGMENT) << 24) | place.NewOff;
    for (uint32_t header : place.Headers) {
      // Only the old map's bytes are walked: an appended list is never taken
      // for commands.
      for (uint32_t command : listCommands(Map, std::min<uint64_t>(OldSize, Size), header, kind.Kind->Code)) {
        writeByte(Map, command + COMMAND_COUNT_BYTE, static_cast<uint8_t>(kind.newCount()));
        // A list in place keeps its pointer word as it was.
        if (!place.InPlace) writeWord32(Map, command + COMMAND_POINTER, pointer);
      }
    }
  }
}

}  // namespace

StageResult buildEditedMap(std::ostream& Out, const Selection& Choice, LevelInfo& Level, const DynamicArray& Image,
                           const HeaderContents& Lists, const ListChanges& Changes, const ListRules& Rules,
                           EditedMap& Placed, DynamicArray& Map) {
  Placed = EditedMap{};
  Level.OldListKept = false;
  Level.MAP_SIZE = Level.MapOff[1] - Level.MapOff[0];
  Map.release();

  // The same checks as the rebuild of one list, for each list that changes.
  std::vector<EditedList> kinds;
  for (const ListKind& kind : kListKinds) {
    if (Changes.changes(kind)) kinds.push_back(editedList(kind, Level, Lists));
  }
  for (const EditedList& kind : kinds) {
    Selection check = Choice;
    check.ProcedureType = kind.Kind->Procedure;
    if (!mapIsWorkable(Out, check, Level, Image)) return StageResult::Refused;
  }
  if (kinds.empty() && !mapIsWorkable(Out, Choice, Level, Image)) return StageResult::Refused;

  const uint32_t start = Level.MapOff[0];
  const uint32_t oldSize = Level.MAP_SIZE;
  // The lists at the map's end, which a move or a shrink lays out anew
  // (not when the user's offset asks for the list to be appended).
  const TailRun run = Rules.Append ? TailRun{oldSize, oldSize, {}} : findTailRun(Image, start, Level.MapOff[1]);
  std::vector<const EditedList*> inRun;  // edited lists the re-laying writes
  if (!placeEditedLists(Choice, Level, Image, Rules, run, kinds, Placed, inRun)) return StageResult::Refused;

  // Where each list goes: the re-laid run first, then the lists appended.
  uint64_t size = inRun.empty() ? oldSize : relayTailRun(run, oldSize, inRun, Placed);
  for (const EditedList& kind : kinds) {
    ListPlacement& place = placementOf(Placed, kind);
    if (inRunHas(inRun, kind)) continue;
    if (place.InPlace) {
      place.NewOff = kind.OldOff;
      continue;
    }
    size = align16(static_cast<uint32_t>(size));
    place.NewOff = static_cast<uint32_t>(size);
    size += place.NewBytes;
  }
  if (size > MAX_FILE_OFFSET) {
    writeLine(Out, "The new map would be " + hexLower(size) + " bytes long; a map file can be at most " +
                       hexLower(MAX_FILE_OFFSET) + " bytes long!");
    return StageResult::Refused;
  }

  // With room for the zero padding of a map that moves (takeRebuiltMap).
  Map.setMEMBLOCK(static_cast<uint32_t>(size), align16(static_cast<uint32_t>(size)));
  if (Map.getAddress() == nullptr) return StageResult::NoMemory;
  const uint8_t* old = Image.getAddress() + start;
  std::memcpy(Map.getAddress(), old, std::min<uint64_t>(oldSize, size));
  if (Placed.Relaid) writeRelaidRun(old, run, inRun, Placed, size, Map);
  writeEditedLists(kinds, inRun, oldSize, size, Placed, Level, Map);
  return StageResult::Done;
}
