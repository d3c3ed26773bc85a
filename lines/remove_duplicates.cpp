// RemoveDuplicates: the file is read in stretches that fit the memory budget. A file that is one
// stretch is sorted in memory and written back from there; a larger one becomes sorted runs in
// temporary files, merged straight into the write-back.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "atomic_replace.h"
#include "collation.h"
#include "crlf_output.h"
#include "input_file.h"
#include "line_spans.h"
#include "line_splitter.h"
#include "memory_budget.h"
#include "operations.h"
#include "sorted_order.h"
#include "sorted_runs.h"

namespace tovrin {
namespace {

constexpr uint64_t kMaxLines = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// The memory that sorting a stretch of `bytes` bytes in `lines` lines takes: the bytes and their
// keys (at most about as many bytes again), and per line its span, its sort entry, its key's
// alignment and its place in the order.
uint64_t SortingMemory(uint64_t bytes, uint64_t lines) { return 2 * bytes + 48 * lines; }

// Progress over the three parts of the work, each weighing the file's size: reading, sorting,
// and merging and writing back. Calls the callback at most about a thousand times.
class ProgressMeter {
 public:
  explicit ProgressMeter(const Progress& progress) : progress_(progress) {}

  void SetFileSize(uint64_t size) {
    part_ = std::max<uint64_t>(size, 1);
    total_ = 3 * part_;
    step_ = std::max<uint64_t>(total_ / 1000, 1);
  }
  uint64_t Part() const noexcept { return part_; }

