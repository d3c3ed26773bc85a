// Ordering many lines at once under a Collation: one sort key per line, built once (on two
// threads for large inputs), then a sort over the keys with an 8-byte key prefix cached beside
// each line. The collator is never called inside the comparison.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovrin {

class Collation;

// The indices of `lines` in ascending CompareLines order; lines that compare equal keep their
// relative order. With `drop_duplicates`, only the first (lowest index) of each group of equal
// lines is given: the same lines, in the same order, that inserting them one by one by bisection
// into an empty sorted list leaves.
std::vector<uint32_t> SortedOrder(const Collation& collation,
                                  const std::vector<std::string_view>& lines, bool drop_duplicates);

}  // namespace tovrin
