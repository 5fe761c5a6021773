/*
 * Puts edits and pointer words into plain English for the reports. editWords goes through a map's
 * header edits and has headerEditWords describe each one, in the past tense for an edit made and
 * as a command for a plan. wordSite tells which pointer a ROM word holds, and copes with several
 * pointers that fall on the same word. All of it works from its arguments alone and shares no
 * state beyond two constant word tables.
 */
#include "edit_words.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "rom_info.h"
#include "subcommand_output.h"
#include "text_format.h"
#include "report_text.h"

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& Parts) {
  std::string text;
  for (size_t k = 0; k < Parts.size(); ++k) {
    // The last part is preceded by "and", the ones between by a comma. An empty list gives an
    // empty text and a single part stands alone.
    if (k > 0) text += k + 1 == Parts.size() ? " and " : ", ";
    text += Parts[k];
  }
  return text;
}

namespace {

// Indexed by the low bit of a write's Word, and the table below by its two low bits. The masks
// keep the index inside the table whatever Word holds, so the sizes must stay 2 and 4.
const char* const kMapWords[2] = {"start", "end"};
const char* const kFileWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};

// One pointer write, in words.
std::string writeSite(const PointerWrite& Write, int32_t MapNumber) {
  const std::string map = "map " + std::to_string(MapNumber);
  // The meaning of Which depends on the site: the offset of the alternate header for its map list,
  // the entry number for the file table. The main header's list does not use it.
  switch (Write.Site) {
    case RepairSite::MainMapList:
      return std::string(kMapWords[Write.Word & 1]) + " of " + map + " in the main header's map list";
    case RepairSite::AlternateMapList:
      return std::string(kMapWords[Write.Word & 1]) + " of " + map + " in the map list of the alternate header at " +
             hexUpper(Write.Which);
    case RepairSite::FileTable:
      return std::string(kFileWords[Write.Word & 3]) + " in file table entry " + std::to_string(Write.Which);
  }
  return "a pointer";
}

// The map list entry word that several headers' lists share, or "" when
// the sites are not all one word of a map list.
std::string sharedMapListSite(const PlannedWord& Word, int32_t MapNumber) {
  // Word must have at least one site, because the first one is read again after the loop to choose
  // between start and end.
  bool main = false;
  std::vector<std::string> alternates;
  for (const PointerWrite& site : Word.Sites) {
    // One file table site, or a mix of start and end words, is enough to give up. The empty result
    // tells wordSite to list the sites one by one.
    if (site.Site == RepairSite::FileTable || (site.Word & 1) != (Word.Sites.front().Word & 1)) return "";
    if (site.Site == RepairSite::MainMapList) {
      // The main header is only flagged and alternates are kept once each, so a header that occurs
      // twice among the sites is still named once, with the main header first.
      main = true;
    } else if (std::find(alternates.begin(), alternates.end(), hexUpper(site.Which)) == alternates.end()) {
      alternates.push_back(hexUpper(site.Which));
    }
  }
  std::vector<std::string> owners;
  if (main) owners.push_back("the main header");
  if (!alternates.empty()) {
    owners.push_back((alternates.size() == 1 ? "the alternate header at " : "the alternate headers at ") +
                     joined(alternates));
  }
  return std::string(kMapWords[Word.Sites.front().Word & 1]) + " of map " + std::to_string(MapNumber) +
         " in the map list shared by " + joined(owners);
}

