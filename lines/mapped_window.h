// MappedWindow: a stretch of a file mapped into memory for reading, safe against the file
// shrinking under it.
//
// A page of a file mapping that lies past the file's end once the file was cut shorter (or that
// the system cannot read) raises SIGBUS when touched, which would end the process. While a window
// is mapped, a SIGBUS handler of the library answers a fault inside it by putting zero-filled
// memory over the window from the faulting page on and marking the window damaged; the access
// then goes on and reads zeros. The owner checks Damaged() before it trusts what it read. Faults
// anywhere else go to the handler that was there before, or end the process as they would have.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrin {

class MappedWindow {
 public:
  MappedWindow() = default;
  ~MappedWindow() { Unmap(); }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // The size of a page: offsets given to Map are multiples of it.
  static size_t PageSize() noexcept;

  // Maps `length` (more than 0) bytes of `fd` from `offset`, a multiple of the page size, in
  // place of what was mapped before; their pages are read in at once. Gives 0, or the errno of
  // the failure (then nothing is mapped).
  int Map(int fd, uint64_t offset, size_t length) noexcept;
  void Unmap() noexcept;

  bool IsMapped() const noexcept { return data_ != nullptr; }
  const char* Data() const noexcept { return data_; }
  // Whether a page of a window this object mapped could not be read; its bytes read as zeros.
  bool Damaged() const noexcept;

 private:
  char* data_ = nullptr;
  size_t length_ = 0;
  int slot_ = -1;             // where the fault handler finds the window
  bool was_damaged_ = false;  // an earlier window was
};

}  // namespace tovrin
