/*
 * Turns one JSON value of a plan into a number, or into a refusal saying what is wrong with it.
 * Strings go to the shared number and name parsers, while JSON numbers are range-checked here by
 * value. Out is written just before a successful return, so a refusal leaves it as it was.
 */
#include "plan_numbers.h"

#include "command_line_numbers.h"
#include "text_format.h"

std::optional<Refusal> readPlanHex(const nlohmann::ordered_json& Value, uint64_t Max, const NameKind* Kind,
                                   const NameTable* Names, uint64_t& Out) {
  const std::string outOfRange = "is out of range (0 to " + hexUpper(Max) + ")";
  if (Value.is_string()) {
    const std::string text = Value.get<std::string>();
    const std::string quoted = "\"" + text + "\" ";
    uint64_t number = 0;
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // Tested ahead of the name lookup, so bare digits are refused even where a name is allowed.
    if (digitsOnly) {
      // Both readings are named; the decimal one only when it fits.
      std::string why = quoted + "is ambiguous: write \"0x" + text + "\" (hexadecimal)";
      if (parseHexNumber(text, UINT64_MAX, number)) why += " or " + std::to_string(number) + " (decimal)";
      return refusalOf(why);
    }
    if (Kind != nullptr) {
      uint16_t word = 0;
      const std::optional<Refusal> notNumber = readNumberOrName(text, *Kind, Names, word);
      if (!notNumber) {
        Out = word;
        return std::nullopt;
      }
      // The name reader's refusal is kept only for a name-like word with a table to look in; other
      // text falls through to the hexadecimal messages below.
      if (Names != nullptr && isNameWord(text)) {
        return refusalOf(quoted + refusalText(*notNumber));
      }
    }
    if (parseHexNumber(text, Max, number)) {
      Out = number;
      return std::nullopt;
    }
    // Parsing again without the bound tells too big from not a number: with Max 0xFFFF, "0x10000"
    // is out of range.
    return refusalOf(quoted + (parseHexNumber(text, UINT64_MAX, number) ? outOfRange : "is not a hexadecimal number"));
  }
  if (!Value.is_number_unsigned() && !(Value.is_number_integer() && Value.get<int64_t>() >= 0)) {
    return refusalOf(std::string("must be a number or a string such as \"0x10\"") +
                     (Kind != nullptr ? " or a name" : ""));
  }
  const uint64_t number = Value.get<uint64_t>();
  if (number > Max) {
    return refusalOf(outOfRange);
  }
  Out = number;
  return std::nullopt;
}

std::optional<Refusal> readPlanRotation(const nlohmann::ordered_json& Value, int16_t& Out) {
  if (Value.is_string()) {
    uint16_t units = 0;
    if (parseRotation(Value.get<std::string>(), units)) {
      Out = static_cast<int16_t>(units);
      return std::nullopt;
    }
    return refusalOf(
        "\"" + Value.get<std::string>() +
        "\" is not a rotation: units from -32768 to 65535 (or \"0x0\" to \"0xFFFF\"), or degrees such as \"90deg\"");
  }
  if (!Value.is_number_integer()) {
    return refusalOf("must be an integer or a string such as \"90deg\"");
  }
  // Unsigned values are compared as unsigned: 18446744073709551615 read as int64_t would become -1
  // and pass the signed test.
  const bool inRange = Value.is_number_unsigned()
                           ? Value.get<uint64_t>() <= UINT16_MAX
                           : Value.get<int64_t>() >= INT16_MIN && Value.get<int64_t>() <= UINT16_MAX;
  if (!inRange) {
    return refusalOf("is out of range (-32768 to 65535)");
  }
  // Going through uint16_t keeps the low 16 bits, so 49152 and -16384 both become 0xC000, stored
  // as -16384.
  Out = static_cast<int16_t>(static_cast<uint16_t>(Value.get<int64_t>()));
  return std::nullopt;
}
