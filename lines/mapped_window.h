// MappedWindow: a stretch of a file mapped into memory for reading, safe against the file
// shrinking under it.
//
// A page of a file mapping that lies past the file's end once the file was cut shorter (or that
// the system cannot read) raises SIGBUS when touched, which would end the process. This library
// sets no signal handler: a program that wants files mapped installs one at start-up that passes
// each bus error to AnswerBusError, and then calls AllowMapping. Until it does, Map refuses and
// readers read their files instead. AnswerBusError puts zero-filled memory over the window from
// the faulting page on and marks the window damaged; the access then goes on and reads zeros. The
// owner checks Damaged() before it trusts what it read. The tail of a file's last page past a new,
// shorter end reads as zeros without any fault, so a cut is seen by the file's size as well.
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

  // The program's bus-error handler is in place and calls AnswerBusError: files may be mapped
  // from now on, by every thread.
  static void AllowMapping() noexcept;
  static bool MappingAllowed() noexcept;
  // For the program's SIGBUS handler, and async-signal-safe: when `address` lies in a window
  // mapped at this moment, puts zero-filled pages over that window from the faulting page on,
  // marks it damaged and gives true (the faulting access, made again, reads zeros). False for an
  // address in no window: the fault is not ours.
  static bool AnswerBusError(const void* address) noexcept;

  // The size of a page: offsets given to Map are multiples of it.
  static size_t PageSize() noexcept;

  // Maps `length` (more than 0) bytes of `fd` from `offset`, a multiple of the page size, in
  // place of what was mapped before; their pages are read in at once. Gives 0, or the errno of
  // the failure (ENOTSUP before AllowMapping); then nothing is mapped.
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
