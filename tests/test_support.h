// Shared test helpers: console capture, temporary directories and running the
// built programs as child processes.
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"

namespace testing_support {

// Sends std::cout to a string for the object's lifetime through the console
// binding; std::cin and std::cerr keep their own buffers. The number format
// starts as at program start and keeps what the code under test leaves in it
// until the capture ends (tests may check what carries over); then the
// streams are put back as they were.
class CaptureStdout {
 public:
  CaptureStdout() : binding_(ConsoleStreams{std::cin, out_, std::cerr}) {}
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  ConsoleBinding binding_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The program that starts the programs under test, or "" when they run
// directly: the build's MAPGROW_TOOL_LAUNCHER, "wine" when the end-to-end
// tests run a Windows build's .exe files.
const std::string& toolLauncher();

// Text with the CR before each LF removed. Windows programs write their
// text, on the console and in files, with CR LF line ends; under the
// launcher, what the programs print and the text files they write are
// compared with the expected LF text through this.
std::string withoutCarriageReturns(const std::string& text);

struct ProcessResult {
  int exitCode = -1;   // the exit status, or -1 when killed by a signal
  int signal = 0;      // the signal that ended it, if any
  std::string out;     // standard output; under the launcher without the CR before each LF
  std::string err;     // standard error, likewise
  std::string rawOut;  // standard output exactly as the program wrote it
};

// Runs Argv[0] with the arguments Argv (Argv[0] is also its argument 0), the
// given text on standard input, in directory Cwd (empty: the current one).
// A program whose name ends in ".exe" is started through the launcher, when
// there is one. InChild, when given, runs in the child just before the
// program starts (to set limits, drop privileges, ...); OnStart runs in the
// parent with the child's process id once it is started.
ProcessResult runProcess(const std::vector<std::string>& Argv, const std::string& Stdin = "",
                         const std::string& Cwd = "", const std::function<void()>& InChild = nullptr,
                         const std::function<void(int pid)>& OnStart = nullptr);

// For runProcess's InChild: the child drops to the unprivileged user
// "nobody" (uid and gid 65534 on Debian) before the program starts, or
// exits with 125. Only root can do this.
void dropToNobody();

// A fresh folder that every user can reach, for running programs as another
// user (dropToNobody): the programs under test may lie in a checkout below
// a folder only its owner may enter, so they are copied here first. It lies
// under the system's temporary directory when every folder above that lets
// others through, else under /tmp; it is open to all (0755) and removed with
// everything in it when the object goes.
class SharedDir {
 public:
  SharedDir();
  ~SharedDir();
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Copies the program at Program into the folder, under Name (its own file
  // name when empty), executable by every user; the copy's path. The
  // programs carry their own C++ runtime, so nothing else comes along; copy
  // the programs a program starts beside it the same way.
  std::string copyProgram(const std::string& Program, const std::string& Name = "");

 private:
  std::string path_;
};

// True when every folder from the root down to Path (Path included) lets
// users other than its owner through.
bool othersCanReach(const std::string& Path);

// A file's text; under the launcher without the CR before each LF (see
// withoutCarriageReturns). Files whose bytes matter are read as bytes.
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// A file's bytes as they are, and a file made of bytes.
std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

}  // namespace testing_support
