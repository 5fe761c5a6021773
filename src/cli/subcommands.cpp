#include "subcommands.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "add_command.h"
#include "apply_command.h"
#include "check_command.h"
#include "compress_command.h"
#include "decompress_command.h"
#include "info_command.h"
#include "room_command.h"
#include "patch_command.h"
#include "remove_command.h"
#include "set_command.h"
#include "report_lines.h"
#include "subcommand_output.h"

#ifndef MAPGROW_VERSION
#error "MAPGROW_VERSION must be defined by the build (project(mapgrow VERSION ...))"
#endif

namespace {

// ------------------------------------------------------------- help texts

const char* const kDescription =
    "mapgrow edits one map (room) of one scene of a ROM image: it adds, removes or changes actor\n"
    "entries and object numbers, rebuilds the map, places it, repairs every pointer to it and the\n"
    "checksum words.\n"
    "The positional command line and the dialogue (no arguments) are kept for existing scripts.";

// What the command line is read into: one request per subcommand.
struct Requests {
  InfoRequest Info;
  RoomRequest Room;
  AddRequest Add;
  RemoveRequest Remove;
  SetRequest Set;
  ApplyRequest Apply;
  CheckRequest Check;
  PatchRequest Patch;
  DecompressOptions Decompress;
  CompressOptions Compress;
};

// ------------------------------------------------------ the subcommands

// Every subcommand, in the order the help lists them: its name, its line in
// the help, how its options are set up and how it runs.
struct Subcommand {
  const char* Name;
  const char* Summary;
  void (*SetUp)(CLI::App& Command, Requests& Parsed);
  RunResult (*Run)(const Requests& Parsed, std::string& Out);
};
const Subcommand kSubcommands[] = {
    {"info", "Show what a ROM, a scene or a map holds",
     [](CLI::App& Command, Requests& Parsed) { setUpInfo(Command, Parsed.Info); },
     [](const Requests& Parsed, std::string& Out) { return runInfo(Parsed.Info, Out); }},
    {"room", "Show a map's mesh, its scene's collision and the floor under each actor",
     [](CLI::App& Command, Requests& Parsed) { setUpRoom(Command, Parsed.Room); },
     [](const Requests& Parsed, std::string& Out) { return runRoom(Parsed.Room, Out); }},
    {"add", "Add actors or objects to one header of one map",
     [](CLI::App& Command, Requests& Parsed) { setUpAdd(Command, Parsed.Add); },
     [](const Requests& Parsed, std::string& Out) { return runAdd(Parsed.Add, Out); }},
    {"remove", "Remove actors or objects from one header of one map",
     [](CLI::App& Command, Requests& Parsed) { setUpRemove(Command, Parsed.Remove); },
     [](const Requests& Parsed, std::string& Out) { return runRemove(Parsed.Remove, Out); }},
    {"set", "Change one actor entry of one header of one map",
     [](CLI::App& Command, Requests& Parsed) { setUpSet(Command, Parsed.Set); },
     [](const Requests& Parsed, std::string& Out) { return runSet(Parsed.Set, Out); }},
    {"apply", "Make the edits of a JSON plan in one write",
     [](CLI::App& Command, Requests& Parsed) { setUpApply(Command, Parsed.Apply); },
     [](const Requests& Parsed, std::string& Out) { return runApply(Parsed.Apply, Out); }},
    {"check", "Report what in a ROM disagrees with itself",
     [](CLI::App& Command, Requests& Parsed) { setUpCheck(Command, Parsed.Check); },
     [](const Requests& Parsed, std::string& Out) { return runCheck(Parsed.Check, Out); }},
    {"patch", "Apply a BPS patch to a ROM",
     [](CLI::App& Command, Requests& Parsed) { setUpPatch(Command, Parsed.Patch); },
     [](const Requests& Parsed, std::string& Out) { return runPatch(Parsed.Patch, Out); }},
    {"decompress", "Write the decompressed image of a compressed ROM",
     [](CLI::App& Command, Requests& Parsed) { setUpDecompress(Command, Parsed.Decompress); },
     [](const Requests& Parsed, std::string& Out) { return runDecompress(Parsed.Decompress, Out); }},
    {"compress", "Compress a ROM's files as an earlier image or a list of entries says",
     [](CLI::App& Command, Requests& Parsed) { setUpCompress(Command, Parsed.Compress); },
     [](const Requests& Parsed, std::string& Out) { return runCompress(Parsed.Compress, Out); }},
};
constexpr size_t kSubcommandCount = std::size(kSubcommands);

// ------------------------------------------------------ what is written

// Every option that takes a value refuses an empty one: a script whose
// variable came out empty ("--offset ''", "info ROM ''") must not run as if
// the option were left out.
const CLI::Validator kNotEmpty(
    [](std::string& Value) { return Value.empty() ? std::string("an empty value is not allowed") : std::string(); },
    "");

void refuseEmptyValues(CLI::App& Command) {
  for (CLI::Option* option : Command.get_options()) {
    if (option->get_items_expected_max() > 0) option->check(kNotEmpty);
  }
}

// What is wrong with an option written with "=" among the arguments of the
// subcommand named by argv[1], or empty. A flag takes no value
// ("--dry-run=no", "--json=0"): read as is, the value would turn the flag
// off, and a script that asked for a dry run would write the ROM. An option
// that takes one takes no empty one ("--offset=").
std::string writtenWithEquals(const CLI::App& Command, int argc, char** argv) {
  for (int k = 2; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--") break;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) continue;
    const std::string name = argument.substr(0, equals);
    const CLI::Option* option = Command.get_option_no_throw(name);
    if (option == nullptr) continue;
    if (option->get_items_expected_max() == 0) return name + " takes no value: \"" + argument + "\"";
    if (equals + 1 == argument.size()) return name + ": an empty value is not allowed";
  }
  return "";
}

// The number of one-character insertions, deletions and substitutions that
// turn one word into the other.
size_t editDistance(const std::string& From, const std::string& To) {
  std::vector<size_t> row(To.size() + 1);
  for (size_t j = 0; j <= To.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= From.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= To.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (From[i - 1] == To[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[To.size()];
}

// An argument the parser takes for an option, not for a value: "-x",
// "--name", "--name=value"; a negative number ("-1") and "-" are values.
bool looksLikeOption(const std::string& Argument) {
  return Argument.size() > 1 && Argument[0] == '-' && !std::isdigit(static_cast<unsigned char>(Argument[1]));
}

// The options the subcommand's command line names that it does not have,
// in the order given, each with the nearest option it has (at most two
// edits away; of two as near, the one its --help lists first); and the
// command line without them. An unknown option whose suggestion takes a
// value loses the value that follows it too, so that the rest of the line
// is read as if the option had been left out.
struct UnknownOptions {
  std::vector<std::string> Lines;
  std::vector<char*> Rest;
};

UnknownOptions findUnknownOptions(const CLI::App& Command, int argc, char** argv) {
  UnknownOptions found;
  std::vector<const CLI::Option*> known;
  for (const CLI::Option* option : Command.get_options()) {
    if (!option->get_lnames().empty()) known.push_back(option);
  }
  found.Rest.assign(argv, argv + std::min(argc, 2));  // the program and the subcommand
  for (int k = 2; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument == "--") {
      // What follows is values only.
      found.Rest.insert(found.Rest.end(), argv + k, argv + argc);
      break;
    }
    found.Rest.push_back(argv[k]);
    if (!looksLikeOption(argument)) continue;
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Whether the next argument is the option's value: it takes one, not
    // written with "=", and the next argument is no option.
    const auto valueFollows = [&](const CLI::Option& Given) {
      return Given.get_items_expected_max() > 0 && equals == std::string::npos && k + 1 < argc &&
             !looksLikeOption(argv[k + 1]);
    };
    if (const CLI::Option* option = Command.get_option_no_throw(name)) {
      if (valueFollows(*option)) found.Rest.push_back(argv[++k]);
      continue;
    }
    found.Rest.pop_back();
    const CLI::Option* nearest = nullptr;
    size_t nearestDistance = 3;
    for (const CLI::Option* option : known) {
      const size_t distance = editDistance(name, "--" + option->get_lnames().front());
      if (distance < nearestDistance) {
        nearest = option;
        nearestDistance = distance;
      }
    }
    std::string line = "unknown option " + printableName(name);
    if (nearest != nullptr) {
      line += "; did you mean --" + nearest->get_lnames().front() + "?";
      if (valueFollows(*nearest)) ++k;
    }
    found.Lines.push_back(line);
  }
  return found;
}

// "The following arguments were not expected: a b c", in the order the
// command line gives them (the parser keeps those before and after "--"
// apart, each part last to first).
std::string unexpectedArguments(std::vector<std::string> Arguments, const std::vector<char*>& CommandLine) {
  std::vector<bool> taken(CommandLine.size(), false);
  std::vector<std::pair<size_t, std::string>> placed;
  for (std::string& argument : Arguments) {
    size_t at = 2;
    while (at < CommandLine.size() && (taken[at] || argument != CommandLine[at])) ++at;
    if (at < CommandLine.size()) taken[at] = true;
    placed.emplace_back(at, std::move(argument));
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& Left, const auto& Right) { return Left.first < Right.first; });
  std::string words;
  for (const auto& [at, argument] : placed) words += (words.empty() ? "" : " ") + argument;
  return std::string(Arguments.size() == 1 ? "The following argument was not expected: "
                                           : "The following arguments were not expected: ") +
         words;
}

// --json on a command line that could not be parsed: its usage error is
// given as JSON too.
bool asksForJson(int argc, char** argv) {
  // The raw arguments are searched because a parse that failed may not have set any AsJson field.
  // The search ends at "--", after which "--json" would be a file name.
  for (int k = 1; k < argc && std::string(argv[k]) != "--"; ++k) {
    if (std::string(argv[k]) == "--json") return true;
  }
  return false;
}

}  // namespace

bool wantsSubcommands(int argc, char** argv) {
  // Without arguments the dialogue is wanted, and argv[1] must not be read.
  if (argc < 2) return false;
  const std::string first = argv[1];
  for (const Subcommand& subcommand : kSubcommands) {
    if (first == subcommand.Name) return true;
  }
  if (first == "--help" || first == "--version") return true;
  // "-h" counts only when nothing follows it; "mapgrow -h 5" gives false and goes to the
  // positional command line.
  return first == "-h" && argc == 2;
}

std::string notACommandLine(const std::string& Word) {
  std::string names;
  for (const Subcommand& subcommand : kSubcommands) names += (names.empty() ? "" : ", ") + std::string(subcommand.Name);
  return "'" + printableName(Word) + "' is not a command (" + names + "); see mapgrow --help";
}

RunResult runSubcommandLine(int argc, char** argv) {
  CLI::App app(kDescription, "mapgrow");
  // Options are spelled the same on every platform: a path such as
  // /roms/game.z64 (on Windows, in the root of the current drive) is a path,
  // not a Windows-style option. The subcommands inherit this.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "mapgrow " MAPGROW_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Run 'mapgrow SUBCOMMAND --help' for each subcommand's options and examples.\n"
      "Exit status: 0 success, 1 refused edit or check findings, 2 usage error.");

