/*
 * Gathers what placement and apply left in the edit and its context into one plan, changing
 * neither. The checksum fields come from the context, so edits of one run share them.
 */
#include "edit_description.h"

#include <algorithm>

#include "rom_layout.h"

EditPlan describeEdit(const EditContext& Context) { return describeEdit(Context, Context.edit()); }

EditPlan describeEdit(const EditContext& Context, const MapEdit& Edit) {
  EditPlan plan;
  plan.OldStart = Edit.Level.MapOff[0];
  plan.OldEnd = Edit.Level.MapOff[1];
  plan.NewOffset = Edit.Choice.InjectionOff;
  plan.NewSize = Edit.NewMap.getSIZE();
  plan.Commands = Edit.Commands;
  plan.InPlace = Edit.WholeLists && Edit.InPlace;
  plan.ListBytes = Edit.ListBytes;
  plan.Writes = Edit.Repair.Writes;
  plan.Words = plannedWords(plan.Writes);
  plan.FileTableFixed = fixesFileTable(Edit.Choice);
  plan.FileEntryFound = Edit.Repair.FileEntryFound;
  const uint64_t newEnd = static_cast<uint64_t>(plan.NewOffset) + plan.NewSize;
  const auto freed = [&](uint64_t Start, uint64_t End) {
    if (Start < End) plan.Freed.emplace_back(Start, End);
  };
  // What the new map leaves uncovered before and after itself is freed. An old map at
  // 0x1000-0x2000 with the new one at 0x1800-0x2800 frees 0x1000-0x1800; the second range would
  // start past its end and is dropped.
  freed(plan.OldStart, std::min<uint64_t>(plan.OldEnd, plan.NewOffset));
  freed(std::max<uint64_t>(plan.OldStart, newEnd), plan.OldEnd);
  plan.OldChecksum = Context.OldChecksum;
  plan.NewChecksum = Context.NewChecksum;
  plan.ChecksumRecomputed = Context.ChecksumRecomputed;
  plan.ChecksumChanged =
      Context.OldChecksum.CRC1 != Context.NewChecksum.CRC1 || Context.OldChecksum.CRC2 != Context.NewChecksum.CRC2;
  return plan;
}
