/*
 * Builds the JSON values for headers and checksums and turns a finished document into text. Header
 * lookups run from headersAtJson through headerAtJson to headerJson, and no state is kept between
 * calls.
 */
#include "json_output.h"

#include <algorithm>

std::string dumpJson(const Json& Value) {
  // Paths need not be valid UTF-8: such bytes are replaced, never thrown.
  // A document that names its format already is dumped as it is, not copied.
  if (!Value.is_object() || Value.contains("format")) {
    return Value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  // The ordered type keeps keys as inserted, so format must go in before the copied members to be
  // printed first.
  Json document = Json{{"format", kJsonFormat}};
  for (const auto& [key, item] : Value.items()) document[key] = item;
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json headerJson(int32_t Header, uint32_t FileOffset) { return Json{{"header", Header}, {"file_offset", FileOffset}}; }

Json headerAtJson(const std::vector<uint32_t>& Alternates, uint32_t FileOffset) {
  if (FileOffset == 0) return headerJson(-1, 0);
  const auto at = std::find(Alternates.begin(), Alternates.end(), FileOffset);
  if (at == Alternates.end()) return Json{{"header", nullptr}, {"file_offset", FileOffset}};
  // With alternates at 0x28 and 0x40, offset 0x40 is found at index 1 and becomes header 1.
  return headerJson(static_cast<int32_t>(at - Alternates.begin()), FileOffset);
}

Json headersAtJson(const std::vector<uint32_t>& Alternates, const std::vector<uint32_t>& FileOffsets) {
  Json headers = Json::array();
  for (uint32_t offset : FileOffsets) headers.push_back(headerAtJson(Alternates, offset));
  return headers;
}

Json checksumJson(const ChecksumState& Sum) {
  Json words;
  words["crc1"] = Sum.Stored.CRC1;
  words["crc2"] = Sum.Stored.CRC2;
  words["summed"] = Sum.Summed;
  words["matches"] = Sum.matches();
  // Null keeps a sum that was not computed distinct from a computed 0; both branches are wrapped
  // because a number and nullptr share no type.
  words["computed_crc1"] = Sum.Summed ? Json(Sum.Computed.CRC1) : Json(nullptr);
  words["computed_crc2"] = Sum.Summed ? Json(Sum.Computed.CRC2) : Json(nullptr);
  words["boot_variant"] = Sum.Variant == BootVariant::Unknown ? Json(nullptr) : Json(static_cast<int>(Sum.Variant));
  return words;
}
