#include "keep_order.h"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#include "crlf_output.h"
#include "input_file.h"
#include "line_search.h"
#include "line_splitter.h"
#include "locale_env.h"
#include "text_folder.h"
#include "two_threads.h"

namespace tovrin {
namespace {

constexpr uint64_t kMaxLines = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// From this many lines on, two threads find the first lines.
constexpr size_t kTwoThreadLines = 100000;

// Standard input read to its end.
WholeFile ReadStandardInput(const std::string& name) {
  InputFile input = InputFile::StandardInput(name);
  WholeFile file;
  file.capacity = std::max<size_t>(static_cast<size_t>(input.SizeAtOpening()) + 1, 1 << 16);
  file.bytes = std::make_unique_for_overwrite<char[]>(file.capacity);
  for (;;) {
    if (file.size == file.capacity) {
      const size_t larger = file.capacity * 2;
      auto grown = std::make_unique_for_overwrite<char[]>(larger);
      std::memcpy(grown.get(), file.bytes.get(), file.size);
      file.bytes = std::move(grown);
      file.capacity = larger;
    }
    const size_t got = input.Read(file.bytes.get() + file.size, file.capacity - file.size);
    if (got == 0) break;
    file.size += got;
  }
  return file;
}

// The first line of each group found so far, by the hash of its folded text: each slot holds the
// line's offset (40 bits) and 24 more bits of the hash, or kEmpty. Lines go in in batches: their
// folded texts and hashes first, with the slots they go to fetched from memory ahead of use, and
// the earlier lines those slots name as well, so that the lookups do not wait for memory one by
// one.
class FirstLines {
 public:
  // Takes the lines whose hash falls in part `part` of `parts` (1 or 2), out of `lines`.
  FirstLines(std::string_view text, size_t lines, const std::string& code_set, unsigned part,
             unsigned parts)
      : text_(text), folder_(code_set), part_(part), parts_(parts) {
    // At most three quarters full.
    lines /= parts;
    const size_t slots = std::bit_ceil(std::max<size_t>(lines + lines / 3 + 1, 16));
    slots_.assign(slots, kEmpty);
    mask_ = slots - 1;
  }

  // Adds the line at `offset`; when the batch is full, decides it and calls kept(index) for each
  // line of it that is the first of its group (`index` counts lines from 0).
  template <typename Kept>
  void Add(size_t offset, size_t length, Kept&& kept) {
    Pending& line = batch_[used_++];
    line.offset = offset;
    line.length = length;
    if (used_ == kBatch) Decide(kept);
  }

  template <typename Kept>
  void Finish(Kept&& kept) {
    Decide(kept);
  }

 private:
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << 40) - 1;
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kBatch = 32;

  struct Pending {
    size_t offset, length;
    size_t folded_begin, folded_length;
    uint64_t hash;
  };

  template <typename Kept>
  void Decide(Kept&& kept) {
    batch_folded_.clear();
    for (size_t i = 0; i < used_; ++i) {
      Pending& line = batch_[i];
      folder_.FoldLine(text_.substr(line.offset, line.length), folded_);
      line.folded_begin = batch_folded_.size();
      line.folded_length = folded_.size();
      batch_folded_ += folded_;
      line.hash = std::hash<std::string_view>{}(folded_);
      __builtin_prefetch(&slots_[line.hash & mask_]);
    }
    for (size_t i = 0; i < used_; ++i) {
      if (!Mine(batch_[i])) continue;
      const uint64_t entry = slots_[batch_[i].hash & mask_];
      if (entry != kEmpty) __builtin_prefetch(text_.data() + (entry & kOffsetMask));
    }
    for (size_t i = 0; i < used_; ++i) {
      if (Mine(batch_[i]) && Insert(batch_[i])) kept(decided_ + i);
    }
    decided_ += used_;
    used_ = 0;
  }

  // The part a line belongs to, by its hash's top bit (the slot comes from the low bits).
  bool Mine(const Pending& line) const noexcept {
    return parts_ == 1 || (line.hash >> 63) == part_;
  }

