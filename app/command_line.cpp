/*
 * Reads the window's arguments in one pass. Options count only before "--". Help, version or an
 * unknown option ends parsing at once, and so does a second operand. The texts are built once, in
 * function-local statics, and returned by reference.
 */
#include "app/command_line.h"

#include <utility>

#ifndef TOVRIN_VERSION
#error "TOVRIN_VERSION must name the project's version"
#endif

namespace {

// Leaves file empty, so a file met before the ending argument is dropped: "tovrin a --help" gives
// kHelp with no file.
WindowArguments Ending(WindowAction action, std::string problem = {}) {
  WindowArguments result;
  result.action = action;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string>& args) {
  WindowArguments result;
  bool options_ended = false;
  bool have_file = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && (arg == "--help" || arg == "-h")) {
      return Ending(WindowAction::kHelp);
    } else if (!options_ended && arg == "--version") {
      return Ending(WindowAction::kVersion);
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      return Ending(WindowAction::kIgnore, "unknown option '" + arg + "'");
    } else if (have_file) {
      return Ending(WindowAction::kIgnore, "extra operand '" + arg + "'");
    } else {
      // An empty argument names no file; "-" alone is a file name like any other.
      have_file = true;
      result.file = arg;
    }
  }
  return result;
}

const std::string& WindowUsageText() {
  static const std::string text =
      "Usage: tovrin [--] [FILE]\n"
      "       tovrin -h | --help | --version\n";
  return text;
}

const std::string& WindowHelpText() {
  // Built from the usage text, so --help always begins with the same usage lines.
  static const std::string text =
      WindowUsageText() +
      "\n"
      "Opens the window of the Tovrin text data filter: remove duplicate lines, extract or\n"
      "separate matching lines of text files that hold one item per line.\n"
      "\n"
      "FILE, when given, is the file the open dialog starts with: the dialog opens in its\n"
      "folder with its name filled in. Nothing is done to it until a command is chosen.\n"
      "\"--\" ends the options, for a file name that begins with \"-\". Any other command\n"
      "line is ignored: the window opens as without arguments.\n"
      "\n"
      "The command-line companion tovrin-lines runs the same operations from scripts.\n";
  return text;
}

const std::string& WindowVersionText() {
  static const std::string text = "tovrin " TOVRIN_VERSION "\n";
  return text;
}
