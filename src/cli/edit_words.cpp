#include "edit_words.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "rom_info.h"
#include "subcommand_output.h"
#include "text_format.h"
#include "report_text.h"

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) text += k + 1 == parts.size() ? " and " : ", ";
    text += parts[k];
  }
  return text;
}

namespace {

const char* const kMapWords[2] = {"start", "end"};
const char* const kFileWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};

// One pointer write, in words.
std::string writeSite(const PointerWrite& write, int32_t mapNumber) {
  const std::string map = "map " + std::to_string(mapNumber);
  switch (write.Site) {
    case RepairSite::MainMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the main header's map list";
    case RepairSite::AlternateMapList:
      return std::string(kMapWords[write.Word & 1]) + " of " + map + " in the map list of the alternate header at " +
             hexUpper(write.Which);
    case RepairSite::FileTable:
      return std::string(kFileWords[write.Word & 3]) + " in file table entry " + std::to_string(write.Which);
  }
  return "a pointer";
}

// The map list entry word that several headers' lists share, or "" when
// the sites are not all one word of a map list.
std::string sharedMapListSite(const PlannedWord& word, int32_t mapNumber) {
  bool main = false;
  std::vector<std::string> alternates;
  for (const PointerWrite& site : word.Sites) {
    if (site.Site == RepairSite::FileTable || (site.Word & 1) != (word.Sites.front().Word & 1)) return "";
    if (site.Site == RepairSite::MainMapList) {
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
  return std::string(kMapWords[word.Sites.front().Word & 1]) + " of map " + std::to_string(mapNumber) +
         " in the map list shared by " + joined(owners);
}

std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string actorIndices(const std::vector<RemovedActor>& removed) {
  std::vector<std::string> indices;
  for (const RemovedActor& actor : removed) indices.push_back(std::to_string(actor.Index));
  return (removed.size() == 1 ? "actor " : "actors ") + joined(indices);
}

std::string objectNumbers(const std::vector<uint16_t>& objects) {
  std::vector<std::string> numbers;
  for (uint16_t object : objects) numbers.push_back(hexPadded(object, 4));
  return (objects.size() == 1 ? "object " : "objects ") + joined(numbers);
}

// The fields of an entry that a change of it sets.
std::string changedFields(const ActorEntry& old, const ActorEntry& now) {
  std::vector<std::string> fields;
  if (old.Number != now.Number) fields.push_back("number " + hexPadded(now.Number, 4));
  if (old.Variable != now.Variable) fields.push_back("variable " + hexPadded(now.Variable, 4));
  if (old.X != now.X || old.Y != now.Y || old.Z != now.Z) {
    fields.push_back("position (" + std::to_string(now.X) + ", " + std::to_string(now.Y) + ", " +
                     std::to_string(now.Z) + ")");
  }
  if (old.RX != now.RX || old.RY != now.RY || old.RZ != now.RZ) {
    fields.push_back("rotation (" + std::to_string(now.RX) + ", " + std::to_string(now.RY) + ", " +
                     std::to_string(now.RZ) + ")");
  }
  if (fields.empty()) return "no field changes";
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ", ") + field;
  return text;
}

}  // namespace

// One header's edits in words.
std::string headerEditWords(const MapEdit& edit, const HeaderEdit& header, bool past) {
  const ListChanges& changes = header.Changes;
  const std::string where = headerName(header.Header) + " of map " + std::to_string(edit.Choice.Map) + " of scene " +
                            std::to_string(edit.Choice.Scene);
  std::vector<std::string> parts;
  std::vector<std::string> added;
  for (const ListKind& kind : kListKinds) {
    if (changes.added(kind) == 0) continue;
    // Actors added as the placeholder entry are said to be so.
    const std::string placeholder = kind.Code == CMD_ACTOR_LIST && changes.Placeholders ? "placeholder " : "";
    added.push_back(counted(changes.added(kind), placeholder + kind.Name, placeholder + kind.Plural));
  }
  if (!added.empty()) parts.push_back((past ? "added " : "add ") + joined(added) + " to " + where);
  if (!changes.RemovedActors.empty() || !changes.RemovedObjects.empty()) {
    std::string removed;
    if (!changes.RemovedActors.empty()) removed = actorIndices(changes.RemovedActors);
    if (!changes.RemovedObjects.empty()) {
      removed += (removed.empty() ? "" : " and ") + objectNumbers(changes.RemovedObjects);
    }
    parts.push_back((past ? "removed " : "remove ") + removed + " from " + where);
  }
  for (const ChangedActor& changed : changes.ChangedActors) {
    parts.push_back((past ? "changed actor " : "change actor ") + std::to_string(changed.Index) + " of " + where +
                    ": " + changedFields(changed.Old, changed.New));
  }
  // The heights taken from the floor.
  for (const FloorTaken& floor : changes.Floors) {
    parts.push_back("y " + std::to_string(floor.Y) + " from the floor at (" + std::to_string(floor.X) + ", " +
                    std::to_string(floor.Z) + ")");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string editWords(const MapEdit& edit, bool past) {
  std::string text;
  for (const HeaderEdit& header : edit.HeaderEdits) {
    text += (text.empty() ? "" : "; ") + headerEditWords(edit, header, past);
  }
  return text;
}

std::string editWords(const RomRun& context, bool past) { return editWords(context.edit(), past); }

std::string wordSite(const PlannedWord& word, int32_t mapNumber) {
  if (word.Sites.size() == 1) return writeSite(word.Sites.front(), mapNumber);
  const std::string shared = sharedMapListSite(word, mapNumber);
  if (!shared.empty()) return shared;
  // Pointers of different kinds in one word: only a damaged ROM has them.
  std::vector<std::string> sites;
  for (const PointerWrite& site : word.Sites) {
    const std::string text = writeSite(site, mapNumber);
    if (std::find(sites.begin(), sites.end(), text) == sites.end()) sites.push_back(text);
  }
  return joined(sites);
}
