/*
 * Parses a table of actor,object pairs and looks up which objects a set of actors needs but an
 * object list lacks. parseObjectNeeds must fill the ObjectNeeds first, since an empty one makes
 * both searches find nothing. missingObjects compares the pairs with one list of actors and one of
 * objects, and findMissingObjects runs it over the readable headers of a whole image. A refused
 * table is left empty, so callers never see half of one.
 */
#include "object_needs.h"

#include <algorithm>
#include <cstdio>

#include "rom_info.h"
#include "rom_layout.h"
#include "text_format.h"

namespace {

std::string_view trimmed(std::string_view Text) {
  // The carriage return counts as blank so that tables with CR LF line ends parse like the others.
  const auto blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// A hexadecimal number of 16 bits, with or without 0x.
bool readNumber(std::string_view Text, uint16_t& Value) {
  Text = trimmed(Text);
  // A bare "0x" keeps its prefix and then fails at the 'x', because the prefix is dropped only
  // when a digit could follow.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.remove_prefix(2);
  // Four digits at most keep the number within 0xFFFF, so the cast below loses nothing. Leading
  // zeros count too: "00010" is refused.
  if (Text.empty() || Text.size() > 4) return false;
  uint32_t number = 0;
  for (char c : Text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    number = number * 16 + digit;
  }
  Value = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

std::optional<Refusal> parseObjectNeeds(std::string_view Text, ObjectNeeds& Needs, const NameTable* Names) {
  Needs = ObjectNeeds{};
  if (std::optional<Refusal> nul = nulByteProblem(Text, "a needs table")) return nul;
  size_t lineNumber = 0;
  std::string_view line;
  while (!Text.empty()) {
    if (std::optional<Refusal> tooLong = nextTableLine(Text, line, lineNumber)) {
      Needs = ObjectNeeds{};
      return tooLong;
    }
    // Kept with its comment, so that an error quotes the line as the user wrote it.
    const std::string_view whole = trimmed(line);
    if (const size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
    line = trimmed(line);
    if (line.empty()) continue;
    // Only the first comma splits the line. In "10,44,5" the object field becomes "44,5", which is
    // neither number nor name, so the line is refused.
    const size_t comma = line.find(',');
    uint16_t actor = 0;
    uint16_t object = 0;
    // A field that is no number may be a name of the table.
    const auto field = [&](std::string_view Word, NameKind Kind, uint16_t& Value, std::string& Why) {
      Word = trimmed(Word);
      // The number reading goes first, so a word of up to four hexadecimal digits is never looked
      // up as a name.
      if (readNumber(Word, Value)) return true;
      if (Names == nullptr || !isNameWord(Word)) return false;
      if (numberOfName(*Names, Kind, Word, Value)) return true;
      // Set only for a word that could be a name; otherwise Why stays empty and the general
      // message about the pair is used.
      Why = "\"" + std::string(Word) + "\" is no " + nameKindWord(Kind) + " name in the names table";
      return false;
    };
    std::string why;
    if (comma == std::string_view::npos || !field(line.substr(0, comma), NameKind::Actor, actor, why) ||
        !field(line.substr(comma + 1), NameKind::Object, object, why)) {
      Needs = ObjectNeeds{};
      if (!why.empty()) return refusalOf("line " + std::to_string(lineNumber) + ": " + why);
      return refusalOf("line " + std::to_string(lineNumber) + ": \"" + tableExcerpt(whole) +
                       "\" is not an actor,object pair of hexadecimal numbers");
    }
    // Repeated pairs are kept here, as missingObjects drops duplicates from its result.
    Needs.Pairs.emplace_back(actor, object);
  }
  return std::nullopt;
}

// With the pairs (10,44), (10,45) and (12,44), actors 10 and 12 and Have holding 45, the result is
// 44 alone: 45 is present, and the second need of 44 is already listed.
std::vector<uint16_t> missingObjects(const ObjectNeeds& Needs, const std::vector<ActorEntry>& Actors,
                                     const std::vector<uint16_t>& Have) {
  std::vector<uint16_t> missing;
  for (const ActorEntry& actor : Actors) {
    for (const auto& [needer, object] : Needs.Pairs) {
      if (needer != actor.Number) continue;
      if (std::find(Have.begin(), Have.end(), object) != Have.end()) continue;
      if (std::find(missing.begin(), missing.end(), object) == missing.end()) missing.push_back(object);
    }
  }
  return missing;
}

std::vector<Finding> findMissingObjects(const DynamicArray& Image, const ObjectNeeds& Needs, const NameTable* Names) {
  const auto named = [&](NameKind Kind, uint16_t Number) {
    const std::string* name = Names == nullptr ? nullptr : nameOf(*Names, Kind, Number);
    return hexWord(Number) + (name == nullptr ? "" : " (" + *name + ")");
  };
  std::vector<Finding> findings;
  const RomOverview rom = readRomOverview(Image, true);
  for (const SceneOverview& scene : rom.Scenes) {
    for (const MapOverview& map : scene.MapDetails) {
      for (const HeaderOverview& header : map.Headers) {
        if (!header.Readable) continue;
        const HeaderContents& lists = header.Contents;
        std::string needs;
        for (const ActorEntry& actor : lists.Actors) {
          // Asked for one actor at a time, so that the text can say which actor needs the object.
          for (uint16_t object : missingObjects(Needs, {actor}, lists.Objects)) {
            const std::string pair =
                "actor " + named(NameKind::Actor, actor.Number) + " needs object " + named(NameKind::Object, object);
            // A header often holds several actors of one number; their pair is written once.
            if (needs.find(pair) == std::string::npos) needs += (needs.empty() ? "" : "; ") + pair;
          }
        }
        if (needs.empty()) continue;
        const std::string name =
            header.Header == -1 ? "the main header" : "alternate header " + std::to_string(header.Header);
        // The header's offset counts from its map, so the map's start is added to place the
        // finding in the image.
        findings.push_back(
            {FindingKind::MissingObject, static_cast<uint64_t>(map.Start) + header.Offset,
             name + " of map " + std::to_string(map.Map) + " of scene " + std::to_string(scene.Scene) + ": " + needs +
                 (lists.HasList[kObjectList] ? ", which its object list lacks" : ", and it has no object list")});
      }
    }
  }
  return findings;
}
