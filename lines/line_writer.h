// LineWriter: one result file written line by line, each line followed by CR LF.
//
// OpenNew creates the file or empties an existing one, after taking an open file description
// write lock: a file another writer holds is a sharing violation ("I/O error 11") and nothing is
// emptied. An existing regular file whose permission bits let nobody write it is refused as
// read-only ("File access denied"), whatever the caller's privileges. Bytes go through a 128-byte
// buffer inside the writer and reach the system in writes of exactly 128 bytes, plus one shorter
// write at Finish (a caller may choose a larger block size); a character device is written out at
// the end of every line. Failures raise InOutError with the code and message of the error table
// (errors.h); the error names the file in Path() and carries the system's error number. A write
// that fails after part of a block reached a regular file cuts the file back to the blocks written
// whole before it. Where the file system takes no locks, the file is written without one.
//
// Given a SourceCheck (source_check.h) at OpenNew, the writer asks it about the buffer before
// each write. When it refuses a byte, the writer writes the whole lines before that byte, cuts a
// regular file back to the end of its last whole line, and lets the check raise its error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix_file.h"
#include "source_check.h"

namespace tovrin {

class LineWriter {
 public:
  // How bytes reach the system; tests replace it to record or fail writes. It behaves like
  // write(2): the number of bytes taken, or -1 with errno set.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t size)>;

  LineWriter() = default;
  ~LineWriter();  // closes a file left open, without writing what is buffered
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Resets the writer and opens `path` for writing, created or emptied. A file still open from an
  // interrupted use is closed first. `source`, when given, checks every write until the file is
  // closed.
  void OpenNew(const std::string& path, const SourceCheck* source = nullptr);
  // Appends the line's bytes and CR LF. Code 103 when not open.
  void WriteLine(std::string_view line);
  // Appends every line of `lines` (whole lines with their line ends, the last one's optional),
  // each followed by CR LF, and gives their number. Code 103 when not open.
  size_t WriteLines(std::string_view lines);
  // Writes what is buffered and closes the file. Code 103 when not open. When the last write
  // fails the writer stays open.
  void Finish();
  // Closes a file an error left open, dropping what is buffered. Never throws.
  void Abandon() noexcept;

  bool IsOpen() const noexcept { return file_.IsOpen(); }

  // The size of the buffer and of every write but the last: 128 bytes unless set. Takes effect at
  // the next OpenNew.
  void SetBlockSize(size_t size) { block_size_ = size > 0 ? size : 1; }

  // From the next OpenNew on, the writer writes the process's standard output as it is given
  // instead of the path: nothing is created, emptied, locked or cut back, a terminal gets every
  // line as it is written, and `name` stands for it in errors. An empty name goes back to files.
  void SetStandardOutput(std::string name) { standard_output_name_ = std::move(name); }
  bool WritesStandardOutput() const noexcept { return !standard_output_name_.empty(); }

  void SetWriteFunctionForTesting(WriteFunction write) { write_ = std::move(write); }

 private:
  void OpenStandardOutput();
  void Flush();  // hands the buffered bytes to the system in one write and empties the buffer
  // Writes the whole lines among the first `sound` bytes of the buffer, or cuts the file back to
  // its last whole line when they hold none.
  void KeepWholeLines(size_t sound);
  void WriteBlock(size_t size);  // writes the first `size` bytes of the buffer

  static ssize_t SystemWrite(int fd, const void* data, size_t size);

  FileDescriptor file_;
  bool per_line_ = false;
  bool regular_ = false;
  off_t written_ = 0;  // bytes of a regular file that whole writes put there
  const SourceCheck* source_ = nullptr;
  off_t whole_lines_ = 0;  // with a source: the end of the last whole line written
  size_t used_ = 0;
  size_t block_size_ = 128;
  std::vector<char> buffer_ = std::vector<char>(128);
  WriteFunction write_ = &SystemWrite;
  std::string path_;
  std::string standard_output_name_;
};

}  // namespace tovrin
