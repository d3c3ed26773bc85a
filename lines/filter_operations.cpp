// ExtractMatching and SeparateByCondition. An input that is none of the result files streams
// through the search (streaming_filter.h). One that is a result file, which the person means to
// overwrite, is loaded whole before the result files are created, and its lines are walked once in
// file order, each sent to the file its test chooses; the result that is the input is written back
// as remove duplicates writes back (atomic_replace.h).
#include <errno.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "atomic_replace.h"
#include "block_matcher.h"
#include "block_reader.h"
#include "crlf_output.h"
#include "errors.h"
#include "file_identity.h"
#include "line_search.h"
#include "operations.h"
#include "paths.h"
#include "streaming_filter.h"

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

// Reports bytes read of the input's size, at the start, about every kEvery bytes and at the end.
class ByteProgress {
 public:
  ByteProgress(const Progress& progress, uint64_t total) : progress_(progress), total_(total) {}
  // Whether the caller goes on, `done` bytes read.
  bool GoOn(uint64_t done) {
    if (!progress_ || (done < next_ && done != 0)) return true;
    next_ = done + kEvery;
    return progress_(std::min(done, total_), total_);
  }
  bool Finished() const { return !progress_ || progress_(total_, total_); }

 private:
  static constexpr uint64_t kEvery = uint64_t{1} << 20;
  const Progress& progress_;
  uint64_t total_;
  uint64_t next_ = 0;
};

// Runs `step`, a read of the input or the search of a block. An error of the input (a failed
// read, a zero byte, bytes the source check refused at a write) finishes each result file at a
// line boundary before it passes on; a writer that cannot finish is closed by the abandon guard.
// A writer's own errors pass straight on.
template <typename Step>
auto FinishOnInputError(const Step& step, LineWriter& first, LineWriter* second) {
  try {
    return step();
  } catch (const FileError&) {
    for (LineWriter* writer : {&first, second}) {
      try {
        if (writer != nullptr && writer->IsOpen()) writer->Finish();
      } catch (const Error&) {
      }
    }
    throw;
  }
}

struct ExtractSink {
  LineWriter& match_file;
  uint64_t matching = 0;

  void Matching(std::string_view line) {
    match_file.WriteLine(line);
    ++matching;
  }
  void AllMatching(std::string_view lines) { matching += match_file.WriteLines(lines); }
  void Others(std::string_view) {}
};

struct SeparateSink {
  LineWriter& match_file;
  LineWriter& no_match_file;
  uint64_t matching = 0;
  uint64_t others = 0;

  void Matching(std::string_view line) {
    match_file.WriteLine(line);
    ++matching;
  }
  void AllMatching(std::string_view lines) { matching += match_file.WriteLines(lines); }
  void Others(std::string_view lines) { others += no_match_file.WriteLines(lines); }
};

// Sends the blocks of `input` from `block` on through the search into `sink`; false when the
// progress callback asked to stop.
template <typename Search, typename Sink>
bool StreamBlocks(BlockReader& input, std::string_view block, bool more, const Search& search,
                  Sink& sink, LineWriter& first, LineWriter* second, const Progress& progress) {
  ByteProgress report(progress, input.SizeAtOpen());
  if (!report.GoOn(0)) return false;
  while (more) {
    FinishOnInputError([&] { search.Scan(block, sink); }, first, second);
    if (!report.GoOn(input.BytesRead())) return false;
    more = FinishOnInputError([&] { return input.Next(block); }, first, second);
  }
  return report.Finished();
}

// The write-back of a result file that is the input: a new file exchanged with it (or a rewrite in
// place with a recovery copy), only while it still holds what was read, so that a full disk, a
// kill or a stop leaves its old content. Its failures carry the result writer's messages.
ReplaceOptions ResultIsInput(const std::string& path, const FileIdentity& read_as) {
  return ReplaceOptions{&read_as, [path](ReplaceFailure, int error) {
                          throw InOutError::FromErrno(error != 0 ? error : EIO, path);
                        }};
}

// A BlockMatcher in the place of a LineSearch.
template <typename Sink>
class SinkAdapter : public LineSink {
 public:
  explicit SinkAdapter(Sink& sink) : sink_(sink) {}
  void Matching(std::string_view line) override { sink_.Matching(line); }
  void Others(std::string_view lines) override { sink_.Others(lines); }

 private:
  Sink& sink_;
};

struct MatcherSearch {
  BlockMatcher& matcher;
  template <typename Sink>
  void Scan(std::string_view block, Sink& sink) const {
    SinkAdapter<Sink> adapter(sink);
    matcher.Scan(block, adapter);
  }
};

template <typename Search>
int32_t ExtractStream(BlockReader& input, LineWriter& match_file, const std::string& match_path,
                      const Search& search, const Progress& progress) {
  std::string_view block;
  const bool more = input.Next(block);
  AbandonOnError abandon(match_file);
  match_file.OpenNew(match_path, &input);
  ExtractSink sink{match_file};
  const bool finished =
      StreamBlocks(input, block, more, search, sink, match_file, nullptr, progress);
  FinishOnInputError([&] { match_file.Finish(); }, match_file, nullptr);
  abandon.Disarm();
  if (!finished) throw OperationStopped();
  return static_cast<int32_t>(sink.matching);
}

