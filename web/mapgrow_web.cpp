// The web module's entry: the subcommand interface run in process on the
// module's own file system, with standard output and error caught for the
// page's script (web/editor_core.js) to read. The script writes the call's
// files into a folder of their own, moves there, calls mapgrow_run and reads
// back the output and the files, then removes the folder. The builder's
// sample is made here too, for the page's "try the sample".
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>

#include <sstream>
#include <string>

#include "console.h"
#include "subcommands.h"
#include "synthetic_rom.h"

namespace {

// Written files get mode 0644: the runtime starts with a umask of 0, which
// leaves a new file with no permission at all and unreadable.
const int kUmaskSet = (umask(022), 0);

std::string lastOut;
std::string lastErr;

}  // namespace

extern "C" {

// The runtime's C library declares fallocate but has none. Its file system
// is memory, where there is nothing to reserve: the journal takes this
// answer as a file system that cannot reserve, and goes on.
int fallocate(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

// Runs `mapgrow ARGS...` (argv[0] is the program's name) and returns its
// exit status; its standard output and error are kept until the next call
// or mapgrow_release.
int mapgrow_run(int argc, char** argv) {
  (void)kUmaskSet;
  // The page has nothing to type: a run that reads its input finds none.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  int status = 0;
  {
    const ConsoleBinding console(ConsoleStreams{in, out, err});
    status = runSubcommands(argc, argv);
  }
  lastOut = out.str();
  lastErr = err.str();
  return status;
}

const char* mapgrow_stdout() { return lastOut.data(); }
int mapgrow_stdout_size() { return static_cast<int>(lastOut.size()); }
const char* mapgrow_stderr() { return lastErr.data(); }
int mapgrow_stderr_size() { return static_cast<int>(lastErr.size()); }

// The bytes the module's heap has handed out and not taken back, for the
// test that many calls leave the heap as it was.
int mapgrow_heap_in_use() { return static_cast<int>(mallinfo().uordblks); }

// Writes the builder's sample, the one with rooms that make_sample_rom
// writes by default, to Path in the module's file system: 0 when written,
// 1 when it could not be.
int mapgrow_make_sample(const char* path) {
  const romgen::Rom rom = romgen::build(romgen::sampleSpec());
  return romgen::saveImage(path, rom.Image) ? 0 : 1;
}

// Frees what the last call printed.
void mapgrow_release() {
  std::string().swap(lastOut);
  std::string().swap(lastErr);
}
}
