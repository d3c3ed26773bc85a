// RemoveDuplicates: the file is read in stretches that fit the memory budget. A file that is one
// stretch is sorted in memory and written back from there; a larger one becomes sorted runs in
// temporary files, merged straight into the write-back.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "atomic_replace.h"
#include "block_reader.h"
#include "collation.h"
#include "crlf_output.h"
#include "errors.h"
#include "file_identity.h"
#include "line_spans.h"
#include "line_splitter.h"
#include "memory_budget.h"
#include "operations.h"
#include "ordered_output.h"
#include "repeated_lines.h"
#include "sorted_order.h"
#include "sorted_runs.h"
#include "two_threads.h"

namespace tovrin {
namespace {

constexpr uint64_t kMaxLines = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// From this many lines in a stretch on, its spans are found on two threads.
constexpr uint64_t kParallelSpans = 100000;

// The memory that sorting a stretch of `bytes` bytes in `lines` lines takes: the bytes and their
// keys (up to about twice as many bytes, for long lines of letters), and per line its span, its
// sort entry, its key's alignment and its place in the order. (Finding the certain repeats before
// takes less: the span and kRepeatDetectionBytesPerLine per line.)
uint64_t SortingMemory(uint64_t bytes, uint64_t lines) { return 3 * bytes + 48 * lines; }

// What building the key of a line of `longest` bytes takes beyond that, on each of the two
// threads: its text decoded to UTF-16 and the collator's buffers.
uint64_t KeyBuildingMemory(uint64_t longest) { return 8 * longest; }

// The longest line a budget sorts: its bytes, its key, the reader's buffer that held it and the
// key building all fit. Lines up to 1 MiB are taken whatever the budget.
uint64_t LongestLineFor(uint64_t budget) {
  return std::max<uint64_t>(budget / 14, uint64_t{1} << 20);
}

// a * b / c without overflow, for c > 0 and a <= c.
uint64_t Scale(uint64_t a, uint64_t b, uint64_t c) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// Progress over the three parts of the work, each weighing the file's size: reading, sorting,
// and merging and writing back. Calls the callback at most about a thousand times.
class ProgressMeter {
 public:
  explicit ProgressMeter(const Progress& progress) : progress_(progress) {}

  // Sets the file's size and reports the start.
  void Start(uint64_t size) {
    part_ = std::max<uint64_t>(size, 1);
    total_ = 3 * part_;
    step_ = std::max<uint64_t>(total_ / 1000, 1);
    Report(0, 0, 1);
  }
  uint64_t Part() const noexcept { return part_; }

  // Reports `done` of `part` in part number `index` (0, 1, 2). Throws OperationStopped when the
  // callback asks to stop.
  void Report(int index, uint64_t done, uint64_t part) { Report(index, done, part, false); }
  // The same, whatever came just before: for the counts handed over, the last moment a stop
  // leaves the file as it was.
  void ReportNow(int index, uint64_t done, uint64_t part) { Report(index, done, part, true); }
  void Report(int index, uint64_t done, uint64_t part, bool always) {
    if (!progress_) return;
    const uint64_t within = part == 0 ? 0 : Scale(std::min(done, part), part_, part);
    // Never the total before the end, never less than before.
    const uint64_t now = std::max(last_, std::min(index * part_ + within, total_ - 1));
    if (reported_ && !always && now - last_ < step_) return;
    reported_ = true;
    last_ = now;
    if (!progress_(now, total_)) throw OperationStopped();
  }
  void Finish() {
    if (progress_) progress_(total_, total_);
  }

