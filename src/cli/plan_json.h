// The strict reader of a plan's JSON: the document is built while it is
// parsed, and refused, before any more of it is made, where it nests
// deeper or holds more than the schema could ever need, or repeats a key of
// an object. The text is taken as it comes, so that a refused plan costs
// little memory however large it is.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

#include "subcommand_output.h"
#include "json_output.h"

// How deep a plan may nest objects and lists: the document itself is level 1.
constexpr size_t kMaxPlanDepth = 64;
// How many items a list may hold (as a map's list: 255), and a plan edits.
constexpr size_t kMaxPlanListItems = 255;
constexpr size_t kMaxPlanEdits = 10000;
// How many keys an object may have: far more than any of a plan's has.
constexpr size_t kMaxPlanObjectKeys = 255;
// How many values (numbers, strings, lists, objects...) one edit may hold,
// and the plan outside its edits: more than an add of 255 actors, each with
// every field, and 255 objects.
constexpr size_t kMaxPlanValues = 4096;
// How long a string or a number may be, in bytes: a path fits.
constexpr size_t kMaxPlanWordBytes = 65536;

// What is wrong with a document: where in it (a plan's path, "edits[0].set.scene";
// empty for the document itself) and why.
struct JsonProblem {
  bool NotJson = false;  // a syntax error: Why is the parser's message
  // The text itself is refused (a NUL byte, too large, unreadable): Why
  // says so ("it holds a NUL byte at offset 17") and Path is empty.
  bool BadText = false;
  // The edit reader stopped the reading: the problem is its own.
  bool Stopped = false;
  std::string Path;
  std::string Why;
};

// Called with each edit of the plan's "edits" list (of a document that is
// an object) as soon as it is read whole, and its index; the edit is then
// let go of, its place in the list left null, so that a plan's edits are
// never all held at once. False stops the reading (Problem.Stopped).
using EditReader = std::function<bool(const Json& Edit, size_t Index)>;

// Reads Text as one JSON document into Out. False, with Problem, when it is
// not JSON, when an object or list opens deeper than kMaxPlanDepth levels
// ("nests deeper than 64 levels"), when a list holds more than
// kMaxPlanListItems items (the plan's "edits" more than kMaxPlanEdits), an
// object more than kMaxPlanObjectKeys keys (Path names the list or the
// object), an edit or the rest of the plan more than kMaxPlanValues values
// (Path names the edit; empty for the rest), when a key appears twice in
// one object (Path then names the second), and, with BadText, when the text
// holds a NUL byte anywhere, more than kMaxInputFileSize bytes or a string
// or number longer than kMaxPlanWordBytes. Each of these is found while the
// text is read, before more of it is built.
bool readStrictJson(const std::string& Text, Json& Out, JsonProblem& Problem, const EditReader& OnEdit = {});

// The same for the text Stream gives, read as the parser takes it.
bool readStrictJson(std::istream& Stream, Json& Out, JsonProblem& Problem, const EditReader& OnEdit = {});
