// rn64crc: checks or repairs the header checksum of a big-endian cartridge
// image in place.
//
//   rn64crc [-u] [--cic 6101|6102|6103|6105|6106] [--] FILE
//
// Without -u the stored words are compared with the computed ones (exit 0 when
// they match, 1 when they do not). With -u the computed words are stored at
// 0x10..0x17 and nothing else in the file changes. Any error exits with 2 and
// leaves the file as it was. Only the first 0x101000 bytes are ever read, so
// the cost does not grow with the size of the image.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "checksum.h"
#include "console.h"
#include "rom_file.h"
#include "image_buffer.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMismatch = 1;
constexpr int kExitFailure = 2;

struct Options {
  bool Update = false;
  bool Forced = false;
  BootVariant Variant = BootVariant::Unknown;
  bool HavePath = false;
  std::string Path;
};

void printUsage() {
  std::cerr << "usage: rn64crc [-u] [--cic 6101|6102|6103|6105|6106] [--] FILE\n"
               "  without -u: compare the stored checksum with the computed one\n"
               "              (exit 0: they match, 1: they differ, 2: error)\n"
               "  -u          store the computed checksum at 0x10..0x17 of FILE\n"
               "  --cic N     use boot variant N instead of recognising it\n";
}

int usageError(const std::string& Message) {
  std::cerr << "rn64crc: " << Message << "\n";
  printUsage();
  return kExitFailure;
}

int fileError(const std::string& What, const std::string& Path, const std::string& Error) {
  std::cerr << "rn64crc: cannot " << What << " \"" << Path << "\": " << Error << "\n";
  return kExitFailure;
}

std::string hex8(uint32_t Value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(Value));
  return text;
}

// Fills Options from the command line: options first, then exactly one file.
// Returns kExitOk, or the exit status after printing what was wrong.
int parseArguments(int argc, char** argv, Options& Opts) {
  bool optionsEnded = false;
  for (int n = 1; n < argc; ++n) {
    const std::string_view arg = argv[n];
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "-u") {
        Opts.Update = true;
      } else if (arg == "--cic" || arg.substr(0, 6) == "--cic=") {
        std::string_view value;
        if (arg == "--cic") {
          if (n + 1 >= argc) return usageError("--cic needs a variant number");
          value = argv[++n];
        } else {
          value = arg.substr(6);
        }
        if (!parseBootVariant(value, Opts.Variant)) {
          return usageError("unknown boot variant \"" + std::string(value) +
                            "\" (expected 6101, 6102, 6103, 6105 or 6106)");
        }
        Opts.Forced = true;
      } else {
        return usageError("unknown option \"" + std::string(arg) + "\"");
      }
      continue;
    }
    if (Opts.HavePath) return usageError("more than one file given (options go before the file)");
    Opts.HavePath = true;
    Opts.Path = argv[n];
    optionsEnded = true;
  }
  if (!Opts.HavePath) return usageError("no ROM file given");
  return kExitOk;
}

int run(const Options& Opts) {
  DynamicArray BUFFER(CHECKSUM_END);
  if (BUFFER.getAddress() == nullptr) {
    std::cerr << "rn64crc: out of memory\n";
    return kExitFailure;
  }
  size_t got = 0;
  if (const std::optional<Refusal> unread = readFileStart(Opts.Path, BUFFER.getAddress(), BUFFER.getSIZE(), got)) {
    return fileError("read", Opts.Path, refusalText(*unread));
  }
  if (got < CHECKSUM_END) {
    std::cerr << "rn64crc: \"" << Opts.Path << "\" is " << got
              << " bytes long; the checksum covers the first 1052672 bytes (0x101000), so the image is"
                 " too short\n";
    return kExitFailure;
  }

  switch (imageByteOrder(BUFFER)) {
    case ImageByteOrder::Swapped16:
      std::cerr << "rn64crc: \"" << Opts.Path
                << "\" is byte-swapped (it starts 37 80 40 12); convert it to big-endian order"
                   " (80 37 12 40) first\n";
      return kExitFailure;
    case ImageByteOrder::LittleEndian:
      std::cerr << "rn64crc: \"" << Opts.Path
                << "\" is in little-endian order (it starts 40 12 37 80); convert it to big-endian"
                   " order (80 37 12 40) first\n";
      return kExitFailure;
    case ImageByteOrder::BigEndian:
    case ImageByteOrder::Other:
      break;
  }

  BootVariant variant = Opts.Variant;
  std::string how = "forced";
  if (!Opts.Forced) {
    if (!detectBootVariant(BUFFER, variant)) return fileError("read", Opts.Path, "the image is too short");
    how = "recognised";
    if (variant == BootVariant::Unknown) {
      std::cerr << "rn64crc: unknown boot code, assuming CIC 6105\n";
      variant = BootVariant::V6105;
      how = "assumed";
    }
  }

  Checksum computed{};
  uint32_t stored1 = 0, stored2 = 0;
  if (!computeChecksum(BUFFER, variant, computed) || !readWord32(BUFFER, CRC1_OFF, stored1) ||
      !readWord32(BUFFER, CRC2_OFF, stored2)) {
    return fileError("read", Opts.Path, "the image is too short");
  }
  const bool matches = stored1 == computed.CRC1 && stored2 == computed.CRC2;
  const std::string head = "rn64crc: CIC " + std::to_string(static_cast<int>(variant)) + " (" + how + "): ";

  if (!Opts.Update) {
    std::cout << head << "stored CRC1 " << hex8(stored1) << " CRC2 " << hex8(stored2) << ", computed CRC1 "
              << hex8(computed.CRC1) << " CRC2 " << hex8(computed.CRC2) << (matches ? ": match\n" : ": MISMATCH\n");
    return matches ? kExitOk : kExitMismatch;
  }

  if (matches) {
    std::cout << head << "CRC1 " << hex8(stored1) << " CRC2 " << hex8(stored2) << " already correct, file unchanged\n";
    return kExitOk;
  }
  // Only the eight bytes of the two words are written, in place.
  if (!writeWord32(BUFFER, CRC1_OFF, computed.CRC1) || !writeWord32(BUFFER, CRC2_OFF, computed.CRC2)) {
    return fileError("write", Opts.Path, "");
  }
  if (const std::optional<Refusal> unwritten = patchFile(Opts.Path, CRC1_OFF, BUFFER.getAddress() + CRC1_OFF, 8)) {
    return fileError("write", Opts.Path, refusalText(*unwritten));
  }
  std::cout << head << "CRC1 " << hex8(stored1) << " -> " << hex8(computed.CRC1) << ", CRC2 " << hex8(stored2) << " -> "
            << hex8(computed.CRC2) << ", checksum updated\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  prepareConsole(argc, argv);
  Options opts;
  const int status = parseArguments(argc, argv, opts);
  if (status != kExitOk) return status;
  return run(opts);
}
