#include "report_text.h"

#include <algorithm>
#include <cstdio>

std::string hexPadded(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows, size_t leftFrom) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += c >= leftFrom ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

namespace {

std::string bootVariantText(const ChecksumState& sum) {
  if (sum.Variant == BootVariant::Unknown) return "boot code unknown, summed as 6105";
  return "boot code " + std::to_string(static_cast<int>(sum.Variant));
}

}  // namespace

std::string checksumText(const ChecksumState& sum) {
  const std::string words = hexPadded(sum.Stored.CRC1, 8) + " " + hexPadded(sum.Stored.CRC2, 8);
  if (!sum.Summed) return words + ", not summed: the image is byte-swapped";
  if (sum.matches()) return words + ", match (" + bootVariantText(sum) + ")";
  return words + ", stale: the image sums to " + hexPadded(sum.Computed.CRC1, 8) + " " +
         hexPadded(sum.Computed.CRC2, 8) + " (" + bootVariantText(sum) + ")";
}
