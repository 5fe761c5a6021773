#include "option_numbers.h"

#include <cctype>

#include "command_line_numbers.h"

Refusal numberProblem(const std::string& option, const std::string& text, const std::string& why) {
  return usageRefusal(option + ": \"" + text + "\" " + why, "");
}

namespace {

// Decimal digits with an optional leading '-': a decimal number of any size.
bool isDecimalText(const std::string& text) {
  const size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
  if (from == text.size()) return false;
  for (size_t k = from; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

bool isHexText(const std::string& text) {
  uint64_t ignored = 0;
  if (parseHexNumber(text, UINT64_MAX, ignored)) return true;
  // Digits beyond 64 bits are still a number, if a large one.
  const size_t from = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  if (from == text.size()) return false;
  for (size_t k = from; k < text.size(); ++k) {
    if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  return true;
}

void keepProblem(std::optional<Refusal>& problem, const std::string& option, const std::string& text,
                 const std::string& why) {
  if (!problem) problem = numberProblem(option, text, why);
}

}  // namespace

bool readDecimal(const std::string& option, const std::string& text, int64_t min, int64_t max, int64_t& value,
                 std::optional<Refusal>& problem) {
  // A 0x prefix always means hexadecimal.
  if (parseDecimalOrHexNumber(text, min, max, value)) return true;
  keepProblem(problem, option, text,
              isDecimalText(text) || (hasHexPrefix(text) && isHexText(text))
                  ? "is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"
                  : "is not a decimal number");
  return false;
}

bool readHex(const std::string& option, const std::string& text, uint64_t max, uint64_t& value,
             std::optional<Refusal>& problem) {
  if (parseHexNumber(text, max, value)) return true;
  keepProblem(problem, option, text,
              isHexText(text) ? "is out of range (0 to " + hexUpper(max) + ")" : "is not a hexadecimal number");
  return false;
}

bool readPlaceNumber(const std::string& option, const std::string& text, PlaceNumber& number,
                     std::optional<Refusal>& problem) {
  if (hasHexPrefix(text) && isHexText(text)) {
    // Hexadecimal with 0x, of any size; shown in decimal when it fits.
    uint64_t value = 0;
    if (parseHexNumber(text, UINT64_MAX, value)) {
      number.Shown = std::to_string(value);
      number.Value = value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
    } else {
      number.Shown = text;
      number.Value = INT32_MAX;
    }
    return true;
  }
  if (!isDecimalText(text)) {
    keepProblem(problem, option, text, "is not a decimal number");
    return false;
  }
  const bool negative = text[0] == '-';
  const size_t digits = negative ? 1 : 0;
  const size_t first = std::min(text.find_first_not_of('0', digits), text.size() - 1);
  const std::string magnitude = text.substr(first);
  number.Shown = (negative && magnitude != "0" ? "-" : "") + magnitude;
  int64_t value = 0;
  if (parseDecimalNumber(number.Shown, INT32_MIN, INT32_MAX, value)) {
    number.Value = static_cast<int32_t>(value);
  } else {
    number.Value = negative ? INT32_MIN : INT32_MAX;
  }
  return true;
}
