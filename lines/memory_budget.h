// How much memory remove duplicates may hold at once.
//
// The default follows what the process may really use: physical memory, the memory limit of its
// own cgroup (v1 memory.limit_in_bytes or v2 memory.max, the lowest on the way up to the
// hierarchy's root) and the RLIMIT_AS and RLIMIT_DATA resource limits, each with room left for
// the rest of the system and for what the process holds besides its data. It is found once per
// process; callers pass the figure down.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin {

// What the default budget is made from; 0 stands for "no such limit".
struct MemoryLimits {
  uint64_t physical = 0;
  uint64_t cgroup = 0;
  uint64_t address_space = 0;  // RLIMIT_AS
  uint64_t data = 0;           // RLIMIT_DATA
};

// The smallest default budget, however low the limits are.
inline constexpr uint64_t kMinimumMemoryBudget = 64 * 1024;

// The budget for the given limits: half of physical memory, three quarters of a cgroup limit and
// of RLIMIT_DATA, and half of RLIMIT_AS (whose address space also holds code, stacks and
// reservations that are never touched), less 16 MiB for the process itself; the smallest of them.
uint64_t BudgetForLimits(const MemoryLimits& limits);

// The largest budget the process may really hold under the given limits: the shares of a cgroup
// limit, RLIMIT_DATA and RLIMIT_AS that the default takes, and three quarters of physical memory,
// less 16 MiB; the smallest of them (no less than the default).
uint64_t LargestBudgetForLimits(const MemoryLimits& limits);

// The machine's physical memory in bytes (0 when unknown).
uint64_t PhysicalMemory();

// The limits of this process, read now.
MemoryLimits CurrentMemoryLimits();

// BudgetForLimits(CurrentMemoryLimits()), computed on the first call.
uint64_t DefaultMemoryBudget();

// A size as GNU sort -S reads it: a whole number with an optional suffix, "b" for bytes, "K", "M",
// "G", "T" (powers of 1024, lower case as well; a bare number is in KiB), or "%" for a share of
// physical memory (`physical`). Nothing for text that is not such a size, a size of zero, or one
// too large to count.
std::optional<uint64_t> ParseMemorySize(std::string_view text, uint64_t physical);

}  // namespace tovrin
