/*
 * Supplies the Windows path constants and widens UTF-8 paths before building them.
 */
#include "paths.h"
#include "wide_text_win32.h"

const PathStyle kHostPathStyle = PathStyle::Windows;
const char* const kExecutableSuffix = ".exe";

std::filesystem::path fileSystemPath(const std::string& Utf8Path) { return std::filesystem::path(toWide(Utf8Path)); }
