#include "ordered_output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "line_spans.h"

namespace tovrin {
namespace {

constexpr size_t kPieceLines = 16384;
constexpr size_t kParallelThreshold = 4 * kPieceLines;
// How far ahead of the line being copied its span, then its bytes, are fetched.
constexpr size_t kSpanAhead = 16;
constexpr size_t kBytesAhead = 8;

// Appends the lines order[begin, end) to `piece`, which it empties first.
void Gather(const char* base, const LineSpans& spans, const std::vector<uint32_t>& order,
            size_t begin, size_t end, std::string& piece) {
  piece.clear();
  for (size_t i = begin; i < end; ++i) {
    if (i + kSpanAhead < end) spans.Prefetch(order[i + kSpanAhead]);
    if (i + kBytesAhead < end) __builtin_prefetch(spans.At(base, order[i + kBytesAhead]).data());
    piece.append(spans.At(base, order[i])).append("\r\n");
  }
}

// The pieces the helper thread gathers (every other one: the second, the fourth, ...), taken by
// the calling thread in order between the pieces it gathers itself. At most two wait at a time.
class HelperPieces {
 public:
  // Gathers its pieces until all are done or Stop() is called.
  void Produce(const char* base, const LineSpans& spans, const std::vector<uint32_t>& order) {
    std::string piece;
    for (size_t begin = kPieceLines; begin < order.size(); begin += 2 * kPieceLines) {
      Gather(base, spans, order, begin, std::min(order.size(), begin + kPieceLines), piece);
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopped_ || waiting_ < 2; });
      if (stopped_) return;
      slots_[(taken_ + waiting_) % 2].swap(piece);
      ++waiting_;
      changed_.notify_all();
    }
  }

  // Waits for the helper's next piece and gives it; the caller hands it back with Release.
  std::string& Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
    return slots_[taken_ % 2];
  }
  void Release() {
    std::lock_guard lock(mutex_);
    ++taken_;
    --waiting_;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string slots_[2];
  size_t taken_ = 0;
  size_t waiting_ = 0;
  bool stopped_ = false;
};

// Stops the helper and waits for it, however the writing ends.
class HelperGuard {
 public:
  HelperGuard(HelperPieces& pieces, std::thread& helper) : pieces_(pieces), helper_(helper) {}
  ~HelperGuard() {
    pieces_.Stop();
    helper_.join();
  }
  HelperGuard(const HelperGuard&) = delete;
  HelperGuard& operator=(const HelperGuard&) = delete;

 private:
  HelperPieces& pieces_;
  std::thread& helper_;
};

}  // namespace

void WriteLinesInOrder(const char* base, const LineSpans& spans, const std::vector<uint32_t>& order,
                       const ContentSink& write, const LinesWritten& written) {
  const size_t count = order.size();
  std::string piece;
  if (count < kParallelThreshold || std::thread::hardware_concurrency() < 2) {
    for (size_t begin = 0; begin < count; begin += kPieceLines) {
      const size_t end = std::min(count, begin + kPieceLines);
      Gather(base, spans, order, begin, end, piece);
      write(piece);
      if (written) written(end);
    }
    return;
  }
  HelperPieces helper_pieces;
  std::thread helper([&] { helper_pieces.Produce(base, spans, order); });
  HelperGuard guard(helper_pieces, helper);
  for (size_t begin = 0; begin < count; begin += 2 * kPieceLines) {
    const size_t end = std::min(count, begin + kPieceLines);
    Gather(base, spans, order, begin, end, piece);
    write(piece);
    if (written) written(end);
    if (end == count) break;
    std::string& next = helper_pieces.Take();
    write(next);
    helper_pieces.Release();
    if (written) written(std::min(count, end + kPieceLines));
  }
}

}  // namespace tovrin
