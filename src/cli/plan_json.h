// The strict reader of a plan's JSON: the document is built while it is
// parsed, and refused, before any deeper structure is made, where it nests
// deeper than the schema could ever need or repeats a key of an object.
#pragma once

#include <cstddef>
#include <string>

#include "subcommand_output.h"

// How deep a plan may nest objects and lists: the document itself is level 1.
constexpr size_t kMaxPlanDepth = 64;

// What is wrong with a document: where in it (a plan's path, "edits[0].set.scene";
// empty for the document itself) and why.
struct JsonProblem {
  bool NotJson = false;  // a syntax error: Why is the parser's message
  std::string Path;
  std::string Why;
};

// Reads Text as one JSON document into Out. False, with Problem, when it is
// not JSON, when an object or list opens deeper than kMaxPlanDepth levels
// ("nests deeper than 64 levels"), or when a key appears twice in one
// object (Path then names the second).
bool readStrictJson(const std::string& Text, Json& Out, JsonProblem& Problem);
