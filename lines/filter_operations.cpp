// ExtractMatching and SeparateByCondition: load the input whole, create the result files, walk the
// lines once in file order and send each to the file its test chooses.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "errors.h"
#include "operations.h"
#include "paths.h"

namespace tovrin {
namespace {

// Closes the writers without finishing them when an error passes through, so that no result file
// stays open and locked after a failed run.
class AbandonOnError {
 public:
  explicit AbandonOnError(LineWriter& first, LineWriter* second = nullptr)
      : first_(first), second_(second) {}
  ~AbandonOnError() {
    if (!armed_) return;
    first_.Abandon();
    if (second_ != nullptr) second_->Abandon();
  }
  AbandonOnError(const AbandonOnError&) = delete;
  AbandonOnError& operator=(const AbandonOnError&) = delete;
  void Disarm() noexcept { armed_ = false; }

 private:
  LineWriter& first_;
  LineWriter* second_;
  bool armed_ = true;
};

// A spelling of a path that does not exist yet, the same for every path that names the same
// place: dangling links at the end followed, the folder resolved by realpath.
std::string CanonicalMissingPath(std::string path) {
  std::string resolved;
  if (ResolveLinks(path, resolved)) path = resolved;
  std::unique_ptr<char, decltype(&::free)> folder(::realpath(FolderOf(path).c_str(), nullptr),
                                                  &::free);
  if (!folder) return path;
  return std::string(folder.get()) + "/" + NameOf(path);
}

// Whether two paths name one file. Existing files are compared by device and inode, so links and
// ".." cannot hide that they are the same.
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  const bool first_exists = ::stat(first.c_str(), &a) == 0;
  const bool second_exists = ::stat(second.c_str(), &b) == 0;
  if (first_exists && second_exists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  if (first_exists != second_exists) return false;
  return CanonicalMissingPath(first) == CanonicalMissingPath(second);
}

// Reports every so many lines; a stop request finishes the result files at a line boundary.
class LineProgress {
 public:
  LineProgress(const Progress& progress, int32_t total) : progress_(progress), total_(total) {}
  // Whether the caller goes on with line `done`.
  bool GoOn(int32_t done) const {
    if (!progress_ || (done % kEvery != 0 && done != total_)) return true;
    return progress_(static_cast<uint64_t>(done), static_cast<uint64_t>(total_));
  }

 private:
  static constexpr int32_t kEvery = 1 << 16;
  const Progress& progress_;
  int32_t total_;
};

}  // namespace

int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, const MatchCondition& condition,
                        const Progress& progress) {
  // Extract sees the file as it is, in file order with every line, whatever an earlier
  // remove-duplicates left the shared list in.
  work_list.SwitchToUnsorted();
  work_list.LoadLines(input_path);

  AbandonOnError abandon(match_file);
  match_file.OpenNew(match_path);
  int32_t matching = 0;
  const int32_t count = work_list.LineCount();
  const LineProgress report(progress, count);
  bool stopped = false;
  for (int32_t i = 0; i < count; ++i) {
    if (!report.GoOn(i)) {
      stopped = true;
      break;
    }
    const std::string_view line = work_list.LineAt(i);
    if (condition.Matches(line)) {
      match_file.WriteLine(line);
      ++matching;
    }
  }
  if (!stopped && !report.GoOn(count)) stopped = true;
  match_file.Finish();
  abandon.Disarm();
  if (stopped) throw OperationStopped();
  return matching;
}

SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   const MatchCondition& condition, const Progress& progress) {
  work_list.SwitchToUnsorted();
  work_list.LoadLines(input_path);
  // One file named twice would be emptied by the first writer and then refused to the second one:
  // refuse it with the same error before touching it.
  if (SameFile(match_path, no_match_path)) throw InOutError::NamedTwice(no_match_path);

  AbandonOnError abandon(match_file, &no_match_file);
  match_file.OpenNew(match_path);
  no_match_file.OpenNew(no_match_path);
  SeparateCounts counts{0, 0};
  const int32_t count = work_list.LineCount();
  const LineProgress report(progress, count);
  bool stopped = false;
  for (int32_t i = 0; i < count; ++i) {
    if (!report.GoOn(i)) {
      stopped = true;
      break;
    }
    const std::string_view line = work_list.LineAt(i);
    if (condition.Matches(line)) {
      match_file.WriteLine(line);
      ++counts.Matching;
    } else {
      no_match_file.WriteLine(line);
      ++counts.NonMatching;
    }
  }
  if (!stopped && !report.GoOn(count)) stopped = true;
  match_file.Finish();
  no_match_file.Finish();
  abandon.Disarm();
  if (stopped) throw OperationStopped();
  return counts;
}

}  // namespace tovrin
