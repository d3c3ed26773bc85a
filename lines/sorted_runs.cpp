#include "sorted_runs.h"

#include <algorithm>
#include <cstring>

#include "collation.h"
#include "errors.h"

namespace tovrin {
namespace {

constexpr size_t kMinimumBuffer = 4 * 1024;
constexpr size_t kMaximumBuffer = 4 * 1024 * 1024;
constexpr size_t kMaximumFanIn = 64;
constexpr uint64_t kProgressEvery = 1 << 20;

void AppendVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads a varint from [p, end); gives false when it does not end there.
bool ReadVarint(const char*& p, const char* end, uint64_t& value) {
  value = 0;
  for (int shift = 0; p != end && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// How many runs one pass opens, and the buffer each of them (and the output) gets.
size_t FanIn(uint64_t memory_budget) {
  return static_cast<size_t>(
      std::clamp<uint64_t>(memory_budget / (8 * kMinimumBuffer), 2, kMaximumFanIn));
}
// The longest record may stand in a reader's grown buffer, in the copy of the last record and in
// the writer's buffer, each at most about twice: the buffers share what it leaves of the budget.
size_t BufferSize(uint64_t memory_budget, size_t inputs, const RunFile& runs) {
  const uint64_t records = 6 * runs.LongestRecord();
  const uint64_t left = memory_budget > records ? memory_budget - records : 0;
  return static_cast<size_t>(
      std::clamp<uint64_t>(left / (inputs + 1), kMinimumBuffer, kMaximumBuffer));
}

// Merges `readers` (in file order), handing each distinct record to emit(key, line).
template <typename Emit>
uint64_t MergeReaders(std::vector<RunReader>& readers, const Collation& collation, Emit emit,
                      const std::function<void(uint64_t consumed)>& consumed) {
  // A binary heap of reader numbers: the smallest key first, equal keys by folded code points,
  // then the earlier run.
  auto before = [&](size_t a, size_t b) {
    const int order = readers[a].Key().compare(readers[b].Key());
    if (order != 0) return order < 0;
    const std::string_view line_a = readers[a].Line();
    const std::string_view line_b = readers[b].Line();
    const int folded = line_a == line_b ? 0 : collation.CompareFolded(line_a, line_b);
    return folded != 0 ? folded < 0 : a < b;
  };
  std::vector<size_t> heap;
  for (size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].Next()) heap.push_back(i);
  }
  auto sift_down = [&](size_t at) {
    const size_t n = heap.size();
    for (;;) {
      size_t smallest = at;
      const size_t left = 2 * at + 1;
      if (left < n && before(heap[left], heap[smallest])) smallest = left;
      if (left + 1 < n && before(heap[left + 1], heap[smallest])) smallest = left + 1;
      if (smallest == at) return;
      std::swap(heap[at], heap[smallest]);
      at = smallest;
    }
  };
  for (size_t i = heap.size() / 2; i-- > 0;) sift_down(i);

  std::string last_key, last_line;
  bool have_last = false;
  uint64_t distinct = 0;
  uint64_t reported = 0;
  uint64_t read = 0;
  while (!heap.empty()) {
    RunReader& top = readers[heap[0]];
    const std::string_view key = top.Key();
    const std::string_view line = top.Line();
    // Equal lines come together, the first in the file first: the others are dropped.
    const bool repeat = have_last && key == last_key &&
                        (line == last_line || collation.CompareFolded(line, last_line) == 0);
    if (!repeat) {
      emit(key, line);
      last_key.assign(key);
      last_line.assign(line);
      have_last = true;
      ++distinct;
    }
    const uint64_t before_next = top.Consumed();
    if (top.Next()) {
      read += top.Consumed() - before_next;
    } else {
      read += top.Consumed() - before_next;
      heap[0] = heap.back();
      heap.pop_back();
    }
    if (!heap.empty()) sift_down(0);
    if (consumed && read - reported >= kProgressEvery) {
      reported = read;
      consumed(read);
    }
  }
  if (consumed) consumed(read);
  return distinct;
}

}  // namespace

RunWriter::RunWriter(RunFile& runs, size_t buffer_size)
    : runs_(runs), begin_(runs.file_.Size()), buffer_size_(buffer_size) {
  buffer_.reserve(buffer_size);
}

void RunWriter::Add(std::string_view key, std::string_view line) {
  if (buffer_.size() + key.size() + line.size() + 20 > buffer_size_) Flush();
  AppendVarint(buffer_, key.size());
  AppendVarint(buffer_, line.size());
  buffer_.append(key).append(line);
  runs_.longest_record_ = std::max<uint64_t>(runs_.longest_record_, key.size() + line.size() + 20);
}

void RunWriter::Flush() {
  if (buffer_.empty()) return;
  runs_.file_.Append(buffer_);
  buffer_.clear();
}

void RunWriter::Finish() {
  Flush();
  runs_.extents_.push_back(RunFile::Extent{begin_, runs_.file_.Size()});
  begin_ = runs_.file_.Size();
}

RunReader::RunReader(const RunFile& runs, size_t index, size_t buffer_size)
    : file_(runs.file_),
      end_of_run_(runs.At(index).end),
      buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)),
      capacity_(buffer_size),
      file_offset_(runs.At(index).begin) {}

