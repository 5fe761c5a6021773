// What an applied edit session gives, in two engine steps with the edge's
// own step between them:
//
//   finishEdits  the byte ranges the applied edits changed in the big-endian
//                image, and the blocks a patch copies from the loaded one;
//   (the edge)   may lay the edited image out anew (a compressed image is
//                compressed again as it was loaded), and then sets the
//                ranges and copied blocks for the image it made;
//   makeResult   the image in the file's byte order, the ranges in that
//                order, the BPS patch when asked, and each edited map's
//                notes record as text with the folder it goes in.
//
// Nothing here reads or writes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bps_patch.h"
#include "byte_ranges.h"
#include "edit_session.h"

// The BPS patch from Source (the ROM file's bytes as stored) to Target (the
// edited image in the file's byte order), Hints its copied blocks, Metadata
// its metadata text, checked by replaying it over Source that it rebuilds
// Target exactly. Empty, with Patch made; otherwise why not ("not enough
// memory to make the patch").
std::optional<Refusal> makeCheckedPatch(const DynamicArray& Source, const DynamicArray& Target,
                                        const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                                        std::vector<uint8_t>& Patch);

// One edited map's notes record: Text is appended to Folder + FileName, the
// file named after the written ROM ("<ROM file name>.Scene<s>_Map<m>.dat").
// Edit is the map's edit in the context's Edits.
struct NotesRecord {
  size_t Edit = 0;
  std::string Folder;
  std::string FileName;
  std::string Text;
};

// What makeResult is told that the engine cannot know, and what to make.
struct FinishRequest {
  // A dry run: the image stays big-endian, as the plan's report reads it,
  // and no patch or notes are made.
  bool DryRun = false;
  // The patch, when PatchSource is set: from it (the file's bytes as read) to
  // the image, with PatchMetadata; PatchName names it in a refusal.
  const DynamicArray* PatchSource = nullptr;
  std::string PatchMetadata;
  std::string PatchName;
  // The notes records, when Notes: the written ROM's folder (as its path
  // gives it, separator included) and file name, and the UTC time of the run
  // in seconds since 1970.
  bool Notes = false;
  std::string WrittenFolder;
  std::string WrittenName;
  int64_t Time = 0;
};

// What a finished run produced. Image is the context's image, now in the
// file's byte order (big-endian still after a dry run). Changed holds the
// ranges outside of which every byte is as the file was loaded (sorted,
// apart and merged; bytes past the loaded size are in the last when the
// image grew). PatchHints are the blocks of the image that a patch copies
// from the loaded one (the moved maps' old bytes). Patch is the BPS patch
// (HasPatch) and Notes the notes records, when asked for.
struct FinishedEdit {
  const DynamicArray* Image = nullptr;
  // makeResult brought Image back to the file's byte order: it is the image
  // to write (not after a dry run).
  bool InFileOrder = false;
  std::vector<ByteRange> Changed;
  std::vector<CopiedBlock> PatchHints;
  bool HasPatch = false;
  std::vector<uint8_t> Patch;
  std::vector<NotesRecord> Notes;
};

// The ranges the applied edits of the session changed in its image, as it
// stands big-endian, and the blocks a patch copies from the loaded image
// (LoadedSize bytes, in the space it was edited in: a compressed image's
// decompressed size). Finished holds nothing else yet.
FinishedEdit finishEdits(const EditSession& Session, uint64_t LoadedSize);

// Finishes the run as Request asks, into Finished (from finishEdits, and the
// edge's layout step when it ran); the file is not touched. Empty when it
// went through; otherwise why not: the session was not applied or was
// finished already (the outcome OutOfOrder), or the patch could not be made
// (its line, naming Request.PatchName). Finished.Image is set either way.
std::optional<Refusal> makeResult(EditSession& Session, const FinishRequest& Request, FinishedEdit& Finished);
