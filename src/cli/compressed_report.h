// What an edit of a compressed image says of its stored files: the dry
// run's lines and the JSON of an edit (compressed_run.h has the steps).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "compressed_run.h"

// The dry run's lines on the stored files: each changed file's stored
// ranges, then one line per shift of the files that only moved ("12
// files' stored ranges shift by +0x40").
std::string storedFilesText(const CompressedSource& Source);

// The same as JSON: {compressed_entries, changed: [{entry, virtual, old,
// new, compressed}], shifted: [{files, by}], encoded}.
nlohmann::ordered_json storedFilesJson(const CompressedSource& Source);
