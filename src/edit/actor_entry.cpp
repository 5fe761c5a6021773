/*
 * Converts one actor entry between three forms: the 16 big-endian bytes a map holds, the
 * ActorEntry struct and comma-separated text from the user. The load and store functions mirror
 * each other word for word, so a change to the layout has to be made in both. The parser builds an
 * entry from text or returns a refusal saying which field is wrong, and the last function words an
 * entry for reports.
 */
#include "actor_entry.h"

#include <cstdio>
#include <vector>

#include "command_line_numbers.h"
#include "run_records.h"

ActorEntry loadActorEntry(const uint8_t* Bytes) {
  auto word = [&](int K) { return loadBig16(Bytes + 2 * K); };
  auto signedWord = [&](int K) { return static_cast<int16_t>(word(K)); };
  return {word(0), signedWord(1), signedWord(2), signedWord(3), signedWord(4), signedWord(5), signedWord(6), word(7)};
}

void storeActorEntry(const ActorEntry& Entry, uint8_t* Bytes) {
  // The variable is the last word here, at bytes 14 and 15, though it is the second field in the
  // text form.
  const uint16_t words[8] = {Entry.Number,
                             static_cast<uint16_t>(Entry.X),
                             static_cast<uint16_t>(Entry.Y),
                             static_cast<uint16_t>(Entry.Z),
                             static_cast<uint16_t>(Entry.RX),
                             static_cast<uint16_t>(Entry.RY),
                             static_cast<uint16_t>(Entry.RZ),
                             Entry.Variable};
  for (int k = 0; k < 8; ++k) storeBig16(Bytes + 2 * k, words[k]);
}

std::optional<Refusal> parseActorArgument(std::string_view Text, ActorEntry& Entry, const NameTable* Names,
                                          bool* YOnFloor) {
  std::vector<std::string_view> fields;
  // Empty fields are kept: "5," gives two fields, the second empty, and an empty text still gives
  // one.
  for (size_t from = 0;;) {
    const size_t comma = Text.find(',', from);
    fields.push_back(Text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  const size_t n = fields.size();
  if (n != 1 && n != 2 && n != 5 && n != 8) {
    return refusalOf("takes NUM[,VAR[,X,Y,Z[,RX,RY,RZ]]] (1, 2, 5 or 8 fields), not " + std::to_string(n));
  }
  static const char* const kNames[8] = {"actor number", "variable", "X", "Y", "Z", "RX", "RY", "RZ"};
  ActorEntry entry;
  uint64_t hex = 0;
  if (const std::optional<Refusal> why = readNumberOrName(fields[0], NameKind::Actor, Names, entry.Number)) {
    return refusalOf(
        "the actor number \"" + std::string(fields[0]) + "\" " +
        (Names != nullptr && isNameWord(fields[0]) ? refusalText(*why) : "is not hexadecimal from 0 to FFFF"));
  }
  if (n >= 2) {
    if (!parseHexNumber(fields[1], 0xFFFF, hex)) {
      return refusalOf("the variable \"" + std::string(fields[1]) + "\" is not hexadecimal from 0 to FFFF");
    }
    entry.Variable = static_cast<uint16_t>(hex);
  }
  // Field k lands in slot k - 2, so X (field 2) is slot 0 and RZ (field 7) is slot 5.
  int16_t* const coordinates[6] = {&entry.X, &entry.Y, &entry.Z, &entry.RX, &entry.RY, &entry.RZ};
  bool onFloor = false;
  for (size_t k = 2; k < n; ++k) {
    int64_t value = 0;
    // The word is accepted only for Y, and only from a caller that passed YOnFloor; no height is
    // set here.
    if (k == 3 && YOnFloor != nullptr && fields[k] == "floor") {
      onFloor = true;
      continue;
    }
    // Rotations above 32767 keep their 16 bits but turn negative in the entry: 49152 (0xC000)
    // becomes -16384.
    if (k >= 5) {
      uint16_t units = 0;
      if (!parseRotation(fields[k], units)) {
        return refusalOf(
            std::string(kNames[k]) + " \"" + std::string(fields[k]) +
            "\" is not a rotation: units from -32768 to 65535 (or 0x0 to 0xFFFF), or degrees such as 90deg");
      }
      *coordinates[k - 2] = static_cast<int16_t>(units);
      continue;
    }
    if (!parseDecimalOrHexNumber(fields[k], INT16_MIN, INT16_MAX, value)) {
      return refusalOf(std::string(kNames[k]) + " \"" + std::string(fields[k]) +
                       "\" is not a decimal number from -32768 to 32767" +
                       (k == 3 && YOnFloor != nullptr ? " or the word floor" : ""));
    }
    *coordinates[k - 2] = static_cast<int16_t>(value);
  }
  // Both outputs are written only after every field has passed, so a refusal leaves the caller's
  // values untouched.
  Entry = entry;
  if (YOnFloor != nullptr) *YOnFloor = onFloor;
  return std::nullopt;
}

std::string describeActorEntry(const ActorEntry& Entry) {
  // The longest possible text is 100 characters, with every coordinate at -32768.
  char text[160];
  std::snprintf(text, sizeof text, "number 0x%04X, variable 0x%04X, position (%d, %d, %d), rotation (%d, %d, %d)",
                Entry.Number, Entry.Variable, Entry.X, Entry.Y, Entry.Z, Entry.RX, Entry.RY, Entry.RZ);
  return text;
}
