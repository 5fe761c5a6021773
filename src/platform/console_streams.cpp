/*
 * Swaps the buffers, flags, error states and ties of the standard streams for the life of a
 * ConsoleBinding. Nested bindings must end in reverse order, since each puts back what it found.
 */
#include <iostream>

#include "console.h"

ConsoleStreams processConsole() { return ConsoleStreams{std::cin, std::cout, std::cerr}; }

namespace {

// The stream's state as a new program's standard stream has it.
void startFresh(std::ios& Stream, std::streambuf* Buffer) {
  Stream.rdbuf(Buffer);
  Stream.flags(std::ios::dec | std::ios::skipws);
  Stream.clear();
}

}  // namespace

ConsoleBinding::ConsoleBinding(const ConsoleStreams& Console)
    : in_{std::cin.rdbuf(), std::cin.flags(), std::cin.rdstate(), std::cin.tie()},
      out_{std::cout.rdbuf(), std::cout.flags(), std::cout.rdstate(), std::cout.tie()},
      err_{std::cerr.rdbuf(), std::cerr.flags(), std::cerr.rdstate(), std::cerr.tie()} {
  // Text still pending must reach the old buffers before they are swapped out.
  std::cout.flush();
  std::cerr.flush();
  startFresh(std::cin, Console.In.rdbuf());
  startFresh(std::cout, Console.Out.rdbuf());
  startFresh(std::cerr, Console.Err.rdbuf());
  // Standard error keeps its unit buffering: each line is written whole.
  std::cerr.setf(std::ios::unitbuf);
  std::cin.tie(&std::cout);
  std::cerr.tie(&std::cout);
}

ConsoleBinding::~ConsoleBinding() {
  std::cout.flush();
  std::cerr.flush();
  for (auto [stream, saved] :
       {std::pair<std::ios*, const Saved*>{&std::cin, &in_}, {&std::cout, &out_}, {&std::cerr, &err_}}) {
    stream->rdbuf(saved->Buffer);
    stream->flags(saved->Flags);
    // Comes after rdbuf, which clears the error state and would wipe out the saved one.
    stream->clear(saved->State);
    stream->tie(saved->Tie);
  }
}
