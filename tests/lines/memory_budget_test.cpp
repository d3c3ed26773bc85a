/*
 * Checks three parts of the memory budget code. ParseMemorySize turns a size string into bytes, or
 * into nothing, using the physical memory for percentages. BudgetForLimits picks one budget from a
 * MemoryLimits record. CurrentMemoryLimits reads this process's own limits. The last test lowers
 * RLIMIT_DATA, reads the limits and restores the saved limit before checking anything, so later
 * tests run under the original limit.
 */
#include "lines/memory_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <optional>

namespace tovrin {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

TEST(MemoryBudgetTest, ReadsSizesAsSortDoes) {
  const uint64_t physical = 16 * kGiB;
  struct Case {
    const char* text;
    std::optional<uint64_t> size;
  };
  // A bare number counts as KiB, so "1" gives 1024, and a percentage is of `physical`, so "50%" of
  // 16 GiB gives 8 GiB. Zero, more than 100%, fractions, signs, two-letter suffixes, spaces and
  // sizes past 64 bits give nothing.
  const Case cases[] = {
      {"1", 1024},
      {"100b", 100},
      {"300K", 300 * 1024},
      {"300k", 300 * 1024},
      {"150M", 150 * kMiB},
      {"2G", 2 * kGiB},
      {"1T", 1024 * kGiB},
      {"50%", 8 * kGiB},
      {"100%", physical},
      {"0", std::nullopt},
      {"0%", std::nullopt},
      {"101%", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"10MB", std::nullopt},
      {"1 M", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"20000000000T", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMemorySize(c.text, physical), c.size) << c.text;
  }
  // With zero physical memory, a percentage has nothing to be taken of.
  EXPECT_EQ(ParseMemorySize("10%", 0), std::nullopt);
}

TEST(MemoryBudgetTest, TheLowestLimitWithRoomLeftDecides) {
  struct Case {
    MemoryLimits limits;
    uint64_t budget;
  };
  // Each expected budget lies 16 MiB under a share of a limit: half of 16 GiB, 300 MiB to 225, 400
  // MiB to 300. Too little is raised to kMinimumMemoryBudget, and all zeros give 1 GiB.
  const Case cases[] = {
      {{16 * kGiB, 0, 0, 0}, 8 * kGiB - 16 * kMiB},
      {{16 * kGiB, 300 * kMiB, 0, 0}, 225 * kMiB - 16 * kMiB},
      {{16 * kGiB, 0, 2 * kGiB, 0}, kGiB - 16 * kMiB},
      {{16 * kGiB, 4 * kGiB, 0, 400 * kMiB}, 300 * kMiB - 16 * kMiB},
      {{16 * kGiB, 8 * kMiB, 0, 0}, kMinimumMemoryBudget},
      {{0, 0, 0, 0}, kGiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BudgetForLimits(c.limits), c.budget)
        << c.limits.physical << " " << c.limits.cgroup << " " << c.limits.address_space << " "
        << c.limits.data;
  }
}

TEST(MemoryBudgetTest, FindsThisProcesssLimits) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &saved), 0);
  struct rlimit lowered = saved;
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory counts as data: under it the limit stays as it is.
  lowered.rlim_cur = 64 * kGiB;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < lowered.rlim_cur) {
    lowered.rlim_cur = saved.rlim_max;
  }
#endif
  ASSERT_EQ(::setrlimit(RLIMIT_DATA, &lowered), 0);
  const MemoryLimits limits = CurrentMemoryLimits();
  ::setrlimit(RLIMIT_DATA, &saved);
  // An unlimited data limit is reported as 0.
  EXPECT_EQ(limits.data, lowered.rlim_cur == RLIM_INFINITY ? 0 : lowered.rlim_cur);
  EXPECT_GT(limits.physical, 0u);
  EXPECT_EQ(limits.physical, PhysicalMemory());
}

}  // namespace
}  // namespace tovrin
