// The patch an edit can write beside its image: the BPS patch from the ROM
// file as it was read to the edited image, checked against the image before
// it is written, and written as an image is, whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bps_patch.h"
#include "image_buffer.h"
#include "refusal.h"

// Makes the BPS patch from Source (the ROM file's bytes as stored) to Target
// (the edited image, in the file's byte order), with Hints (moved maps: their
// old bytes are copied from the source) and Metadata as its metadata text
// ("mapgrow <version>: <the edits>"), checks by replaying it over Source that
// it rebuilds Target exactly, and writes it to PatchPath crash-safely, as an
// output image is written (a complete, flushed copy renamed over the path).
// The caller makes sure PatchPath names neither the ROM nor the edited
// image's file. Empty, with *PatchSize (when given) the patch's size in
// bytes; otherwise a refusal of one line naming PatchPath, when either image has no
// block, the patch cannot be made or does not rebuild Target, or the file
// cannot be written: nothing is then written at PatchPath.
std::optional<Refusal> writePatchFile(const DynamicArray& Source, const DynamicArray& Target,
                                      const std::vector<CopiedBlock>& Hints, const std::string& Metadata,
                                      const std::string& PatchPath, uint64_t* PatchSize = nullptr);

// Writes Patch (made and checked by makeCheckedPatch, edit_result.h) to
// PatchPath as writePatchFile does, letting go of Patch once it is copied
// for the write. Empty, with *PatchSize (when given) its size; otherwise a
// refusal of one line naming PatchPath.
std::optional<Refusal> writePatchBytes(std::vector<uint8_t>&& Patch, const std::string& PatchPath,
                                       uint64_t* PatchSize = nullptr);
