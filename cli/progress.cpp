/*
 * Draws a one-line progress figure on a terminal descriptor and wipes it again. Update turns
 * done/total into a percentage and redraws after a carriage return only when the figure changed
 * and 100 ms have passed. Clear blanks the shown line and resets the state so the next Update
 * draws again; the destructor calls it. Nothing is written when the descriptor is not a terminal.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tovrin::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(int fd, std::string label)
    : fd_(fd), enabled_(::isatty(fd) == 1), label_(std::move(label)) {}

ProgressLine::~ProgressLine() { Clear(); }

bool ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!enabled_ || total == 0) return true;
  // Example: done 1 of total 3 gives 33; done at or past total is capped at 100.
  const int percent =
      done >= total
          ? 100
          : static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total));
  const auto now = std::chrono::steady_clock::now();
  if (percent == shown_percent_) return true;
  // The first draw, with no line shown, is never delayed.
  if (shown_length_ > 0 && now - shown_at_ < kInterval) return true;
  std::string line = label_ + ": " + std::to_string(percent) + "%";
  // Blanks cover whatever of a longer line shown before would stay visible.
  const size_t length = line.size();
  if (length < shown_length_) line.append(shown_length_ - length, ' ');
  Write("\r" + line);
  shown_length_ = length;
  shown_percent_ = percent;
  shown_at_ = now;
  return true;
}

void ProgressLine::Clear() {
  if (shown_length_ == 0) return;
  // Two extra places: a '\r' at each end, so the blanks overwrite from the line's start and the
  // cursor returns there.
  std::string blank(shown_length_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  Write(blank);
  shown_length_ = 0;
  shown_percent_ = -1;
}

void ProgressLine::Write(const std::string& text) const {
  // Best effort: a terminal that takes no more output only loses the progress figure.
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    // An interrupted write is retried; a zero or failed write ends the loop.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace tovrin::cli
