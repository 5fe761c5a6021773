#include "subcommands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "actor_entry.h"
#include "checksum.h"
#include "command_line_numbers.h"
#include "edit_pipeline.h"
#include "edit_plan.h"
#include "paths.h"
#include "report_lines.h"
#include "rom_check.h"
#include "rom_info.h"
#include "rom_layout.h"
#include "run_records.h"

#ifndef MAPGROW_VERSION
#error "MAPGROW_VERSION must be defined by the build (project(mapgrow VERSION ...))"
#endif

namespace {

using Json = nlohmann::ordered_json;

// ------------------------------------------------------------------ words

// What the interface says when a pipeline step refuses, one line per
// outcome. The line is preceded by where the edit stood ("map 2 of scene
// 5: ") and followed by what the stage itself said.
struct OutcomeMessage {
  EditOutcome Outcome;
  const char* Text;
};
const OutcomeMessage kOutcomeMessages[] = {
    {EditOutcome::RomUnreadable, "cannot read the ROM file"},
    {EditOutcome::RomTooSmall, "the file is too small to hold a ROM's tables"},
    {EditOutcome::SceneOutOfRange, "there is no such scene; scenes are numbered 0 to 109"},
    {EditOutcome::MapOutOfRange, "there is no such map in the scene"},
    {EditOutcome::NoAlternateHeaders, "the map has no alternate headers"},
    {EditOutcome::HeaderOutOfRange, "there is no such alternate header"},
    {EditOutcome::OutsideImage, "the ROM is damaged: something the edit follows lies outside the image"},
    {EditOutcome::AmountOutOfRange, "a list holds at most 255 entries"},
    {EditOutcome::NoActorList, "the header has no actor list"},
    {EditOutcome::NoObjectList, "the header has no object list"},
    {EditOutcome::ListRefused, "the list cannot be grown"},
    {EditOutcome::NoMemory, "not enough memory"},
    {EditOutcome::OffsetOutOfRange,
     "the offset must be above 0 and at most 0x40000000, and the new map must end inside the image"},
    {EditOutcome::OffsetOverwrites, "the offset is refused: the new map would overwrite what the ROM holds"},
    {EditOutcome::NoRoom, "there is no room for the new map; give a place with --offset"},
    {EditOutcome::WriteFailed, "the edited image could not be written"},
    {EditOutcome::OutOfOrder, "a step of the edit was called out of order (a fault of this program)"},
};

const char* outcomeText(EditOutcome Outcome) {
  for (const OutcomeMessage& message : kOutcomeMessages) {
    if (message.Outcome == Outcome) return message.Text;
  }
  return "the edit was refused";
}

void printError(const std::string& Line) { reportToStandardError("error: " + Line); }

// "the main header" or "alternate header 1".
std::string headerName(int32_t Header) {
  return Header == -1 ? "the main header" : "alternate header " + std::to_string(Header);
}

// Where an edit (or a look at a ROM) stood when a step refused: the part of
// the ROM the refusal is about.
std::string whereEditStood(const EditContext& E, EditOutcome Outcome) {
  const std::string scene = "scene " + std::to_string(E.edit().Choice.Scene);
  const std::string map = "map " + std::to_string(E.edit().Choice.Map) + " of " + scene;
  switch (Outcome) {
    case EditOutcome::RomUnreadable:
    case EditOutcome::RomTooSmall:
      return E.RomPath;
    case EditOutcome::WriteFailed:
      return E.writtenPath();
    case EditOutcome::SceneOutOfRange:
      return scene;
    case EditOutcome::MapOutOfRange:
      return map + " (the scene has " + std::to_string(E.edit().Level.NoMap) + " maps)";
    case EditOutcome::NoAlternateHeaders:
      return map;
    case EditOutcome::HeaderOutOfRange:
      return "alternate header " + std::to_string(E.edit().Header) + " of " + map + " (the map has " +
             std::to_string(E.edit().Level.NoAltHeader) + ")";
    case EditOutcome::AmountOutOfRange: {
      const int32_t existing = addsActors(E.edit().Choice) ? E.edit().Level.NoAct : E.edit().Level.NoObj;
      return headerName(E.edit().Header) + " of " + map + " (" + std::to_string(existing) + " entries, " +
             std::to_string(E.edit().Choice.Add) + " more asked for)";
    }
    case EditOutcome::NoActorList:
    case EditOutcome::NoObjectList:
    case EditOutcome::ListRefused:
      return headerName(E.edit().Header) + " of " + map;
    case EditOutcome::OffsetOutOfRange:
      return "offset " + hexUpper(E.edit().Choice.InjectionOff) + " (the new map is " + hexUpper(E.edit().NewMap.getSIZE()) +
             " bytes, the image " + hexUpper(E.Image.getSIZE()) + ")";
    default:
      return E.Step >= EditStep::MapChosen ? map : E.Step >= EditStep::SceneChosen ? scene : E.RomPath;
  }
}

// Reports a refused step: the outcome's message, the placement guard's line
// when it refused a place, then every line the stages printed. Exit 1.
int refuse(const EditContext& E, EditOutcome Outcome, CapturedOutput& Stages) {
  const std::vector<std::string> said = Stages.takeLines();
  printError(whereEditStood(E, Outcome) + ": " + outcomeText(Outcome));
  if (E.edit().HasOverwritten) printError(overwriteRefusal(E));
  for (const std::string& line : said) printError(line);
  return kExitRefused;
}

// A command line that cannot be run as written. Exit 2.
int usageError(const std::string& Line, const std::string& Subcommand) {
  printError(Line);
  printError("see 'mapgrow " + (Subcommand.empty() ? std::string() : Subcommand + " ") + "--help'");
  return kExitUsage;
}

// --------------------------------------------------------------- numbers

struct NumberProblem {
  std::string Option;
  std::string Text;
  std::string Wanted;
};

// Each reader fills Value, or records what is wrong with the option's text.
bool readDecimal(const std::string& Option, const std::string& Text, int64_t Min, int64_t Max, int64_t& Value,
                 std::optional<NumberProblem>& Problem) {
  if (parseDecimalNumber(Text, Min, Max, Value)) return true;
  if (!Problem) {
    Problem = NumberProblem{Option, Text,
                            "a decimal number from " + std::to_string(Min) + " to " + std::to_string(Max)};
  }
  return false;
}

bool readHex(const std::string& Option, const std::string& Text, uint64_t Max, uint64_t& Value,
             std::optional<NumberProblem>& Problem) {
  if (parseHexNumber(Text, Max, Value)) return true;
  if (!Problem) Problem = NumberProblem{Option, Text, "a hexadecimal number from 0 to " + hexUpper(Max)};
  return false;
}

int numberError(const NumberProblem& Problem, const std::string& Subcommand) {
  return usageError(Problem.Option + ": \"" + Problem.Text + "\" is not " + Problem.Wanted, Subcommand);
}

// ---------------------------------------------------------------- output

// "0x0010" style: upper-case hexadecimal, the prefix, at least Digits digits.
std::string hexPadded(uint64_t Value, int Digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return text;
}

// Columns for people, two blanks apart, the first row the heading: cells
// right-aligned to their column's width, except the columns from LeftFrom
// on, which are left-aligned (text). No line ends in blanks.
std::string formatTable(const std::vector<std::vector<std::string>>& Rows, size_t LeftFrom = SIZE_MAX) {
  std::vector<size_t> widths;
  for (const auto& row : Rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const auto& row : Rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += c >= LeftFrom ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string dumpJson(const Json& Value) {
  // Paths need not be valid UTF-8: such bytes are replaced, never thrown.
  return Value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string bootVariantText(const ChecksumState& Sum) {
  if (Sum.Variant == BootVariant::Unknown) return "boot code unknown, summed as 6105";
  return "boot code " + std::to_string(static_cast<int>(Sum.Variant));
}

std::string checksumText(const ChecksumState& Sum) {
  const std::string words = hexPadded(Sum.Stored.CRC1, 8) + " " + hexPadded(Sum.Stored.CRC2, 8);
  if (!Sum.Summed) return words + ", not summed: the image is byte-swapped";
  if (Sum.matches()) return words + ", match (" + bootVariantText(Sum) + ")";
  return words + ", stale: the image sums to " + hexPadded(Sum.Computed.CRC1, 8) + " " +
         hexPadded(Sum.Computed.CRC2, 8) + " (" + bootVariantText(Sum) + ")";
}

Json checksumJson(const ChecksumState& Sum) {
  Json sum;
  sum["crc1"] = Sum.Stored.CRC1;
  sum["crc2"] = Sum.Stored.CRC2;
  sum["summed"] = Sum.Summed;
  sum["matches"] = Sum.matches();
  sum["computed_crc1"] = Sum.Summed ? Json(Sum.Computed.CRC1) : Json(nullptr);
  sum["computed_crc2"] = Sum.Summed ? Json(Sum.Computed.CRC2) : Json(nullptr);
  sum["boot_variant"] =
      Sum.Variant == BootVariant::Unknown ? Json(nullptr) : Json(static_cast<int>(Sum.Variant));
  return sum;
}

// The header by its number: -1 the main header (the map's alternate header
// list is not read), 0 and up an alternate header.
EditOutcome chooseHeaderByNumber(EditContext& E, int32_t Header) {
  if (Header == -1) return chooseMainHeader(E);
  const EditOutcome read = readAlternateHeaders(E);
  return read == EditOutcome::Ok ? chooseHeader(E, Header) : read;
}

// ------------------------------------------------------------------ info

struct InfoRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header;
  bool AsJson = false;
};

// The ROM, read into the run's buffers by the pipeline's first step.
struct Run {
  EditContext E;
  DynamicArray& BUFFER = E.Image;
  Selection& Choice = E.edit().Choice;
  LevelInfo& TEMP = E.edit().Level;
  std::string& FileName = E.RomPath;
  Run() { Choice.Verbose = ANSWER_NO; }
};

int infoRom(const DynamicArray& BUFFER, bool AsJson, std::string& Out) {
  const RomOverview rom = readRomOverview(BUFFER);
  if (AsJson) {
    Json out;
    out["image_size"] = rom.ImageSize;
    out["checksum"] = checksumJson(rom.Checksum);
    out["finder_offset"] = rom.FinderReadable ? Json(rom.FinderOffset) : Json(nullptr);
    out["free_bytes"] = rom.FinderReadable ? Json(rom.FreeBytes) : Json(nullptr);
    out["scenes"] = Json::array();
    for (const SceneOverview& scene : rom.Scenes) {
      Json s;
      s["scene"] = scene.Scene;
      s["start"] = scene.Start;
      s["end"] = scene.End;
      s["readable"] = scene.Readable;
      s["maps"] = scene.Readable ? Json(scene.Maps) : Json(nullptr);
      s["alternate_headers"] = scene.Readable ? Json(scene.AlternateHeaders) : Json(nullptr);
      out["scenes"].push_back(s);
    }
    Out = dumpJson(out);
    return kExitSuccess;
  }
  char mib[32];
  std::snprintf(mib, sizeof mib, "%.1f", rom.ImageSize / 1048576.0);
  std::string text = "image:       " + hexUpper(rom.ImageSize) + " bytes (" + mib + " MiB)\n";
  text += "checksum:    " + checksumText(rom.Checksum) + "\n";
  if (rom.FinderReadable) {
    text += "free space:  the finder would place a new map at " + hexUpper(rom.FinderOffset) + "; " +
            hexUpper(rom.FreeBytes) + " bytes from there to the end of the image\n";
  } else {
    text += "free space:  unknown: a table the finder reads lies outside the image\n";
  }
  std::vector<std::vector<std::string>> rows{{"scene", "start", "end", "size", "maps", "alternate headers"}};
  for (const SceneOverview& scene : rom.Scenes) {
    const bool ordered = scene.End >= scene.Start;
    rows.push_back({std::to_string(scene.Scene), hexUpper(scene.Start), hexUpper(scene.End),
                    ordered ? hexUpper(scene.End - scene.Start) : "-",
                    scene.Readable ? std::to_string(scene.Maps) : "-",
                    scene.Readable ? std::to_string(scene.AlternateHeaders) : "-"});
  }
  Out = text + "\n" + formatTable(rows);
  return kExitSuccess;
}

std::string offsetList(const std::vector<uint32_t>& Offsets) {
  std::string text;
  for (uint32_t off : Offsets) text += (text.empty() ? "" : ", ") + hexUpper(off);
  return text;
}

int infoScene(Run& R, bool AsJson, std::string& Out) {
  std::vector<uint32_t> sceneHeaders;
  const bool headersRead = readSceneAlternateHeaders(R.BUFFER, R.TEMP, sceneHeaders);
  const std::vector<MapOverview> maps = readMapOverviews(R.BUFFER, R.Choice, R.TEMP);
  if (AsJson) {
    Json out;
    out["scene"] = R.Choice.Scene;
    out["start"] = R.TEMP.SceneOff;
    out["end"] = R.TEMP.SceneEndingOff;
    out["alternate_headers"] = headersRead ? Json(sceneHeaders) : Json(nullptr);
    out["maps"] = Json::array();
    for (const MapOverview& map : maps) {
      Json m;
      m["map"] = map.Map;
      m["start"] = map.Readable ? Json(map.Start) : Json(nullptr);
      m["end"] = map.Readable ? Json(map.End) : Json(nullptr);
      m["size"] = map.Readable && map.End >= map.Start ? Json(map.End - map.Start) : Json(nullptr);
      m["alternate_headers"] = map.AlternateHeadersReadable ? Json(map.AlternateHeaders) : Json(nullptr);
      out["maps"].push_back(m);
    }
    Out = dumpJson(out);
    return kExitSuccess;
  }
  std::string text = "scene " + std::to_string(R.Choice.Scene) + ": " + hexUpper(R.TEMP.SceneOff) + "-" +
                     hexUpper(R.TEMP.SceneEndingOff) + ", " + std::to_string(R.TEMP.NoMap) +
                     (R.TEMP.NoMap == 1 ? " map" : " maps") + "\n";
  text += "alternate headers of the scene: ";
  text += !headersRead ? "unreadable (the list lies outside the image)"
          : sceneHeaders.empty()
              ? "none"
              : std::to_string(sceneHeaders.size()) + ", at file offsets " + offsetList(sceneHeaders);
  text += "\n\n";
  std::vector<std::vector<std::string>> rows{{"map", "start", "end", "size", "alternate headers (file offsets)"}};
  for (const MapOverview& map : maps) {
    std::string headers = !map.AlternateHeadersReadable ? "unreadable"
                          : map.AlternateHeaders.empty()
                              ? "0"
                              : std::to_string(map.AlternateHeaders.size()) + ": " + offsetList(map.AlternateHeaders);
    rows.push_back({std::to_string(map.Map), map.Readable ? hexUpper(map.Start) : "-",
                    map.Readable ? hexUpper(map.End) : "-",
                    map.Readable && map.End >= map.Start ? hexUpper(map.End - map.Start) : "-", headers});
  }
  Out = text + formatTable(rows, 4);
  return kExitSuccess;
}

int infoHeader(Run& R, bool AsJson, CapturedOutput& Stages, std::string& Out) {
  HeaderContents contents;
  std::string problem;
  if (!readHeaderContents(R.BUFFER, R.TEMP, contents, problem)) {
    Stages.takeLines();
    printError(headerName(R.E.edit().Header) + " of map " + std::to_string(R.Choice.Map) + " of scene " +
               std::to_string(R.Choice.Scene) + ": " + problem);
    return kExitRefused;
  }
  if (AsJson) {
    Json out;
    out["scene"] = R.Choice.Scene;
    out["map"] = R.Choice.Map;
    out["header"] = R.E.edit().Header;
    out["header_offset"] = R.Choice.MapScanningOff;
    out["start"] = R.TEMP.MapOff[0];
    out["end"] = R.TEMP.MapOff[1];
    if (contents.HasActorList) {
      out["actors"] = Json::array();
      for (size_t k = 0; k < contents.Actors.size(); ++k) {
        const ActorEntry& a = contents.Actors[k];
        out["actors"].push_back(Json{{"index", k},
                                     {"number", a.Number},
                                     {"x", a.X},
                                     {"y", a.Y},
                                     {"z", a.Z},
                                     {"rx", a.RX},
                                     {"ry", a.RY},
                                     {"rz", a.RZ},
                                     {"variable", a.Variable}});
      }
    } else {
      out["actors"] = nullptr;
    }
    out["objects"] = contents.HasObjectList ? Json(contents.Objects) : Json(nullptr);
    Out = dumpJson(out);
    return kExitSuccess;
  }
  std::string text = "map " + std::to_string(R.Choice.Map) + " of scene " + std::to_string(R.Choice.Scene) + ": " +
                     hexUpper(R.TEMP.MapOff[0]) + "-" + hexUpper(R.TEMP.MapOff[1]) + "; " + headerName(R.E.edit().Header) +
                     " at file offset " + hexUpper(R.Choice.MapScanningOff) + "\n\n";
  if (!contents.HasActorList) {
    text += "actors: no actor list\n";
  } else {
    text += "actors: " + std::to_string(contents.Actors.size()) + "\n";
    if (!contents.Actors.empty()) {
      std::vector<std::vector<std::string>> rows{{"index", "number", "x", "y", "z", "rx", "ry", "rz", "variable"}};
      for (size_t k = 0; k < contents.Actors.size(); ++k) {
        const ActorEntry& a = contents.Actors[k];
        rows.push_back({std::to_string(k), hexPadded(a.Number, 4), std::to_string(a.X), std::to_string(a.Y),
                        std::to_string(a.Z), std::to_string(a.RX), std::to_string(a.RY), std::to_string(a.RZ),
                        hexPadded(a.Variable, 4)});
      }
      text += formatTable(rows);
    }
  }
  text += "\n";
  if (!contents.HasObjectList) {
    text += "objects: no object list\n";
  } else {
    text += "objects: " + std::to_string(contents.Objects.size()) + "\n";
    std::string line;
    for (uint16_t object : contents.Objects) line += (line.empty() ? "" : " ") + hexPadded(object, 4);
    if (!line.empty()) text += line + "\n";
  }
  Out = text;
  return kExitSuccess;
}

// Runs `info`; its result goes to Out.
int runInfo(const InfoRequest& Q, std::string& Out) {
  std::optional<NumberProblem> problem;
  int64_t scene = 0, map = 0, header = -1;
  if (!Q.Scene.empty()) readDecimal("SCENE", Q.Scene, INT32_MIN, INT32_MAX, scene, problem);
  if (!Q.Map.empty()) readDecimal("MAP", Q.Map, INT32_MIN, INT32_MAX, map, problem);
  if (!Q.Header.empty()) readDecimal("--header", Q.Header, INT32_MIN, INT32_MAX, header, problem);
  if (problem) return numberError(*problem, "info");
  if (!Q.Header.empty() && Q.Map.empty()) return usageError("--header needs SCENE and MAP", "info");

  Run R;
  R.FileName = Q.Rom;
  CapturedOutput stages;
  EditOutcome step = openRom(R.E);
  if (step != EditOutcome::Ok) return refuse(R.E, step, stages);
  if (Q.Scene.empty()) {
    const int status = infoRom(R.BUFFER, Q.AsJson, Out);
    stages.takeLines();
    return status;
  }
  if ((step = chooseScene(R.E, static_cast<int32_t>(scene))) != EditOutcome::Ok) return refuse(R.E, step, stages);
  if (Q.Map.empty()) return infoScene(R, Q.AsJson, Out);
  if ((step = chooseMap(R.E, static_cast<int32_t>(map))) != EditOutcome::Ok) return refuse(R.E, step, stages);
  if ((step = chooseHeaderByNumber(R.E, static_cast<int32_t>(header))) != EditOutcome::Ok) {
    return refuse(R.E, step, stages);
  }
  return infoHeader(R, Q.AsJson, stages, Out);
}

// ------------------------------------------------------------------- add

struct AddRequest {
  std::string Rom;
  std::string Scene;
  std::string Map;
  std::string Header = "-1";
  std::string Actors;
  std::vector<std::string> ActorArguments;
  std::vector<std::string> Objects;
  std::string Offset;
  bool FixFileTable = false;
  bool DryRun = false;
  std::string Output;
};

std::string commandBytes(const std::array<uint8_t, 8>& Bytes) {
  std::string text;
  for (uint8_t b : Bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(cell);
  }
  return text;
}

// What a pointer write is, in words.
std::string writeSite(const PointerWrite& W, int32_t Map) {
  static const char* const kMapWords[2] = {"start", "end"};
  static const char* const kFileWords[4] = {"virtual start", "virtual end", "physical start", "physical end"};
  const std::string map = "map " + std::to_string(Map);
  switch (W.Site) {
    case RepairSite::MainMapList:
      return std::string(kMapWords[W.Word & 1]) + " of " + map + " in the main header's map list";
    case RepairSite::AlternateMapList:
      return std::string(kMapWords[W.Word & 1]) + " of " + map + " in the map list of the alternate header at " +
             hexUpper(W.Which);
    case RepairSite::FileTable:
      return std::string(kFileWords[W.Word & 3]) + " in file table entry " + std::to_string(W.Which);
  }
  return "a pointer";
}

std::string whatIsAdded(const EditContext& E) {
  const int32_t n = E.edit().Choice.Add;
  std::string what = addsActors(E.edit().Choice) ? (n == 1 ? "actor" : "actors") : (n == 1 ? "object" : "objects");
  if (addsActors(E.edit().Choice) && E.edit().Actors.empty()) what = (n == 1 ? "placeholder actor" : "placeholder actors");
  return std::to_string(n) + " " + what + " to " + headerName(E.edit().Header) + " of map " + std::to_string(E.edit().Choice.Map) +
         " of scene " + std::to_string(E.edit().Choice.Scene);
}

std::string describePlan(const EditContext& E, const EditPlan& P) {
  std::string text = "dry run: nothing was written\n";
  text += "edit:            add " + whatIsAdded(E) + "\n";
  text += "new map:         " + hexUpper(P.NewSize) + " bytes at " + hexUpper(P.NewOffset) + " (to " +
          hexUpper(static_cast<uint64_t>(P.NewOffset) + P.NewSize) + ")\n";
  text += "old map:         " + hexUpper(P.OldStart) + "-" + hexUpper(P.OldEnd) + " (" +
          hexUpper(P.OldEnd - P.OldStart) + " bytes)\n";
  for (const CommandChange& c : P.Commands) {
    text += "list command:    at file offset " + hexUpper(c.FileOff) + " of the map (" +
            hexUpper(static_cast<uint64_t>(P.NewOffset) + c.FileOff) + " in the new map): " + commandBytes(c.Old) +
            " -> " + commandBytes(c.New) + "\n";
  }
  text += "pointer writes:  " + std::to_string(P.Writes.size()) + "\n";
  std::vector<std::vector<std::string>> rows;
  for (const PointerWrite& w : P.Writes) {
    rows.push_back({"  at " + hexPadded(w.Off, 8) + ":", hexPadded(w.Old, 8), "->", hexPadded(w.New, 8),
                    writeSite(w, E.edit().Choice.Map)});
  }
  text += formatTable(rows, 4);
  if (P.FileTableFixed && !P.FileEntryFound) {
    text += "file table:      no entry starts at " + hexUpper(P.OldStart) + "; none is changed\n";
  } else if (!P.FileTableFixed) {
    text += "file table:      left as it is (no --fix-file-table)\n";
  }
  if (P.Freed.empty()) {
    text += "frees:           nothing (the new map covers the old one)\n";
  } else {
    for (const auto& [start, end] : P.Freed) {
      text += "frees:           " + hexUpper(start) + "-" + hexUpper(end) + " (" + hexUpper(end - start) +
              " bytes, cleared to zero)\n";
    }
  }
  const std::string oldWords = hexPadded(P.OldChecksum.CRC1, 8) + " " + hexPadded(P.OldChecksum.CRC2, 8);
  if (P.ChecksumRecomputed) {
    text += "checksum words:  " + oldWords + " -> " + hexPadded(P.NewChecksum.CRC1, 8) + " " +
            hexPadded(P.NewChecksum.CRC2, 8) + "\n";
  } else {
    text += "checksum words:  " + oldWords + ", unchanged\n";
  }
  return text;
}

// Runs `add`; its result goes to Out.
int runAdd(const AddRequest& Q, std::string& Out) {
  const int given = (!Q.Actors.empty() ? 1 : 0) + (!Q.ActorArguments.empty() ? 1 : 0) + (!Q.Objects.empty() ? 1 : 0);
  if (given == 0) return usageError("say what to add: --actors N, --actor ENTRY or --object HEX", "add");
  if (given > 1) return usageError("--actors, --actor and --object cannot be combined", "add");

  std::optional<NumberProblem> problem;
  int64_t scene = 0, map = 0, header = -1, amount = 0;
  uint64_t offset = 0;
  readDecimal("--scene", Q.Scene, INT32_MIN, INT32_MAX, scene, problem);
  readDecimal("--map", Q.Map, INT32_MIN, INT32_MAX, map, problem);
  readDecimal("--header", Q.Header, INT32_MIN, INT32_MAX, header, problem);
  if (!Q.Actors.empty()) readDecimal("--actors", Q.Actors, INT32_MIN, INT32_MAX, amount, problem);
  if (!Q.Offset.empty()) readHex("--offset", Q.Offset, UINT32_MAX, offset, problem);
  std::vector<uint16_t> objects;
  for (const std::string& text : Q.Objects) {
    uint64_t number = 0;
    if (readHex("--object", text, 0xFFFF, number, problem)) objects.push_back(static_cast<uint16_t>(number));
  }
  if (problem) return numberError(*problem, "add");
  std::vector<uint8_t> actors;
  for (const std::string& text : Q.ActorArguments) {
    ActorEntry entry;
    std::string why;
    if (!parseActorArgument(text, entry, why)) return usageError("--actor \"" + text + "\": " + why, "add");
    actors.resize(actors.size() + ACTOR_SIZE);
    storeActorEntry(entry, actors.data() + actors.size() - ACTOR_SIZE);
  }
  if (!Q.ActorArguments.empty()) amount = static_cast<int64_t>(Q.ActorArguments.size());
  if (!Q.Objects.empty()) amount = static_cast<int64_t>(Q.Objects.size());
  const int32_t procedure = Q.Objects.empty() ? PROCEDURE_ADD_ACTORS : PROCEDURE_ADD_OBJECTS;

  Run R;
  EditContext& E = R.E;
  R.FileName = Q.Rom;
  E.OutputPath = Q.Output;
  CapturedOutput stages;
  EditOutcome step = openRom(E);
  if (step == EditOutcome::Ok) step = chooseScene(E, static_cast<int32_t>(scene));
  if (step == EditOutcome::Ok) step = chooseMap(E, static_cast<int32_t>(map));
  if (step == EditOutcome::Ok) step = chooseHeaderByNumber(E, static_cast<int32_t>(header));
  if (step == EditOutcome::Ok) step = chooseContent(E, procedure, static_cast<int32_t>(amount));
  if (step == EditOutcome::Ok) {
    E.edit().Objects = objects;
    E.edit().Actors = actors;
    step = buildNewMap(E);
  }
  if (step == EditOutcome::Ok) step = Q.Offset.empty() ? placeByFinder(E) : placeAt(E, static_cast<uint32_t>(offset));
  if (step != EditOutcome::Ok) return refuse(E, step, stages);

  if ((step = applyEdit(E, Q.FixFileTable)) != EditOutcome::Ok) return refuse(E, step, stages);
  const EditPlan plan = describeEdit(E);
  if (Q.DryRun) {
    stages.takeLines();
    Out = describePlan(E, plan);
    return kExitSuccess;
  }
  if ((step = writeBack(E)) != EditOutcome::Ok) return refuse(E, step, stages);
  writeNotesBesideRom(E);
  // A successful edit's stages say something only when the file table fix
  // found no entry for the map: worth knowing, but not the result.
  for (const std::string& line : stages.takeLines()) reportToStandardError(line);
  const std::string& written = E.writtenPath();
  std::string summary = "added " + whatIsAdded(E) + ": the map is now " + hexUpper(plan.NewSize) + " bytes at " +
                        hexUpper(plan.NewOffset);
  if (plan.FileTableFixed && plan.FileEntryFound) summary += ", file table entry fixed";
  if (plan.ChecksumRecomputed) summary += ", checksum words updated";
  Out = summary + "; wrote " + written + "\n";
  return kExitSuccess;
}

// ----------------------------------------------------------------- check

// Runs `check`; its result goes to Out.
int runCheck(const std::string& Rom, bool AsJson, std::string& Out) {
  Run R;
  R.FileName = Rom;
  std::vector<Finding> findings;
  {
    CapturedOutput stages;
    const EditOutcome opened = openRom(R.E);
    if (opened != EditOutcome::Ok) return refuse(R.E, opened, stages);
    findings = checkRom(R.BUFFER);
  }
  if (AsJson) {
    Json out;
    out["clean"] = findings.empty();
    out["findings"] = Json::array();
    for (const Finding& f : findings) {
      out["findings"].push_back(Json{{"kind", findingKindName(f.Kind)}, {"offset", f.Offset}, {"message", f.Text}});
    }
    Out = dumpJson(out);
  } else {
    std::string text;
    for (const Finding& f : findings) text += std::string(findingKindName(f.Kind)) + ": " + f.Text + "\n";
    if (findings.empty()) text = "clean: no findings\n";
    Out = text;
  }
  return findings.empty() ? kExitSuccess : kExitRefused;
}

// ------------------------------------------------------- the command line

const char* const kDescription =
    "mapgrow grows one map (room) of one scene of a ROM image: it adds actor entries or object\n"
    "numbers, rebuilds the map larger, places it, repairs every pointer to it and the checksum words.\n"
    "The positional command line and the dialogue (no arguments) are kept for existing scripts.";

const char* const kInfoExamples =
    "Examples:\n"
    "  mapgrow info game.z64                 the image, its checksum, every scene, the free space\n"
    "  mapgrow info game.z64 5               the maps of scene 5 and their alternate headers\n"
    "  mapgrow info game.z64 5 0             the actors and objects of map 0's main header\n"
    "  mapgrow info game.z64 5 0 --header 1  the same for its alternate header 1\n"
    "  mapgrow info game.z64 5 --json        the same as JSON, for scripts\n";

const char* const kAddExamples =
    "Numbers: scene, map, header, amounts, positions and rotations are decimal; actor numbers,\n"
    "variables, object numbers and offsets are hexadecimal, with or without 0x. Fields left out\n"
    "of --actor are 0: --actor 8 is actor 0x0008 with variable 0 at the origin.\n"
    "\n"
    "Examples:\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actors 3 --dry-run\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actor 0x10,0x1,-120,0,64 --actor 11 --fix-file-table\n"
    "  mapgrow add game.z64 --scene 5 --map 1 --header 0 --object 1a --object 2b --offset BD0000\n"
    "  mapgrow add game.z64 --scene 5 --map 0 --actors 2 --output edited.z64\n";

const char* const kCheckExamples =
    "Exit status 0 when the image is consistent, 1 when anything was found.\n"
    "\n"
    "Examples:\n"
    "  mapgrow check game.z64\n"
    "  mapgrow check game.z64 --json\n";

}  // namespace

bool wantsSubcommands(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  if (first == "info" || first == "add" || first == "check" || first == "--help" || first == "--version") {
    return true;
  }
  return first == "-h" && argc == 2;
}

int runSubcommands(int argc, char** argv) {
  CLI::App app(kDescription, "mapgrow");
  // Options are spelled the same on every platform: a path such as
  // /roms/game.z64 (on Windows, in the root of the current drive) is a path,
  // not a Windows-style option. The subcommands inherit this.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "mapgrow " MAPGROW_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Run 'mapgrow SUBCOMMAND --help' for each subcommand's options and examples.\n"
      "Exit status: 0 success, 1 refused edit or check findings, 2 usage error.");

  InfoRequest info;
  CLI::App* infoCommand = app.add_subcommand("info", "Show what a ROM, a scene or a map holds");
  infoCommand->add_option("ROM", info.Rom, "The ROM image")->required()->type_name("FILE");
  infoCommand->add_option("SCENE", info.Scene, "A scene number: show its maps")->type_name("NUMBER");
  infoCommand->add_option("MAP", info.Map, "A map number: show its actors and objects")->type_name("NUMBER");
  infoCommand->add_option("--header", info.Header, "The header of the map: -1 (default) main, 0 and up alternate")
      ->type_name("H");
  infoCommand->add_flag("--json", info.AsJson, "Print JSON instead of columns");
  infoCommand->footer(kInfoExamples);

  AddRequest add;
  CLI::App* addCommand = app.add_subcommand("add", "Add actors or objects to one header of one map");
  addCommand->add_option("ROM", add.Rom, "The ROM image")->required()->type_name("FILE");
  addCommand->add_option("--scene", add.Scene, "The scene number")->required()->type_name("S");
  addCommand->add_option("--map", add.Map, "The map number")->required()->type_name("M");
  addCommand->add_option("--header", add.Header, "The header: -1 (default) main, 0 and up alternate")->type_name("H");
  addCommand->add_option("--actors", add.Actors, "Add N placeholder actors (number 0x0008, variable 0x000C)")
      ->type_name("N");
  addCommand
      ->add_option("--actor", add.ActorArguments,
                   "Add an actor NUM[,VAR[,X,Y,Z[,RX,RY,RZ]]] (repeatable)")
      ->type_name("ENTRY")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addCommand->add_option("--object", add.Objects, "Add an object number in hexadecimal (repeatable)")
      ->type_name("HEX")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addCommand->add_option("--offset", add.Offset, "Place the new map here (hexadecimal); default: the finder")
      ->type_name("HEX");
  addCommand->add_flag("--fix-file-table", add.FixFileTable, "Repair the map's file table entry too");
  addCommand->add_flag("--dry-run", add.DryRun, "Print the plan and write nothing");
  addCommand->add_option("--output", add.Output, "Write the edited image here and leave ROM untouched")
      ->type_name("FILE");
  addCommand->footer(kAddExamples);

  std::string checkRomPath;
  bool checkJson = false;
  CLI::App* checkCommand = app.add_subcommand("check", "Report what in a ROM disagrees with itself");
  checkCommand->add_option("ROM", checkRomPath, "The ROM image")->required()->type_name("FILE");
  checkCommand->add_flag("--json", checkJson, "Print JSON instead of lines");
  checkCommand->footer(kCheckExamples);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    std::string subcommand;
    for (const CLI::App* command : app.get_subcommands()) subcommand = command->get_name();
    return usageError(error.what(), subcommand);
  }

  // Each subcommand catches the stages' lines while it runs; its result is
  // printed once that is over.
  std::string result;
  int status = kExitSuccess;
  if (infoCommand->parsed()) {
    status = runInfo(info, result);
  } else if (addCommand->parsed()) {
    status = runAdd(add, result);
  } else {
    status = runCheck(checkRomPath, checkJson, result);
  }
  std::cout << result;
  return status;
}
