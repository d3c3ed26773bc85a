#include "keep_order.h"

#include <errno.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "atomic_replace.h"
#include "block_reader.h"
#include "crlf_output.h"
#include "errors.h"
#include "file_identity.h"
#include "folded_line_hash.h"
#include "input_file.h"
#include "line_search.h"
#include "line_splitter.h"
#include "locale_env.h"
#include "memory_budget.h"
#include "text_folder.h"
#include "two_threads.h"
#include "unnamed_file.h"

namespace tovrin {
namespace {

constexpr uint64_t kMaxLines = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// From this many bytes on, two threads hash the lines and find the first lines.
constexpr size_t kTwoThreadBytes = size_t{1} << 20;

// Starts fetching the memory at `address` into the cache. A plain prefetch instruction: the
// compiler's own builtin may be dropped where the address comes from memory read just before.
inline void Prefetch(const void* address) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

// Asks the system to back [data, data + size) with large pages where it may: lookups spread over
// hundreds of megabytes then rarely miss the address translation cache. Only the whole large
// pages inside the range are advised; a refusal leaves small pages.
void AdviseLargePages(const void* data, size_t size) noexcept {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// An array of 64-bit words, zero at first, in memory of its own that may take large pages.
class WordTable {
 public:
  explicit WordTable(size_t words) : size_(words * sizeof(uint64_t)) {
    void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint64_t*>(data);
    AdviseLargePages(data_, size_);
  }
  ~WordTable() { munmap(data_, size_); }
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;
  uint64_t& operator[](size_t i) noexcept { return data_[i]; }
  const uint64_t& operator[](size_t i) const noexcept { return data_[i]; }

 private:
  size_t size_;
  uint64_t* data_;
};

// The slots of the table of first lines for `lines` lines.
size_t TableSlots(size_t lines) {
  return std::bit_ceil(std::max<size_t>(lines + lines / 3 + 1, 16));
}

// The first line of each group found so far, by the hash of its folded text: each slot holds the
// line's offset plus one (40 bits) and the hash's top 24 bits, or 0 (kEmpty). The table is sized
// once for the lines it may be given, at most three quarters full. The slot a hash goes to, and the
// earlier line a slot names, may be fetched from memory ahead of their use, so that lookups do not
// wait for memory one by one.
class FirstLines {
 public:
  FirstLines(std::string_view text, size_t lines, const std::string& code_set)
      : text_(text), hasher_(code_set), mask_(TableSlots(lines) - 1), slots_(mask_ + 1) {}

  void FetchSlot(uint64_t hash) const noexcept { Prefetch(&slots_[hash & mask_]); }
  void FetchEarlierLine(uint64_t hash) const noexcept {
    const uint64_t entry = slots_[hash & mask_];
    if (entry == kEmpty) return;
    // Lines are mostly short, but often cross into a second cache line.
    const char* line = text_.data() + (entry & kOffsetMask) - 1;
    Prefetch(line);
    Prefetch(line + 48);
  }

  // Whether the line at `offset` is the first of its group; it is added when it is.
  bool Insert(size_t offset, size_t length, uint64_t hash) {
    const uint64_t tag = (hash >> 40) << 40;
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const uint64_t entry = slots_[slot];
      if (entry == kEmpty) {
        slots_[slot] = tag | (offset + 1);
        return true;
      }
      if ((entry & ~kOffsetMask) == tag && SameLine((entry & kOffsetMask) - 1, offset, length)) {
        return false;
      }
    }
  }

 private:
  static constexpr uint64_t kOffsetMask = (uint64_t{1} << 40) - 1;
  static constexpr uint64_t kEmpty = 0;

  bool SameLine(uint64_t earlier, size_t offset, size_t length) {
    const size_t start = static_cast<size_t>(earlier);
    const std::string_view line = text_.substr(offset, length);
    // Most equal lines are as long as each other: their bytes are compared before the earlier
    // line's end is looked for.
    if (start + length <= text_.size()) {
      const size_t after = start + length;
      const bool ends = after == text_.size() || text_[after] == '\n' || text_[after] == '\r';
      switch (hasher_.SameAscii(text_.substr(start, length), line)) {
        case FoldedLineHash::kSame:
          // An ASCII line is the same as only one as long as itself.
          return ends;
        case FoldedLineHash::kDifferent:
          return false;
        case FoldedLineHash::kUnknown:
          break;
      }
    }
    return hasher_.Same(text_.substr(start, FindLineEnd(text_, start) - start),
                        text_.substr(offset, length));
  }

  std::string_view text_;
  FoldedLineHash hasher_;
  size_t mask_;
  WordTable slots_;
};

// Whether two threads share the work on `text`.
bool OnTwoThreadsFor(std::string_view text) {
  return text.size() >= kTwoThreadBytes && std::thread::hardware_concurrency() > 1;
}

// The memory deciding `text` in memory takes, the text included: a hash and a verdict a line, and
// the tables of first lines.
uint64_t InMemoryBytes(std::string_view text) {
  const uint64_t lines = CountLines(text);
  const unsigned parts = OnTwoThreadsFor(text) ? 2 : 1;
  return text.size() + lines * (sizeof(uint64_t) + 1) +
         parts * TableSlots(static_cast<size_t>(lines / parts)) * sizeof(uint64_t);
}

// Where the second of two halves of `text` begins: the start of a line near the middle.
size_t MiddleLineStart(std::string_view text) {
  const size_t end = FindLineEnd(text, text.size() / 2);
  if (end >= text.size()) return text.size();
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// Lines kept in a file of records: each line's number (8 bytes), its length (8 bytes) and its
// bytes, written through a buffer.
class RecordFile {
 public:
  RecordFile(const std::string& folder, size_t buffer) : file_(folder), limit_(buffer) {}
  void Add(uint64_t index, std::string_view line) {
    const uint64_t header[2] = {index, line.size()};
    pending_.append(reinterpret_cast<const char*>(header), sizeof header);
    pending_.append(line);
    if (pending_.size() >= limit_) Flush();
  }
  void Flush() {
    if (pending_.empty()) return;
    file_.Append(pending_);
    pending_.clear();
  }
  const UnnamedFile& File() const { return file_; }

 private:
  UnnamedFile file_;
  size_t limit_;
  std::string pending_;
};

// Reads the records of a RecordFile in order, through a buffer.
class RecordReader {
 public:
  RecordReader(const UnnamedFile& file, size_t buffer) : file_(file), size_(buffer) {}
  // The next record; false at the end.
  bool Next(uint64_t& index, std::string_view& line) {
    if (!Have(16)) return false;
    uint64_t header[2];
    std::memcpy(header, buffer_.data() + at_, sizeof header);
    if (!Have(16 + header[1])) return false;
    index = header[0];
    line = std::string_view(buffer_.data() + at_ + 16, static_cast<size_t>(header[1]));
    at_ += 16 + static_cast<size_t>(header[1]);
    return true;
  }

 private:
  // Whether `count` bytes stand in the buffer from at_, reading more where needed.
  bool Have(uint64_t count) {
    if (buffer_.size() - at_ >= count) return true;
    buffer_.erase(0, at_);
    at_ = 0;
    const uint64_t left = file_.Size() - offset_;
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(left, std::max<uint64_t>(size_, count - buffer_.size())));
    if (want == 0) return false;
    const size_t held = buffer_.size();
    buffer_.resize(held + want);
    const size_t got = file_.ReadAt(offset_, buffer_.data() + held, want);
    buffer_.resize(held + got);
    offset_ += got;
    return buffer_.size() >= count;
  }

  const UnnamedFile& file_;
  size_t size_;
  std::string buffer_;
  size_t at_ = 0;
  uint64_t offset_ = 0;
};

// What the file was when its reading ended, so that the write-back replaces it only while no other
// program has changed it since; standard input is never written back.
FileIdentity ReadAs(const BlockReader& input, const std::string& path,
                    const DuplicateRemovalOptions& options) {
  FileIdentity identity;
  if (options.read_standard_input) return identity;
  if (!IdentityAfterReading(input.Descriptor(), input.BytesRead(), identity)) {
    throw FileError::CannotOpen(path, errno);
  }
  return identity;
}

// The kept lines go where the caller asked, or replace the file as it was read.
void WriteResult(const DuplicateRemovalOptions& options, const std::string& path,
                 const FileIdentity& read_as, const ContentProducer& produce) {
  if (options.write_result) return options.write_result(produce);
  ReplaceFileContents(path, ReplaceOptions{&read_as}, produce);
}

// Beyond the budget: each line goes, with its number, to one of `parts` temporary files by the
// hash of its folded text, so that the lines of a group meet in one file and each file fits the
// budget. Each file's first lines are found in memory and kept in a file of their own, in order;
// merging those by line number gives the lines kept in input order.
void KeepOrderInParts(std::unique_ptr<BlockReader> input, std::string first_text,
                      const std::string& path, const CountsReady& counts_ready,
                      const Progress& progress, const DuplicateRemovalOptions& options,
                      uint64_t budget, size_t parts) {
  const std::string folder = TemporaryFolder(options.temporary_folder);
  const std::string code_set = LocaleCodeSet();
  const size_t buffer =
      static_cast<size_t>(std::clamp<uint64_t>(budget / (4 * parts), 4096, uint64_t{1} << 16));
  const int shift = 64 - std::countr_zero(parts);
  const auto report = [&](uint64_t done, uint64_t total) {
    if (progress && !progress(done, total)) throw OperationStopped();
  };
  std::vector<RecordFile> spread;
  spread.reserve(parts);
  for (size_t p = 0; p < parts; ++p) spread.emplace_back(folder, buffer);
  TextFolder folder_of_lines(code_set);
  std::string folded;
  uint64_t lines = 0;
  const auto spread_lines = [&](std::string_view text) {
    ForEachLine(text, [&](size_t offset, size_t length) {
      const std::string_view line = text.substr(offset, length);
      folder_of_lines.FoldLine(line, folded);
      const uint64_t hash = std::hash<std::string_view>{}(folded);
      spread[static_cast<size_t>(hash >> shift)].Add(lines++, line);
    });
    if (lines > kMaxLines) throw FileError::TooManyLines(path);
  };
  spread_lines(first_text);
  std::string_view block;
  while (input->Next(block)) {
    spread_lines(block);
    report(0, 1);
  }
  const FileIdentity read_as = ReadAs(*input, path, options);
  input.reset();
  std::string().swap(first_text);
  std::vector<RecordFile> kept;
  kept.reserve(parts);
  uint64_t kept_count = 0;
  for (size_t p = 0; p < parts; ++p) {
    spread[p].Flush();
    const UnnamedFile& file = spread[p].File();
    std::string text(static_cast<size_t>(file.Size()), '\0');
    if (!text.empty()) file.ReadAt(0, text.data(), text.size());
    spread[p] = RecordFile(folder, 1);  // gives the file's space back
    kept.emplace_back(folder, buffer);
    // The records' lines, found again by their offsets in `text`.
    std::vector<std::pair<uint64_t, std::string_view>> records;
    for (size_t at = 0; at + 16 <= text.size();) {
      uint64_t header[2];
      std::memcpy(header, text.data() + at, sizeof header);
      records.emplace_back(header[0], std::string_view(text).substr(at + 16, header[1]));
      at += 16 + static_cast<size_t>(header[1]);
    }
    std::unordered_map<std::string, bool> seen;
    for (const auto& [index, line] : records) {
      folder_of_lines.FoldLine(line, folded);
      if (seen.emplace(folded, true).second) {
        kept[p].Add(index, line);
        ++kept_count;
      }
    }
    kept[p].Flush();
    report(p + 1, 2 * parts);
  }
  if (counts_ready) {
    counts_ready(DuplicateCounts{static_cast<int32_t>(lines), static_cast<int32_t>(kept_count)});
  }
  const ContentProducer produce = [&](const ContentSink& write) {
    CrLfOutput output(write);
    std::vector<RecordReader> readers;
    readers.reserve(parts);
    using Head = std::pair<uint64_t, size_t>;  // line number, part
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<std::string_view> lines_at(parts);
    for (size_t p = 0; p < parts; ++p) {
      readers.emplace_back(kept[p].File(), buffer);
      uint64_t index;
      if (readers[p].Next(index, lines_at[p])) heads.emplace(index, p);
    }
    while (!heads.empty()) {
      const size_t p = heads.top().second;
      heads.pop();
      output.WriteLine(lines_at[p]);
      uint64_t index;
      if (readers[p].Next(index, lines_at[p])) heads.emplace(index, p);
    }
    output.Flush();
  };
  WriteResult(options, path, read_as, produce);
  if (progress) progress(1, 1);
}

void KeepOrderInMemory(std::string_view text, const std::string& path, const FileIdentity& read_as,
                       const CountsReady& counts_ready, const Progress& progress,
                       const DuplicateRemovalOptions& options) {
  if (text.size() > (uint64_t{1} << 40) - 1) throw std::bad_alloc();
  // Two threads on a large input: each takes half of the lines to hash, then the lines of half of
  // the hashes to decide. The calling thread reports progress.
  const bool two = OnTwoThreadsFor(text);
  const size_t middle = two ? MiddleLineStart(text) : text.size();
  const std::string_view halves[2] = {text.substr(0, middle), text.substr(middle)};
  size_t half_lines[2] = {0, 0};
  const auto on_both = [&](auto&& work) {
    if (two) {
      OnTwoThreads([&] { work(0u); }, [&] { work(1u); });
    } else {
      work(0u);
    }
  };
  on_both([&](unsigned half) { half_lines[half] = CountLines(halves[half]); });
  const size_t lines = half_lines[0] + half_lines[1];
  if (lines > kMaxLines) throw FileError::TooManyLines(path);
  // Hashing, finding the first lines and writing them are a third of the work each.
  const uint64_t total = 3 * std::max<uint64_t>(lines, 1);
  const auto report = [&](uint64_t done) {
    if (progress && !progress(done, total)) throw OperationStopped();
  };
  report(0);
  const std::string code_set = LocaleCodeSet();
  std::vector<uint64_t> hashes(lines);
  on_both([&](unsigned half) {
    FoldedLineHash hasher(code_set);
    uint64_t* out = hashes.data() + (half == 0 ? 0 : half_lines[0]);
    size_t index = 0;
    ForEachLine(halves[half], [&](size_t offset, size_t length) {
      out[index] = hasher.Hash(halves[half].substr(offset, length));
      if (++index % (1 << 16) == 0 && half == 0) report(std::min<uint64_t>(2 * index, lines));
    });
  });
  report(lines);
  // Each line's verdict, a byte each, so that two threads may set them side by side.
  std::vector<uint8_t> kept(lines, 0);
  size_t kept_counts[2] = {0, 0};
  const unsigned parts = two ? 2 : 1;
  on_both([&](unsigned part) {
    // The part a line belongs to, by its hash's top bit (the slot comes from the low bits).
    const auto mine = [&](uint64_t hash) { return parts == 1 || (hash >> 63) == part; };
    FirstLines first(text, lines / parts, code_set);
    constexpr size_t kSlotAhead = 48, kLineAhead = 24;
    size_t index = 0;
    ForEachLine(text, [&](size_t offset, size_t length) {
      const size_t i = index++;
      if (i + kSlotAhead < lines && mine(hashes[i + kSlotAhead])) {
        first.FetchSlot(hashes[i + kSlotAhead]);
      }
      if (i + kLineAhead < lines && mine(hashes[i + kLineAhead])) {
        first.FetchEarlierLine(hashes[i + kLineAhead]);
      }
      if (mine(hashes[i]) && first.Insert(offset, length, hashes[i])) {
        kept[i] = 1;
        ++kept_counts[part];
      }
      if (index % (1 << 16) == 0 && part == 0) report(lines + index);
    });
  });
  std::vector<uint64_t>().swap(hashes);
  const size_t kept_count = kept_counts[0] + kept_counts[1];
  report(2 * lines);
  if (counts_ready) {
    counts_ready(DuplicateCounts{static_cast<int32_t>(lines), static_cast<int32_t>(kept_count)});
  }
  const ContentProducer produce = [&](const ContentSink& write) {
    CrLfOutput output(write);
    size_t index = 0;
    ForEachLine(text, [&](size_t offset, size_t length) {
      if (kept[index]) output.WriteLine(text.substr(offset, length));
      if (++index % (1 << 16) == 0) report(2 * lines + index);
    });
    output.Flush();
  };
  WriteResult(options, path, read_as, produce);
  if (progress) progress(total, total);
}

}  // namespace

void RemoveDuplicatesKeepingOrder(const std::string& path, const CountsReady& counts_ready,
                                  const Progress& progress,
                                  const DuplicateRemovalOptions& options) {
  const uint64_t budget =
      options.memory_budget != 0 ? options.memory_budget : DefaultMemoryBudget();
  // The input is closed (giving up its read lock) before the result is written.
  auto input = std::make_unique<BlockReader>(
      options.read_standard_input ? InputFile::StandardInput(path) : InputFile(path),
      size_t{1} << 20);
  // In memory the input takes about 1.5 to 2 times its size: one that is read whole within
  // two thirds of the budget is decided in memory when all it needs fits.
  const uint64_t fits = budget / 3 * 2;
  std::string text;
  // Room for all that may be read here at once (standard input's size is not known): growing it
  // would hold two copies for a moment.
  const uint64_t expected =
      options.read_standard_input ? fits : std::min<uint64_t>(input->SizeAtOpen(), fits);
  text.reserve(static_cast<size_t>(expected) + (size_t{1} << 21));
  AdviseLargePages(text.data(), text.capacity());
  std::string_view block;
  bool more = true;
  while (text.size() <= fits && (more = input->Next(block))) text.append(block);
  if (!more && InMemoryBytes(text) <= budget) {
    const FileIdentity read_as = ReadAs(*input, path, options);
    input.reset();
    return KeepOrderInMemory(text, path, read_as, counts_ready, progress, options);
  }
  // Parts of about an eighth of the budget each (their lines and a table of their groups); standard
  // input, of unknown size, gets the most.
  const uint64_t size = std::max<uint64_t>(input->SizeAtOpen(), text.size());
  const size_t parts = options.read_standard_input
                           ? 256
                           : std::clamp<size_t>(std::bit_ceil(size * 8 / budget + 1), 2, 256);
  KeepOrderInParts(std::move(input), std::move(text), path, counts_ready, progress, options, budget,
                   parts);
}

}  // namespace tovrin
