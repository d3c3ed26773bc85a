// The three operations on a text file: remove duplicates, extract matching lines, separate
// matching from other lines. They take the shared lists and writers of their caller and run on the
// calling thread; every error passes to the caller unchanged.
//
// Each operation reports how far it is through an optional Progress callback, called on the
// operation's thread: `done` of `total` units, never decreasing, ending with done == total on
// success. Only the ratio means anything. The callback returns false to ask the operation to stop
// at its next safe point; the operation then throws OperationStopped, with every file in a sound
// state: remove duplicates stops before its write-back (the file keeps its old content) or, once
// the write-back has begun, lets it finish; extract and separate finish their result files, which
// then hold whole lines only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "errors.h"
#include "line_list.h"
#include "line_writer.h"
#include "match_condition.h"

namespace tovrin {

using Progress = std::function<bool(uint64_t done, uint64_t total)>;

struct DuplicateCounts {
  int32_t LinesBefore;
  int32_t LinesAfter;
};
using CountsReady = std::function<void(const DuplicateCounts&)>;

// Rewrites the file at `path` with each distinct line once (letter case ignored, the first of
// each group surviving), in ascending collation order, each followed by CR LF. `work_list` is
// switched to sorted mode and receives the surviving lines; `count_list` receives every line.
// `counts_ready` is called once, after both reads and before the write-back.
void RemoveDuplicates(LineList& work_list, LineList& count_list, const std::string& path,
                      const CountsReady& counts_ready, const Progress& progress = {});

// Writes the lines of `input_path` that match `condition`, in file order, to `match_path` and
// gives their number. The input streams through in blocks (streaming_filter.h) and progress counts
// its bytes; when the result file is the input (device and inode, links followed), the input is
// read whole and closed before the result file is created, and progress counts lines. Either way
// `work_list` is left in unsorted mode; it holds the input's lines only after a whole read.
int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, const MatchCondition& condition,
                        const Progress& progress = {});

struct SeparateCounts {
  int32_t Matching;
  int32_t NonMatching;
};

// Writes the matching lines of `input_path` to `match_path` and all other lines to
// `no_match_path`, in file order, streaming or reading whole as ExtractMatching does. One file
// named twice is refused before anything is created.
SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   const MatchCondition& condition, const Progress& progress = {});

}  // namespace tovrin