template <typename Search>
SeparateCounts SeparateStream(BlockReader& input, LineWriter& match_file, LineWriter& no_match_file,
                              const std::string& match_path, const std::string& no_match_path,
                              const Search& search, const Progress& progress) {
  std::string_view block;
  const bool more = input.Next(block);
  // One file named twice would be emptied by the first writer and then refused to the second one:
  // refuse it with the same error before touching it.
  if (SameFile(match_path, no_match_path)) throw InOutError::NamedTwice(no_match_path);
  AbandonOnError abandon(match_file, &no_match_file);
  match_file.OpenNew(match_path, &input);
  no_match_file.OpenNew(no_match_path, &input);
  SeparateSink sink{match_file, no_match_file};
  const bool finished =
      StreamBlocks(input, block, more, search, sink, match_file, &no_match_file, progress);
  FinishOnInputError(
      [&] {
        match_file.Finish();
        no_match_file.Finish();
      },
      match_file, &no_match_file);
  abandon.Disarm();
  if (!finished) throw OperationStopped();
  return {static_cast<int32_t>(sink.matching), static_cast<int32_t>(sink.others)};
}

}  // namespace

int32_t ExtractFromReader(BlockReader& input, LineWriter& match_file, const std::string& match_path,
                          const MatchCondition& condition, const Progress& progress) {
  return ExtractStream(input, match_file, match_path, LineSearch(condition), progress);
}

int32_t ExtractFromReader(BlockReader& input, LineWriter& match_file, const std::string& match_path,
                          BlockMatcher& matcher, const Progress& progress) {
  return ExtractStream(input, match_file, match_path, MatcherSearch{matcher}, progress);
}

SeparateCounts SeparateFromReader(BlockReader& input, LineWriter& match_file,
                                  LineWriter& no_match_file, const std::string& match_path,
                                  const std::string& no_match_path, const MatchCondition& condition,
                                  const Progress& progress) {
  return SeparateStream(input, match_file, no_match_file, match_path, no_match_path,
                        LineSearch(condition), progress);
}

SeparateCounts SeparateFromReader(BlockReader& input, LineWriter& match_file,
                                  LineWriter& no_match_file, const std::string& match_path,
                                  const std::string& no_match_path, BlockMatcher& matcher,
                                  const Progress& progress) {
  return SeparateStream(input, match_file, no_match_file, match_path, no_match_path,
                        MatcherSearch{matcher}, progress);
}

