// Running two pieces of work at once: the calling thread and one helper thread.
#pragma once

#include <exception>
#include <thread>

namespace tovrin {

// Runs `first` here and `second` on a helper thread; an error of either passes on once both ended.
template <typename First, typename Second>
void OnTwoThreads(First first, Second second) {
  std::exception_ptr failure;
  std::thread helper([&] {
    try {
      second();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    first();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tovrin
