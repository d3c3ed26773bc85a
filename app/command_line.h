// The window's command line: `tovrin [--] [FILE]`, `tovrin --help`, `tovrin --version`. FILE is
// taken as the file to work on: the open dialog starts with its name and in its folder; the form
// itself is the same with or without it. An option the program does not know, or a second FILE,
// is a usage error; none of the arguments reaches the toolkit.
#pragma once

#include <string>
#include <vector>

enum class WindowAction { kRun, kHelp, kVersion, kUsageError };

struct WindowArguments {
  WindowAction action = WindowAction::kRun;
  std::string file;     // FILE as given (bytes); empty when there is none
  std::string problem;  // what is wrong, for kUsageError
};

// `args` are the arguments after the program's name.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

// The short usage text (after a usage error), the --help text and the --version line.
const std::string& WindowUsageText();
const std::string& WindowHelpText();
const std::string& WindowVersionText();
