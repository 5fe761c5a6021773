#include "list_combine.h"

#include <algorithm>

#include "list_readers.h"
#include "list_sharing.h"
#include "rom_layout.h"

void combineChanges(ListChanges& Into, const ListChanges& Step) {
  Into.AddedActors.insert(Into.AddedActors.end(), Step.AddedActors.begin(), Step.AddedActors.end());
  Into.Placeholders = Into.Placeholders || Step.Placeholders;
  Into.AddedObjects.insert(Into.AddedObjects.end(), Step.AddedObjects.begin(), Step.AddedObjects.end());
  Into.NeededObjects += Step.NeededObjects;
  Into.RemovedActors.insert(Into.RemovedActors.end(), Step.RemovedActors.begin(), Step.RemovedActors.end());
  Into.RemovedObjects.insert(Into.RemovedObjects.end(), Step.RemovedObjects.begin(), Step.RemovedObjects.end());
  Into.ChangedActors.insert(Into.ChangedActors.end(), Step.ChangedActors.begin(), Step.ChangedActors.end());
  Into.Floors.insert(Into.Floors.end(), Step.Floors.begin(), Step.Floors.end());
}

bool headerListsAlone(const DynamicArray& Bytes, uint32_t MapStart, uint32_t MapEnd, uint32_t HeaderOff,
                      const LevelInfo& Level) {
  const struct {
    uint8_t Code;
    uint32_t Off;
    uint32_t Bytes;
  } lists[] = {
      {CMD_ACTOR_LIST, Level.ActPtr & FILE_OFFSET_MASK, static_cast<uint32_t>(std::max(Level.NoAct, 0)) * ACTOR_SIZE},
      {CMD_OBJECT_LIST, Level.ObjPtr & FILE_OFFSET_MASK, static_cast<uint32_t>(std::max(Level.NoObj, 0)) * OBJECT_SIZE},
  };
  for (const auto& list : lists) {
    if (list.Bytes == 0) continue;
    if (!headersUsingListBytes(Bytes, MapStart, MapEnd, HeaderOff, list.Code, list.Off, list.Bytes).empty() ||
        !otherListReaders(Bytes, MapStart, MapEnd, HeaderOff, list.Code, list.Off, list.Bytes).empty()) {
      return false;
    }
  }
  return true;
}
