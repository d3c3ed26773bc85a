// The settings the window and the command line make for their whole process at start-up. The core
// sets nothing process-wide (no signal handler, no allocator option, no locale): each program
// chooses these for itself, first thing in main.
#pragma once

namespace tovrin {

// Installs the bus-error guard (bus_error_guard.h), so that the core maps large input files, and
// has the allocator give every block of 1 MiB or more pages of its own, returned to the system when
// freed: removing duplicates in stretches frees large buffers, keys and sort entries after each
// one, and an allocator that kept them in its heaps would add one stretch's leftovers to the next
// one's memory. Never fails: without the guard, files are read instead.
void SetUpProcess() noexcept;

}  // namespace tovrin
