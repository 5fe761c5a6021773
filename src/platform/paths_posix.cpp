/*
 * Supplies the POSIX path constants and builds paths from unconverted bytes.
 */
#include "paths.h"

const PathStyle kHostPathStyle = PathStyle::Posix;
const char* const kExecutableSuffix = "";

std::filesystem::path fileSystemPath(const std::string& Utf8Path) { return std::filesystem::path(Utf8Path); }
