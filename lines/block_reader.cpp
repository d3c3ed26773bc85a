#include "block_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "errors.h"
#include "line_list.h"
#include "line_search.h"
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

BlockReader::BlockReader(const std::string& path, size_t block_size, size_t window_size)
    : BlockReader(InputFile(path), block_size, window_size) {}

BlockReader::BlockReader(InputFile input, size_t block_size, size_t window_size)
    : path_(input.Path()), input_(std::move(input)), block_size_(std::max<size_t>(block_size, 1)) {
  // Lines are counted only where the file is large enough to hold too many; a smaller file
  // cannot hold more lines than bytes. One that grows past the limit while it is read is refused
  // by its bytes, uncounted.
  const uint64_t size = input_.SizeAtOpening();
  count_lines_ = size >= kMaxLines;
  if (window_size > 0 && size >= window_size) {
    const size_t page = MappedWindow::PageSize();
    window_size_ = (window_size + page - 1) / page * page;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(size, window_size_));
    // Where the system maps nothing, the file is read instead.
    mapped_ = window_.Map(input_.Descriptor(), 0, length) == 0;
    if (mapped_) {
      map_end_ = length;
      window_end_ = length;
      ::posix_fadvise(input_.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
      return;
    }
  }
  capacity_ = 2 * block_size_;
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

BlockReader::~BlockReader() = default;

void BlockReader::Count(std::string_view lines) {
  lines_bound_ += count_lines_ ? CountLines(lines) : lines.size();
  if (lines_bound_ > kMaxLines) throw FileError::TooManyLines(path_);
}

void BlockReader::CheckNotCutShort(uint64_t size) const {
  if (size < pos_) throw FileError::Shortened(path_);
  // A damaged window of a file that still holds all its bytes met a page the disk could not give.
  // Otherwise the pages that faulted lay past a new end, where the file now ends.
  if (window_.Damaged() && size >= window_end_) throw FileError::CannotOpen(path_, EIO);
}

void BlockReader::EndAt(uint64_t size) noexcept {
  map_end_ = size;
  scanned_ = std::min(scanned_, size);
  checked_ = std::min(checked_, size);
}

size_t BlockReader::SoundPrefix(std::string_view copied) const noexcept {
  if (!mapped_) return copied.size();
  const void* zero = std::memchr(copied.data(), 0, copied.size());
  return zero == nullptr ? copied.size()
                         : static_cast<size_t>(static_cast<const char*>(zero) - copied.data());
}

void BlockReader::Refuse() const {
  CheckNotCutShort(input_.CurrentSize());
  // A zero byte where the reader saw none: the file was cut under the copy and has grown again
  // since.
  throw FileError::Shortened(path_);
}

bool BlockReader::MapMore() {
  const uint64_t size = input_.CurrentSize();
  CheckNotCutShort(size);
  if (size <= map_end_) {
    // What was cut off had not been handed over: the file ends early, as a read would find.
    EndAt(size);
    return false;
  }
  const size_t page = MappedWindow::PageSize();
  const uint64_t from = pos_ / page * page;
  // A line longer than the window doubles it.
  const uint64_t length =
      std::min<uint64_t>(size - from, std::max<uint64_t>(window_size_, 2 * (map_end_ - from)));
  if (const int error = window_.Map(input_.Descriptor(), from, static_cast<size_t>(length));
      error != 0) {
    throw FileError::CannotOpen(path_, error);
  }
  map_begin_ = from;
  map_end_ = from + length;
  window_end_ = map_end_;
  return true;
}

bool BlockReader::NextMapped(std::string_view& lines) {
  if (!window_.IsMapped()) throw FileError::CannotOpen(path_, EIO);  // a mapping failed before
  const uint64_t size = input_.CurrentSize();
  CheckNotCutShort(size);
  if (size < map_end_) EndAt(size);
  const auto at = [this](uint64_t offset) { return window_.Data() + (offset - map_begin_); };
  for (;;) {
    if (skip_lf_ && pos_ < map_end_) {
      skip_lf_ = false;
      if (*at(pos_) == '\n') ++pos_;
    }
    // The block ends at the last line end before pos_ + block_size_, or at the first one after
    // it for a longer line.
    const uint64_t limit = std::min(map_end_, pos_ + block_size_);
    const std::string_view rest(at(pos_), static_cast<size_t>(map_end_ - pos_));
    const size_t before = static_cast<size_t>(limit - pos_);
    size_t end = LastLineEnd(rest.data(), 0, before);
    if (end == before)
      end = FindLineEnd(rest, static_cast<size_t>(std::max(limit, scanned_) - pos_));
    uint64_t cut;
    bool cr_at_end = false;
    if (end == rest.size()) {
      scanned_ = map_end_;
      if (MapMore()) continue;
      if (pos_ == map_end_) return false;
      cut = map_end_;  // a last line without a line end
    } else {
      cut = pos_ + end + 1;
      if (rest[end] == '\r') {
        // A CR LF is one line end: the LF goes with it, or is passed over at the next call.
        if (cut == map_end_) {
          cr_at_end = true;
        } else if (*at(cut) == '\n') {
          ++cut;
        }
      }
    }
    const uint64_t check_to = std::max(cut, limit);
    if (checked_ < check_to) {
      if (std::memchr(at(checked_), 0, static_cast<size_t>(check_to - checked_)) != nullptr) {
        // The file holds a zero byte, or bytes cut off it since it was mapped read as zeros and
        // it ends earlier now.
        const uint64_t size = input_.CurrentSize();
        CheckNotCutShort(size);
        if (size < check_to) {
          EndAt(size);
          continue;
        }
        throw FileError::ZeroByte(path_);
      }
      checked_ = check_to;
    }
    skip_lf_ = cr_at_end;
    lines = std::string_view(at(pos_), static_cast<size_t>(cut - pos_));
    pos_ = cut;
    Count(lines);
    return true;
  }
}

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
  if (mapped_) return NextMapped(lines);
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
        if (held > longest_line_) throw FileError::LineTooLong(path_);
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
    Count(lines);
    return true;
  }
}

}  // namespace tovrin
