// The JSON documents the subcommands print: their form and how one is
// written out.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// The form of the JSON documents: every document's top level starts with
// "format": kJsonFormat. 2: a header is named by headerJson.
constexpr int kJsonFormat = 2;

// A JSON document, indented, and a line end: an object gets "format" first
// (unless it has one); bytes that are not UTF-8 are replaced.
std::string dumpJson(const Json& value);
