/*
 * Turns what the finish step recorded in CompressedSource into dry-run lines or JSON. Both forms
 * walk the same Files list: changed files are listed one by one, and unchanged files that moved
 * are folded by shifts into one entry per distance. Both depend on compressLikeLoaded having set
 * Laid; until then the text is empty and the JSON is null.
 */
#include "compressed_report.h"

#include <map>

#include "text_format.h"
#include "json_output.h"

namespace {

// The sign is split off first because the digits are printed from an unsigned value: -0x40 becomes
// "-" and 0x40. Zero gets a plus. The difference of two 32-bit offsets is far too small for the
// negation to overflow.
std::string signedHex(int64_t Value) {
  return (Value < 0 ? "-" : "+") + hexUpper(static_cast<uint64_t>(Value < 0 ? -Value : Value));
}

std::string rangeText(uint32_t Start, uint32_t End) { return hexUpper(Start) + "-" + hexUpper(End); }

}  // namespace

namespace {

// How many unchanged files shift by each distance, in order of distance.
std::map<int64_t, size_t> shifts(const CompressedSource& Source) {
  std::map<int64_t, size_t> by;
  for (const StoredFile& file : Source.Files) {
    // An unchanged file was present in the image read, so its OldStart is real. Shifts of +0x40,
    // +0x40 and -0x10 give {-0x10: 1, +0x40: 2}.
    if (!file.Changed && file.shift() != 0) ++by[file.shift()];
  }
  return by;
}

std::string fileWhat(const StoredFile& File) {
  return "entry " + std::to_string(File.Entry) + " (" + rangeText(File.VirtualStart, File.VirtualEnd) + ")";
}

}  // namespace

std::string storedFilesText(const CompressedSource& Source) {
  if (!Source.Laid) return "";
  size_t changed = 0;
  for (const StoredFile& file : Source.Files) changed += file.Changed ? 1 : 0;
  std::string text = "stored files:    " + std::to_string(changed) +
                     (changed == 1 ? " file changes" : " files change") + " (" + std::to_string(Source.EncodedCount) +
                     " encoded anew); the ranges above are virtual\n";
  for (const StoredFile& file : Source.Files) {
    if (!file.Changed) continue;
    text += "  " + fileWhat(file) + ": stored " +
            (file.WasPresent ? rangeText(file.OldStart, file.OldEnd) : std::string("nowhere")) + " -> " +
            rangeText(file.NewStart, file.NewEnd) + (file.Compressed ? ", compressed" : ", as it is") + "\n";
  }
  for (const auto& [by, count] : shifts(Source)) {
    text += "  " + std::to_string(count) +
            (count == 1 ? " file's stored range shifts" : " files' stored ranges shift") + " by " + signedHex(by) +
            "\n";
  }
  return text;
}

nlohmann::ordered_json storedFilesJson(const CompressedSource& Source) {
  using Json = nlohmann::ordered_json;
  if (!Source.Laid) return nullptr;
  Json json;
  json["compressed_entries"] = Source.CompressedEntries.size();
  json["encoded"] = Source.EncodedCount;
  json["changed"] = Json::array();
  for (const StoredFile& file : Source.Files) {
    if (!file.Changed) continue;
    json["changed"].push_back(
        Json{{"entry", file.Entry},
             {"virtual", Json{{"start", file.VirtualStart}, {"end", file.VirtualEnd}}},
             {"old", file.WasPresent ? Json{{"start", file.OldStart}, {"end", file.OldEnd}} : Json(nullptr)},
             {"new", Json{{"start", file.NewStart}, {"end", file.NewEnd}}},
             {"compressed", file.Compressed}});
  }
  json["shifted"] = Json::array();
  // The distance stays a signed number here, where the text prints it as signed hex.
  for (const auto& [by, count] : shifts(Source)) json["shifted"].push_back(Json{{"files", count}, {"by", by}});
  return json;
}
