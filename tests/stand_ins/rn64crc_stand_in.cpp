// Stands in for the checksum program in the end-to-end tests. Put beside the
// tool under the checksum program's name, it writes its arguments, one per
// line (LF, UTF-8), to rn64crc.args in its own directory and prints
// "rn64crc stand-in". When that directory holds a file rn64crc.status, it
// then exits with the number written there (a failing checksum program);
// otherwise with 0.
#include <fstream>
#include <iostream>
#include <string>

#include "console.h"
#include "paths.h"

int main(int argc, char** argv) {
  prepareConsole(argc, argv);
  const std::string directory = splitPath(argc > 0 ? argv[0] : "").Directory;
  std::ofstream record(fileSystemPath(directory + "rn64crc.args"), std::ios::binary | std::ios::trunc);
  for (int n = 1; n < argc; ++n) record << argv[n] << '\n';
  record.close();
  std::cout << "rn64crc stand-in\n";
  if (!record) return 120;

  std::ifstream status(fileSystemPath(directory + "rn64crc.status"));
  int code = 0;
  if (status.is_open() && !(status >> code)) return 121;
  return code;
}