 private:
  const Progress& progress_;
  uint64_t part_ = 1, total_ = 3, step_ = 1, last_ = 0;
  bool reported_ = false;
};

// Asks the kernel for the pages of a part of a buffer about to be filled, all at once rather than
// one fault at a time. Where it cannot, they come as the buffer is written.
void Prefault(char* buffer, size_t size) {
#if defined(MADV_POPULATE_WRITE)
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)buffer;
  (void)size;
#endif
}

// A place in a stretch where a line begins, and the number of lines before it.
struct LineMark {
  size_t offset;
  uint64_t lines;
};

// Reads the input in stretches of whole lines, each as long as the budget lets it be sorted in
// memory (one line at least, however long).
class StretchReader {
 public:
  StretchReader(const std::string& path, bool standard_input, uint64_t budget, ProgressMeter& meter)
      : blocks_(std::make_unique<BlockReader>(
            standard_input ? InputFile::StandardInput(path) : InputFile(path),
            static_cast<size_t>(std::clamp<uint64_t>(budget / 512, 4096, 1 << 20)))),
        budget_(budget),
        meter_(meter) {
    // Room for the whole file, or for as much of it as a stretch may hold. Its pages are taken
    // only as the lines fill them: a stretch of many short lines fills a small part of it.
    const uint64_t whole = blocks_->SizeAtOpen() + 1;
    Reserve(static_cast<size_t>(std::min<uint64_t>(whole, std::max<uint64_t>(budget / 2, 4096))));
    blocks_->LimitLineLength(static_cast<size_t>(LongestLineFor(budget)));
    meter.Start(blocks_->SizeAtOpen());
  }

  // Reads the next stretch; false when the file has no more lines. The first call always gives
  // a stretch, empty for an empty file.
  bool Next() {
    if (started_ && at_end_ && pending_.empty()) return false;
    started_ = true;
    size_ = 0;
    lines_ = 0;
    longest_ = 0;
    marks_.clear();
    uint64_t& lines = lines_;  // in the stretch so far
    for (;;) {
      if (pending_.empty()) {
        if (at_end_ || !blocks_->Next(pending_)) {
          at_end_ = true;
          return true;
        }
        meter_.Report(0, blocks_->BytesRead(), blocks_->SizeAtOpen());
      }
      const uint64_t block_lines = CountLines(pending_);
      // No line of the block is longer than the block.
      const uint64_t block_longest = std::max<uint64_t>(longest_, pending_.size());
      if (StretchMemory(size_ + pending_.size(), lines + block_lines, block_longest) <= budget_) {
        marks_.push_back({size_, lines});
        Append(pending_.size());
        lines += block_lines;
        longest_ = block_longest;
        continue;
      }
      // The block does not fit whole: the lines of it that do, and the rest waits.
      marks_.push_back({size_, lines});
      size_t taken = 0;
      bool full = false;
      ForEachLine(pending_, [&](size_t offset, size_t length) {
        if (full) return;
        size_t end = offset + length;
        if (end < pending_.size()) {
          end += pending_[end] == '\r' && end + 1 < pending_.size() && pending_[end + 1] == '\n'
                     ? 2
                     : 1;
        }
        const uint64_t longest = std::max<uint64_t>(longest_, length);
        if ((size_ > 0 || taken > 0) && StretchMemory(size_ + end, lines + 1, longest) > budget_) {
          full = true;
          return;
        }
        taken = end;
        ++lines;
        longest_ = longest;
      });
      Append(taken);
      return true;
    }
  }

  std::string_view Text() const noexcept { return {buffer_.get(), size_}; }
  uint64_t Lines() const noexcept { return lines_; }
  // Where the blocks of the stretch begin, each at the start of a line.
  const std::vector<LineMark>& Marks() const noexcept { return marks_; }
  // Whether the stretch given last ends the file.
  bool EndsTheFile() const noexcept { return at_end_ && pending_.empty(); }
  // Closes the input once it has been read to its end (giving up its read lock), noting what the
  // file was then for the write-back.
  void CloseInput() {
    if (!blocks_) return;
    if (!IdentityAfterReading(blocks_->Descriptor(), blocks_->BytesRead(), read_as_)) {
      throw FileError::CannotOpen(blocks_->Path(), errno);
    }
    blocks_.reset();
  }
  // Closes the input and gives the buffer back.
  void Release() {
    CloseInput();
    buffer_.reset();
    capacity_ = size_ = 0;
  }
  // The file as it was read, once the input is closed.
  const FileIdentity& ReadAs() const noexcept { return read_as_; }

 private:
  // The memory a stretch of `bytes` bytes in `lines` lines, none longer than `longest`, takes
  // while it is sorted, the reader's buffer included.
  uint64_t StretchMemory(uint64_t bytes, uint64_t lines, uint64_t longest) const {
    return SortingMemory(bytes, lines) + KeyBuildingMemory(longest) + blocks_->BufferSize();
  }

