/*
 * Splits a path by its text alone, without touching the disk, and gives an empty directory part a
 * usable name.
 */
#include "paths.h"

PathParts splitPath(const std::string& Path, PathStyle Style) {
  const std::string::size_type separator = Style == PathStyle::Windows ? Path.find_last_of("\\/") : Path.rfind('/');
  // The separator stays with the directory, so both parts joined give the path back: "a/b" becomes
  // "a/" and "b".
  if (separator != std::string::npos) return {Path.substr(0, separator + 1), Path.substr(separator + 1)};
  // "C:name" names a file in drive C's current directory, not in its root.
  if (Style == PathStyle::Windows && Path.size() >= 2 && Path[1] == ':' &&
      ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z'))) {
    return {Path.substr(0, 2), Path.substr(2)};
  }
  return {"", Path};
}

std::string directoryOrCurrent(const PathParts& Parts) {
  return Parts.Directory.empty() ? std::string(".") : Parts.Directory;
}
