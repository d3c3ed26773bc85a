// Runs the real tovrin-lines binary as a child process, without a shell, so that every argument
// reaches it byte for byte, and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace tovrin::test {

struct ToolRun {
  int status = -1;       // the exit status, or 128 + the signal that ended the process
  std::string out;       // standard output (empty when it went to `stdout_path` or the terminal)
  std::string err;       // standard error (empty when it went to the terminal)
  std::string terminal;  // the bytes a terminal received, "\n" as the terminal turns it: "\r\n"
};

// Which of the child's streams go to a terminal (a pseudo-terminal) instead of a pipe.
enum class Terminal { kNone, kStandardError, kBoth };

struct ToolOptions {
  std::string cwd{};                // working folder of the child; empty: the test's own
  std::vector<std::string> env{};   // "NAME=value" entries replacing or adding to ours
  std::string stdout_path{};        // when set, standard output is this file instead of a pipe
  bool stdout_append = false;       // stdout_path is opened for appending
  bool stdout_reader_gone = false;  // standard output is a pipe whose reader has closed it
  bool ignore_sigpipe = false;      // the child starts with SIGPIPE ignored
  std::string stdin_path{};         // when set, standard input is this file (or FIFO)
  Terminal terminal = Terminal::kNone;
};

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace tovrin::test
