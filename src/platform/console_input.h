// Console input that arrives as UTF-16 (a Windows console read with
// ReadConsoleW), handed to the C++ streams as UTF-8 so that the dialogue
// reads the same bytes whether its answers come from a console, a pipe or a
// file.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>

class Utf16InputBuffer : public std::streambuf {
 public:
  // Fills at most Room units at Into and returns how many it stored; 0 ends
  // the input.
  using Reader = std::function<size_t(char16_t* Into, size_t Room)>;

  explicit Utf16InputBuffer(Reader Read);

 protected:
  int_type underflow() override;

 private:
  // What is read is handed out as UTF-8 with each CR LF turned into LF (a
  // console gives CR LF at the end of every line), and input ends at a
  // Ctrl+Z as it does for the C runtime's text streams. A surrogate or a CR
  // at the end of one read waits for the next, which may complete it.
  Reader read_;
  std::u16string held_;
  std::string chunk_;
  bool ended_ = false;
};
