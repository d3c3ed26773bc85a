// Lines handed to a ContentSink, each followed by CR LF, in pieces of about 1 MiB.
#pragma once

#include <string>
#include <string_view>

#include "atomic_replace.h"

namespace tovrin {

class CrLfOutput {
 public:
  explicit CrLfOutput(const ContentSink& write) : write_(write) { piece_.reserve(kPiece); }

  void WriteLine(std::string_view line) {
    if (!piece_.empty() && piece_.size() + line.size() + 2 > kPiece) Flush();
    piece_.append(line).append("\r\n");
  }
  // Hands on what is buffered.
  void Flush() {
    if (piece_.empty()) return;
    write_(piece_);
    piece_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  const ContentSink& write_;
  std::string piece_;
};

}  // namespace tovrin