  // Reports `done` of `part` in part number `index` (0, 1, 2). Throws OperationStopped when the
  // callback asks to stop.
  void Report(int index, uint64_t done, uint64_t part) {
    if (!progress_) return;
    const uint64_t within = part == 0 ? 0 : std::min(done, part) * part_ / part;
    // Never the total before the end, never less than before.
    const uint64_t now = std::max(last_, std::min(index * part_ + within, total_ - 1));
    if (reported_ && now - last_ < step_) return;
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

// Reads the input in stretches of whole lines, each as long as the budget lets it be sorted in
// memory (one line at least, however long).
class StretchReader {
 public:
  StretchReader(InputFile& input, const std::string& path, uint64_t budget,
                ProgressMeter& meter)
      : input_(input), path_(path), budget_(budget), meter_(meter) {
    capacity_ = static_cast<size_t>(
        std::min<uint64_t>(input.SizeAtOpening() + 1, std::max<uint64_t>(budget / 2, 4096)));
    block_ = static_cast<size_t>(std::clamp<uint64_t>(budget / 512, 4096, 8 << 20));
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }

  // Reads the next stretch; false when the file has no more bytes. The first call always gives
  // a stretch, empty for an empty file.
  bool Next() {
    if (stretch_end_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + stretch_end_, filled_ - stretch_end_);
      filled_ -= stretch_end_;
      stretch_end_ = 0;
      lines_estimate_ = CountLines(std::string_view(buffer_.get(), filled_));
    } else if (started_) {
      return false;
    }
    if (started_ && filled_ == 0 && at_end_) return false;
    started_ = true;
    bool need_more = false;
    for (;;) {
      while (!at_end_ && (need_more || (filled_ < capacity_ &&
                                        SortingMemory(filled_, lines_estimate_) < budget_))) {
        // Not one whole line in the buffer: it grows to take a longer one.
        if (filled_ == capacity_) Grow(capacity_ * 2);
        ReadBlock();
        need_more = false;
      }
      if (FindCut()) return true;
      need_more = true;
    }
  }

  std::string_view Text() const noexcept { return {buffer_.get(), stretch_end_}; }
  // Whether the stretch given last ends the file.
  bool EndsTheFile() const noexcept { return at_end_ && stretch_end_ == filled_; }
  void CloseInput() noexcept { input_.Close(); }
  uint64_t BytesRead() const noexcept { return bytes_read_; }
  // Closes the input, which has been read to its end, and gives the buffer back.
  void Release() noexcept {
    input_.Close();
    buffer_.reset();
    capacity_ = filled_ = stretch_end_ = 0;
  }

 private:
  void ReadBlock() {
    const size_t want = std::min(block_, capacity_ - filled_);
    const size_t got = input_.Read(buffer_.get() + filled_, want);
    if (got == 0) {
      at_end_ = true;
      return;
    }
    bool has_zero = false;
    lines_estimate_ += CountLinesAndFindZero(std::string_view(buffer_.get() + filled_, got), has_zero);
    if (has_zero) throw FileError(ZeroByteMessage(path_));
    filled_ += got;
    bytes_read_ += got;
    meter_.Report(0, bytes_read_, input_.SizeAtOpening());
    // A file that grows while it is read: the buffer follows it when it is to be one stretch.
    if (filled_ == capacity_ && SortingMemory(filled_, lines_estimate_) < budget_) {
      Grow(capacity_ + capacity_ / 2 + 4096);
    }
  }

  void Grow(size_t capacity) {
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(grown.get(), buffer_.get(), filled_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }

  // Sets stretch_end_ after the last whole line that keeps the stretch within the budget (the
  // first line in any case). A line whose end is not certain yet (a CR as the last byte read,
  // which may be the first half of a CR LF) does not count as whole.
  bool FindCut() {
    const char* s = buffer_.get();
    const std::string_view text(s, filled_);
    if (at_end_) {
      if (SortingMemory(filled_, lines_estimate_) <= budget_) {
        stretch_end_ = filled_;
        return true;
      }
    }
    size_t cut = 0;
    uint64_t lines = 0;
    bool full = false;
    ForEachLine(text, [&](size_t offset, size_t length) {
      if (full) return;
      const size_t brk = offset + length;
      size_t end;
      if (brk == filled_) {
        if (!at_end_) return;  // no line break yet
        end = brk;
      } else if (s[brk] == '\r' && brk + 1 == filled_ && !at_end_) {
        return;
      } else {
        end = brk + ((s[brk] == '\r' && brk + 1 < filled_ && s[brk + 1] == '\n') ? 2 : 1);
      }
      if (lines > 0 && SortingMemory(end, lines + 1) > budget_) {
        full = true;
        return;
      }
      cut = end;
      ++lines;
    });
    if (lines == 0) {
      if (at_end_) {  // an empty rest
        stretch_end_ = filled_;
        return true;
      }
      return false;
    }
    stretch_end_ = cut;
    return true;
  }

  InputFile& input_;
  const std::string& path_;
  uint64_t budget_;
  ProgressMeter& meter_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t block_ = 0;
  size_t filled_ = 0;
  size_t stretch_end_ = 0;
  uint64_t lines_estimate_ = 0;
  uint64_t bytes_read_ = 0;
  bool at_end_ = false;
  bool started_ = false;
};

// The spans of a stretch's lines.
LineSpans SpansOf(std::string_view text, uint64_t lines_before, const std::string& path) {
  const size_t count = CountLines(text);
  if (lines_before + count > kMaxLines) {
    throw FileError("Cannot load file " + path + ": it holds more than 2147483647 lines");
  }
  if (text.size() > LineSpans::kMaxOffset) throw std::bad_alloc();
  LineSpans spans;
  spans.Reserve(count);
  ForEachLine(text, [&](size_t offset, size_t length) { spans.PushBack(offset, length); });
  return spans;
}

void SortInMemory(const Collation& collation, StretchReader& reader, const std::string& path,
                  const CountsReady& counts_ready, ProgressMeter& meter) {
  const std::string_view text = reader.Text();
  const LineSpans spans = SpansOf(text, 0, path);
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
  ReplaceFileContents(path, [&](const ContentSink& write) {
    CrLfOutput output(write);
    for (size_t i = 0; i < order.size(); ++i) {
      if (i % 65536 == 0) meter.Report(2, i, order.size());
      output.WriteLine(spans.At(text.data(), order[i]));
    }
    output.Flush();
  });
}

void SortInRuns(const Collation& collation, StretchReader& reader, const std::string& path,
                const CountsReady& counts_ready, ProgressMeter& meter, uint64_t budget,
                const std::string& folder) {
  std::vector<TemporaryFile> runs;
  uint64_t lines_before = 0;
  uint64_t sorted_bytes = 0;
  const uint64_t file_size = meter.Part();
  const size_t run_buffer = static_cast<size_t>(std::clamp<uint64_t>(budget / 16, 4096, 4 << 20));
  do {
    const std::string_view text = reader.Text();
    const LineSpans spans = SpansOf(text, lines_before, path);
    lines_before += spans.Size();
    TemporaryFile run(folder);
    RunWriter writer(run, run_buffer);
    const size_t count = spans.Size();
    ForEachDistinctLine(
        collation, text.data(), spans,
        [&](uint32_t index, std::string_view key) { writer.Add(key, spans.At(text.data(), index)); },
        [&](size_t keyed) {
          meter.Report(1, sorted_bytes + text.size() * keyed / std::max<size_t>(count, 1),
                       file_size);
        });
    writer.Finish();
    runs.push_back(std::move(run));
    sorted_bytes += text.size();
    meter.Report(1, sorted_bytes, file_size);
  } while (reader.Next());
  reader.Release();

  // Part three: any merges of groups of runs take its first half, the last merge the rest.
  ReduceRuns(runs, collation, budget, folder,
             [&](uint64_t done, uint64_t total) { meter.Report(2, done, 2 * total); });
  const uint64_t merge_start = meter.Part() / 2;
  const int32_t before = static_cast<int32_t>(lines_before);
  bool handed_over = false;
  try {
    ReplaceFileContents(path, [&](const ContentSink& write) {
      CrLfOutput output(write);
      const uint64_t after = MergeRuns(
          runs, collation, budget, [&](std::string_view line) { output.WriteLine(line); },
          [&](uint64_t done, uint64_t total) {
            meter.Report(2, merge_start + done * (meter.Part() - merge_start) / std::max<uint64_t>(total, 1),
                         meter.Part());
          });
      output.Flush();
      handed_over = true;
      if (counts_ready) counts_ready(DuplicateCounts{before, static_cast<int32_t>(after)});
    });
  } catch (const OperationStopped&) {
    throw;
  } catch (...) {
    // The write-back failed before the counts were known: count without writing, so that they
    // are handed over as they are when the file fits in memory.
    std::exception_ptr failure = std::current_exception();
    if (!handed_over && counts_ready) {
      try {
        const uint64_t after = MergeRuns(runs, collation, budget, {}, {});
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
  InputFile input(path);
  meter.SetFileSize(input.SizeAtOpening());
  meter.Report(0, 0, 1);
  const Collation& collation = work_list.Order();
  StretchReader reader(input, path, budget, meter);
  reader.Next();
  if (reader.EndsTheFile()) {
    SortInMemory(collation, reader, path, counts_ready, meter);
  } else {
    SortInRuns(collation, reader, path, counts_ready, meter, budget,
               TemporaryFolder(options.temporary_folder));
  }
  meter.Finish();
}

}  // namespace tovrin
