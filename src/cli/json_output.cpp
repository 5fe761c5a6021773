#include "json_output.h"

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
