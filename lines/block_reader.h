// BlockReader: a text file read front to back in blocks of whole lines, through one reused buffer
// or through a window of the file mapped into memory.
//
// Each block runs from the start of a line to just after a line end, or to the end of the input
// for a last line without one, so that splitting every block on its own (ForEachLine) gives the
// lines of the whole file, in order. A CR at the end of one read and an LF at the start of the
// next are one line end: the block ends after the CR and the LF is passed over. A line longer
// than the block size grows the buffer until it fits; memory is the block size or the longest
// line, whichever is larger. The file is read to its end as it is at that moment, so a file that
// grows while it is read is followed, and one that shrinks ends early.
//
// Given a window size, and once the program has allowed mapping (mapped_window.h), a file of at
// least that size is not read but mapped, a window at a time, and handed over in blocks of about
// the block size from the mapping: no copy is made. A window starts at the page of the first line
// not handed over yet and grows for a line longer than it. The file's size is looked at before
// each block. A file cut shorter than what was handed over already gives FileError::Shortened at
// the next call; a mapped page the system cannot read, "Cannot open file %s" with EIO. The bytes
// of a block handed over may still turn into zeros when the file is cut later, so the reader is
// also the SourceCheck (source_check.h) of the writers that copy them: it refuses the first zero
// byte, which no line handed over holds, and raises the error that says why.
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
#include "mapped_window.h"
#include "source_check.h"

namespace tovrin {

class BlockReader final : public SourceCheck {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{1} << 18;
  static constexpr size_t kDefaultWindowSize = size_t{8} << 20;

  // Opens the file at `path`, keeping a read lock on it until the reader dies. `block_size`
  // (at least 1) is the size of each read, or of each block from a mapping. A `window_size` of 0
  // never maps; another is rounded up to whole pages.
  explicit BlockReader(const std::string& path, size_t block_size = kDefaultBlockSize,
                       size_t window_size = 0);
  // Reads an input opened already (standard input, say), the same way.
  explicit BlockReader(InputFile input, size_t block_size = kDefaultBlockSize,
                       size_t window_size = 0);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block of whole lines, at least one line long; false at the end of the input. The
  // view stays valid until the next call.
  bool Next(std::string_view& lines);

  // Whether the file is mapped rather than read.
  bool Mapped() const noexcept { return mapped_; }

  // SourceCheck: a mapped file's bytes up to the first zero byte are sound; a read file's all are.
  size_t SoundPrefix(std::string_view copied) const noexcept override;
  [[noreturn]] void Refuse() const override;

  // Refuses a line longer than `bytes` with FileError::LineTooLong before the buffer grows past
  // it (files that are read, not mapped).
  void LimitLineLength(size_t bytes) noexcept { longest_line_ = bytes; }
  // The size of the buffer, which a long line grows.
  size_t BufferSize() const noexcept { return capacity_; }

  // Bytes of the file read so far, and its size when it was opened.
  uint64_t BytesRead() const noexcept { return mapped_ ? checked_ : bytes_read_; }
  uint64_t SizeAtOpen() const noexcept { return input_.SizeAtOpening(); }
  const std::string& Path() const noexcept { return path_; }
  // The open file, for its status.
  int Descriptor() const noexcept { return input_.Descriptor(); }

 private:
  // Reads once into the free end of the buffer, growing it when it is full. False at the end.
  bool ReadMore();
  bool NextMapped(std::string_view& lines);
  // Maps a window from the page of `pos_` that reaches past `map_end_`. False when the file ends
  // at `map_end_` or before.
  bool MapMore();
  // Throws when the file, now of `size` bytes, was cut shorter than what was handed over, or a
  // page could not be read.
  void CheckNotCutShort(uint64_t size) const;
  // The file ends at `size`, before the end of the window: it was cut past what was handed over.
  void EndAt(uint64_t size) noexcept;
  // Counts the lines of a block handed over.
  void Count(std::string_view lines);

  std::string path_;
  InputFile input_;
  size_t block_size_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // the first byte not handed over yet
  size_t end_ = 0;    // the end of the bytes read
  bool at_end_ = false;
  bool skip_lf_ = false;  // the last block ended with a CR: an LF right after it belongs to it
  size_t longest_line_ = SIZE_MAX;
  uint64_t bytes_read_ = 0;
  // An upper bound on the lines handed over: counted exactly when the file may hold more lines
  // than the limit, else its bytes.
  uint64_t lines_bound_ = 0;
  bool count_lines_ = false;

  // A mapped file: its window, and file offsets.
  bool mapped_ = false;
  size_t window_size_ = 0;
  MappedWindow window_;
  uint64_t map_begin_ = 0;   // the offset of the window's first byte
  uint64_t map_end_ = 0;     // the end of the window's bytes, or the file's, whichever is first
  uint64_t window_end_ = 0;  // the end of the window's bytes as mapped
  uint64_t pos_ = 0;         // the first byte not handed over yet
  uint64_t scanned_ = 0;     // no line end lies in [pos_ + block_size_, scanned_)
  uint64_t checked_ = 0;     // the bytes before hold no zero byte
};

}  // namespace tovrin
