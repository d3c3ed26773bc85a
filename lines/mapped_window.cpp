/*
 * Keeps a fixed table of the windows mapped at this moment so that a SIGBUS handler can find the
 * one holding a faulting address without locks or allocation. Map claims a free slot by
 * compare-exchange, maps the file, then publishes the range with end stored last. Unmap clears end
 * first, unmaps, then frees the slot. AnswerBusError covers the window's tail with zero pages and
 * sets the slot's damaged flag, which Unmap folds into the object's own flag.
 */
#include "mapped_window.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace tovrin {
namespace {

// The windows mapped at this moment, where AnswerBusError looks them up. A slot's range is
// [begin, end); end is 0 while the slot is free or being filled.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};
// At most 64 windows can be mapped across the process at once; Map gives EBUSY beyond that.
constexpr int kSlots = 64;
Slot slots[kSlots];

// Set once by AllowMapping, before the first window: the signal handler's path may not ask the
// system for the page size.
std::atomic<size_t> page_size_for_faults{0};
static_assert(std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<uintptr_t>::is_always_lock_free,
              "the signal handler's path uses these atomics");

size_t SystemPageSize() noexcept { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

void MappedWindow::AllowMapping() noexcept {
  page_size_for_faults.store(PageSize(), std::memory_order_release);
}

bool MappedWindow::MappingAllowed() noexcept {
  return page_size_for_faults.load(std::memory_order_acquire) != 0;
}

// Only atomics and mmap, a system call, here: it runs inside a signal handler.
bool MappedWindow::AnswerBusError(const void* address) noexcept {
  const size_t page_size = page_size_for_faults.load(std::memory_order_acquire);
  if (page_size == 0) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (Slot& slot : slots) {
    // End is read first with acquire, pairing with the release store in Map, so a non-zero end
    // guarantees begin is already set; a free slot's end of 0 matches no address.
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    if (at < begin || at >= end) continue;
    // Rounds down to the page start: with 4096-byte pages and a window at a page boundary B, a
    // fault at B+5000 replaces from B+4096 to the window's end.
    const uintptr_t page = at & ~(uintptr_t{page_size} - 1);
    // The handler may interrupt code that is about to read errno, so mmap's changes to it are
    // undone.
    const int saved_errno = errno;
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved_errno;
    if (zeros == MAP_FAILED) return false;
    slot.damaged.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

size_t MappedWindow::PageSize() noexcept {
  static const size_t page_size = SystemPageSize();
  return page_size;
}

int MappedWindow::Map(int fd, uint64_t offset, size_t length) noexcept {
  Unmap();
  if (!MappingAllowed()) return ENOTSUP;
  int slot = 0;
  // A failed compare_exchange writes the current value into expected, so it is reset to false
  // before each next try.
  for (bool expected = false; slot < kSlots; ++slot, expected = false) {
    if (slots[slot].taken.compare_exchange_strong(expected, true)) break;
  }
  if (slot == kSlots) return EBUSY;
  void* data =
      ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(offset));
  if (data == MAP_FAILED) {
    const int error = errno;
    slots[slot].taken.store(false);
    return error;
  }
  data_ = static_cast<char*>(data);
  length_ = length;
  slot_ = slot;
  // The flag is cleared before end publishes the range, so a fault in the new window never sees a
  // stale mark.
  slots[slot].damaged.store(false, std::memory_order_relaxed);
  slots[slot].begin.store(reinterpret_cast<uintptr_t>(data_), std::memory_order_relaxed);
  slots[slot].end.store(reinterpret_cast<uintptr_t>(data_) + length, std::memory_order_release);
  return 0;
}

void MappedWindow::Unmap() noexcept {
  if (data_ == nullptr) return;
  Slot& slot = slots[slot_];
  // Kept past the unmap so that Damaged still reports a window already replaced.
  was_damaged_ = was_damaged_ || slot.damaged.load(std::memory_order_relaxed);
  // The range is withdrawn before munmap so the handler stops matching addresses that are about to
  // be unmapped.
  slot.end.store(0, std::memory_order_release);
  slot.begin.store(0, std::memory_order_relaxed);
  ::munmap(data_, length_);
  slot.taken.store(false);
  data_ = nullptr;
  length_ = 0;
  slot_ = -1;
}

bool MappedWindow::Damaged() const noexcept {
  return was_damaged_ || (slot_ >= 0 && slots[slot_].damaged.load(std::memory_order_relaxed));
}

}  // namespace tovrin
