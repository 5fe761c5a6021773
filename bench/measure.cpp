// Times one benchmark sample: runs one or more commands one after another
// (each with fork, exec and wait4) and prints, on one line,
//
//   <wall seconds> <peak resident KiB> <status>
//
// The wall time runs from just before the first fork to just after the last
// wait4. The peak is the largest ru_maxrss that wait4 reported for any of
// the commands (each command's own peak, not that of its children). The
// status is the exit status of the first command that did not exit with 0,
// 128 + the signal number for one that was killed, or 0 when all exited
// with 0; the commands after a failing one are not run.
//
//   measure [-i IN] [-o OUT] [-e ERR] [-x STATUS] COMMAND ARGS... [::: COMMAND ARGS...]...
//
//   -i IN      standard input of every command (default /dev/null)
//   -o OUT     standard output of every command, appended (default /dev/null)
//   -e ERR     standard error of every command, appended (default /dev/null)
//   -x STATUS  the status the last command is expected to end with; another
//              status (or a failure before it) makes measure exit with 1
//
// Kept to the C library so that its own footprint, which a forked child
// carries until it execs, stays small.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Options {
  const char* In = "/dev/null";
  const char* Out = "/dev/null";
  const char* Err = "/dev/null";
  bool HaveExpected = false;
  int Expected = 0;
  std::vector<std::vector<char*>> Commands;
};

int usage() {
  std::fprintf(stderr,
               "usage: measure [-i IN] [-o OUT] [-e ERR] [-x STATUS] COMMAND ARGS... "
               "[::: COMMAND ARGS...]...\n");
  return 2;
}

bool parse(int argc, char** argv, Options& Opts) {
  int n = 1;
  for (; n < argc && argv[n][0] == '-' && argv[n][1] != '\0' && argv[n][2] == '\0'; ++n) {
    const char flag = argv[n][1];
    if (n + 1 >= argc) return false;
    const char* value = argv[++n];
    switch (flag) {
      case 'i':
        Opts.In = value;
        break;
      case 'o':
        Opts.Out = value;
        break;
      case 'e':
        Opts.Err = value;
        break;
      case 'x': {
        char* end = nullptr;
        const long status = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || status < 0 || status > 255) return false;
        Opts.HaveExpected = true;
        Opts.Expected = static_cast<int>(status);
        break;
      }
      default:
        return false;
    }
  }
  std::vector<char*> command;
  for (; n <= argc; ++n) {
    if (n == argc || std::strcmp(argv[n], ":::") == 0) {
      if (command.empty()) return false;
      command.push_back(nullptr);
      Opts.Commands.push_back(command);
      command.clear();
    } else {
      command.push_back(argv[n]);
    }
  }
  return !Opts.Commands.empty();
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Puts the file at Path on descriptor Target in the child; false on failure.
bool redirect(const char* Path, int Flags, int Target) {
  const int fd = open(Path, Flags, 0644);
  if (fd < 0) return false;
  if (fd != Target) {
    if (dup2(fd, Target) < 0) return false;
    close(fd);
  }
  return true;
}

// Runs one command to its end. Status and PeakKiB receive its outcome;
// false when it could not be started at all.
bool runOne(const Options& Opts, std::vector<char*>& Command, int& Status, long& PeakKiB) {
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    if (!redirect(Opts.In, O_RDONLY, 0) || !redirect(Opts.Out, O_WRONLY | O_CREAT | O_APPEND, 1) ||
        !redirect(Opts.Err, O_WRONLY | O_CREAT | O_APPEND, 2)) {
      _exit(126);
    }
    execvp(Command[0], Command.data());
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  pid_t done = 0;
  do {
    done = wait4(child, &raw, 0, &usage);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    std::fprintf(stderr, "measure: wait4: %s\n", std::strerror(errno));
    return false;
  }
  Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  PeakKiB = usage.ru_maxrss;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (!parse(argc, argv, opts)) return usage();

  int status = 0;
  long peak = 0;
  const double start = now();
  for (size_t c = 0; c < opts.Commands.size(); ++c) {
    int one = 0;
    long onePeak = 0;
    if (!runOne(opts, opts.Commands[c], one, onePeak)) return 1;
    if (onePeak > peak) peak = onePeak;
    const bool last = c + 1 == opts.Commands.size();
    if (one != 0 && !(last && opts.HaveExpected)) {
      status = one;
      break;
    }
    if (last) status = one;
  }
  const double wall = now() - start;
  std::printf("%.6f %ld %d\n", wall, peak, status);
  if (opts.HaveExpected && status != opts.Expected) {
    std::fprintf(stderr, "measure: %s ended with status %d, expected %d\n", opts.Commands.back()[0], status,
                 opts.Expected);
    return 1;
  }
  return 0;
}
