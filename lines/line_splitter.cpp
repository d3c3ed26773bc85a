#include "line_splitter.h"

#include <cstring>

namespace tovrin {

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The next CR and LF at or after p, found once each and reused until p passes them, so that a
  // file of lone CRs (or lone LFs) is still scanned in one pass.
  const char* next_cr = p;
  const char* next_lf = p;
  auto find = [end](const char* from, char byte) {
    const void* hit = std::memchr(from, byte, static_cast<size_t>(end - from));
    return hit ? static_cast<const char*>(hit) : end;
  };
  next_cr = find(p, '\r');
  next_lf = find(p, '\n');
  while (p < end) {
    if (next_cr < p) next_cr = find(p, '\r');
    if (next_lf < p) next_lf = find(p, '\n');
    const char* stop = next_cr < next_lf ? next_cr : next_lf;
    lines.emplace_back(p, static_cast<size_t>(stop - p));
    p = stop;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
}

}  // namespace tovrin