  Requests requests;
  CLI::App* commands[kSubcommandCount];
  // The usage errors found before the parse: the unknown options first,
  // then an option written wrongly with "=". The parse then reads the
  // command line without the unknown options, and its own error follows.
  Refusal usage;
  usage.Kind = RefusalKind::Usage;
  std::vector<char*> parsed(argv, argv + argc);
  bool withEquals = false;
  for (size_t k = 0; k < kSubcommandCount; ++k) {
    commands[k] = app.add_subcommand(kSubcommands[k].Name, kSubcommands[k].Summary);
    kSubcommands[k].SetUp(*commands[k], requests);
    refuseEmptyValues(*commands[k]);
    if (argc > 1 && kSubcommands[k].Name == std::string(argv[1])) {
      usage.Subcommand = argv[1];
      UnknownOptions unknown = findUnknownOptions(*commands[k], argc, argv);
      usage.Lines = std::move(unknown.Lines);
      parsed = std::move(unknown.Rest);
      const std::string wrong = writtenWithEquals(*commands[k], static_cast<int>(parsed.size()), parsed.data());
      if (!wrong.empty()) usage.Lines.push_back(wrong);
      withEquals = !wrong.empty();
    }
  }
  const auto refuseUsage = [&](const std::string& Line) {
    if (!Line.empty()) usage.Lines.push_back(Line);
    std::string json;
    const RunResult result = reportError(usage, asksForJson(argc, argv) ? &json : nullptr);
    std::cout << json;
    return result;
  };
  if (withEquals) return refuseUsage("");

