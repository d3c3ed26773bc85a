// Finding lines that are certainly equal before any collation key is built.
//
// Two lines whose bytes are identical are equal, and so are two lines of ASCII bytes only that are
// identical once their letters A-Z are lowered: in every code set a locale may have, ASCII bytes
// stand for themselves (multi-byte characters begin with a byte of 128 or more), and simple case
// folding maps A-Z to a-z. Lines equal in another way (É and é) are left to the sort.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tovrin {

// Line i of a list.
using LineAt = std::function<std::string_view(size_t)>;
// Starts fetching from memory what LineAt reads first for line i.
using PrefetchLine = std::function<void(size_t)>;

// The indices of the lines (0 to count - 1, in increasing order) that are not certainly equal to
// an earlier line. Hashes the lines on two threads when there are many.
std::vector<uint32_t> FirstOfCertainRepeats(const LineAt& line_at, size_t count,
                                            const PrefetchLine& prefetch = {});

}  // namespace tovrin
