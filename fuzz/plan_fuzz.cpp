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
// With bit 7 of the choice byte set, the bytes after it are a plan's text
// instead, given to the strict reader of plans (fuzz/plan_fuzz.dict holds
// nesting and repeated keys): it must never nest past its limit, and where
// the JSON library alone reads the text it must agree, accepting exactly the
// documents without a repeated key that nest no deeper than the limit, and
// reading them alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <streambuf>
#include <vector>

#include "edit_command.h"
#include "list_sharing.h"
#include "plan_json.h"
#include "rom_check.h"
#include "shared_lists_image.h"
#include "tail_run.h"

namespace {

using fuzzing::listBytesOf;
using fuzzing::sharedImage;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Step {
  uint8_t what, map, header, a, b, fields, flags, spare;
};

// The edit a step asks for, kept alive while the engine runs it.
struct Item {
  std::vector<ActorEntry> Actors;
  std::vector<uint16_t> Objects;
  std::vector<int64_t> Indices;
  int64_t Actor = 0;
  ActorFields Fields;
};

void makeStep(const Step& s, Item& item, ListEditStep& step) {
  step.Place.Scene = {5, "5"};
  step.Place.Map = {s.map % 2, std::to_string(s.map % 2)};
  step.Place.Header = {s.header % 4 - 1, std::to_string(s.header % 4 - 1)};
  step.Maker.AllSharingHeaders = (s.flags & 2) != 0;
  switch (s.what % 5) {
    case 0:
      item.Actors.resize(1 + s.a % 3);
      for (size_t k = 0; k < item.Actors.size(); ++k) item.Actors[k].Number = static_cast<uint16_t>(s.b + k);
      if (s.flags & 4) item.Objects = {static_cast<uint16_t>(0x100 + s.a)};
      step.Maker.Actors = true;
      step.Maker.Objects = !item.Objects.empty();
      step.Maker.Make = [&item](const std::string& where, HeaderContents& lists, ListChanges& changes, std::string&) {
        std::string refused = addActors(lists, changes, item.Actors, false);
        if (refused.empty() && !item.Objects.empty()) refused = addObjects(lists, changes, item.Objects, where);
        return refused;
      };
      break;
    case 1:
      item.Objects = {static_cast<uint16_t>(0x200 + s.a), static_cast<uint16_t>(0x300 + s.b)};
      step.Maker.Objects = true;
      step.Maker.Make = [&item](const std::string& where, HeaderContents& lists, ListChanges& changes, std::string&) {
        return addObjects(lists, changes, item.Objects, where);
      };
      break;
    case 2:
      item.Indices = {s.a % 8};
      if (s.b & 1) item.Indices.push_back(s.b % 8);
      step.Maker.Actors = true;
      step.Maker.Make = [&item](const std::string& where, HeaderContents& lists, ListChanges& changes, std::string&) {
        return removeActors(lists, changes, item.Indices, where);
      };
      break;
    case 3:
      step.Maker.Objects = true;
      step.Maker.Make = [s](const std::string& where, HeaderContents& lists, ListChanges& changes, std::string&) {
        if (lists.Objects.empty()) return std::string("no objects");
        return removeObjects(lists, changes, {lists.Objects[s.a % lists.Objects.size()]}, where);
      };
      break;
    default:
      item.Actor = s.a % 8;
      if (s.fields & 1) item.Fields.Number = static_cast<uint16_t>(s.b);
      if (s.fields & 2) item.Fields.Variable = static_cast<uint16_t>(s.a * 7);
      if (!item.Fields.any()) item.Fields.Position = std::array<int16_t, 3>{1, static_cast<int16_t>(s.b), 2};
      step.Maker.Actors = true;
      step.Maker.Make = [&item](const std::string& where, HeaderContents& lists, ListChanges& changes, std::string&) {
        return setActor(lists, changes, item.Actor, item.Fields, where);
      };
      break;
  }
}

// The invariants of an edit made from Before (the image as it was) into
// the context's image.
void checkMade(const std::vector<uint8_t>& Before, const RomRun& context, bool fixedFileTable) {
  DynamicArray old(static_cast<unsigned>(Before.size()));
  std::memcpy(old.getAddress(), Before.data(), Before.size());
  std::vector<std::pair<uint64_t, uint64_t>> allowed{{CRC1_OFF, CRC2_OFF + 4}};
  for (const MapEdit& edit : context.Edits) {
    // The headers some edit touched, with those that agreed to share it.
    std::vector<uint32_t> touched;
    for (const HeaderEdit& header : edit.HeaderEdits) {
      touched.push_back(header.HeaderOff);
      for (const ListPlacement* place : {&header.Placed.Actors, &header.Placed.Objects}) {
        touched.insert(touched.end(), place->Headers.begin(), place->Headers.end());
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

// How deeply Value nests (a number or a string: 1); for documents the
// strict reader accepted, so no deeper than its limit.
size_t depthOf(const Json& Value) {
  size_t deepest = 0;
  if (Value.is_structured()) {
    for (const Json& inner : Value) deepest = std::max(deepest, depthOf(inner));
  }
  return deepest + 1;
}

// The strict reader against the JSON library's own reading of the text.
void checkPlanText(const std::string& text) {
  Json strict;
  JsonProblem problem;
  const bool read = readStrictJson(text, strict, problem);
  check(read || !problem.Why.empty());
  // Too deep, or a key repeated: the library would read the text, and
  // nothing is to be compared.
  if (!read && !problem.NotJson) return;
  // The library builds the whole document; it is only compared with
  // (recursively) where the strict reader found it shallow.
  const Json plain = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!read) {
    check(plain.is_discarded());
    return;
  }
  check(!plain.is_discarded());
  check(depthOf(strict) <= kMaxPlanDepth + 1);
  check(plain == strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer sink;
  static std::streambuf* const console = std::cout.rdbuf(&sink);
  static std::streambuf* const errors = std::cerr.rdbuf(&sink);
  (void)console;
  (void)errors;
  static const romgen::Rom base = sharedImage();
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  if (choices & 0x80) {
    checkPlanText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }

  std::deque<Item> items;
  std::vector<ListEditStep> steps;
  for (size_t at = 1; at + sizeof(Step) <= size && steps.size() < 12; at += sizeof(Step)) {
    Step s;
    std::memcpy(&s, data + at, sizeof s);
    items.emplace_back();
    steps.emplace_back();
    makeStep(s, items.back(), steps.back());
  }
  if (steps.empty()) return 0;

  EditOptions options;
  options.KeepFileTable = (choices & 1) != 0;
  options.Place = (choices & 2) ? "end" : "gap";
  // The plan as a whole, or its edits one by one, each over the image the
  // ones before it left (the invariants checked after each).
  const bool oneByOne = (choices & 4) != 0;
  std::vector<uint8_t> image = base.Image;
  const size_t runs = oneByOne ? steps.size() : 1;
  for (size_t run = 0; run < runs; ++run) {
    const std::vector<ListEditStep> plan = oneByOne ? std::vector<ListEditStep>{steps[run]} : steps;
    RomRun context;
    context.Image.setMEMBLOCK(static_cast<unsigned>(image.size()));
    std::memcpy(context.Image.getAddress(), image.data(), image.size());
    if (useLoadedImage(context) != EditOutcome::Ok) return 0;
    if (makeListEditsInMemory(context, options, plan) != 0) continue;
    checkMade(image, context, !options.KeepFileTable);
    image.assign(context.Image.getAddress(), context.Image.getAddress() + context.Image.getSIZE());
  }
  return 0;
}
