/*
 * Formats values for the reports people read: padded numbers, aligned columns and a one-line
 * verdict on the checksum words.
 */
#include "report_text.h"

#include <algorithm>
#include <cstdio>

std::string hexPadded(uint64_t Value, int Digits) {
  // The longest 64-bit value takes 19 bytes with its prefix and final NUL; the buffer holds up to
  // 21 digits, and snprintf cuts off more.
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return text;
}

// The first pass finds each column's widest cell, the second pads to it: "7" under "100" becomes "
// 7". Rows may differ in length, and widths count bytes.
std::string formatTable(const std::vector<std::vector<std::string>>& Rows, size_t LeftFrom) {
  std::vector<size_t> widths;
  for (const auto& row : Rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const auto& row : Rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += c >= LeftFrom ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

namespace {

std::string bootVariantText(const ChecksumState& Sum) {
  if (Sum.Variant == BootVariant::Unknown) return "boot code unknown, summed as 6105";
  return "boot code " + std::to_string(static_cast<int>(Sum.Variant));
}

}  // namespace

// The unsummed case is settled first, since without a sum there is nothing to compare; the
// computed words are shown only when stale.
std::string checksumText(const ChecksumState& Sum) {
  const std::string words = hexPadded(Sum.Stored.CRC1, 8) + " " + hexPadded(Sum.Stored.CRC2, 8);
  if (!Sum.Summed) return words + ", not summed: the image is byte-swapped";
  if (Sum.matches()) return words + ", match (" + bootVariantText(Sum) + ")";
  return words + ", stale: the image sums to " + hexPadded(Sum.Computed.CRC1, 8) + " " +
         hexPadded(Sum.Computed.CRC2, 8) + " (" + bootVariantText(Sum) + ")";
}
