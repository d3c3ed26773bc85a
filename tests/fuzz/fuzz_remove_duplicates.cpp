// Fuzz target: remove-duplicates checked against a small reference model.
//
// Input: one byte picks the locale and code set (0xC0 and 0xC2 add a run over many lines); the
// rest is a file's bytes. The model walks the file's lines in order and keeps a line unless
// Collation::Compare calls it equal to one already kept; the result must hold exactly the kept
// lines, strictly ascending. Three ways of building a sorted list must agree byte for byte:
// LineList::LoadLines in sorted mode (one sort over collation keys), LineList::AddLine one line at
// a time (bisection with Compare), and SortedOrder. Compare must agree with itself when its
// arguments swap, and call two lines equal exactly when their case-folded texts are the same.
// RemoveDuplicates on a real file, within a memory budget that the first byte also picks (one
// line per run up to a few KB, so that runs are written and merged in several passes), must
// write the same bytes and count the same lines.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_require.h"
#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/operations.h"
#include "lines/sorted_order.h"

namespace {

constexpr size_t kMaxLines = 200;  // the model compares every pair

const tovrin::Collation& PickCollation(uint8_t choice) {
  static const tovrin::Collation english("en_US", "UTF-8");
  static const tovrin::Collation root("", "UTF-8");
  static const tovrin::Collation chinese_gb("zh_CN", "GB18030");
  static const tovrin::Collation chinese_utf8("zh_CN", "UTF-8");
  static const tovrin::Collation* all[] = {&english, &root, &chinese_gb, &chinese_utf8};
  return *all[choice % 4];
}

int Sign(int value) { return (value > 0) - (value < 0); }

// A file in memory that LoadLines can open by name.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    REQUIRE(fd_ >= 0);
    REQUIRE(::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { ::close(fd_); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// A real file for RemoveDuplicates to rewrite, removed at exit.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* folder = ::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/fuzz-dedup-XXXXXX";
    const int fd = ::mkstemp(name.data());
    REQUIRE(fd >= 0);
    ::close(fd);
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return name;
  }();
  return path;
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  REQUIRE(file != nullptr);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

std::vector<std::string_view> Lines(const tovrin::LineList& list) {
  std::vector<std::string_view> lines;
  for (int32_t i = 0; i < list.LineCount(); ++i) lines.push_back(list.LineAt(i));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const tovrin::Collation& collation = PickCollation(data[0]);
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string_view> all;
  tovrin::SplitLines(text, all);
  if (all.size() > kMaxLines) {
    text.resize(static_cast<size_t>(all[kMaxLines].data() - text.data()));
  }
  std::vector<std::string_view> lines;
  tovrin::SplitLines(text, lines);
  MemoryFile file(text);

  tovrin::LineList bulk(collation);
  bulk.SwitchToSorted();
  if (text.find('\0') != std::string::npos) {
    try {
      bulk.LoadLines(file.Path());
      REQUIRE(false);
    } catch (const tovrin::FileError& error) {
      REQUIRE(std::string(error.what()) == tovrin::FileError::ZeroByte(file.Path()).what());
    }
    REQUIRE(bulk.LineCount() == 0 && bulk.IsSorted());
    return 0;
  }
  bulk.LoadLines(file.Path());

  // The model: the first line of each group of equal lines, in file order.
  std::vector<std::string_view> kept;
  for (std::string_view line : lines) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](std::string_view k) {
      return collation.Compare(k, line) == 0;
    });
    if (!seen) kept.push_back(line);
  }

  const std::vector<std::string_view> sorted = Lines(bulk);
  REQUIRE(sorted.size() == kept.size());
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    REQUIRE(collation.Compare(sorted[i], sorted[i + 1]) < 0);
  }
  std::vector<std::string> expected_bytes(kept.begin(), kept.end());
  std::vector<std::string> actual_bytes(sorted.begin(), sorted.end());
  std::sort(expected_bytes.begin(), expected_bytes.end());
  std::sort(actual_bytes.begin(), actual_bytes.end());
  REQUIRE(expected_bytes == actual_bytes);

  tovrin::LineList one_by_one(collation);
  one_by_one.SwitchToSorted();
  for (std::string_view line : lines) one_by_one.AddLine(line);
  REQUIRE(Lines(one_by_one) == sorted);

  const std::vector<uint32_t> order = tovrin::SortedOrder(collation, lines, true);
  REQUIRE(order.size() == sorted.size());
  for (size_t i = 0; i < order.size(); ++i) {
    REQUIRE(lines[order[i]] == sorted[i]);
    // The survivor is the first line of its group.
    for (uint32_t j = 0; j < order[i]; ++j) REQUIRE(collation.Compare(lines[j], sorted[i]) != 0);
  }

  // Without dropping: a stable permutation in ascending order.
  const std::vector<uint32_t> full = tovrin::SortedOrder(collation, lines, false);
  REQUIRE(full.size() == lines.size());
  std::vector<uint32_t> check = full;
  std::sort(check.begin(), check.end());
  for (size_t i = 0; i < check.size(); ++i) REQUIRE(check[i] == i);
  for (size_t i = 0; i + 1 < full.size(); ++i) {
    const int order_of_pair = collation.Compare(lines[full[i]], lines[full[i + 1]]);
    REQUIRE(order_of_pair < 0 || (order_of_pair == 0 && full[i] < full[i + 1]));
  }

  // A large list has its keys built on two threads (from 20,000 lines on, see sorted_order.cpp).
  // The lines repeated that often must keep the survivors found above, at their first places,
  // and sort stably: the groups of equal lines in the order found above, each group's lines in
  // file order.
  if ((data[0] & 0xFD) == 0xC0 && !lines.empty() && lines.size() <= 64) {
    std::vector<std::string_view> many;
    while (many.size() < 20000) many.insert(many.end(), lines.begin(), lines.end());
    REQUIRE(tovrin::SortedOrder(collation, many, true) == order);
    std::vector<uint32_t> group(lines.size());
    for (size_t i = 1; i < full.size(); ++i) {
      const bool same = collation.Compare(lines[full[i - 1]], lines[full[i]]) == 0;
      group[full[i]] = group[full[i - 1]] + (same ? 0 : 1);
    }
    std::vector<uint32_t> expected(many.size());
    for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return group[a % lines.size()] < group[b % lines.size()];
    });
    REQUIRE(tovrin::SortedOrder(collation, many, false) == expected);
  }

  std::string saved;
  for (std::string_view line : sorted) (saved += line) += "\r\n";
  bulk.SaveLines(ScratchPath());
  REQUIRE(ReadAll(ScratchPath()) == saved);

  {
    const std::string& path = ScratchPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    REQUIRE(file != nullptr);
    REQUIRE(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    REQUIRE(std::fclose(file) == 0);
    tovrin::LineList work(collation), count(collation);
    tovrin::DuplicateCounts counts{-1, -1};
    const uint64_t budget = 1 + static_cast<uint64_t>(data[0] >> 2) * 40;
    tovrin::RemoveDuplicates(
        work, count, path, [&](const tovrin::DuplicateCounts& c) { counts = c; }, {}, {budget, ""});
    REQUIRE(counts.LinesBefore == static_cast<int32_t>(lines.size()));
    REQUIRE(counts.LinesAfter == static_cast<int32_t>(sorted.size()));
    REQUIRE(ReadAll(path) == saved);
  }

  // Compare against itself and against case folding, on a bounded number of pairs.
  tovrin::Collation::KeyBuilder keys(collation);
  const size_t checked = std::min<size_t>(lines.size(), 24);
  for (size_t i = 0; i < checked; ++i) {
    const std::u16string fold_i = keys.Fold(lines[i]);
    for (size_t j = 0; j < checked; ++j) {
      const int ij = collation.Compare(lines[i], lines[j]);
      REQUIRE(Sign(ij) == -Sign(collation.Compare(lines[j], lines[i])));
      REQUIRE((ij == 0) == (fold_i == keys.Fold(lines[j])));
    }
  }
  return 0;
}
