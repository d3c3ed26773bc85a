// Ordering many lines at once under a Collation: one sort key per line, built once (the two halves
// on two threads for large inputs), then a sort over 24-byte entries that carry 16 key bytes,
// refined 16 bytes deeper only within runs that tie, on two threads split at a sampled key. The
// collator is never called inside the comparison, and the comparisons never leave the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tovrin {

class Collation;
class LineSpans;

// Called on the calling thread now and then while keys are built, with about how many of the
// lines have their keys; it may throw to stop the sort.
using KeyedProgress = std::function<void(size_t keyed)>;

// The indices of the lines in ascending CompareLines order; lines that compare equal keep their
// relative order. With `drop_duplicates`, only the first (lowest index) of each group of equal
// lines is given: the same lines, in the same order, that inserting them one by one by bisection
// into an empty sorted list leaves.
std::vector<uint32_t> SortedOrder(const Collation& collation, const char* base,
                                  const LineSpans& spans, bool drop_duplicates,
                                  const KeyedProgress& keyed = {});
// The same for lines held as views anywhere in memory: the fuzzer and the tests check the order
// against Compare with it, and the kernel benchmark times it.
std::vector<uint32_t> SortedOrder(const Collation& collation,
                                  const std::vector<std::string_view>& lines, bool drop_duplicates);

// Calls visit(index, key) for each line that SortedOrder with `drop_duplicates` gives, in that
// order, with the line's sort key (without the key's final zero byte): two lines stand in the
// order of their keys' bytes, and lines with equal keys by CompareFolded.
using DistinctLineVisitor = std::function<void(uint32_t index, std::string_view key)>;
void ForEachDistinctLine(const Collation& collation, const char* base, const LineSpans& spans,
                         const DistinctLineVisitor& visit, const KeyedProgress& keyed = {});

}  // namespace tovrin
