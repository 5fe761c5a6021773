/*
 * Starts a child with this process's environment, blocks until it ends and sorts its wait status
 * into exit or signal.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "spawn_program.h"

extern char** environ;

ProgramRun runProgram(const std::string& Program, const std::vector<std::string>& Arguments, bool SearchPath) {
  std::cout.flush();
  std::vector<std::string> words{Program};
  words.insert(words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not change or go away before the
  // spawn call.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t child = 0;
  const int started = SearchPath ? posix_spawnp(&child, Program.c_str(), nullptr, nullptr, argv.data(), environ)
                                 : posix_spawn(&child, Program.c_str(), nullptr, nullptr, argv.data(), environ);
  // The spawn functions return the error number itself, while waitpid reports through errno.
  if (started != 0) {
    run.Failure = std::strerror(started);
    return run;
  }
  run.Started = true;
  int status = 0;
  // A handled signal can interrupt the wait, so EINTR retries.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.Failure = std::strerror(errno);
      return run;
    }
  }
  run.Exited = WIFEXITED(status);
  if (run.Exited) run.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  return run;
}
