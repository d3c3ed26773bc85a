// Finding lines that are certainly equal before any collation key is built.
//
// Two lines whose bytes are identical are equal, and so are two lines that are identical once their
// letters A-Z are lowered, when both are ASCII bytes only or the text is UTF-8: there an ASCII byte
// always stands for itself, and simple case folding maps A-Z to a-z. (In other code sets a
// multi-byte character may end in an ASCII byte, as in GB18030, Big5 or Shift_JIS; a line of ASCII
// bytes only holds none.) In a code set whose bytes below 0x80 are not ASCII at all (EBCDIC, or a
// stateful one such as HZ or ISO-2022-JP, where "~{AA~}" and "~{aa~}" are two different Chinese
// characters) only identical bytes are certainly equal. Lines equal in another way (É and é) are
// left to the sort.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tovrin {

// Line i of a list.
using LineByIndex = std::function<std::string_view(size_t)>;
// Starts fetching from memory what LineByIndex reads first for line i.
using PrefetchLine = std::function<void(size_t)>;

// Where lines that differ only in the case of A-Z are certainly equal.
enum class AsciiCase {
  kAnyLine,     // UTF-8 text
  kAsciiLines,  // a code set that decodes every byte below 0x80 as that ASCII character
  kNever,       // any other code set
};

// The indices of the lines (0 to count - 1, in increasing order) that are not certainly equal to
// an earlier line. Hashes the lines on two threads when there are many. Holds at most
// kRepeatDetectionBytesPerLine bytes per line at once, whatever the lines are (many equal lines
// included), besides a table of 1 MiB per thread.
std::vector<uint32_t> PossiblyDistinctLines(const LineByIndex& line_at, size_t count,
                                            AsciiCase ascii_case,
                                            const PrefetchLine& prefetch = {});
inline constexpr uint64_t kRepeatDetectionBytesPerLine = 17;

}  // namespace tovrin
