#include "set_command.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "edit_command.h"
#include "list_edit.h"

namespace {

// Three decimal numbers of 16 bits, comma-separated: a position or a
// rotation.
bool readTriple(const std::string& option, const std::string& text, std::optional<std::array<int16_t, 3>>& triple,
                std::optional<NumberProblem>& problem) {
  std::array<int16_t, 3> values{};
  std::string_view rest = text;
  for (size_t k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    if ((k < 2) == (comma == std::string_view::npos)) {
      if (!problem) problem = NumberProblem{option, text, "is not three numbers X,Y,Z"};
      return false;
    }
    int64_t value = 0;
    if (!readDecimal(option, std::string(rest.substr(0, comma)), INT16_MIN, INT16_MAX, value, problem)) return false;
    values[k] = static_cast<int16_t>(value);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  triple = values;
  return true;
}

}  // namespace

int runSet(const SetRequest& request, std::string& out) {
  std::string* jsonError = request.Edit.AsJson ? &out : nullptr;
  EditNumbers numbers;
  if (const std::optional<int> status = readEditOptions(request.Edit, "set", numbers, jsonError)) return *status;
  std::optional<NumberProblem> problem;
  int64_t index = 0;
  readDecimal("--actor", request.Actor, 0, INT32_MAX, index, problem);
  ActorFields fields;
  uint64_t number = 0;
  if (!request.Number.empty() && readHex("--number", request.Number, 0xFFFF, number, problem)) {
    fields.Number = static_cast<uint16_t>(number);
  }
  if (!request.Variable.empty() && readHex("--variable", request.Variable, 0xFFFF, number, problem)) {
    fields.Variable = static_cast<uint16_t>(number);
  }
  if (!request.Position.empty()) readTriple("--position", request.Position, fields.Position, problem);
  if (!request.Rotation.empty()) readTriple("--rotation", request.Rotation, fields.Rotation, problem);
  if (problem) return numberError(*problem, "set", jsonError);
  if (!fields.any()) {
    return usageError("say what to change: --number, --variable, --position or --rotation", "set", jsonError);
  }

  SetEdit set;
  set.Actor = index;
  set.Fields = fields;
  set.AllSharingHeaders = request.AllSharingHeaders;
  return runListEdit(request.Edit, "set", numbers, std::move(set), out);
}
