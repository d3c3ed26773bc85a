/*
 * Works out how much memory the program may use from the limits placed on it: physical memory, the
 * memory cgroup limits of the process's cgroups and their ancestors, and the data and
 * address-space resource limits. CurrentMemoryLimits gathers them, each 0 when absent.
 * SmallestShare takes a fraction of each, subtracts a fixed reserve, keeps the smallest and
 * applies a floor. DefaultMemoryBudget computes this once per process. ParseMemorySize reads a
 * user's size with a unit suffix or as a percentage of physical memory.
 */
#include "memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tovrin {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kProcessReserve = 16 * kMiB;
// cgroup v1 writes a huge page-aligned number where there is no limit.
constexpr uint64_t kNoLimitAbove = uint64_t{1} << 60;

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no field after a trailing separator, so one is added: "a," gives "a" and "". An
  // empty text gives no parts.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The limit written in one cgroup file, or 0 for none or an unreadable file.
uint64_t ReadLimitFile(const std::string& path) {
  std::ifstream in(path);
  std::string value;
  if (!(in >> value) || value == "max") return 0;
  try {
    size_t used = 0;
    uint64_t limit = std::stoull(value, &used);
    // A value with trailing characters such as "12abc" is refused, and anything at or above 2^60
    // counts as no limit.
    if (used != value.size() || limit >= kNoLimitAbove) return 0;
    return limit;
  } catch (const std::exception&) {
    return 0;
  }
}

// The lowest memory limit on the way from this process's own cgroup up to its hierarchy's root,
// or 0 when there is none.
uint64_t CgroupMemoryLimit() {
  // The process's cgroups: "ID:CONTROLLERS:PATH", one line per hierarchy (ID 0 and no
  // controllers for the unified v2 hierarchy).
  std::string v1_path, v2_path;
  // Each hierarchy's path is the process's cgroup within it; the v1 one is taken from the line
  // whose controllers include memory.
  bool have_v1 = false, have_v2 = false;
  {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
      size_t first = line.find(':');
      size_t second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      std::string id = line.substr(0, first);
      std::string controllers = line.substr(first + 1, second - first - 1);
      std::string path = line.substr(second + 1);
      for (const std::string& controller : SplitAt(controllers, ',')) {
        if (controller == "memory") {
          v1_path = path;
          have_v1 = true;
        }
      }
      if (id == "0" && controllers.empty()) {
        v2_path = path;
        have_v2 = true;
      }
    }
  }
  // Where those hierarchies are mounted: mountinfo gives each mount's root within its hierarchy,
  // its mount point, and after " - " its type and options.
  uint64_t lowest = 0;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::vector<std::string> fields = SplitAt(line.substr(0, dash), ' ');
    std::vector<std::string> tail = SplitAt(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    const std::string& root = fields[3];
    const std::string& mount_point = fields[4];
    const std::string& type = tail[0];
    std::string path, limit_name;
    // A v1 cgroup mount counts only when its options include memory, as other controllers' mounts
    // hold no memory limit file.
    if (type == "cgroup" && have_v1) {
      bool memory = false;
      for (const std::string& option : SplitAt(tail[2], ',')) memory |= option == "memory";
      if (!memory) continue;
      path = v1_path;
      limit_name = "/memory.limit_in_bytes";
    } else if (type == "cgroup2" && have_v2) {
      path = v2_path;
      limit_name = "/memory.max";
    } else {
      continue;
    }
    // The cgroup's folder below the mount point.
    if (root != "/") {
      // Mountinfo's root is the part of the hierarchy mounted here: with root "/a" and cgroup path
      // "/a/b", the folder below the mount point is "/b". A cgroup outside the mounted part cannot
      // be reached through this mount.
      if (!path.starts_with(root)) continue;
      path = path.substr(root.size());
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Walks from the cgroup up to the mount point, since any ancestor's limit also binds the
    // process: "/a/b" reads "/a/b", then "/a", then the mount point itself.
    for (;;) {
      uint64_t limit = ReadLimitFile(mount_point + path + limit_name);
      if (limit != 0 && (lowest == 0 || limit < lowest)) lowest = limit;
      if (path.empty()) break;
      path.resize(path.rfind('/'));
    }
  }
  return lowest;
}

