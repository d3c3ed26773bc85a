// Runs the real tovrin-lines binary as a child process, without a shell, so that every argument
// reaches it byte for byte, and collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace tovrin::test {

struct ToolRun {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out;  // standard output (empty when it went to `stdout_path`)
  std::string err;  // standard error
};

struct ToolOptions {
  std::string cwd{};               // working folder of the child; empty: the test's own
  std::vector<std::string> env{};  // "NAME=value" entries replacing or adding to ours
  std::string stdout_path{};       // when set, standard output is this file instead of a pipe
};

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace tovrin::test
