// Unnamed temporary files for the sorted runs of a file larger than the memory budget.
//
// A temporary file has no name (O_TMPFILE; where the file system has no unnamed files, a named
// one is removed right after its creation), so nothing of it remains once the process ends,
// however it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "posix_file.h"

namespace tovrin {

// The folder for temporary files: `requested` when not empty, else $TMPDIR when set and not
// empty, else /tmp.
std::string TemporaryFolder(const std::string& requested);

class UnnamedFile {
 public:
  // No file.
  UnnamedFile() = default;
  // Throws FileError "Cannot create a temporary file in %s: %s" (the folder, the reason).
  explicit UnnamedFile(const std::string& folder);
  UnnamedFile(UnnamedFile&&) noexcept = default;
  UnnamedFile& operator=(UnnamedFile&&) noexcept = default;

  // Appends `bytes`. Throws FileError "Cannot write a temporary file in %s: %s".
  void Append(std::string_view bytes);
  // Reads up to `size` bytes from `offset`; fewer only at the end. Throws FileError "Cannot read
  // a temporary file in %s: %s".
  size_t ReadAt(uint64_t offset, char* into, size_t size) const;

  // Gives the space of `length` bytes from `offset` back to the file system where it can (the
  // bytes read as zeros afterwards); never fails.
  void Discard(uint64_t offset, uint64_t length) noexcept;

  uint64_t Size() const noexcept { return size_; }
  const std::string& Folder() const noexcept { return folder_; }

 private:
  [[noreturn]] void Fail(const char* what, int error) const;

  std::string folder_;
  FileDescriptor fd_;
  uint64_t size_ = 0;
};

}  // namespace tovrin
