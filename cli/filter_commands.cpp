/*
 * Runs extract and separate with a BlockMatcher whenever the condition needs one, that is
 * --ignore-case or a file of texts. The matcher is always built first, reading the whole file of
 * texts, before the input is opened. Standard input is then streamed through a BlockReader, while
 * a named input goes through the LineList-based operations.
 */
#include "cli/filter_commands.h"

#include <memory>
#include <string_view>
#include <vector>

#include "cli/standard_streams.h"
#include "lines/block_matcher.h"
#include "lines/block_reader.h"
#include "lines/input_file.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/locale_env.h"
#include "lines/operations.h"
#include "lines/streaming_filter.h"
#include "lines/text_matchers.h"

namespace tovrin::cli {
namespace {

// "-" selects standard input, named standard_input_name in messages; any other path opens that
// file.
InputFile OpenInput(const std::string& path, const std::string& standard_input_name) {
  return path == kStandardStream ? InputFile::StandardInput(standard_input_name) : InputFile(path);
}

// The non-empty lines of the file of texts.
std::vector<std::string> ReadTexts(const std::string& path, const std::string& input_name) {
  // Reads block by block. ForEachLine gives each line's offset and length within the block, and
  // zero-length lines are skipped so a blank line never becomes an empty text; repeated texts are
  // kept.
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
  // The locale's code set is looked up only when case is ignored; otherwise an empty string is
  // passed.
  const std::string code_set = args.ignore_case ? LocaleCodeSet() : std::string();
  // With no file of texts, the single TEXT from the command line is matched; with one, every text
  // read from it.
  if (args.texts_file.empty()) return FoldedTextMatcher(args.mode, args.text, code_set);
  return TextSetMatcher(args.mode, ReadTexts(args.texts_file, input_name), args.ignore_case,
                        code_set);
}

}  // namespace

// When this is false, the caller uses a plain MatchCondition instead.
bool NeedsTextMatcher(const Arguments& args) {
  return args.ignore_case || !args.texts_file.empty();
}

int32_t ExtractWithTexts(const Arguments& args, const std::string& input_name,
                         LineWriter& match_file, const std::string& match_path,
                         const Progress& progress) {
  const std::unique_ptr<BlockMatcher> matcher = MakeMatcher(args, input_name);
  if (args.files[0] == kStandardStream) {
    BlockReader input(InputFile::StandardInput(input_name));
    return ExtractFromReader(input, match_file, match_path, *matcher, progress);
  }
  LineList work_list;
  // work_list holds the input's lines for the file-based operation.
  return ExtractMatching(work_list, match_file, args.files[0], match_path, *matcher, progress);
}

SeparateCounts SeparateWithTexts(const Arguments& args, const std::string& input_name,
                                 LineWriter& match_file, LineWriter& no_match_file,
                                 const std::string& match_path, const std::string& no_match_path,
                                 const Progress& progress) {
  const std::unique_ptr<BlockMatcher> matcher = MakeMatcher(args, input_name);
  if (args.files[0] == kStandardStream) {
    BlockReader input(InputFile::StandardInput(input_name));
    return SeparateFromReader(input, match_file, no_match_file, match_path, no_match_path, *matcher,
                              progress);
  }
  LineList work_list;
  return SeparateByCondition(work_list, match_file, no_match_file, args.files[0], match_path,
                             no_match_path, *matcher, progress);
}

}  // namespace tovrin::cli
