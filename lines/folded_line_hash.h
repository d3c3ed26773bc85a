// FoldedLineHash: hashes and compares lines by their folded texts (text_folder.h), the way remove
// duplicates tells equal lines, without folding most lines at all.
//
// A line of bytes below 0x80 in a code set where those bytes decode to themselves folds to the
// same bytes with A-Z lowered: such a line is hashed straight from its bytes, lowered eight at a
// time, and two such lines are compared byte by byte with A-Z lowered. Any other line is folded
// first, and its folded text hashed the same way (lowering it again changes nothing), so equal
// folded texts give equal hashes whichever way each line took. Not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text_folder.h"

namespace tovrin {

class FoldedLineHash {
 public:
  explicit FoldedLineHash(const std::string& code_set);

  // The hash of the line's folded text (64 bits, all of them usable).
  uint64_t Hash(std::string_view line);
  // Whether the two lines' folded texts are the same.
  bool Same(std::string_view a, std::string_view b);

  // Compares `a` and `b`, of one length, by their bytes alone: kSame when all are below 0x80 and
  // equal with A-Z lowered; kDifferent when, after such equal bytes, two bytes below 0x80 differ
  // (so a line that starts with `a`, however long, folds to another text than `b`, and the other
  // way round: no line holds CR or LF, and simple folding maps character to character); else
  // kUnknown. Always kUnknown where bytes below 0x80 do not decode to themselves.
  enum AsciiVerdict { kSame, kDifferent, kUnknown };
  AsciiVerdict SameAscii(std::string_view a, std::string_view b) const noexcept;

 private:
  TextFolder folder_;
  bool ascii_folds_by_bytes_;
  std::string folded_;
  std::string other_folded_;
};

}  // namespace tovrin
