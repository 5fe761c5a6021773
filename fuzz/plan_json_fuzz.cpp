// Fuzz target: a plan's text, given to the strict reader of plans
// (fuzz/plan_json_fuzz.dict holds nesting and repeated keys). It must never nest
// past its limit, and where the JSON library alone reads the text it must
// agree, accepting exactly the documents without a repeated key, a NUL byte
// or a count past its bound that nest no deeper than the limit, and reading
// them alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "plan_json.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json strict;
  JsonProblem problem;
  const bool read = readStrictJson(text, strict, problem);
  check(read || !problem.Why.empty());
  // Too deep, a key repeated, a count past its bound or a NUL byte: the
  // library might read the text, and nothing is to be compared.
  if (!read && !problem.NotJson) return 0;
  // The library builds the whole document; it is only compared with
  // (recursively) where the strict reader found it shallow.
  const Json plain = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!read) {
    check(plain.is_discarded());
    return 0;
  }
  check(!plain.is_discarded());
  check(depthOf(strict) <= kMaxPlanDepth + 1);
  check(plain == strict);
  return 0;
}
