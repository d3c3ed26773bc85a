#include "block_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "errors.h"
#include "line_list.h"
#include "line_splitter.h"

namespace tovrin {
namespace {

constexpr uint64_t kMaxLines = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// The position of the last CR or LF in [from, to), or `to` when there is none. Lines are short,
// so a backward scan ends after a few bytes.
size_t LastLineEnd(const char* bytes, size_t from, size_t to) noexcept {
  for (size_t p = to; p > from; --p) {
    const char c = bytes[p - 1];
    if (c == '\n' || c == '\r') return p - 1;
  }
  return to;
}

}  // namespace

BlockReader::BlockReader(const std::string& path, size_t block_size)
    : path_(path), input_(path), block_size_(std::max<size_t>(block_size, 1)) {
  // Lines are counted only where the file is large enough to hold too many; a smaller file
  // cannot hold more lines than bytes. One that grows past the limit while it is read is refused
  // by its bytes, uncounted.
  count_lines_ = input_.SizeAtOpening() >= kMaxLines;
  capacity_ = 2 * block_size_;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

BlockReader::~BlockReader() = default;

bool BlockReader::ReadMore() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < block_size_) {
    const size_t larger = std::max(2 * capacity_, end_ + block_size_);
    auto grown = std::make_unique_for_overwrite<char[]>(larger);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = larger;
  }
  const size_t size = input_.Read(buffer_.get() + end_, block_size_);
  if (size == 0) return false;
  if (std::memchr(buffer_.get() + end_, 0, size) != nullptr) throw FileError::ZeroByte(path_);
  end_ += size;
  bytes_read_ += size;
  return true;
}

bool BlockReader::Next(std::string_view& lines) {
  // What is left after the last block holds no line end: read on until there is one.
  size_t unscanned = begin_;
  for (;;) {
    if (skip_lf_ && begin_ < end_) {
      skip_lf_ = false;
      if (buffer_[begin_] == '\n') ++begin_;
      unscanned = std::max(unscanned, begin_);
    }
    const size_t last = LastLineEnd(buffer_.get(), unscanned, end_);
    size_t cut = last + 1;
    if (last == end_) {
      if (!at_end_) {
        const size_t held = end_ - begin_;
        at_end_ = !ReadMore();
        unscanned = begin_ + held;  // ReadMore moved the unread bytes to the front
        continue;
      }
      if (begin_ == end_) return false;
      cut = end_;  // a last line without a line end
    } else {
      // A CR as the last byte read may be the first half of a CR LF whose LF is not read yet.
      skip_lf_ = buffer_[last] == '\r' && cut == end_;
    }
    lines = std::string_view(buffer_.get() + begin_, cut - begin_);
    begin_ = cut;
    lines_bound_ += count_lines_ ? CountLines(lines) : lines.size();
    if (lines_bound_ > kMaxLines) throw FileError::TooManyLines(path_);
    return true;
  }
}

}  // namespace tovrin