namespace {

// Extract whose result file is the input itself: the input is read whole first, and its matching
// lines replace it through the write-back.
template <typename Test>
int32_t ExtractIntoInput(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                         const std::string& match_path, Test&& matches, const Progress& progress) {
  FileIdentity read_as;
  work_list.LoadLines(input_path, &read_as);
  int32_t matching = 0;
  const int32_t count = work_list.LineCount();
  const LineProgress report(progress, count);
  if (match_file.WritesStandardOutput()) {
    // Standard output is written as it is given, never replaced: the lines read go out through
    // the writer, after the end of the input.
    AbandonOnError abandon(match_file);
    match_file.OpenNew(match_path);
    for (int32_t i = 0; i < count; ++i) {
      if (!report.GoOn(i)) throw OperationStopped();
      const std::string_view line = work_list.LineAt(i);
      if (matches(line)) {
        match_file.WriteLine(line);
        ++matching;
      }
    }
    match_file.Finish();
    abandon.Disarm();
    if (!report.GoOn(count)) throw OperationStopped();
    return matching;
  }
  match_file.Abandon();
  const ContentProducer produce = [&](const ContentSink& write) {
    CrLfOutput output(write);
    for (int32_t i = 0; i < count; ++i) {
      if (!report.GoOn(i)) throw OperationStopped();
      const std::string_view line = work_list.LineAt(i);
      if (matches(line)) {
        output.WriteLine(line);
        ++matching;
      }
    }
    if (!report.GoOn(count)) throw OperationStopped();
    output.Flush();
  };
  ReplaceFileContents(match_path, ResultIsInput(match_path, read_as), produce);
  return matching;
}

// Separate where one result file is the input itself: the input is read whole first; its own
// lines replace it through the write-back, and the other result file is written as usual,
// finished at a line boundary also when a stop request ends the run.
template <typename Test>
SeparateCounts SeparateIntoInput(LineList& work_list, LineWriter& match_file,
                                 LineWriter& no_match_file, const std::string& input_path,
                                 const std::string& match_path, const std::string& no_match_path,
                                 Test&& matches, const Progress& progress) {
  FileIdentity read_as;
  work_list.LoadLines(input_path, &read_as);
  // One file named twice would be emptied by the first writer and then refused to the second one:
  // refuse it with the same error before touching it.
  if (SameFile(match_path, no_match_path)) throw InOutError::NamedTwice(no_match_path);

  const bool match_is_input = SameFile(input_path, match_path);
  const std::string& input_result = match_is_input ? match_path : no_match_path;
  const std::string& other_path = match_is_input ? no_match_path : match_path;
  LineWriter& other = match_is_input ? no_match_file : match_file;
  LineWriter& input_writer = match_is_input ? match_file : no_match_file;
  SeparateCounts counts{0, 0};
  const int32_t count = work_list.LineCount();
  const LineProgress report(progress, count);
  if (input_writer.WritesStandardOutput()) {
    // Standard output is written as it is given, never replaced: both results go out through
    // their writers, after the end of the input.
    AbandonOnError abandon(match_file, &no_match_file);
    match_file.OpenNew(match_path);
    no_match_file.OpenNew(no_match_path);
    for (int32_t i = 0; i < count; ++i) {
      if (!report.GoOn(i)) throw OperationStopped();
      const std::string_view line = work_list.LineAt(i);
      const bool is_match = matches(line);
      (is_match ? match_file : no_match_file).WriteLine(line);
      ++(is_match ? counts.Matching : counts.NonMatching);
    }
    match_file.Finish();
    no_match_file.Finish();
    abandon.Disarm();
    if (!report.GoOn(count)) throw OperationStopped();
    return counts;
  }
  input_writer.Abandon();
  AbandonOnError abandon(other);
  other.OpenNew(other_path);
  const ContentProducer produce = [&](const ContentSink& write) {
    CrLfOutput output(write);
    for (int32_t i = 0; i < count; ++i) {
      if (!report.GoOn(i)) throw OperationStopped();
      const std::string_view line = work_list.LineAt(i);
      const bool is_match = matches(line);
      if (is_match == match_is_input) {
        output.WriteLine(line);
      } else {
        other.WriteLine(line);
      }
      ++(is_match ? counts.Matching : counts.NonMatching);
    }
    if (!report.GoOn(count)) throw OperationStopped();
    output.Flush();
  };
  try {
    ReplaceFileContents(input_result, ResultIsInput(input_result, read_as), produce);
  } catch (const OperationStopped&) {
    other.Finish();
    abandon.Disarm();
    throw;
  }
  other.Finish();
  abandon.Disarm();
  return counts;
}

// The operations for either kind of condition: the input streams through the search unless a
// result file is the input itself.
template <typename Condition>
int32_t Extract(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                const std::string& match_path, Condition& condition, const Progress& progress) {
  // Extract sees the file as it is, in file order with every line, whatever an earlier
  // remove-duplicates left the shared list in.
  work_list.SwitchToUnsorted();
  if (!SameFile(input_path, match_path)) {
    work_list.ClearLines();
    BlockReader input(input_path, BlockReader::kDefaultBlockSize, BlockReader::kDefaultWindowSize);
    return ExtractFromReader(input, match_file, match_path, condition, progress);
  }
  return ExtractIntoInput(
      work_list, match_file, input_path, match_path,
      [&](std::string_view line) { return condition.Matches(line); }, progress);
}

template <typename Condition>
SeparateCounts Separate(LineList& work_list, LineWriter& match_file, LineWriter& no_match_file,
                        const std::string& input_path, const std::string& match_path,
                        const std::string& no_match_path, Condition& condition,
                        const Progress& progress) {
  work_list.SwitchToUnsorted();
  if (!SameFile(input_path, match_path) && !SameFile(input_path, no_match_path)) {
    work_list.ClearLines();
    BlockReader input(input_path, BlockReader::kDefaultBlockSize, BlockReader::kDefaultWindowSize);
    return SeparateFromReader(input, match_file, no_match_file, match_path, no_match_path,
                              condition, progress);
  }
  return SeparateIntoInput(
      work_list, match_file, no_match_file, input_path, match_path, no_match_path,
      [&](std::string_view line) { return condition.Matches(line); }, progress);
}

}  // namespace

int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, const MatchCondition& condition,
                        const Progress& progress) {
  return Extract(work_list, match_file, input_path, match_path, condition, progress);
}

int32_t ExtractMatching(LineList& work_list, LineWriter& match_file, const std::string& input_path,
                        const std::string& match_path, BlockMatcher& matcher,
                        const Progress& progress) {
  return Extract(work_list, match_file, input_path, match_path, matcher, progress);
}

SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   const MatchCondition& condition, const Progress& progress) {
  return Separate(work_list, match_file, no_match_file, input_path, match_path, no_match_path,
                  condition, progress);
}

SeparateCounts SeparateByCondition(LineList& work_list, LineWriter& match_file,
                                   LineWriter& no_match_file, const std::string& input_path,
                                   const std::string& match_path, const std::string& no_match_path,
                                   BlockMatcher& matcher, const Progress& progress) {
  return Separate(work_list, match_file, no_match_file, input_path, match_path, no_match_path,
                  matcher, progress);
}

}  // namespace tovrin
