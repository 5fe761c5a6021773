#include <cstdlib>

#include "environment.h"
#include "wide_text_win32.h"

bool environmentVariable(const std::string& Name, std::string& Value) {
  // The wide form: the narrow one gives the text in the system's code page.
  const wchar_t* text = _wgetenv(toWide(Name).c_str());
  if (text == nullptr) return false;
  Value = fromWide(text);
  return true;
}
