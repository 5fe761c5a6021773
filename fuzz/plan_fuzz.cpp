// Fuzz target: random plans (several add, remove and set edits, maps named
// more than once, headers that share lists) over an image whose maps have
// headers that share lists, whole and in part, run in memory through the
// engine `apply`, `add`, `remove` and `set` use: each map's edits make one
// new map, placed once. The plan runs as a whole, or its edits one by one
// (each a one-edit plan over the image the ones before it left). After each
// run that was made:
//   - with the file table fixed, the consistency check finds nothing;
//   - every header that no edit touched reads the lists it read;
//   - no byte changed outside the old and new maps, the pointer words and
//     the checksum words;
//   - a map whose lists do not overlap is no larger than its old size plus
//     its lists past it, each rounded up to 16.
//
// Input: a choice byte (bit 0 keep the file table, bit 1 place at the end,
// bit 2 one by one), then per edit 8 bytes: what, map, header, two numbers,
// the fields of a set, flags (bit 1 all sharing headers, bit 2 an object
// with the added actors).
//
// The target links the engine alone: a plan's text is fuzzed by
// plan_json_fuzz.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "edit_result.h"
#include "list_sharing.h"
#include "rom_check.h"
#include "shared_lists_image.h"
#include "tail_run.h"

namespace {

using fuzzing::listBytesOf;
using fuzzing::sharedImage;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Step {
  uint8_t what, map, header, a, b, fields, flags, spare;
};

// The objects the image's headers hold, for the removals to aim at.
constexpr uint16_t kImageObjects[] = {0x0003, 0x0010, 0x0011, 0x0020, 0x0021, 0x0030};

EditRequest makeRequest(const Step& s) {
  EditRequest request;
  request.Place.Scene = {5, "5"};
  request.Place.Map = {s.map % 2, std::to_string(s.map % 2)};
  request.Place.Header = {s.header % 4 - 1, std::to_string(s.header % 4 - 1)};
  const bool allSharing = (s.flags & 2) != 0;
  switch (s.what % 5) {
    case 0: {
      AddEdit& add = request.What.emplace<AddEdit>();
      add.Actors.resize(1 + s.a % 3);
      for (size_t k = 0; k < add.Actors.size(); ++k) add.Actors[k].Number = static_cast<uint16_t>(s.b + k);
      if (s.flags & 4) add.Objects = {static_cast<uint16_t>(0x100 + s.a)};
      break;
    }
    case 1:
      request.What.emplace<AddEdit>().Objects = {static_cast<uint16_t>(0x200 + s.a),
                                                 static_cast<uint16_t>(0x300 + s.b)};
      break;
    case 2: {
      RemoveEdit& remove = request.What.emplace<RemoveEdit>();
      remove.Actors = {s.a % 8};
      if (s.b & 1) remove.Actors.push_back(s.b % 8);
      remove.AllSharingHeaders = allSharing;
      break;
    }
    case 3: {
      RemoveEdit& remove = request.What.emplace<RemoveEdit>();
      // An object of the image, or one an earlier edit added.
      remove.Objects = {(s.b & 1) ? static_cast<uint16_t>(0x200 + s.a)
                                  : kImageObjects[s.a % (sizeof kImageObjects / sizeof kImageObjects[0])]};
      remove.AllSharingHeaders = allSharing;
      break;
    }
    default: {
      SetEdit& set = request.What.emplace<SetEdit>();
      set.Actor = s.a % 8;
      if (s.fields & 1) set.Fields.Number = static_cast<uint16_t>(s.b);
      if (s.fields & 2) set.Fields.Variable = static_cast<uint16_t>(s.a * 7);
      if (!set.Fields.any()) set.Fields.Position = std::array<int16_t, 3>{1, static_cast<int16_t>(s.b), 2};
      set.AllSharingHeaders = allSharing;
      break;
    }
  }
  return request;
}

// The invariants of an edit made from Before (the image as it was) into
// the context's image.
void checkMade(const std::vector<uint8_t>& Before, const EditSession& session, bool fixedFileTable) {
  const EditContext& context = session.Context;
  DynamicArray old(static_cast<unsigned>(Before.size()));
  std::memcpy(old.getAddress(), Before.data(), Before.size());
  std::vector<std::pair<uint64_t, uint64_t>> allowed{{CRC1_OFF, CRC2_OFF + 4}};
  for (const MapEdit& edit : context.Edits) {
    // The headers some edit touched, with those that agreed to share it.
    std::vector<uint32_t> touched;
    for (const HeaderEdit& header : edit.HeaderEdits) {
      touched.push_back(header.HeaderOff);
      for (const ListPlacement& place : header.Placed.Lists.Values) {
        touched.insert(touched.end(), place.Headers.begin(), place.Headers.end());
      }
    }
    const uint32_t newStart = edit.Choice.InjectionOff;
    const uint32_t newEnd = newStart + edit.NewMap.getSIZE();
    for (uint32_t header : mapHeaderOffsets(old, edit.Level.MapOff[0], edit.Level.MapOff[1])) {
      if (std::find(touched.begin(), touched.end(), header) != touched.end()) continue;
      check(listBytesOf(old, edit.Level.MapOff[0], edit.Level.MapOff[1], header) ==
            listBytesOf(context.Image, newStart, newEnd, header));
    }
    // A map whose lists do not overlap grows only by its lists past its old end.
    if (!mapListsOverlap(old, edit.Level.MapOff[0], edit.Level.MapOff[1])) {
      check(mapKeepsSizeBound(context.Image, newStart, newEnd, edit.Level.MapOff[1] - edit.Level.MapOff[0]));
    }
    allowed.emplace_back(edit.Level.MapOff[0], edit.Level.MapOff[1]);
    allowed.emplace_back(newStart, newEnd);
    for (const PointerWrite& write : edit.Repair.Writes) allowed.emplace_back(write.Off, write.Off + 4);
  }
  std::sort(allowed.begin(), allowed.end());
  const uint64_t length = std::min<uint64_t>(context.Image.getSIZE(), Before.size());
  uint64_t from = 0;
  for (const auto& [start, end] : allowed) {
    if (start > from && from < length) {
      check(std::memcmp(context.Image.getAddress() + from, Before.data() + from, std::min(start, length) - from) == 0);
    }
    from = std::max(from, end);
  }
  if (from < length) check(std::memcmp(context.Image.getAddress() + from, Before.data() + from, length - from) == 0);
  if (fixedFileTable) check(checkRom(context.Image).empty());
}

// The ranges the session says it changed are sorted and apart, and every
// byte outside them is as it was.
void checkChanged(const std::vector<uint8_t>& Before, EditSession& session) {
  const DynamicArray& image = session.Context.Image;
  FinishRequest request;
  FinishedEdit finished = finishEdits(session, Before.size());
  check(!makeResult(session, request, finished) && finished.Image == &image);
  uint64_t from = 0;
  for (const ByteRange& range : finished.Changed) {
    check(range.Start >= from && range.End > range.Start &&
          range.End <= std::max<uint64_t>(image.getSIZE(), Before.size()));
    if (range.Start > from) {
      check(std::memcmp(image.getAddress() + from, Before.data() + from, range.Start - from) == 0);
    }
    from = range.End;
  }
  check(image.getSIZE() >= Before.size() && (image.getSIZE() == Before.size() || from >= image.getSIZE()));
  if (from < Before.size())
    check(std::memcmp(image.getAddress() + from, Before.data() + from, Before.size() - from) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const romgen::Rom base = sharedImage();
  if (size < 1) return 0;
  const uint8_t choices = data[0];

  std::vector<EditRequest> requests;
  for (size_t at = 1; at + sizeof(Step) <= size && requests.size() < 12; at += sizeof(Step)) {
    Step s;
    std::memcpy(&s, data + at, sizeof s);
    requests.push_back(makeRequest(s));
  }
  if (requests.empty()) return 0;

  SessionOptions options;
  options.KeepFileTable = (choices & 1) != 0;
  options.Rule = (choices & 2) ? PlaceRule::End : PlaceRule::Gap;
  options.ImageName = "fuzz.z64";
  // The plan as a whole, or its edits one by one, each over the image the
  // ones before it left (the invariants checked after each).
  const bool oneByOne = (choices & 4) != 0;
  std::vector<uint8_t> image = base.Image;
  const size_t runs = oneByOne ? requests.size() : 1;
  for (size_t run = 0; run < runs; ++run) {
    EditContext context;
    context.Image.setMEMBLOCK(static_cast<unsigned>(image.size()));
    std::memcpy(context.Image.getAddress(), image.data(), image.size());
    if (checkLoadedImage(context.Image, context.out()) != EditOutcome::Ok) return 0;
    EditSession session{context, oneByOne ? std::vector<EditRequest>{requests[run]} : requests, options, {}};
    Refusal refusal;
    if (!planEdits(session, refusal) || !applyEdits(session, refusal)) continue;
    checkMade(image, session, !options.KeepFileTable);
    checkChanged(image, session);
    image.assign(context.Image.getAddress(), context.Image.getAddress() + context.Image.getSIZE());
  }
  return 0;
}
