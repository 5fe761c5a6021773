// The console and the command line as the platform hands them over.
#pragma once

// Readies the console before anything is printed or read. On Windows the
// arguments are taken again as UTF-16 and replaced by their UTF-8 forms, the
// console's output code page is set to UTF-8, and a real console's input is
// read as wide characters and handed to std::cin as UTF-8. Elsewhere it
// changes nothing.
void prepareConsole(int& argc, char**& argv);
