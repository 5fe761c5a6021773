/*
 * Merges the change records of successive edits to one header, and tests whether the bytes of that
 * header's actor and object lists have any reader besides the header itself.
 */
#include "list_combine.h"

#include <algorithm>

#include "list_kinds.h"
#include "list_readers.h"
#include "list_sharing.h"
#include "rom_layout.h"
#include "scene_analysis.h"

void combineChanges(ListChanges& Into, const ListChanges& Step) {
  Into.AddedActors.insert(Into.AddedActors.end(), Step.AddedActors.begin(), Step.AddedActors.end());
  Into.Placeholders = Into.Placeholders || Step.Placeholders;
  Into.AddedObjects.insert(Into.AddedObjects.end(), Step.AddedObjects.begin(), Step.AddedObjects.end());
  Into.NeededObjects += Step.NeededObjects;
  // Each index counts in the list as it stood before its own step: removing actor 0 in two steps
  // leaves two records with index 0, for what were actors 0 and 1.
  Into.RemovedActors.insert(Into.RemovedActors.end(), Step.RemovedActors.begin(), Step.RemovedActors.end());
  Into.RemovedObjects.insert(Into.RemovedObjects.end(), Step.RemovedObjects.begin(), Step.RemovedObjects.end());
  Into.ChangedActors.insert(Into.ChangedActors.end(), Step.ChangedActors.begin(), Step.ChangedActors.end());
  Into.Floors.insert(Into.Floors.end(), Step.Floors.begin(), Step.Floors.end());
}

bool headerListsAlone(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t HeaderOff,
                      const LevelInfo& Level) {
  for (const ListKind& kind : kListKinds) {
    const LevelList list = levelList(Level, kind);
    const uint32_t off = list.Pointer & FILE_OFFSET_MASK;
    // A negative count becomes 0 before the cast could make it huge; a list without bytes has
    // nothing to share and is skipped.
    const uint32_t bytes = static_cast<uint32_t>(std::max(list.Count, 0)) * kind.EntrySize;
    if (bytes == 0) continue;
    if (!headersUsingListBytes(Bytes, MapStart, MapEnd, HeaderOff, kind.Code, off, bytes).empty() ||
        !otherListReaders(Bytes, MapStart, MapEnd, HeaderOff, kind.Code, off, bytes).empty()) {
      return false;
    }
  }
  return true;
}