  try {
    app.parse(static_cast<int>(parsed.size()), parsed.data());
    if (!usage.Lines.empty()) return refuseUsage("");
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return succeeded();
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return succeeded();
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return succeeded();
  } catch (const CLI::ExtrasError& error) {
    const std::vector<std::string> extras = app.remaining(true);
    return refuseUsage(extras.empty() ? std::string(error.what()) : unexpectedArguments(extras, parsed));
  } catch (const CLI::ParseError& error) {
    for (const CLI::App* command : app.get_subcommands()) usage.Subcommand = command->get_name();
    return refuseUsage(error.what());
  }

  // Exactly one subcommand was parsed (one is required). It catches the
  // stages' lines while it runs; its result is printed once that is over.
  size_t chosen = 0;
  while (chosen + 1 < kSubcommandCount && !commands[chosen]->parsed()) ++chosen;
  // The libraries' exceptions end here as a refusal, never uncaught: the
  // ROM on disk is replaced only by a complete write, so it is as it was or
  // as written.
  std::string result;
  RunResult status;
  std::string failure;
  try {
    status = kSubcommands[chosen].Run(requests, result);
  } catch (const std::bad_alloc&) {
    failure = "not enough memory to go on: the run stopped";
  } catch (const std::exception& error) {
    failure = std::string("the run stopped: ") + error.what();
  }
  if (!failure.empty()) {
    Refusal refusal;
    refusal.Lines = {failure};
    result.clear();
    status = reportError(refusal, asksForJson(argc, argv) ? &result : nullptr);
  }
  std::cout << result;
  return status;
}

int runSubcommands(int argc, char** argv) { return exitStatus(runSubcommandLine(argc, argv)); }
