/*
 * Turns an applied session into what gets written: the changed ranges, an optional patch and the
 * notes records. finishEdits only reads the session and must run while the image is big-endian;
 * makeResult then converts that same image in place. The patch is made after the conversion
 * because its source holds the file's bytes as stored. The session's Applied and InFileOrder flags
 * enforce this order.
 */
#include "edit_result.h"

#include <algorithm>
#include <utility>

#include "checksum.h"
#include "image_order.h"
#include "notes_text.h"
#include "rom_layout.h"
#include "text_format.h"

std::optional<Refusal> makeCheckedPatch(const DynamicArray& Source, const DynamicArray& Target,
                                        const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                                        std::vector<uint8_t>& Patch) {
  // A buffer without a block would be read as an empty image, and the patch
  // would make (or expect) a file of no bytes.
  if (Source.getAddress() == nullptr || Target.getAddress() == nullptr) {
    return refusalOf("there is no image to make the patch from");
  }
  if (!makeBpsPatch(Source.getAddress(), Source.getSIZE(), Target.getAddress(), Target.getSIZE(), Hints, Metadata,
                    Patch)) {
    return refusalOf(Target.getSIZE() > kBpsMaxTargetSize
                         ? "the edited image is larger than the " + std::to_string(kBpsMaxTargetSize) +
                               " bytes a patch may make"
                         : std::string("not enough memory to make the patch"));
  }
  // The replay compares against Target itself, so a patch that was made but rebuilds something
  // else is refused here.
  if (!patchRebuilds(Source.getAddress(), Source.getSIZE(), Patch.data(), Patch.size(), Target.getAddress(),
                     Target.getSIZE())) {
    return refusalOf("the patch made does not rebuild the edited image, and was not written (a fault of this program)");
  }
  return std::nullopt;
}

FinishedEdit finishEdits(const EditSession& Session, uint64_t LoadedSize) {
  const EditContext& context = Session.Context;
  FinishedEdit finished;
  std::vector<ByteRange> ranges;
  // One range spans both checksum words, from the start of the first to the end of the second.
  if (context.ChecksumRecomputed) ranges.push_back({CRC1_OFF, CRC2_OFF + 4});
  for (const MapEdit& edit : context.Edits) {
    const uint64_t newStart = edit.Choice.InjectionOff;
    const uint64_t newEnd = newStart + edit.NewMap.getSIZE();
    // The old map's place is listed even when the map moved, since its freed bytes may differ from
    // the loaded ones too.
    ranges.push_back({edit.Level.MapOff[0], edit.Level.MapOff[1]});
    ranges.push_back({newStart, newEnd});
    for (const PointerWrite& write : edit.Repair.Writes) ranges.push_back({write.Off, uint64_t{write.Off} + 4});
    // A map rewritten in place has no moved block for the patch to copy.
    if (edit.WholeLists && edit.InPlace) continue;
    const uint64_t oldSize = edit.Level.MapOff[1] - edit.Level.MapOff[0];
    // The copied block stops at the shorter map: with an old map of 0x100 bytes and a new one of
    // 0x120, 0x100 are hinted and the last 0x20 are left to the patch maker.
    finished.PatchHints.push_back({newStart, edit.Level.MapOff[0], std::min<uint64_t>(oldSize, edit.NewMap.getSIZE())});
  }
  if (context.Image.getSIZE() > LoadedSize) ranges.push_back({LoadedSize, context.Image.getSIZE()});
  finished.Changed = mergedRanges(std::move(ranges));
  return finished;
}

std::optional<Refusal> makeResult(EditSession& Session, const FinishRequest& Request, FinishedEdit& Finished) {
  EditContext& context = Session.Context;
  Finished.Image = &context.Image;
  // Leaves before the order check, so a dry run needs no applied session and does not mark it
  // finished.
  if (Request.DryRun) return std::nullopt;
  // The edited image goes back to the file's byte order, as it is written;
  // the edge then writes an edit that stands written.
  if (!Session.Applied || Session.InFileOrder) {
    Refusal outOfOrder;
    outOfOrder.Outcome = EditOutcome::OutOfOrder;
    return outOfOrder;
  }
  convertToFileOrder(context.Image, context.FileOrder);
  // Set before the patch is tried: if the patch is refused, the image stays converted and another
  // call returns OutOfOrder instead of converting it again.
  Session.InFileOrder = Finished.InFileOrder = true;
  // The ranges were measured in the big-endian image, so they are mapped to the order the image
  // now has.
  Finished.Changed = rangesInOrder(Finished.Changed, context.FileOrder, context.Image.getSIZE());
  if (Request.PatchSource != nullptr) {
    if (const std::optional<Refusal> why = makeCheckedPatch(*Request.PatchSource, context.Image, Finished.PatchHints,
                                                            Request.PatchMetadata, Finished.Patch)) {
      return refusalOf(printableName(Request.PatchName) + ": " + refusalText(*why));
    }
    Finished.HasPatch = true;
  }
  if (Request.Notes) {
    for (size_t k = 0; k < context.Edits.size(); ++k) {
      const MapEdit& edit = context.Edits[k];
      // Every map the session edits is an edit of whole lists.
      if (!edit.WholeLists) continue;
      // k is the position in context.Edits, not in Notes; the two differ once an edit has been
      // skipped.
      Finished.Notes.push_back({k, Request.WrittenFolder, notesFileNameBeside(Request.WrittenName, edit.Choice),
                                listEditNotesRecord(Request.WrittenName, Request.Time, edit.Choice, edit.Level,
                                                    edit.NewMap, edit.HeaderEdits)});
    }
  }
  return std::nullopt;
}