  // Moves `bytes` from the front of the pending block to the stretch.
  void Append(size_t bytes) {
    if (size_ + bytes > capacity_) Reserve(std::max(size_ + bytes, capacity_ + capacity_ / 2));
    Prefault(buffer_.get() + size_, bytes);
    std::memcpy(buffer_.get() + size_, pending_.data(), bytes);
    size_ += bytes;
    pending_.remove_prefix(bytes);
  }
  void Reserve(size_t capacity) {
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<BlockReader> blocks_;
  uint64_t budget_;
  ProgressMeter& meter_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  std::string_view pending_;  // lines of the block read last that no stretch has taken yet
  uint64_t lines_ = 0;
  uint64_t longest_ = 0;  // no line of the stretch is longer
  std::vector<LineMark> marks_;
  bool at_end_ = false;
  bool started_ = false;
  FileIdentity read_as_;
};

// The spans of a stretch's lines: the two halves, split at the mark nearest the middle, on two
// threads when the stretch has many lines.
LineSpans SpansOf(const StretchReader& reader, uint64_t lines_before, const std::string& path) {
  const std::string_view text = reader.Text();
  const uint64_t count = reader.Lines();
  if (lines_before + count > kMaxLines) {
    throw FileError::TooManyLines(path);
  }
  if (text.size() > LineSpans::kMaxOffset) throw std::bad_alloc();
  LineSpans spans;
  spans.Resize(count);
  LineMark middle{text.size(), count};
  for (const LineMark& mark : reader.Marks()) {
    if (mark.lines <= count / 2) middle = mark;
  }
  // Lines of 16 MiB or more are set once both threads are done.
  struct LongLine {
    size_t index, offset, length;
  };
  auto fill = [&](size_t from, size_t to, size_t index, std::vector<LongLine>& long_lines) {
    ForEachLine(text.substr(from, to - from), [&](size_t offset, size_t length) {
      if (LineSpans::IsLong(length)) {
        long_lines.push_back({index++, from + offset, length});
      } else {
        spans.Set(index++, from + offset, length);
      }
    });
  };
  std::vector<LongLine> long_lines[2];
  if (count >= kParallelSpans && middle.offset < text.size() &&
      std::thread::hardware_concurrency() > 1) {
    OnTwoThreads([&] { fill(0, middle.offset, 0, long_lines[0]); },
                 [&] { fill(middle.offset, text.size(), middle.lines, long_lines[1]); });
  } else {
    fill(0, text.size(), 0, long_lines[0]);
  }
  for (const auto& half : long_lines) {
    for (const LongLine& line : half) spans.Set(line.index, line.offset, line.length);
  }
  return spans;
}

// Hands the new content to where the options send it, or writes it back over the file.
// The new content goes where the caller asked, or replaces the file as it was read.
void WriteResult(const DuplicateRemovalOptions& options, const std::string& path,
                 const FileIdentity& read_as, const ContentProducer& produce) {
  if (options.write_result) return options.write_result(produce);
  ReplaceFileContents(path, ReplaceOptions{&read_as}, produce);
}

void SortInMemory(const Collation& collation, StretchReader& reader, const std::string& path,
                  const CountsReady& counts_ready, ProgressMeter& meter,
                  const DuplicateRemovalOptions& options) {
  const std::string_view text = reader.Text();
  const LineSpans spans = SpansOf(reader, 0, path);
  const size_t count = spans.Size();
  std::vector<uint32_t> order;
  if (count >= 2) {
    order = SortedOrder(collation, text.data(), spans, true,
                        [&](size_t keyed) { meter.Report(1, keyed, count); });
  } else if (count == 1) {
    order.push_back(0);
  }
  meter.Report(1, 1, 1);
  reader.CloseInput();
  if (counts_ready) {
    counts_ready(DuplicateCounts{static_cast<int32_t>(count), static_cast<int32_t>(order.size())});
  }
  meter.ReportNow(2, 0, 1);
  WriteResult(options, path, reader.ReadAs(), [&](const ContentSink& write) {
    WriteLinesInOrder(text.data(), spans, order, write,
                      [&](size_t written) { meter.Report(2, written, order.size()); });
  });
}

void SortInRuns(const Collation& collation, StretchReader& reader, const std::string& path,
                const CountsReady& counts_ready, ProgressMeter& meter, uint64_t budget,
                const std::string& folder, const DuplicateRemovalOptions& options) {
  std::optional<RunFile> runs;
  uint64_t lines_before = 0;
  uint64_t sorted_bytes = 0;
  const uint64_t file_size = meter.Part();
  const size_t run_buffer = static_cast<size_t>(std::clamp<uint64_t>(budget / 16, 4096, 4 << 20));
  do {
    const std::string_view text = reader.Text();
    const LineSpans spans = SpansOf(reader, lines_before, path);
    lines_before += spans.Size();
    if (!runs) runs.emplace(folder);
    RunWriter writer(*runs, run_buffer);
    const size_t count = spans.Size();
    ForEachDistinctLine(
        collation, text.data(), spans,
        [&](uint32_t index, std::string_view key) {
          writer.Add(key, spans.At(text.data(), index));
        },
        [&](size_t keyed) {
          meter.Report(
              1,
              sorted_bytes + Scale(std::min(keyed, count), text.size(), std::max<size_t>(count, 1)),
              file_size);
        });
    writer.Finish();
    sorted_bytes += text.size();
    meter.Report(1, sorted_bytes, file_size);
  } while (reader.Next());
  reader.Release();
  const FileIdentity read_as = reader.ReadAs();

  // Part three: any merges of groups of runs take its first half, the last merge the rest.
  ReduceRuns(*runs, collation, budget, folder,
             [&](uint64_t done, uint64_t total) { meter.Report(2, done, 2 * total); });
  const uint64_t merge_start = meter.Part() / 2;
  const int32_t before = static_cast<int32_t>(lines_before);
  bool handed_over = false;
  try {
    WriteResult(options, path, read_as, [&](const ContentSink& write) {
      CrLfOutput output(write);
      const uint64_t after = MergeRuns(
          *runs, collation, budget, [&](std::string_view line) { output.WriteLine(line); },
          [&](uint64_t done, uint64_t total) {
            meter.Report(2,
                         merge_start + Scale(std::min(done, total), meter.Part() - merge_start,
                                             std::max<uint64_t>(total, 1)),
                         meter.Part());
          });
      output.Flush();
      handed_over = true;
      if (counts_ready) counts_ready(DuplicateCounts{before, static_cast<int32_t>(after)});
      meter.ReportNow(2, meter.Part(), meter.Part());
    });
  } catch (const OperationStopped&) {
    throw;
  } catch (...) {
    // The write-back failed before the counts were known: count without writing, so that they
    // are handed over as they are when the file fits in memory.
    std::exception_ptr failure = std::current_exception();
    if (!handed_over && counts_ready) {
      try {
        const uint64_t after = MergeRuns(*runs, collation, budget, {}, {});
        counts_ready(DuplicateCounts{before, static_cast<int32_t>(after)});
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    std::rethrow_exception(failure);
  }
}

}  // namespace

void RemoveDuplicates(LineList& work_list, LineList& count_list, const std::string& path,
                      const CountsReady& counts_ready, const Progress& progress,
                      const DuplicateRemovalOptions& options) {
  // Whatever an earlier command left in the lists goes first; they stay empty.
  work_list.ClearLines();
  work_list.SwitchToSorted();
  count_list.ClearLines();

  // However small the budget, each stretch holds a line.
  const uint64_t budget =
      options.memory_budget != 0 ? options.memory_budget : DefaultMemoryBudget();
  ProgressMeter meter(progress);
  StretchReader reader(path, options.read_standard_input, budget, meter);
  const Collation& collation = work_list.Order();
  reader.Next();
  if (reader.EndsTheFile()) {
    SortInMemory(collation, reader, path, counts_ready, meter, options);
  } else {
    SortInRuns(collation, reader, path, counts_ready, meter, budget,
               TemporaryFolder(options.temporary_folder), options);
  }
  meter.Finish();
}

}  // namespace tovrin