std::string counted(size_t N, const std::string& One, const std::string& Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// The numbers are the actors' indices in the list, not their actor numbers. The caller checks for
// an empty list first, which would leave the bare word "actors".
std::string actorIndices(const std::vector<RemovedActor>& Removed) {
  std::vector<std::string> indices;
  for (const RemovedActor& actor : Removed) indices.push_back(std::to_string(actor.Index));
  return (Removed.size() == 1 ? "actor " : "actors ") + joined(indices);
}

std::string objectNumbers(const std::vector<uint16_t>& Objects) {
  std::vector<std::string> numbers;
  for (uint16_t object : Objects) numbers.push_back(hexPadded(object, 4));
  return (Objects.size() == 1 ? "object " : "objects ") + joined(numbers);
}

// The fields of an entry that a change of it sets.
std::string changedFields(const ActorEntry& Old, const ActorEntry& Now) {
  // Only new values are shown. Position and rotation are each given whole if one coordinate
  // differs: moving an actor from (100, 0, -50) to (100, 20, -50) gives "position (100, 20, -50)".
  std::vector<std::string> fields;
  if (Old.Number != Now.Number) fields.push_back("number " + hexPadded(Now.Number, 4));
  if (Old.Variable != Now.Variable) fields.push_back("variable " + hexPadded(Now.Variable, 4));
  if (Old.X != Now.X || Old.Y != Now.Y || Old.Z != Now.Z) {
    fields.push_back("position (" + std::to_string(Now.X) + ", " + std::to_string(Now.Y) + ", " +
                     std::to_string(Now.Z) + ")");
  }
  if (Old.RX != Now.RX || Old.RY != Now.RY || Old.RZ != Now.RZ) {
    fields.push_back("rotation (" + std::to_string(Now.RX) + ", " + std::to_string(Now.RY) + ", " +
                     std::to_string(Now.RZ) + ")");
  }
  // A change may set a field to the value it already had; this keeps the text after the colon from
  // being empty.
  if (fields.empty()) return "no field changes";
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ", ") + field;
  return text;
}

}  // namespace

// One header's edits in words.
std::string headerEditWords(const MapEdit& Edit, const HeaderEdit& Header, bool Past) {
  const ListChanges& changes = Header.Changes;
  const std::string where = headerName(Header.Header) + " of map " + std::to_string(Edit.Choice.Map) + " of scene " +
                            std::to_string(Edit.Choice.Scene);
  // Each part is a full clause, gathered in the order added, removed, changed, floor heights. A
  // kind with nothing added is skipped, and the place is named only by the clauses that are there.
  std::vector<std::string> parts;
  std::vector<std::string> added;
  for (const ListKind& kind : kListKinds) {
    if (changes.added(kind) == 0) continue;
    // Actors added as the placeholder entry are said to be so.
    const std::string placeholder = kind.Code == CMD_ACTOR_LIST && changes.Placeholders ? "placeholder " : "";
    added.push_back(counted(changes.added(kind), placeholder + kind.Name, placeholder + kind.Plural));
  }
  if (!added.empty()) parts.push_back((Past ? "added " : "add ") + joined(added) + " to " + where);
  // Removed actors and objects share one clause, so the place is said once for both.
  if (!changes.RemovedActors.empty() || !changes.RemovedObjects.empty()) {
    std::string removed;
    if (!changes.RemovedActors.empty()) removed = actorIndices(changes.RemovedActors);
    if (!changes.RemovedObjects.empty()) {
      removed += (removed.empty() ? "" : " and ") + objectNumbers(changes.RemovedObjects);
    }
    parts.push_back((Past ? "removed " : "remove ") + removed + " from " + where);
  }
  for (const ChangedActor& changed : changes.ChangedActors) {
    parts.push_back((Past ? "changed actor " : "change actor ") + std::to_string(changed.Index) + " of " + where +
                    ": " + changedFields(changed.Old, changed.New));
  }
  // The heights taken from the floor.
  for (const FloorTaken& floor : changes.Floors) {
    parts.push_back("y " + std::to_string(floor.Y) + " from the floor at (" + std::to_string(floor.X) + ", " +
                    std::to_string(floor.Z) + ")");
  }
  // Clauses are parted by semicolons because commas already occur inside them, in lists and
  // coordinates. editWords joins the headers in the same way.
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string editWords(const MapEdit& Edit, bool Past) {
  std::string text;
  for (const HeaderEdit& header : Edit.HeaderEdits) {
    text += (text.empty() ? "" : "; ") + headerEditWords(Edit, header, Past);
  }
  return text;
}

std::string editWords(const RomRun& Context, bool Past) { return editWords(Context.edit(), Past); }

// Tries the shortest true wording first: one site by itself, then one phrase for a map list entry
// shared by headers, and last the separate sites, with equal texts dropped.
std::string wordSite(const PlannedWord& Word, int32_t MapNumber) {
  if (Word.Sites.size() == 1) return writeSite(Word.Sites.front(), MapNumber);
  const std::string shared = sharedMapListSite(Word, MapNumber);
  if (!shared.empty()) return shared;
  // Pointers of different kinds in one word: only a damaged ROM has them.
  std::vector<std::string> sites;
  for (const PointerWrite& site : Word.Sites) {
    const std::string text = writeSite(site, MapNumber);
    if (std::find(sites.begin(), sites.end(), text) == sites.end()) sites.push_back(text);
  }
  return joined(sites);
}
