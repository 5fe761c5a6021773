#include "plan_numbers.h"

#include "command_line_numbers.h"
#include "text_format.h"

bool readPlanHex(const nlohmann::ordered_json& value, uint64_t max, const NameKind* kind, const NameTable* names,
                 uint64_t& out, std::string& why) {
  const std::string outOfRange = "is out of range (0 to " + hexUpper(max) + ")";
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const std::string quoted = "\"" + text + "\" ";
    uint64_t number = 0;
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digitsOnly) {
      // Both readings are named; the decimal one only when it fits.
      why = quoted + "is ambiguous: write \"0x" + text + "\" (hexadecimal)";
      if (parseHexNumber(text, UINT64_MAX, number)) why += " or " + std::to_string(number) + " (decimal)";
      return false;
    }
    if (kind != nullptr) {
      uint16_t word = 0;
      const std::optional<Refusal> notNumber = readNumberOrName(text, *kind, names, word);
      if (!notNumber) {
        out = word;
        return true;
      }
      if (names != nullptr && isNameWord(text)) {
        why = quoted + refusalText(*notNumber);
        return false;
      }
    }
    if (parseHexNumber(text, max, number)) {
      out = number;
      return true;
    }
    why = quoted + (parseHexNumber(text, UINT64_MAX, number) ? outOfRange : "is not a hexadecimal number");
    return false;
  }
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
    why = std::string("must be a number or a string such as \"0x10\"") + (kind != nullptr ? " or a name" : "");
    return false;
  }
  const uint64_t number = value.get<uint64_t>();
  if (number > max) {
    why = outOfRange;
    return false;
  }
  out = number;
  return true;
}

bool readPlanRotation(const nlohmann::ordered_json& value, int16_t& out, std::string& why) {
  if (value.is_string()) {
    uint16_t units = 0;
    if (parseRotation(value.get<std::string>(), units)) {
      out = static_cast<int16_t>(units);
      return true;
    }
    why = "\"" + value.get<std::string>() +
          "\" is not a rotation: units from -32768 to 65535 (or \"0x0\" to \"0xFFFF\"), or degrees such as \"90deg\"";
    return false;
  }
  if (!value.is_number_integer()) {
    why = "must be an integer or a string such as \"90deg\"";
    return false;
  }
  const bool inRange = value.is_number_unsigned()
                           ? value.get<uint64_t>() <= UINT16_MAX
                           : value.get<int64_t>() >= INT16_MIN && value.get<int64_t>() <= UINT16_MAX;
  if (!inRange) {
    why = "is out of range (-32768 to 65535)";
    return false;
  }
  out = static_cast<int16_t>(static_cast<uint16_t>(value.get<int64_t>()));
  return true;
}
