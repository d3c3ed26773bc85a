/*
 * Runs the tool binary as a child through fork and execve, with argv built from TOVRIN_LINES_BIN
 * plus the caller's arguments and an environment copied from the test's own with overrides
 * applied. In the child, standard output and standard error go to pipes, a file, a pipe with no
 * reader or a pseudo-terminal, as ToolOptions asks; any setup failure exits with 126 and a failed
 * execve with 127. The parent closes its copies of the child's ends, drains every reader with poll
 * until each one ends, and then reaps the child for its status. A failure before fork adds a test
 * failure and returns a ToolRun whose status is still -1.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace tovrin::test {
namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string current(*entry);
    // The '=' stays in the name, so an inherited "LANG=x" is only dropped by an override starting
    // with "LANG=", not by "LANGUAGE=y".
    const std::string name = current.substr(0, current.find('=') + 1);
    bool replaced = false;
    for (const std::string& override : overrides) replaced |= override.starts_with(name);
    if (!replaced) env.push_back(current);
  }
  // Overrides go after the kept entries, so an override such as "LC_ALL=" replaces an inherited
  // LC_ALL instead of sitting beside it.
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers point into `strings`, which must stay alive and unresized until execve; the
// trailing null is the terminator execve needs.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Opens a pseudo-terminal: the parent reads `master`, the child writes to `slave`.
bool OpenPseudoTerminal(int& master, int& slave) {
  // O_CLOEXEC keeps the master out of the child; the slave also closes at exec, and only its dup2
  // copies on descriptors 1 and 2 survive.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  char name[128];
  if (::ptsname_r(master, name, sizeof name) != 0) return false;
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return slave >= 0;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  ToolRun run;
  std::vector<std::string> argv_strings{TOVRIN_LINES_BIN};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = ChildEnvironment(options.env);
  // Both arrays are built before fork, so the child needs no allocation before exec.
  std::vector<char*> argv = PointersTo(argv_strings);
  std::vector<char*> envp = PointersTo(env_strings);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec means that, after exec, the child holds only the write ends it placed on 1 and
  // 2, so the parent sees end of file once the child exits.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return run;
  }
  int master = -1;
  int slave = -1;
  if (options.terminal != Terminal::kNone && !OpenPseudoTerminal(master, slave)) {
    ADD_FAILURE() << "cannot open a pseudo-terminal";
    return run;
  }

  // Closing the read end at once makes every write to this pipe raise SIGPIPE, or fail with EPIPE
  // when that signal is ignored.
  int gone_pipe[2] = {-1, -1};
  if (options.stdout_reader_gone) {
    if (::pipe2(gone_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return run;
    }
    ::close(gone_pipe[0]);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    int out_fd = out_pipe[1];
    if (!options.stdout_path.empty()) {
      // Without O_CREAT the file must already exist; without O_TRUNC its old bytes stay unless
      // O_APPEND writes after them.
      out_fd = ::open(options.stdout_path.c_str(),
                      O_WRONLY | O_CLOEXEC | (options.stdout_append ? O_APPEND : 0));
      if (out_fd < 0) ::_exit(126);
    }
    // This overrides stdout_path, and kBoth below overrides both.
    if (options.stdout_reader_gone) out_fd = gone_pipe[1];
    if (!options.stdin_path.empty()) {
      const int in_fd = ::open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (in_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0) ::_exit(126);
    }
    ::signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.terminal == Terminal::kBoth) out_fd = slave;
    const int err_fd = options.terminal == Terminal::kNone ? err_pipe[1] : slave;
    if (::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent drops its write ends and the slave; if it kept them, the reads below would never
  // see end of file or EIO.
  if (gone_pipe[1] >= 0) ::close(gone_pipe[1]);
  if (slave >= 0) ::close(slave);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (master >= 0) ::close(master);
    ADD_FAILURE() << "fork failed";
    return run;
  }

  // Drain the pipes and the terminal together so that none can fill up and stall the child. The
  // terminal ends with EIO once the child's last descriptor of it is closed, after its last bytes.
  std::array<pollfd, 3> fds{
      {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}}};
  std::array<std::string*, 3> sinks{&run.out, &run.err, &run.terminal};
  // A master of -1 is skipped by poll and by the loop, so only the two pipes are counted.
  int open_pipes = master >= 0 ? 3 : 2;
  while (open_pipes > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed";
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      // Each ready descriptor gets one read per round; a hang-up also sets revents, and the read
      // that follows returns 0, or EIO on the master.
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return run;
    }
  }
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  // A child killed by SIGPIPE (13) gets 141, as a shell reports it.
  if (WIFSIGNALED(wait_status)) run.status = 128 + WTERMSIG(wait_status);
  return run;
}

}  // namespace tovrin::test
