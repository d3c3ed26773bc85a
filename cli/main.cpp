// tovrin-lines: runs one operation of the core on files named on the command line. This file only
// parses, calls the operation, prints its counts and turns errors into messages and exit
// statuses; the operations themselves behave exactly as they do behind the window's buttons.
#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "lines/memory_budget.h"
#include "lines/operations.h"
#include "startup/process_setup.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The command line writes its results in large blocks; the window keeps the writer's own size.
constexpr size_t kResultBlockSize = size_t{1} << 16;

using tovrin::cli::Arguments;
using tovrin::cli::Command;
using tovrin::cli::ProgressLine;

// Standard output that cannot take the counts.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(int system_error)
      : std::runtime_error("Cannot write to standard output"), system_error_(system_error) {}
  int SystemError() const noexcept { return system_error_; }

 private:
  int system_error_;
};

// Writes `text` to standard output and pushes it out at once, so that a reader sees it even when
// the process fails afterwards. Output that cannot be delivered is an error.
void Print(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw OutputError(errno);
  }
}

std::string CountsLine(int32_t first) { return std::to_string(first) + "\n"; }
std::string CountsLine(int32_t first, int32_t second) {
  return std::to_string(first) + " " + std::to_string(second) + "\n";
}

void ReportNote(const std::string& note) {
  std::fprintf(stderr, "tovrin-lines: %s\n", note.c_str());
}

tovrin::Progress ReportTo(ProgressLine& line) {
  return [&line](uint64_t done, uint64_t total) { return line.Update(done, total); };
}

void Run(const Arguments& args) {
  switch (args.command) {
    case Command::kHelp:
      Print(tovrin::cli::HelpText());
      return;
    case Command::kVersion:
      Print(tovrin::cli::VersionText());
      return;
    case Command::kDedup: {
      // A budget beyond what the process may hold would get it killed part way: the default.
      const tovrin::cli::MemoryChoice memory =
          tovrin::cli::ChooseMemoryBudget(args.memory_budget, tovrin::CurrentMemoryLimits());
      if (!memory.note.empty()) ReportNote(memory.note);
      tovrin::LineList work_list;
      tovrin::LineList count_list;
      ProgressLine progress(STDERR_FILENO, "removing duplicates");
      // The counts go out before the file is written back; should that fail, they stay printed.
      // Counts that cannot be printed stop the operation before the file is touched.
      tovrin::RemoveDuplicates(work_list, count_list, args.files[0],
                               [&progress](const tovrin::DuplicateCounts& counts) {
                                 progress.Clear();
                                 Print(CountsLine(counts.LinesBefore, counts.LinesAfter));
                               },
                               ReportTo(progress), {memory.budget, args.temporary_folder});
      return;
    }
    case Command::kExtract: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      ProgressLine progress(STDERR_FILENO, "extracting lines");
      match_file.SetBlockSize(kResultBlockSize);
      const int32_t matched =
          tovrin::ExtractMatching(work_list, match_file, args.files[0], args.files[1],
                                  tovrin::MatchCondition(args.mode, args.text), ReportTo(progress));
      progress.Clear();
      Print(CountsLine(matched));
      return;
    }
    case Command::kSeparate: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      tovrin::LineWriter no_match_file;
      ProgressLine progress(STDERR_FILENO, "separating lines");
      match_file.SetBlockSize(kResultBlockSize);
      no_match_file.SetBlockSize(kResultBlockSize);
      const tovrin::SeparateCounts counts = tovrin::SeparateByCondition(
          work_list, match_file, no_match_file, args.files[0], args.files[1], args.files[2],
          tovrin::MatchCondition(args.mode, args.text), ReportTo(progress));
      progress.Clear();
      Print(CountsLine(counts.Matching, counts.NonMatching));
      return;
    }
  }
}

void ReportError(const std::string& message) {
  std::fprintf(stderr, "tovrin-lines: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  tovrin::SetUpProcess();  // the bus-error guard and the allocator setting the core leaves to us
  // Every exit path below runs after Run's progress line has been wiped.
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tovrin::cli::ParseResult parsed = tovrin::cli::ParseArguments(args);
    if (const auto* usage = std::get_if<tovrin::cli::UsageError>(&parsed)) {
      ReportError(usage->reason);
      std::fputs(tovrin::cli::UsageText().c_str(), stderr);
      std::fputs("Try 'tovrin-lines --help' for more information.\n", stderr);
      return kExitUsage;
    }
    Run(std::get<Arguments>(parsed));
    return kExitSuccess;
  } catch (const std::bad_alloc&) {
    ReportError("Out of memory");
  } catch (const tovrin::Error& error) {
    ReportError(tovrin::cli::DescribeError(error));
  } catch (const OutputError& error) {
    const std::string reason = tovrin::cli::SystemReason(error.SystemError());
    ReportError(reason.empty() ? error.what() : std::string(error.what()) + ": " + reason);
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
  return kExitFailure;
}
