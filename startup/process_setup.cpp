/*
 * Installs the bus-error guard, then sets malloc's mmap threshold to 1 MiB.
 */
#include "startup/process_setup.h"

#include <malloc.h>

#include "startup/bus_error_guard.h"

namespace tovrin {

void SetUpProcess() noexcept {
  InstallBusErrorGuard();
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace tovrin
