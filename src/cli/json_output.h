// The JSON documents the subcommands print: their form and how one is
// written out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checksum.h"

using Json = nlohmann::ordered_json;

// The form of the JSON documents: every document's top level starts with
// "format": kJsonFormat. 2: a header is named by headerJson.
constexpr int kJsonFormat = 2;

// A JSON document, indented, and a line end: an object gets "format" first
// (unless it has one); bytes that are not UTF-8 are replaced.
std::string dumpJson(const Json& Value);

// A header of a map, wherever a JSON document names one: {"header": H,
// "file_offset": O}, H -1 for the main header and 0 and up for the alternate
// headers as --header numbers them, O its file offset in the map.
Json headerJson(int32_t Header, uint32_t FileOffset);

// The same for the header at fileOffset of a map whose accepted alternate
// headers lie at alternates (entry n: alternate header n): file offset 0 is
// the main header, any other the first alternate header there; an offset no
// header has gets header null.
Json headerAtJson(const std::vector<uint32_t>& Alternates, uint32_t FileOffset);
Json headersAtJson(const std::vector<uint32_t>& Alternates, const std::vector<uint32_t>& FileOffsets);

// The checksum words and whether they match the image (in words:
// checksumText, report_text.h).
Json checksumJson(const ChecksumState& Sum);
