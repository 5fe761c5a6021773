#include "plan_numbers.h"

#include "command_line_numbers.h"
#include "text_format.h"

std::optional<Refusal> readPlanHex(const nlohmann::ordered_json& value, uint64_t max, const NameKind* kind, const NameTable* names,
                 uint64_t& out) {
  const std::string outOfRange = "is out of range (0 to " + hexUpper(max) + ")";
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const std::string quoted = "\"" + text + "\" ";
    uint64_t number = 0;
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digitsOnly) {
      // Both readings are named; the decimal one only when it fits.
      std::string why = quoted + "is ambiguous: write \"0x" + text + "\" (hexadecimal)";
      if (parseHexNumber(text, UINT64_MAX, number)) why += " or " + std::to_string(number) + " (decimal)";
      return refusalOf(why);
    }
    if (kind != nullptr) {
      uint16_t word = 0;
      const std::optional<Refusal> notNumber = readNumberOrName(text, *kind, names, word);
      if (!notNumber) {
        out = word;
        return std::nullopt;
      }
      if (names != nullptr && isNameWord(text)) {
        return refusalOf(quoted + refusalText(*notNumber));
      }
    }
    if (parseHexNumber(text, max, number)) {
      out = number;
      return std::nullopt;
    }
    return refusalOf(quoted + (parseHexNumber(text, UINT64_MAX, number) ? outOfRange : "is not a hexadecimal number"));
  }
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
    return refusalOf(std::string("must be a number or a string such as \"0x10\"") + (kind != nullptr ? " or a name" : ""));
  }
  const uint64_t number = value.get<uint64_t>();
  if (number > max) {
    return refusalOf(outOfRange);
  }
  out = number;
  return std::nullopt;
}

std::optional<Refusal> readPlanRotation(const nlohmann::ordered_json& value, int16_t& out) {
  if (value.is_string()) {
    uint16_t units = 0;
    if (parseRotation(value.get<std::string>(), units)) {
      out = static_cast<int16_t>(units);
      return std::nullopt;
    }
    return refusalOf("\"" + value.get<std::string>() +
          "\" is not a rotation: units from -32768 to 65535 (or \"0x0\" to \"0xFFFF\"), or degrees such as \"90deg\"");
  }
  if (!value.is_number_integer()) {
    return refusalOf("must be an integer or a string such as \"90deg\"");
  }
  const bool inRange = value.is_number_unsigned()
                           ? value.get<uint64_t>() <= UINT16_MAX
                           : value.get<int64_t>() >= INT16_MIN && value.get<int64_t>() <= UINT16_MAX;
  if (!inRange) {
    return refusalOf("is out of range (-32768 to 65535)");
  }
  out = static_cast<int16_t>(static_cast<uint16_t>(value.get<int64_t>()));
  return std::nullopt;
}
