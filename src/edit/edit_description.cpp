/*
 * Copies an applied edit's recorded placement, pointer writes and checksum words into a plan, and
 * works out which old map bytes the move freed.
 */
#include "edit_description.h"

#include <algorithm>

#include "rom_layout.h"

EditPlan describeEdit(const EditContext& E) { return describeEdit(E, E.edit()); }

EditPlan describeEdit(const EditContext& E, const MapEdit& edit) {
  EditPlan plan;
  plan.OldStart = edit.Level.MapOff[0];
  plan.OldEnd = edit.Level.MapOff[1];
  plan.NewOffset = edit.Choice.InjectionOff;
  plan.NewSize = edit.NewMap.getSIZE();
  plan.Commands = edit.Commands;
  plan.InPlace = edit.WholeLists && edit.InPlace;
  plan.ListBytes = edit.ListBytes;
  plan.Writes = edit.Repair.Writes;
  plan.Words = plannedWords(plan.Writes);
  plan.FileTableFixed = fixesFileTable(edit.Choice);
  plan.FileEntryFound = edit.Repair.FileEntryFound;
  // Summed in 64 bits so the end cannot wrap.
  const uint64_t newEnd = static_cast<uint64_t>(plan.NewOffset) + plan.NewSize;
  const auto freed = [&](uint64_t Start, uint64_t End) {
    if (Start < End) plan.Freed.emplace_back(Start, End);
  };
  // The old range minus the new one: old 0x1000-0x1400 with new 0x1200-0x1600 frees 0x1000-0x1200,
  // and the second call's empty range is dropped.
  freed(plan.OldStart, std::min<uint64_t>(plan.OldEnd, plan.NewOffset));
  freed(std::max<uint64_t>(plan.OldStart, newEnd), plan.OldEnd);
  // Context-wide: after several edits, the old words predate the first.
  plan.OldChecksum = E.OldChecksum;
  plan.NewChecksum = E.NewChecksum;
  plan.ChecksumRecomputed = E.ChecksumRecomputed;
  plan.ChecksumChanged = E.OldChecksum.CRC1 != E.NewChecksum.CRC1 || E.OldChecksum.CRC2 != E.NewChecksum.CRC2;
  return plan;
}
