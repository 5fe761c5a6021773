#include "edit_plan.h"

#include <algorithm>

#include "rom_layout.h"

std::vector<CommandChange> changedCommands(const Edit& E) {
  std::vector<CommandChange> changes;
  const uint32_t start = E.TEMP.MapOff[0];
  const uint8_t* image = E.BUFFER.getAddress();
  const uint8_t* rebuilt = E.MAP_BUFFER.getAddress();
  if (image == nullptr || rebuilt == nullptr) return changes;
  uint32_t failOff = 0;
  // The rebuild checked that this header ends inside the map, and the new
  // map begins with the old one's bytes.
  walkHeader(
      E.BUFFER, start + E.Choice.MapScanningOff, E.TEMP.MapOff[1],
      [&](uint32_t at, uint8_t) {
        const uint32_t fileOff = at - start;
        if (static_cast<uint64_t>(fileOff) + COMMAND_SIZE > E.MAP_BUFFER.getSIZE()) return false;
        if (std::equal(image + at, image + at + COMMAND_SIZE, rebuilt + fileOff)) return true;
        CommandChange change;
        change.FileOff = fileOff;
        std::copy_n(image + at, COMMAND_SIZE, change.Old.begin());
        std::copy_n(rebuilt + fileOff, COMMAND_SIZE, change.New.begin());
        changes.push_back(change);
        return true;
      },
      failOff);
  return changes;
}

EditPlan describeEdit(const Edit& E, std::vector<CommandChange> Commands) {
  EditPlan plan;
  plan.OldStart = E.TEMP.MapOff[0];
  plan.OldEnd = E.TEMP.MapOff[1];
  plan.NewOffset = E.Choice.InjectionOff;
  plan.NewSize = E.MAP_BUFFER.getSIZE();
  plan.Commands = std::move(Commands);
  plan.Writes = E.Repair.Writes;
  plan.FileTableFixed = fixesFileTable(E.Choice);
  plan.FileEntryFound = E.Repair.FileEntryFound;
  const uint64_t newEnd = static_cast<uint64_t>(plan.NewOffset) + plan.NewSize;
  const auto freed = [&](uint64_t Start, uint64_t End) {
    if (Start < End) plan.Freed.emplace_back(Start, End);
  };
  freed(plan.OldStart, std::min<uint64_t>(plan.OldEnd, plan.NewOffset));
  freed(std::max<uint64_t>(plan.OldStart, newEnd), plan.OldEnd);
  plan.OldChecksum = E.OldChecksum;
  plan.NewChecksum = E.NewChecksum;
  plan.ChecksumRecomputed = E.ChecksumRecomputed;
  return plan;
}
