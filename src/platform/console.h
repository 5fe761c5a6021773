// The console and the command line as the platform hands them over.
#pragma once

#include <iosfwd>
#include <ios>

// Readies the console before anything is printed or read. On Windows the
// arguments are taken again as UTF-16 and replaced by their UTF-8 forms, the
// console's output code page is set to UTF-8, and a real console's input is
// read as wide characters and handed to std::cin as UTF-8. Elsewhere it
// changes nothing.
void prepareConsole(int& argc, char**& argv);

// The console a run talks through: the answers it reads, what it prints,
// and its lines on standard error.
struct ConsoleStreams {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
};

// The process's own console: std::cin, std::cout and std::cerr.
ConsoleStreams processConsole();

// For its lifetime, the process's standard streams read from and write to
// the given console's streams, as they stand at program start (decimal,
// blanks skipped, no error); afterwards they are put back as they were. Every
// layer reaches the console through the standard streams (the front ends'
// questions, the stages' reports on the run's stream, the lines on standard
// error), so a whole run can be held in memory this way. A program the run
// starts writes to the process's own standard output, not through it.
class ConsoleBinding {
 public:
  explicit ConsoleBinding(const ConsoleStreams& Console);
  ~ConsoleBinding();
  ConsoleBinding(const ConsoleBinding&) = delete;
  ConsoleBinding& operator=(const ConsoleBinding&) = delete;

 private:
  struct Saved {
    std::streambuf* Buffer;
    std::ios::fmtflags Flags;
    std::ios::iostate State;
    std::ostream* Tie;
  };
  Saved in_;
  Saved out_;
  Saved err_;
};
