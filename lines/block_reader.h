// BlockReader: a text file read front to back in blocks of whole lines, through one reused buffer.
//
// Each block runs from the start of a line to just after a line end, or to the end of the input
// for a last line without one, so that splitting every block on its own (ForEachLine) gives the
// lines of the whole file, in order. A CR at the end of one read and an LF at the start of the
// next are one line end: the block ends after the CR and the LF is passed over. A line longer
// than the block size grows the buffer until it fits; memory is the block size or the longest
// line, whichever is larger. The file is read to its end as it is at that moment, so a file that
// grows while it is read is followed.
//
// Only regular files are read, with the errors LineList::LoadLines gives: FileError "Cannot open
// file %s" when the file cannot be opened or read, is not a regular file, or is held by a writer;
// FileError::ZeroByte when a block holds a zero byte; and an error when the file holds more than
// 2147483647 lines. Errors found while reading come with the block that holds them, so the blocks
// handed over before are good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input_file.h"

namespace tovrin {

class BlockReader {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{1} << 18;

  // Opens the file at `path`, keeping a read lock on it until the reader dies. `block_size`
  // (at least 1) is the size of each read.
  explicit BlockReader(const std::string& path, size_t block_size = kDefaultBlockSize);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block of whole lines, at least one line long; false at the end of the input. The
  // view stays valid until the next call.
  bool Next(std::string_view& lines);

  // Bytes of the file read so far, and its size when it was opened.
  uint64_t BytesRead() const noexcept { return bytes_read_; }
  uint64_t SizeAtOpen() const noexcept { return input_.SizeAtOpening(); }
  const std::string& Path() const noexcept { return path_; }

 private:
  // Reads once into the free end of the buffer, growing it when it is full. False at the end.
  bool ReadMore();

  std::string path_;
  InputFile input_;
  size_t block_size_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // the first byte not handed over yet
  size_t end_ = 0;    // the end of the bytes read
  bool at_end_ = false;
  bool skip_lf_ = false;  // the last block ended with a CR: an LF right after it belongs to it
  uint64_t bytes_read_ = 0;
  // An upper bound on the lines handed over: counted exactly when the file may hold more lines
  // than the limit, else its bytes.
  uint64_t lines_bound_ = 0;
  bool count_lines_ = false;
};

}  // namespace tovrin
