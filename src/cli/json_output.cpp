#include "json_output.h"

std::string dumpJson(const Json& value) {
  Json document = value;
  if (value.is_object() && !value.contains("format")) {
    document = Json{{"format", kJsonFormat}};
    for (const auto& [key, item] : value.items()) document[key] = item;
  }
  // Paths need not be valid UTF-8: such bytes are replaced, never thrown.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
