#include "mapped_window.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tovrin {
namespace {

// The windows mapped at this moment, where the fault handler looks them up. A slot's range is
// [begin, end); end is 0 while the slot is free or being filled.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};
constexpr int kSlots = 64;
Slot slots[kSlots];

struct sigaction previous_action;
int install_error = 0;

size_t SystemPageSize() noexcept { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// Only async-signal-safe calls here: mmap and sigaction are system calls.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    if (address < begin || address >= end) continue;
    const uintptr_t page = address & ~(uintptr_t{SystemPageSize()} - 1);
    const int saved_errno = errno;
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    errno = saved_errno;
    if (zeros == MAP_FAILED) break;
    slot.damaged.store(true, std::memory_order_relaxed);
    return;  // the access is made again and reads zeros
  }
  // Not a window's fault: the handler from before takes it, or the default action ends the
  // process as it would have without us.
  if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    if (previous_action.sa_flags & SA_SIGINFO) {
      previous_action.sa_sigaction(signal, info, context);
    } else {
      previous_action.sa_handler(signal);
    }
    return;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGBUS, &default_action, nullptr);
  if (info->si_code <= 0) ::raise(SIGBUS);  // sent, not a fault: it would not come again
}

int InstallHandler() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous_action) != 0) install_error = errno;
  });
  return install_error;
}

}  // namespace

size_t MappedWindow::PageSize() noexcept {
  static const size_t page_size = SystemPageSize();
  return page_size;
}

int MappedWindow::Map(int fd, uint64_t offset, size_t length) noexcept {
  Unmap();
  if (const int error = InstallHandler(); error != 0) return error;
  int slot = 0;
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
  slots[slot].damaged.store(false, std::memory_order_relaxed);
  slots[slot].begin.store(reinterpret_cast<uintptr_t>(data_), std::memory_order_relaxed);
  slots[slot].end.store(reinterpret_cast<uintptr_t>(data_) + length, std::memory_order_release);
  return 0;
}

void MappedWindow::Unmap() noexcept {
  if (data_ == nullptr) return;
  Slot& slot = slots[slot_];
  was_damaged_ = was_damaged_ || slot.damaged.load(std::memory_order_relaxed);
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
