#include "cli/filter_commands.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/standard_streams.h"
#include "lines/block_matcher.h"
#include "lines/block_reader.h"
#include "lines/errors.h"
#include "lines/input_file.h"
#include "lines/line_splitter.h"
#include "lines/locale_env.h"
#include "lines/paths.h"
#include "lines/streaming_filter.h"
#include "lines/text_matchers.h"

namespace tovrin::cli {
namespace {

InputFile OpenInput(const std::string& path, const std::string& standard_input_name) {
  return path == kStandardStream ? InputFile::StandardInput(standard_input_name) : InputFile(path);
}

// The non-empty lines of the file of texts.
std::vector<std::string> ReadTexts(const std::string& path, const std::string& input_name) {
  BlockReader reader(OpenInput(path, input_name));
  std::vector<std::string> texts;
  std::string_view block;
  while (reader.Next(block)) {
    ForEachLine(block, [&](size_t offset, size_t length) {
      if (length > 0) texts.emplace_back(block.substr(offset, length));
    });
  }
  return texts;
}

std::unique_ptr<BlockMatcher> MakeMatcher(const Arguments& args, const std::string& input_name) {
  const std::string code_set = args.ignore_case ? LocaleCodeSet() : std::string();
  if (args.texts_file.empty()) return FoldedTextMatcher(args.mode, args.text, code_set);
  return TextSetMatcher(args.mode, ReadTexts(args.texts_file, input_name), args.ignore_case,
                        code_set);
}

// Hands lines to the result writers.
class WriterSink : public LineSink {
 public:
  WriterSink(LineWriter& match_file, LineWriter* no_match_file)
      : match_file_(match_file), no_match_file_(no_match_file) {}
  void Matching(std::string_view line) override {
    match_file_.WriteLine(line);
    ++matching_;
  }
  void Others(std::string_view lines) override {
    if (no_match_file_ != nullptr) {
      others_ += no_match_file_->WriteLines(lines);
    }
  }
  int32_t MatchingCount() const { return static_cast<int32_t>(matching_); }
  int32_t OthersCount() const { return static_cast<int32_t>(others_); }

 private:
  LineWriter& match_file_;
  LineWriter* no_match_file_;
  uint64_t matching_ = 0;
  uint64_t others_ = 0;
};

// An input that is one of the result files: its bytes, read whole and closed before any result
// file is opened, as ExtractMatching reads it.
WholeFile ReadInputWhole(const std::string& path) {
  WholeFile whole = ReadWholeFile(path);
  if (std::memchr(whole.bytes.get(), 0, whole.size) != nullptr) throw FileError::ZeroByte(path);
  return whole;
}

// Writes the results of a whole input; the writers are closed unfinished when an error passes.
template <typename Run>
void WriteResults(LineWriter& match_file, LineWriter* no_match_file, Run&& run) {
  try {
    run();
    match_file.Finish();
    if (no_match_file != nullptr) no_match_file->Finish();
  } catch (...) {
    match_file.Abandon();
    if (no_match_file != nullptr) no_match_file->Abandon();
    throw;
  }
}

bool InputIsAResult(const Arguments& args, const std::string& match_path,
                    const std::string& no_match_path) {
  const std::string& input = args.files[0];
  if (input == kStandardStream) return false;
  return SameFile(input, match_path) || (!no_match_path.empty() && SameFile(input, no_match_path));
}

}  // namespace

bool NeedsTextMatcher(const Arguments& args) {
  return args.ignore_case || !args.texts_file.empty();
}

int32_t ExtractWithTexts(const Arguments& args, const std::string& input_name,
                         LineWriter& match_file, const std::string& match_path,
                         const Progress& progress) {
  const std::unique_ptr<BlockMatcher> matcher = MakeMatcher(args, input_name);
  if (!InputIsAResult(args, match_path, {})) {
    BlockReader input(OpenInput(args.files[0], input_name), BlockReader::kDefaultBlockSize,
                      args.files[0] == kStandardStream ? 0 : BlockReader::kDefaultWindowSize);
    return ExtractFromReader(input, match_file, match_path, *matcher, progress);
  }
  const WholeFile whole = ReadInputWhole(args.files[0]);
  WriterSink sink(match_file, nullptr);
  WriteResults(match_file, nullptr, [&] {
    match_file.OpenNew(match_path);
    matcher->Scan(std::string_view(whole.bytes.get(), whole.size), sink);
  });
  return sink.MatchingCount();
}

SeparateCounts SeparateWithTexts(const Arguments& args, const std::string& input_name,
                                 LineWriter& match_file, LineWriter& no_match_file,
                                 const std::string& match_path, const std::string& no_match_path,
                                 const Progress& progress) {
  const std::unique_ptr<BlockMatcher> matcher = MakeMatcher(args, input_name);
  if (!InputIsAResult(args, match_path, no_match_path)) {
    BlockReader input(OpenInput(args.files[0], input_name), BlockReader::kDefaultBlockSize,
                      args.files[0] == kStandardStream ? 0 : BlockReader::kDefaultWindowSize);
    return SeparateFromReader(input, match_file, no_match_file, match_path, no_match_path, *matcher,
                              progress);
  }
  const WholeFile whole = ReadInputWhole(args.files[0]);
  if (SameFile(match_path, no_match_path)) throw InOutError::NamedTwice(no_match_path);
  WriterSink sink(match_file, &no_match_file);
  WriteResults(match_file, &no_match_file, [&] {
    match_file.OpenNew(match_path);
    no_match_file.OpenNew(no_match_path);
    matcher->Scan(std::string_view(whole.bytes.get(), whole.size), sink);
  });
  return {sink.MatchingCount(), sink.OthersCount()};
}

}  // namespace tovrin::cli
