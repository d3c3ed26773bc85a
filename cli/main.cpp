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
#include <string_view>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/filter_commands.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "lines/block_reader.h"
#include "lines/input_file.h"
#include "lines/keep_order.h"
#include "lines/memory_budget.h"
#include "lines/operations.h"
#include "lines/streaming_filter.h"
#include "startup/process_setup.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The command line writes its results in large blocks; the window keeps the writer's own size.
constexpr size_t kResultBlockSize = size_t{1} << 16;

using tovrin::cli::Arguments;
using tovrin::cli::Command;
using tovrin::cli::DedupPlan;
using tovrin::cli::kStandardInputName;
using tovrin::cli::kStandardStream;
using tovrin::cli::ProgressLine;
using tovrin::cli::ResultPath;

// A stream that cannot take the counts.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(int system_error, const char* stream = "standard output")
      : std::runtime_error(std::string("Cannot write to ") + stream), system_error_(system_error) {}
  int SystemError() const noexcept { return system_error_; }

 private:
  int system_error_;
};

// Writes `text` to standard output and pushes it out at once, so that a reader sees it even when
// the process fails afterwards. Output that cannot be delivered is an error.
void Print(const std::string& text, FILE* stream = stdout) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    throw OutputError(errno, stream == stdout ? "standard output" : "standard error");
  }
}

// The counts go to standard output, or to standard error when a result goes to standard output.
void PrintCounts(const std::string& text, bool result_on_standard_output) {
  Print(text, result_on_standard_output ? stderr : stdout);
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
      DedupPlan plan = tovrin::cli::PlanDedup(args);
      plan.options.memory_budget = memory.budget;
      // The counts go out before the file is written back; should that fail, they stay printed.
      // Counts that cannot be printed stop the operation before the file is touched.
      const tovrin::CountsReady print_counts = [&](const tovrin::DuplicateCounts& counts) {
        progress.Clear();
        PrintCounts(CountsLine(counts.LinesBefore, counts.LinesAfter),
                    plan.result_on_standard_output);
      };
      if (args.keep_order) {
        tovrin::RemoveDuplicatesKeepingOrder(plan.path, print_counts, ReportTo(progress),
                                             plan.options);
        return;
      }
      tovrin::RemoveDuplicates(work_list, count_list, plan.path, print_counts, ReportTo(progress),
                               plan.options);
      return;
    }
    case Command::kExtract: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      ProgressLine progress(STDERR_FILENO, "extracting lines");
      match_file.SetBlockSize(kResultBlockSize);
      const std::string& match_path = ResultPath(args.files[1], match_file);
      const tovrin::MatchCondition condition(args.mode, args.text);
      int32_t matched;
      if (tovrin::cli::NeedsTextMatcher(args)) {
        matched = tovrin::cli::ExtractWithTexts(args, kStandardInputName, match_file, match_path,
                                                ReportTo(progress));
      } else if (args.files[0] == kStandardStream) {
        tovrin::BlockReader input(tovrin::InputFile::StandardInput(kStandardInputName));
        matched =
            tovrin::ExtractFromReader(input, match_file, match_path, condition, ReportTo(progress));
      } else {
        matched = tovrin::ExtractMatching(work_list, match_file, args.files[0], match_path,
                                          condition, ReportTo(progress));
      }
      progress.Clear();
      PrintCounts(CountsLine(matched), args.files[1] == kStandardStream);
      return;
    }
    case Command::kSeparate: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      tovrin::LineWriter no_match_file;
      ProgressLine progress(STDERR_FILENO, "separating lines");
      match_file.SetBlockSize(kResultBlockSize);
      no_match_file.SetBlockSize(kResultBlockSize);
      const std::string& match_path = ResultPath(args.files[1], match_file);
      const std::string& no_match_path = ResultPath(args.files[2], no_match_file);
      const tovrin::MatchCondition condition(args.mode, args.text);
      tovrin::SeparateCounts counts;
      if (tovrin::cli::NeedsTextMatcher(args)) {
        counts = tovrin::cli::SeparateWithTexts(args, kStandardInputName, match_file, no_match_file,
                                                match_path, no_match_path, ReportTo(progress));
      } else if (args.files[0] == kStandardStream) {
        tovrin::BlockReader input(tovrin::InputFile::StandardInput(kStandardInputName));
        counts = tovrin::SeparateFromReader(input, match_file, no_match_file, match_path,
                                            no_match_path, condition, ReportTo(progress));
      } else {
        counts =
            tovrin::SeparateByCondition(work_list, match_file, no_match_file, args.files[0],
                                        match_path, no_match_path, condition, ReportTo(progress));
      }
      progress.Clear();
      PrintCounts(CountsLine(counts.Matching, counts.NonMatching),
                  args.files[1] == kStandardStream || args.files[2] == kStandardStream);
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
    // A reader that went away ends the output quietly, as with other tools of a pipeline (where
    // SIGPIPE is not ignored, the write has ended the process already).
    if (error.SystemError() == EPIPE) return kExitFailure;
    ReportError(tovrin::cli::DescribeError(error));
  } catch (const OutputError& error) {
    if (error.SystemError() == EPIPE) return kExitFailure;
    const std::string reason = tovrin::cli::SystemReason(error.SystemError());
    ReportError(reason.empty() ? error.what() : std::string(error.what()) + ": " + reason);
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
  return kExitFailure;
}
