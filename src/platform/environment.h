// The run's environment variables, as UTF-8 text on every platform.
#pragma once

#include <string>

// The value of the environment variable name (UTF-8); false when it is not
// set.
bool environmentVariable(const std::string& Name, std::string& Value);
