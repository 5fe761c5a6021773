// UTF-8 and UTF-16, the two forms text takes on its way between the
// program and Windows: arguments, file names and console input arrive as
// UTF-16 and are used as UTF-8 everywhere inside.
#pragma once

#include <string>
#include <string_view>

// UTF-16 to UTF-8. A surrogate without its partner (Windows file names may
// hold one) is kept as the three-byte form of its own value, so that
// utf8ToUtf16 gives it back and such a name still opens.
std::string utf16ToUtf8(std::u16string_view Text);

// UTF-8 to UTF-16; the three-byte form of a lone surrogate becomes that
// surrogate again. Each byte that starts no valid sequence (a stray
// continuation byte, a sequence cut short, an overlong form, a value past
// U+10FFFF) becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view Text);
