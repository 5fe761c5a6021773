// Starting programs, with POSIX calls.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "test_support.h"

namespace testing_support {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

namespace {

ProcessResult runOnce(const std::vector<std::string>& Argv, const std::string& Stdin, const std::string& Cwd,
                      const std::function<void()>& InChild, const std::function<void(int pid)>& OnStart) {
  std::vector<std::string> command = Argv;
  const bool launched = !toolLauncher().empty() && !Argv.empty() && endsWith(Argv[0], ".exe");
  if (launched) command.insert(command.begin(), toolLauncher());

  std::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!Cwd.empty() && chdir(Cwd.c_str()) != 0) _exit(126);
    if (InChild) InChild();
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The launcher is found on the PATH; a program under test is a path.
    if (launched) {
      execvp(args[0], args.data());
    } else {
      execv(args[0], args.data());
    }
    _exit(127);
  }
  if (OnStart) OnStart(pid);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  if (Stdin.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  char chunk[65536];
  int status = 0;
  bool exited = false;
  // Output is read until both pipes end, or until the program has ended
  // and what it wrote is drained: a program may leave a process behind
  // that holds the pipes open (the first program wine starts leaves wine's
  // own services running with its standard output and error).
  while (outFd >= 0 || errFd >= 0) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      for (int fd : {outFd, errFd}) {
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      }
      if (inFd >= 0) {
        close(inFd);
        inFd = -1;
      }
    }
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    const int ready = poll(fds.data(), fds.size(), exited ? 0 : 100);
    if (ready < 0) continue;
    if (ready == 0) {
      if (exited) break;  // drained
      continue;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == inFd) {
        ssize_t n = write(inFd, Stdin.data() + written, Stdin.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == Stdin.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(p.fd);
        (p.fd == outFd ? outFd : errFd) = -1;
      } else {
        (p.fd == outFd ? result.out : result.err).append(chunk, static_cast<size_t>(n));
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  if (!exited) waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.rawOut = result.out;
  if (launched) {
    // A Windows program ends its lines with CR LF; the transcripts are
    // compared as the LF text they stand for.
    result.out = withoutCarriageReturns(result.out);
    result.err = withoutCarriageReturns(result.err);
  }
  return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& Argv, const std::string& Stdin, const std::string& Cwd,
                         const std::function<void()>& InChild, const std::function<void(int pid)>& OnStart) {
  ProcessResult result = runOnce(Argv, Stdin, Cwd, InChild, OnStart);
  // Under a heavily loaded wine, a program now and then ends with status 1
  // before it printed anything: the launcher failed to start it. No run of
  // the tool under test ends so (its compatible forms print their echo line
  // first, and every refusal of the subcommands says why), so such a run is
  // started again, at most twice.
  const bool launched = !toolLauncher().empty() && !Argv.empty() && endsWith(Argv[0], ".exe");
  for (int again = 0; again < 2 && launched && !InChild && !OnStart && result.exitCode == 1 && result.out.empty() &&
                      result.err.empty();
       ++again) {
    result = runOnce(Argv, Stdin, Cwd, InChild, OnStart);
  }
  return result;
}

void dropToNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

bool othersCanReach(const std::string& Path) {
  std::error_code failed;
  std::filesystem::path at = std::filesystem::absolute(Path, failed);
  if (failed) return false;
  for (;;) {
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path() || !at.has_relative_path()) return true;
    at = at.parent_path();
  }
}

SharedDir::SharedDir() {
  namespace fs = std::filesystem;
  std::error_code failed;
  fs::path base = fs::temp_directory_path(failed);
  if (failed || !othersCanReach(base.string())) base = "/tmp";
  std::random_device entropy;
  std::mt19937_64 pick((static_cast<uint64_t>(entropy()) << 32) ^ entropy());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "mapgrow-shared-%012llx", static_cast<unsigned long long>(pick() >> 16));
    if (mkdir((base / name).c_str(), 0700) == 0 && chmod((base / name).c_str(), 0755) == 0) {
      path_ = (base / name).string();
    }
  }
  if (path_.empty() || !othersCanReach(path_)) std::abort();
}

SharedDir::~SharedDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string SharedDir::copyProgram(const std::string& Program, const std::string& Name) {
  namespace fs = std::filesystem;
  const std::string copy = file(Name.empty() ? fs::path(Program).filename().string() : Name);
  std::error_code failed;
  fs::copy_file(Program, copy, fs::copy_options::overwrite_existing, failed);
  if (failed || chmod(copy.c_str(), 0755) != 0) std::abort();
  return copy;
}

}  // namespace testing_support
