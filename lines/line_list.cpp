#include "line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "atomic_replace.h"
#include "collation.h"
#include "crlf_output.h"
#include "errors.h"
#include "input_file.h"
#include "line_splitter.h"
#include "sorted_order.h"

namespace tovrin {
namespace {

constexpr size_t kMaxLines = static_cast<size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

LineList::LineList() : LineList(Collation::FromEnvironment()) {}
LineList::LineList(const Collation& collation) : collation_(collation) {}
LineList::~LineList() = default;

void LineList::ClearLines() noexcept {
  spans_.Clear();
  store_.reset();
  store_size_ = 0;
  store_capacity_ = 0;
}

void LineList::SwitchToSorted() {
  if (sorted_) return;
  if (spans_.Size() >= 2) spans_.Permute(SortedOrder(collation_, store_.get(), spans_, false));
  sorted_ = true;
}

void LineList::SwitchToUnsorted() noexcept { sorted_ = false; }

void LineList::GrowStore(size_t more) {
  if (store_capacity_ - store_size_ >= more) return;
  size_t capacity = std::max(store_size_ + more, store_capacity_ + store_capacity_ / 2 + 64);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (store_size_ > 0) std::memcpy(grown.get(), store_.get(), store_size_);
  store_ = std::move(grown);
  store_capacity_ = capacity;
}

void LineList::AddLine(std::string_view line) {
  if (spans_.Size() >= kMaxLines) throw Error::ListFull();
  size_t position = spans_.Size();
  if (sorted_) {
    // Bisection: the first place whose line does not sort before the new one.
    ptrdiff_t low = 0;
    ptrdiff_t high = static_cast<ptrdiff_t>(spans_.Size()) - 1;
    bool found = false;
    while (low <= high) {
      ptrdiff_t mid = (low + high) / 2;
      int order = collation_.Compare(LineAt(static_cast<int32_t>(mid)), line);
      if (order < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
        if (order == 0) {
          found = true;
          low = mid;
        }
      }
    }
    if (found) return;
    position = static_cast<size_t>(low);
  }
  if (store_size_ + line.size() > LineSpans::kMaxOffset) throw std::bad_alloc();
  GrowStore(line.size());
  if (!line.empty()) std::memcpy(store_.get() + store_size_, line.data(), line.size());
  spans_.Insert(position, store_size_, line.size());
  store_size_ += line.size();
}

void LineList::LoadLines(const std::string& path, FileIdentity* read_as) {
  WholeFile file = ReadWholeFile(path, read_as);
  std::string_view text(file.bytes.get(), file.size);
  bool has_zero = false;
  const size_t count = CountLinesAndFindZero(text, has_zero);
  if (has_zero) throw FileError::ZeroByte(path);
  if (text.size() > LineSpans::kMaxOffset) throw std::bad_alloc();

  if (count > kMaxLines) throw FileError::TooManyLines(path);
  LineSpans spans;
  spans.Reserve(count);
  ForEachLine(text, [&](size_t offset, size_t length) { spans.PushBack(offset, length); });
  if (sorted_ && spans.Size() >= 2) {
    // Loading into an empty sorted list keeps the first of each group of equal lines, in
    // ascending order: sort once instead of inserting line by line.
    spans.Permute(SortedOrder(collation_, file.bytes.get(), spans, true));
  }

  // Nothing can fail from here on: the list changes only now.
  spans_.Swap(spans);
  store_ = std::move(file.bytes);
  store_size_ = file.size;
  store_capacity_ = file.capacity;
}

void LineList::SaveLines(const std::string& path) const {
  // The lines go out through a small buffer: no second copy of the file is made.
  ReplaceFileContents(path, [this](const ContentSink& write) {
    CrLfOutput output(write);
    for (int32_t i = 0; i < LineCount(); ++i) output.WriteLine(LineAt(i));
    output.Flush();
  });
}

}  // namespace tovrin
