/*
 * Turns option text into numbers and words the refusal when that fails. Each reader tries the
 * parser first or checks the text's shape, then uses the shape to tell a number that is too large
 * or small from text that is no number. Problem is shared across calls: the first refusal stays in
 * it, while each failing call still returns false.
 */
#include "option_numbers.h"

#include <cctype>

#include "command_line_numbers.h"

Refusal numberProblem(const std::string& Option, const std::string& Text, const std::string& Why) {
  return usageRefusal(Option + ": \"" + Text + "\" " + Why, "");
}

namespace {

// Decimal digits with an optional leading '-': a decimal number of any size.
bool isDecimalText(const std::string& Text) {
  const size_t from = !Text.empty() && Text[0] == '-' ? 1 : 0;
  // Rejects both the empty text and a lone "-".
  if (from == Text.size()) return false;
  for (size_t k = from; k < Text.size(); ++k) {
    if (Text[k] < '0' || Text[k] > '9') return false;
  }
  return true;
}

bool isHexText(const std::string& Text) {
  uint64_t ignored = 0;
  // With the widest limit, failure here means either bad digits or more than 64 bits; the loop
  // below tells them apart.
  if (parseHexNumber(Text, UINT64_MAX, ignored)) return true;
  // Digits beyond 64 bits are still a number, if a large one.
  const size_t from = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X') ? 2 : 0;
  // A bare "0x" has nothing after its prefix, so it is scanned from the start and fails at the x.
  if (from == Text.size()) return false;
  for (size_t k = from; k < Text.size(); ++k) {
    if (!std::isxdigit(static_cast<unsigned char>(Text[k]))) return false;
  }
  return true;
}

void keepProblem(std::optional<Refusal>& Problem, const std::string& Option, const std::string& Text,
                 const std::string& Why) {
  if (!Problem) Problem = numberProblem(Option, Text, Why);
}

}  // namespace

bool readDecimal(const std::string& Option, const std::string& Text, int64_t Min, int64_t Max, int64_t& Value,
                 std::optional<Refusal>& Problem) {
  // A 0x prefix always means hexadecimal.
  if (parseDecimalOrHexNumber(Text, Min, Max, Value)) return true;
  // With limits 1 to 255, "300" is out of range, while "12a" is not a decimal number.
  keepProblem(Problem, Option, Text,
              isDecimalText(Text) || (hasHexPrefix(Text) && isHexText(Text))
                  ? "is out of range (" + std::to_string(Min) + " to " + std::to_string(Max) + ")"
                  : "is not a decimal number");
  return false;
}

bool readHex(const std::string& Option, const std::string& Text, uint64_t Max, uint64_t& Value,
             std::optional<Refusal>& Problem) {
  if (parseHexNumber(Text, Max, Value)) return true;
  keepProblem(Problem, Option, Text,
              isHexText(Text) ? "is out of range (0 to " + hexUpper(Max) + ")" : "is not a hexadecimal number");
  return false;
}

bool readPlaceNumber(const std::string& Option, const std::string& Text, PlaceNumber& Number,
                     std::optional<Refusal>& Problem) {
  if (hasHexPrefix(Text) && isHexText(Text)) {
    // Hexadecimal with 0x, of any size; shown in decimal when it fits.
    uint64_t value = 0;
    if (parseHexNumber(Text, UINT64_MAX, value)) {
      Number.Shown = std::to_string(value);
      // 0x80000000 is shown as 2147483648 but handed on as 2147483647.
      Number.Value = value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
    } else {
      Number.Shown = Text;
      Number.Value = INT32_MAX;
    }
    return true;
  }
  if (!isDecimalText(Text)) {
    keepProblem(Problem, Option, Text, "is not a decimal number");
    return false;
  }
  const bool negative = Text[0] == '-';
  const size_t digits = negative ? 1 : 0;
  // Leading zeros are skipped but the last digit is kept: "-007" gives "7", and "-000" gives "0",
  // shown without its minus.
  const size_t first = std::min(Text.find_first_not_of('0', digits), Text.size() - 1);
  const std::string magnitude = Text.substr(first);
  Number.Shown = (negative && magnitude != "0" ? "-" : "") + magnitude;
  int64_t value = 0;
  if (parseDecimalNumber(Number.Shown, INT32_MIN, INT32_MAX, value)) {
    Number.Value = static_cast<int32_t>(value);
  } else {
    // The digits are already checked, so only the size can fail here; the sign picks the nearer
    // end.
    Number.Value = negative ? INT32_MIN : INT32_MAX;
  }
  return true;
}
