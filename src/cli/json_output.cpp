#include "json_output.h"

#include <algorithm>

std::string dumpJson(const Json& value) {
  // Paths need not be valid UTF-8: such bytes are replaced, never thrown.
  // A document that names its format already is dumped as it is, not copied.
  if (!value.is_object() || value.contains("format")) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  Json document = Json{{"format", kJsonFormat}};
  for (const auto& [key, item] : value.items()) document[key] = item;
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json headerJson(int32_t header, uint32_t fileOffset) { return Json{{"header", header}, {"file_offset", fileOffset}}; }

Json headerAtJson(const std::vector<uint32_t>& alternates, uint32_t fileOffset) {
  if (fileOffset == 0) return headerJson(-1, 0);
  const auto at = std::find(alternates.begin(), alternates.end(), fileOffset);
  if (at == alternates.end()) return Json{{"header", nullptr}, {"file_offset", fileOffset}};
  return headerJson(static_cast<int32_t>(at - alternates.begin()), fileOffset);
}

Json headersAtJson(const std::vector<uint32_t>& alternates, const std::vector<uint32_t>& fileOffsets) {
  Json headers = Json::array();
  for (uint32_t offset : fileOffsets) headers.push_back(headerAtJson(alternates, offset));
  return headers;
}

Json checksumJson(const ChecksumState& sum) {
  Json words;
  words["crc1"] = sum.Stored.CRC1;
  words["crc2"] = sum.Stored.CRC2;
  words["summed"] = sum.Summed;
  words["matches"] = sum.matches();
  words["computed_crc1"] = sum.Summed ? Json(sum.Computed.CRC1) : Json(nullptr);
  words["computed_crc2"] = sum.Summed ? Json(sum.Computed.CRC2) : Json(nullptr);
  words["boot_variant"] = sum.Variant == BootVariant::Unknown ? Json(nullptr) : Json(static_cast<int>(sum.Variant));
  return words;
}
