// The conditions of extract and separate beyond one text compared byte for byte: one text or
// many, with letter case respected or ignored.
//
// One text follows MatchCondition's rules (an empty text begins and ends every line and occurs in
// none). Many texts (TextSet) match a line when any of them does; empty ones are left out. With
// letter case ignored, lines and texts are compared by their folded texts (text_folder.h) in the
// code set given: a block whose lines fold with every byte in its place is searched folded as a
// whole, any other line by line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "block_matcher.h"
#include "match_condition.h"

namespace tovrin {

// One text: MatchCondition's test on folded texts. Letter case respected, use LineSearch itself.
std::unique_ptr<BlockMatcher> FoldedTextMatcher(MatchMode mode, const std::string& text,
                                                const std::string& code_set);

// Many texts, letter case respected (`code_set` empty) or ignored.
std::unique_ptr<BlockMatcher> TextSetMatcher(MatchMode mode, const std::vector<std::string>& texts,
                                             bool ignore_case, const std::string& code_set);

}  // namespace tovrin
