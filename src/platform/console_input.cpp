/*
 * Turns blocks of UTF-16 into the UTF-8 bytes a stream consumes. Each refill joins held_ to a new
 * read, sets an incomplete tail aside, cuts at Ctrl+Z and folds CR LF. The result stays in chunk_,
 * which the get area points into until the next refill.
 */
#include "console_input.h"

#include "text_encoding.h"

namespace {
constexpr size_t kReadUnits = 4096;
constexpr char16_t kEndOfInput = 0x1A;  // Ctrl+Z
}  // namespace

Utf16InputBuffer::Utf16InputBuffer(Reader Read) : read_(std::move(Read)) {}

Utf16InputBuffer::int_type Utf16InputBuffer::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A read may yield nothing to hand out yet, such as a lone CR that is held back, so read again
  // instead of reporting the end.
  while (!ended_) {
    std::u16string text = held_;
    held_.clear();
    char16_t units[kReadUnits];
    const size_t got = read_(units, kReadUnits);
    if (got == 0) {
      // Held text still goes out below: a CR with nothing after it is delivered before the end.
      ended_ = true;
    } else {
      text.append(units, got);
      // Keep back a trailing high surrogate and a trailing CR: the next read
      // may bring the low surrogate or the LF.
      size_t keep = text.size();
      if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
      if (keep > 0 && text[keep - 1] == u'\r') --keep;
      held_ = text.substr(keep);
      text.resize(keep);
    }
    const size_t stop = text.find(kEndOfInput);
    if (stop != std::u16string::npos) {
      text.resize(stop);
      held_.clear();
      ended_ = true;
    }
    std::u16string lines;
    lines.reserve(text.size());
    for (size_t n = 0; n < text.size(); ++n) {
      if (text[n] == u'\r' && n + 1 < text.size() && text[n + 1] == u'\n') continue;
      lines += text[n];
    }
    chunk_ = utf16ToUtf8(lines);
    if (!chunk_.empty()) {
      setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
      return traits_type::to_int_type(*gptr());
    }
  }
  return traits_type::eof();
}
