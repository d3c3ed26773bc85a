// LineList: the lines of one text file in memory.
//
// A file is read whole and split at CR, LF and CR LF; a line break at the very end adds no empty
// line, LF CR ends a line and then another, empty one. Lines are byte strings without their
// terminator. In unsorted mode lines stay in the order added, duplicates kept; in sorted mode they
// stand in ascending CompareLines order and a line equal to one already held is dropped when added
// (the first one added survives, with its own bytes). SaveLines writes each line followed by CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_identity.h"
#include "line_spans.h"

namespace tovrin {

class Collation;

class LineList {
 public:
  // An empty list in unsorted mode, ordering by the user's locale or by `collation`.
  LineList();
  explicit LineList(const Collation& collation);
  ~LineList();
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  // Removes every line; the mode stays.
  void ClearLines() noexcept;
  // Switches sorted mode on. Lines already held are sorted; equal ones all remain.
  void SwitchToSorted();
  // Switches sorted mode off: later loads keep file order and duplicates. The lines held stay.
  void SwitchToUnsorted() noexcept;
  bool IsSorted() const noexcept { return sorted_; }
  // The collation that orders the list in sorted mode.
  const Collation& Order() const noexcept { return collation_; }

  // Adds one line (which must hold no CR, LF or zero byte) by the mode's rule.
  void AddLine(std::string_view line);

  // The list's lines become the lines of the regular file at `path` (in sorted mode, those that
  // survive the duplicate rule). Throws FileError "Cannot open file %s" when the file cannot be
  // opened or read, is not a regular file, or is held by a writer; "Cannot load file %s: it
  // contains a zero byte (UTF-16 or binary data)"; or an error when it holds more lines than a
  // signed 32-bit count. On any error the list keeps its lines and mode. `read_as`, when given,
  // receives what the file was when the reading ended (file_identity.h).
  void LoadLines(const std::string& path, FileIdentity* read_as = nullptr);

  int32_t LineCount() const noexcept { return static_cast<int32_t>(spans_.Size()); }
  // The line at `index`, 0 <= index < LineCount(). Valid until the list changes.
  std::string_view LineAt(int32_t index) const noexcept {
    return spans_.At(store_.get(), static_cast<size_t>(index));
  }

  // The file at `path` is replaced atomically by the list's lines, each followed by CR LF.
  // Throws FileError "Cannot create file %s" (file unchanged) or "Stream write error".
  void SaveLines(const std::string& path) const;

 private:
  // Makes room for `more` bytes at the end of the store, keeping what it holds.
  void GrowStore(size_t more);

  const Collation& collation_;
  bool sorted_ = false;
  // All line bytes: a loaded file's bytes, then the lines added one by one after it.
  std::unique_ptr<char[]> store_;
  size_t store_size_ = 0;
  size_t store_capacity_ = 0;
  LineSpans spans_;
};

}  // namespace tovrin
