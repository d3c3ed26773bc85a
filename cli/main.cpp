// tovrin-lines: runs one operation of the core on files named on the command line. This file only
// parses, calls the operation, prints its counts and turns errors into exit statuses; the
// operations themselves behave exactly as they do behind the window's buttons.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "lines/operations.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using tovrin::cli::Arguments;
using tovrin::cli::Command;

// Writes `text` to standard output and pushes it out at once, so that a reader sees it even when
// the process fails afterwards. Output that cannot be delivered is an error.
void Print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw std::runtime_error("Cannot write to standard output");
  }
}

std::string CountsLine(int32_t first) { return std::to_string(first) + "\n"; }
std::string CountsLine(int32_t first, int32_t second) {
  return std::to_string(first) + " " + std::to_string(second) + "\n";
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
      tovrin::LineList work_list;
      tovrin::LineList count_list;
      // The counts go out before the file is written back; should that fail, they stay printed.
      // Counts that cannot be printed stop the operation before the file is touched.
      tovrin::RemoveDuplicates(work_list, count_list, args.files[0],
                               [](const tovrin::DuplicateCounts& counts) {
                                 Print(CountsLine(counts.LinesBefore, counts.LinesAfter));
                               },
                               {}, {args.memory_budget, args.temporary_folder});
      return;
    }
    case Command::kExtract: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      const int32_t matched =
          tovrin::ExtractMatching(work_list, match_file, args.files[0], args.files[1],
                                  tovrin::MatchCondition(args.mode, args.text));
      Print(CountsLine(matched));
      return;
    }
    case Command::kSeparate: {
      tovrin::LineList work_list;
      tovrin::LineWriter match_file;
      tovrin::LineWriter no_match_file;
      const tovrin::SeparateCounts counts = tovrin::SeparateByCondition(
          work_list, match_file, no_match_file, args.files[0], args.files[1], args.files[2],
          tovrin::MatchCondition(args.mode, args.text));
      Print(CountsLine(counts.Matching, counts.NonMatching));
      return;
    }
  }
}

void ReportError(const char* message) { std::fprintf(stderr, "tovrin-lines: %s\n", message); }

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tovrin::cli::ParseResult parsed = tovrin::cli::ParseArguments(args);
    if (const auto* usage = std::get_if<tovrin::cli::UsageError>(&parsed)) {
      ReportError(usage->reason.c_str());
      std::fputs(tovrin::cli::UsageText().c_str(), stderr);
      std::fputs("Try 'tovrin-lines --help' for more information.\n", stderr);
      return kExitUsage;
    }
    Run(std::get<Arguments>(parsed));
    return kExitSuccess;
  } catch (const std::bad_alloc&) {
    ReportError("Out of memory");
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
  return kExitFailure;
}