bool RunReader::Fill(size_t wanted) {
  if (end_ - begin_ >= wanted) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (wanted > capacity_) {
    // A record longer than the buffer: the buffer grows to hold it.
    auto grown = std::make_unique_for_overwrite<char[]>(wanted);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = wanted;
  }
  while (end_ < wanted) {
    const uint64_t left = end_of_run_ - file_offset_;
    const size_t got =
        file_.ReadAt(file_offset_, buffer_.get() + end_,
                     static_cast<size_t>(std::min<uint64_t>(capacity_ - end_, left)));
    if (got == 0) return false;
    file_offset_ += got;
    end_ += got;
  }
  return true;
}

bool RunReader::Next() {
  // Two varints take at most 20 bytes; a record near the run's end may be shorter than that.
  Fill(20);
  if (begin_ == end_) return false;
  const char* p = buffer_.get() + begin_;
  const char* const end = buffer_.get() + end_;
  uint64_t key_size = 0, line_size = 0;
  if (!ReadVarint(p, end, key_size) || !ReadVarint(p, end, line_size)) {
    throw Error::TemporaryFileChanged();
  }
  const size_t header = static_cast<size_t>(p - (buffer_.get() + begin_));
  const size_t record = header + static_cast<size_t>(key_size) + static_cast<size_t>(line_size);
  if (!Fill(record)) throw Error::TemporaryFileChanged();
  const char* data = buffer_.get() + begin_ + header;
  key_ = std::string_view(data, static_cast<size_t>(key_size));
  line_ = std::string_view(data + key_size, static_cast<size_t>(line_size));
  begin_ += record;
  consumed_ += record;
  return true;
}

void ReduceRuns(RunFile& runs, const Collation& collation, uint64_t memory_budget,
                const std::string& folder,
                const std::function<void(uint64_t done, uint64_t total)>& progress) {
  const size_t fan_in = FanIn(memory_budget);
  if (runs.Count() <= fan_in) return;
  // The bytes every pass reads, for the progress total: all of them in each pass (passes shrink
  // the runs a little, as repeats across runs go).
  size_t passes = 0;
  for (size_t count = runs.Count(); count > fan_in; count = (count + fan_in - 1) / fan_in) {
    ++passes;
  }
  const uint64_t total = runs.Size() * passes;
  uint64_t done = 0;

  while (runs.Count() > fan_in) {
    RunFile merged(folder);
    for (size_t first = 0; first < runs.Count(); first += fan_in) {
      const size_t last = std::min(runs.Count(), first + fan_in);
      const size_t buffer = BufferSize(memory_budget, last - first, runs);
      std::vector<RunReader> readers;
      readers.reserve(last - first);
      for (size_t i = first; i < last; ++i) readers.emplace_back(runs, i, buffer);
      RunWriter writer(merged, buffer);
      const uint64_t start = done;
      MergeReaders(
          readers, collation,
          [&](std::string_view key, std::string_view line) { writer.Add(key, line); },
          [&](uint64_t consumed) {
            done = start + consumed;
            if (progress) progress(std::min(done, total), total);
          });
      writer.Finish();
      // The merged runs' space goes back to the folder at once.
      runs.file_.Discard(runs.At(first).begin, runs.At(last - 1).end - runs.At(first).begin);
    }
    runs = std::move(merged);
  }
}

uint64_t MergeRuns(const RunFile& runs, const Collation& collation, uint64_t memory_budget,
                   const std::function<void(std::string_view line)>& emit,
                   const std::function<void(uint64_t done, uint64_t total)>& progress) {
  const uint64_t total = runs.Size();
  const size_t buffer = BufferSize(memory_budget, runs.Count(), runs);
  std::vector<RunReader> readers;
  readers.reserve(runs.Count());
  for (size_t i = 0; i < runs.Count(); ++i) readers.emplace_back(runs, i, buffer);
  return MergeReaders(
      readers, collation,
      [&](std::string_view, std::string_view line) {
        if (emit) emit(line);
      },
      [&](uint64_t consumed) {
        if (progress) progress(consumed, total);
      });
}

}  // namespace tovrin
