// The three operations on a text file: remove duplicates, extract matching lines, separate
// matching from other lines. They take the shared lists and writers of their caller and run on the
// calling thread; every error passes to the caller unchanged.
//
// Each operation reports how far it is through an optional Progress callback, called on the
// operation's thread: `done` of `total` units, never decreasing, ending with done == total on
// success. Only the ratio means anything. The callback returns false to ask the operation to stop
// at its next safe point; the operation then throws OperationStopped, with every file in a sound
// state: remove duplicates stops before its new content replaces the file (which keeps its old
// content); extract and separate finish their result files, which then hold whole lines only, but
// for a result file that is the input, which keeps its old content.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "atomic_replace.h"
#include "errors.h"
#include "line_list.h"
#include "line_writer.h"
#include "match_condition.h"

namespace tovrin {

class BlockMatcher;

using Progress = std::function<bool(uint64_t done, uint64_t total)>;

struct DuplicateCounts {
  int32_t LinesBefore;
  int32_t LinesAfter;
};
using CountsReady = std::function<void(const DuplicateCounts&)>;

// Where remove duplicates may hold its work: 0 bytes stands for DefaultMemoryBudget() (see
// memory_budget.h), an empty folder for $TMPDIR, else /tmp.
// The lines may come from standard input instead of the file, `path` then only naming it in
// messages; `write_result`, when set, is handed the producer of the new content instead of the
// file being rewritten (see atomic_replace.h for the producer's contract).
struct DuplicateRemovalOptions {
  uint64_t memory_budget = 0;
  std::string temporary_folder{};
  bool read_standard_input = false;
  std::function<void(const ContentProducer& produce)> write_result{};
};

// Rewrites the file at `path` with each distinct line once (letter case ignored, the first of
// each group surviving), in ascending collation order, each followed by CR LF. The file is read
// once; `counts_ready` is called once, with the lines before and after, before the file is
// replaced. Both lists are emptied first and hold nothing afterwards (`work_list` is left in
// sorted mode): no line stays in memory once the operation ends.
//
// A file that fits the memory budget is sorted in memory; a larger one in stretches that do,
// each written as a sorted run to an unnamed temporary file, and the runs are merged straight
// into the write-back's new content. The result is the same byte for byte. Besides the errors of
// the read and the write-back, a temporary file that cannot be created, written or read is a
// FileError naming its folder and the reason; the file keeps its old content. A stop request
// (Progress) is honoured until the new content replaces the file.
void RemoveDuplicates(LineList& work_list, LineList& count_list, const std::string& path,
                      const CountsReady& counts_ready, const Progress& progress = {},
                      const DuplicateRemovalOptions& options = {});

// Writes the lines of `input_path` that match `condition`, in file order, to `match_path` and
// gives their number. The input streams through in blocks (streaming_filter.h) and progress counts
// its bytes; when the result file is the input (device and inode, links followed), the input is
// read whole and closed first, progress counts lines, and the result replaces the input as remove
// duplicates replaces its file (atomic_replace.h): a failure, a kill or a stop request leaves the
// input's old content, a change another program made to it since it was read fails the run with
// FileError::ChangedByAnotherProgram, and other failures carry the result writer's InOutError.
// Either way `work_list` is left in unsorted mode; it holds the input's lines only after a whole
// read.
int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, const MatchCondition& condition,
                        const Progress& progress = {});

struct SeparateCounts {
  int32_t Matching;
  int32_t NonMatching;
};

// Writes the matching lines of `input_path` to `match_path` and all other lines to
// `no_match_path`, in file order, streaming or reading whole as ExtractMatching does (the result
// file that is the input written back as there, the other one as usual). One file named twice is
// refused before anything is created.
SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   const MatchCondition& condition, const Progress& progress = {});

// The same two operations for a condition a BlockMatcher tests (several texts, letter case
// ignored), with the same streaming, the same write-back of a result file that is the input and
// the same errors.
int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, BlockMatcher& matcher,
                        const Progress& progress = {});
SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   BlockMatcher& matcher, const Progress& progress = {});

}  // namespace tovrin
