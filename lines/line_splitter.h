// Splitting a file's bytes into lines: CR LF, a lone LF and a lone CR each end one line; a line
// break at the very end adds no empty line. The bytes must hold no zero byte.
#pragma once

#include <string_view>
#include <vector>

namespace tovrin {

// Appends a view of each line of `text` to `lines`.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace tovrin