  bool Insert(const Pending& line) {
    const std::string_view folded(batch_folded_.data() + line.folded_begin, line.folded_length);
    const uint64_t tag = (line.hash >> 40) << 40;
    for (size_t slot = line.hash & mask_;; slot = (slot + 1) & mask_) {
      const uint64_t entry = slots_[slot];
      if (entry == kEmpty) {
        slots_[slot] = tag | line.offset;
        return true;
      }
      if ((entry & ~kOffsetMask) == tag && SameFolded(entry & kOffsetMask, folded)) return false;
    }
  }

  bool SameFolded(uint64_t offset, std::string_view folded) {
    const size_t start = static_cast<size_t>(offset);
    const std::string_view other = text_.substr(start, FindLineEnd(text_, start) - start);
    folder_.FoldLine(other, other_folded_);
    return other_folded_ == folded;
  }

  std::string_view text_;
  TextFolder folder_;
  unsigned part_;
  unsigned parts_;
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  Pending batch_[kBatch];
  size_t used_ = 0;
  size_t decided_ = 0;
  std::string batch_folded_;
  std::string folded_;
  std::string other_folded_;
};

}  // namespace

void RemoveDuplicatesKeepingOrder(const std::string& path, const CountsReady& counts_ready,
                                  const Progress& progress,
                                  const DuplicateRemovalOptions& options) {
  const WholeFile input =
      options.read_standard_input ? ReadStandardInput(path) : ReadWholeFile(path);
  const std::string_view text(input.bytes.get(), input.size);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) throw FileError::ZeroByte(path);
  if (text.size() > (uint64_t{1} << 40) - 1) throw std::bad_alloc();
  const size_t lines = CountLines(text);
  if (lines > kMaxLines) throw FileError::TooManyLines(path);

  // Finding the first lines is the first half of the work, writing them the second.
  const uint64_t total = 2 * std::max<uint64_t>(lines, 1);
  const auto report = [&](uint64_t done) {
    if (progress && !progress(done, total)) throw OperationStopped();
  };
  report(0);
  // Each line's verdict, a byte each, so that two threads may set them side by side.
  std::vector<uint8_t> kept(lines, 0);
  size_t kept_counts[2] = {0, 0};
  {
    const std::string code_set = LocaleCodeSet();
    // Two threads on a large input, each deciding the lines of one half of the hashes (each folds
    // and hashes every line, which costs less than waiting for memory); the calling thread
    // reports progress.
    const unsigned parts =
        lines >= kTwoThreadLines && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    const auto decide = [&](unsigned part) {
      FirstLines first(text, lines, code_set, part, parts);
      const auto keep = [&](size_t index) {
        kept[index] = 1;
        ++kept_counts[part];
      };
      size_t index = 0;
      ForEachLine(text, [&](size_t offset, size_t length) {
        first.Add(offset, length, keep);
        if (++index % (1 << 16) == 0 && part == 0) report(index);
      });
      first.Finish(keep);
    };
    if (parts == 2) {
      OnTwoThreads([&] { decide(0); }, [&] { decide(1); });
    } else {
      decide(0);
    }
  }
  const size_t kept_count = kept_counts[0] + kept_counts[1];
  report(lines);
  if (counts_ready) {
    counts_ready(DuplicateCounts{static_cast<int32_t>(lines), static_cast<int32_t>(kept_count)});
  }
  const ContentProducer produce = [&](const ContentSink& write) {
    CrLfOutput output(write);
    size_t index = 0;
    ForEachLine(text, [&](size_t offset, size_t length) {
      if (kept[index]) output.WriteLine(text.substr(offset, length));
      if (++index % (1 << 16) == 0) report(lines + index);
    });
    output.Flush();
  };
  if (options.write_result) {
    options.write_result(produce);
  } else {
    ReplaceFileContents(path, produce);
  }
  if (progress) progress(total, total);
}

}  // namespace tovrin
