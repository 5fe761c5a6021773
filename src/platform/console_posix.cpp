/*
 * Does nothing: arguments and streams stay as the program received them.
 */
#include "console.h"

void prepareConsole(int&, char**&) {}
