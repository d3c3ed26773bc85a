// Writing a list's lines in a given order, each followed by CR LF. The lines stand anywhere in
// memory, so gathering them is mostly waiting for memory: two threads gather pieces of many
// lines each, reading ahead of the line they copy, and the calling thread hands the pieces to the
// sink in order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "atomic_replace.h"

namespace tovrin {

class LineSpans;

// Called on the calling thread after each piece with the number of lines written so far; it may
// throw to stop the writing.
using LinesWritten = std::function<void(size_t written)>;

// Hands the lines order[0], order[1], ... of the store at `base` to `write`, each followed by
// CR LF, in pieces. An error of the sink or of `written` passes on once the helper has stopped.
void WriteLinesInOrder(const char* base, const LineSpans& spans, const std::vector<uint32_t>& order,
                       const ContentSink& write, const LinesWritten& written = {});

}  // namespace tovrin
