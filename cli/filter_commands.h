// extract and separate with the conditions the window does not have: --ignore-case and the
// "-any" flags with a file of texts. The texts are read before any result file is touched; a
// file of texts is refused as an input is (missing, not readable, a folder, a zero byte).
#pragma once

#include <string>

#include "cli/arguments.h"
#include "lines/line_writer.h"
#include "lines/operations.h"

namespace tovrin::cli {

// Whether the arguments ask for such a condition.
bool NeedsTextMatcher(const Arguments& args);

// INPUT is args.files[0] ("-": standard input, named `input_name` in messages); the results go to
// the writers, opened at `match_path` (and `no_match_path`), as ExtractMatching and
// SeparateByCondition write them. An input that is one of the results is read whole first.
int32_t ExtractWithTexts(const Arguments& args, const std::string& input_name,
                         LineWriter& match_file, const std::string& match_path,
                         const Progress& progress);
SeparateCounts SeparateWithTexts(const Arguments& args, const std::string& input_name,
                                 LineWriter& match_file, LineWriter& no_match_file,
                                 const std::string& match_path, const std::string& no_match_path,
                                 const Progress& progress);

}  // namespace tovrin::cli