uint64_t ResourceLimit(int resource) {
  struct rlimit limit;
  // An unlimited or unreadable limit counts as none, like the other sources.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

namespace {

// The smallest of the limits' shares, taking `physical_quarters` quarters of physical memory.
uint64_t SmallestShare(const MemoryLimits& limits, uint64_t physical_quarters) {
  uint64_t budget = std::numeric_limits<uint64_t>::max();
  auto take = [&budget](uint64_t limit, uint64_t numerator, uint64_t denominator) {
    if (limit == 0) return;
    // Divides before multiplying so a huge limit cannot overflow: 8 GiB of physical memory with 2
    // quarters gives 4 GiB, less the 16 MiB reserve.
    uint64_t share = limit / denominator * numerator;
    share = share > kProcessReserve ? share - kProcessReserve : 0;
    budget = std::min(budget, share);
  };
  take(limits.physical, physical_quarters, 4);
  take(limits.cgroup, 3, 4);
  take(limits.data, 3, 4);
  take(limits.address_space, 1, 2);
  // With no limit known at all the budget is 1 GiB, still raised to the minimum below.
  if (budget == std::numeric_limits<uint64_t>::max()) budget = 1024 * kMiB;  // nothing known
  return std::max(budget, kMinimumMemoryBudget);
}

}  // namespace

uint64_t BudgetForLimits(const MemoryLimits& limits) { return SmallestShare(limits, 2); }

uint64_t LargestBudgetForLimits(const MemoryLimits& limits) {
  // With no limit known nothing bounds the largest budget; otherwise it allows three quarters of
  // physical memory instead of the default's half.
  return limits.cgroup == 0 && limits.data == 0 && limits.address_space == 0 && limits.physical == 0
             ? std::numeric_limits<uint64_t>::max()
             : SmallestShare(limits, 3);
}

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

MemoryLimits CurrentMemoryLimits() {
  MemoryLimits limits;
  limits.physical = PhysicalMemory();
  limits.cgroup = CgroupMemoryLimit();
  limits.address_space = ResourceLimit(RLIMIT_AS);
  limits.data = ResourceLimit(RLIMIT_DATA);
  return limits;
}

uint64_t DefaultMemoryBudget() {
  static const uint64_t budget = BudgetForLimits(CurrentMemoryLimits());
  return budget;
}

std::optional<uint64_t> ParseMemorySize(std::string_view text, uint64_t physical) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // At most one suffix character follows the digits, and 19 digits always fit in 64 bits, so the
  // loop below cannot overflow.
  if (digits == 0 || digits > 19 || text.size() > digits + 1) return std::nullopt;
  uint64_t number = 0;
  for (size_t i = 0; i < digits; ++i) number = number * 10 + static_cast<uint64_t>(text[i] - '0');
  // A bare number is read as kibibytes: "64" gives 65536 bytes.
  const char suffix = digits < text.size() ? text[digits] : 'K';
  if (suffix == '%') {
    if (number > 100 || physical == 0) return std::nullopt;
    // Split into quotient and remainder to avoid overflow: physical 1050 at 50% gives 10 × 50 + 50
    // × 50 / 100 = 525.
    const uint64_t size = physical / 100 * number + physical % 100 * number / 100;
    if (size == 0) return std::nullopt;
    return size;
  }
  int shift = 0;
  switch (suffix) {
    case 'b':
      shift = 0;
      break;
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    case 't':
    case 'T':
      shift = 40;
      break;
    default:
      return std::nullopt;
  }
  // Zero is refused, as is any number whose shift would lose its high bits.
  if (number == 0 || number > (std::numeric_limits<uint64_t>::max() >> shift)) return std::nullopt;
  return number << shift;
}

}  // namespace tovrin
