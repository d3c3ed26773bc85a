// The window's command line: `tovrin [--] [FILE]`, `tovrin --help`, `tovrin --version`. FILE is
// taken as the file to work on: the open dialog starts with its name and in its folder; the form
// itself is the same with or without it. Any other command line (an option the program does not
// know, the toolkit's own options, a second FILE) is ignored as a whole, as the window has always
// ignored its arguments; none of them reaches the toolkit.
#pragma once

#include <string>
#include <vector>

enum class WindowAction { kRun, kHelp, kVersion, kIgnore };

struct WindowArguments {
  WindowAction action = WindowAction::kRun;
  std::string file;     // FILE as given (bytes); empty when there is none
  std::string problem;  // why the command line is ignored, for kIgnore
};

// `args` are the arguments after the program's name.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

// The short usage text, the --help text and the --version line.
const std::string& WindowUsageText();
const std::string& WindowHelpText();
const std::string& WindowVersionText();
