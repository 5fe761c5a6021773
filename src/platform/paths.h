// Paths as the platform spells them: the directory part of a path (where the
// notes file, the checksum program and the ROM's temporary copy go) and the
// conversion of a UTF-8 path to what the file streams take.
#pragma once

#include <filesystem>
#include <string>

enum class PathStyle {
  Posix,    // '/' separates directories
  Windows,  // '\' or '/' separate directories; "C:" alone names drive C's current directory
};

// The style of the platform this program was built for.
extern const PathStyle kHostPathStyle;

// What the platform's programs end with: "" or ".exe".
extern const char* const kExecutableSuffix;

struct PathParts {
  // Everything up to and including the last separator; on Windows a bare
  // drive prefix such as "C:" when there is no separator after it (that
  // drive's current directory). Empty for a bare file name: the current
  // directory.
  std::string Directory;
  // The rest: the file's own name.
  std::string Name;
};

PathParts splitPath(const std::string& Path, PathStyle Style = kHostPathStyle);

// The directory to open or create files in: Directory, or "." when it is
// empty.
std::string directoryOrCurrent(const PathParts& Parts);

// A UTF-8 path as the standard file streams and std::filesystem take it (on
// Windows, a wide path, so that any file name works).
std::filesystem::path fileSystemPath(const std::string& Utf8Path);
