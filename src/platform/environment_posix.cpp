/*
 * Copies getenv's text; an unset variable leaves Value untouched, an empty one counts as set.
 */
#include <cstdlib>

#include "environment.h"

bool environmentVariable(const std::string& Name, std::string& Value) {
  const char* text = std::getenv(Name.c_str());
  if (text == nullptr) return false;
  Value = text;
  return true;
}
