// "-" as a file: standard input for an input, standard output for a result. The names they have
// in messages, the writer set up for a result on standard output, and where dedup reads and
// writes.
#pragma once

#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "lines/line_writer.h"
#include "lines/operations.h"

namespace tovrin::cli {

inline constexpr std::string_view kStandardStream = "-";
inline const std::string kStandardInputName = "standard input";
inline const std::string kStandardOutputName = "standard output";

// The path of a result operand: itself, or for "-" a path by which standard output is compared
// with the input and the other result, `writer` then set to write standard output as it is.
const std::string& ResultPath(const std::string& operand, LineWriter& writer);

// Where dedup reads and writes: `path` names the input in messages.
struct DedupPlan {
  std::string path;
  DuplicateRemovalOptions options;
  bool result_on_standard_output = false;
};

DedupPlan PlanDedup(const Arguments& args);

}  // namespace tovrin::cli
