// Sorted runs in temporary files and their merge: how remove duplicates handles a file larger than
// its memory budget.
//
// A run holds the distinct lines of one stretch of the file in ascending order, each as a record
// of its sort key and its bytes, so that the merge compares key bytes and looks at the lines
// themselves only where two keys are equal. Runs are made from consecutive stretches and kept in
// file order: where two runs hold equal lines, the earlier run's line is the one that survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unnamed_file.h"

namespace tovrin {

class Collation;

// Runs one after the other in one temporary file (so that any number of runs takes one file
// descriptor), in file order.
class RunFile {
 public:
  struct Extent {
    uint64_t begin, end;
  };
  // Throws what UnnamedFile throws.
  explicit RunFile(const std::string& folder) : file_(folder) {}

  size_t Count() const noexcept { return extents_.size(); }
  const Extent& At(size_t index) const noexcept { return extents_[index]; }
  uint64_t Size() const noexcept { return file_.Size(); }
  // The size of the longest record written, which a reader's buffer grows to hold.
  uint64_t LongestRecord() const noexcept { return longest_record_; }

 private:
  friend class RunWriter;
  friend class RunReader;
  friend void ReduceRuns(RunFile&, const Collation&, uint64_t, const std::string&,
                         const std::function<void(uint64_t, uint64_t)>&);
  UnnamedFile file_;
  std::vector<Extent> extents_;
  uint64_t longest_record_ = 0;
};

// Writes one run's records at the end of a RunFile through a buffer.
class RunWriter {
 public:
  RunWriter(RunFile& runs, size_t buffer_size);
  void Add(std::string_view key, std::string_view line);
  // Writes out what is buffered and ends the run.
  void Finish();

 private:
  void Flush();

  RunFile& runs_;
  uint64_t begin_;
  std::string buffer_;
  size_t buffer_size_;
};

// Reads a run's records in order through a buffer that grows to hold the longest record.
class RunReader {
 public:
  RunReader(const RunFile& runs, size_t index, size_t buffer_size);
  // Moves to the next record; false at the end of the run.
  bool Next();
  // The current record, valid until the next call of Next().
  std::string_view Key() const noexcept { return key_; }
  std::string_view Line() const noexcept { return line_; }
  // How many of the run's bytes the records read so far took.
  uint64_t Consumed() const noexcept { return consumed_; }

 private:
  bool Fill(size_t wanted);

  const UnnamedFile& file_;
  uint64_t end_of_run_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t file_offset_ = 0;
  uint64_t consumed_ = 0;
  std::string_view key_, line_;
};

// Merges groups of consecutive runs into longer runs, in a new file in `folder`, until at most as
// many remain as one pass may read at once within `memory_budget`. Each group's space in the old
// file goes back to the file system as soon as the group is merged, where it can. `progress(done,
// total)` follows the bytes of the runs read over all those passes; it may throw to stop.
void ReduceRuns(RunFile& runs, const Collation& collation, uint64_t memory_budget,
                const std::string& folder,
                const std::function<void(uint64_t done, uint64_t total)>& progress);

// Merges `runs` (in file order, at most as many as ReduceRuns leaves) in one pass into the
// ascending sequence of distinct lines and hands each to `emit` (which may be empty, to count
// only); gives how many there were. `progress` follows the bytes of the runs read. The runs stay
// as they are, so the merge may be run again. Memory stays within about `memory_budget` bytes,
// the copies of the longest record included (a pass of ReduceRuns as well).
uint64_t MergeRuns(const RunFile& runs, const Collation& collation, uint64_t memory_budget,
                   const std::function<void(std::string_view line)>& emit,
                   const std::function<void(uint64_t done, uint64_t total)>& progress);

}  // namespace tovrin
