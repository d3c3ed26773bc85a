// The streaming halves of ExtractMatching and SeparateByCondition, for an input that is none of
// the result files: the input is read block by block from `input` and searched for the
// condition's text, and the result files are written as the blocks go by. Memory stays at the
// reader's block (or the longest line) and the writers' buffers, whatever the input's size.
//
// The first block is read before any result file is created, so an input refused at once leaves
// every result file as it was. Progress counts bytes read of the input's size. An error reading
// the input later (a zero byte, a failed read) finishes the result files at a line boundary and
// passes on; a failed write or create abandons them, as the writers' errors always do.
#pragma once

#include <string>

#include "block_matcher.h"
#include "block_reader.h"
#include "operations.h"

namespace tovrin {

int32_t ExtractFromReader(BlockReader& input, LineWriter& match_file, const std::string& match_path,
                          const MatchCondition& condition, const Progress& progress = {});

SeparateCounts SeparateFromReader(BlockReader& input, LineWriter& match_file,
                                  LineWriter& no_match_file, const std::string& match_path,
                                  const std::string& no_match_path, const MatchCondition& condition,
                                  const Progress& progress = {});

// The same for a condition a BlockMatcher tests (several texts, letter case ignored).
int32_t ExtractFromReader(BlockReader& input, LineWriter& match_file, const std::string& match_path,
                          BlockMatcher& matcher, const Progress& progress = {});
SeparateCounts SeparateFromReader(BlockReader& input, LineWriter& match_file,
                                  LineWriter& no_match_file, const std::string& match_path,
                                  const std::string& no_match_path, BlockMatcher& matcher,
                                  const Progress& progress = {});

}  // namespace tovrin
