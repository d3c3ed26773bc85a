// How far a long command is, for a person at a terminal: one line on standard error that rewrites
// itself ("\rremoving duplicates: 42%"), at most every 100 ms and only when the figure changes, and
// is wiped when the work ends, also when it fails. Where the stream is not a terminal nothing is
// ever written, so scripts see standard error as before.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrin::cli {

class ProgressLine {
 public:
  // Shows progress on `fd` if it is a terminal.
  ProgressLine(int fd, std::string label);
  ~ProgressLine();  // wipes the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The operations' progress callback; never asks them to stop.
  bool Update(uint64_t done, uint64_t total);
  // Wipes the line if one is shown, before other output goes to the terminal; the next Update
  // draws it again.
  void Clear();

 private:
  void Write(const std::string& text) const;

  int fd_;
  bool enabled_;
  std::string label_;
  size_t shown_length_ = 0;  // length of the line on the terminal, 0 when none is shown
  int shown_percent_ = -1;
  std::chrono::steady_clock::time_point shown_at_{};
};

}  // namespace tovrin::cli
