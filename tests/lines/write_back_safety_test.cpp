// The write-back against other programs and interruptions: a change another program makes to the
// file between its reading and its write-back is never overwritten, and a result file that is
// the input keeps its old content when the run stops or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "expect_error.h"
#include "lines/block_matcher.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_writer.h"
#include "lines/match_condition.h"
#include "lines/operations.h"
#include "lines/text_matchers.h"
#include "test_files.h"

namespace tovrin {
namespace {

using test::ListFolder;
using test::ReadFile;
using test::WriteFile;

// What another program does to the file: an editor saves a new file over its name, or a line is
// appended to it (the same inode).
enum class Change { kEditorSave, kAppend };

constexpr char kSaved[] = "saved by an editor\n";
constexpr char kAppended[] = "appended\n";

void MakeChange(Change change, const std::string& path) {
  if (change == Change::kEditorSave) {
    WriteFile(path + ".new", kSaved);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kAppended, sizeof(kAppended) - 1),
            static_cast<ssize_t>(sizeof(kAppended) - 1));
  ::close(fd);
}

std::string AfterChange(Change change, const std::string& old) {
  return change == Change::kEditorSave ? kSaved : old + kAppended;
}

// Compares whole files without a line-by-line diff, which large ones would make slow to report.
void ExpectSameBytes(const std::string& actual, const std::string& expected) {
  EXPECT_TRUE(actual == expected) << "expected " << expected.size() << " bytes beginning \""
                                  << expected.substr(0, 40) << "\", got " << actual.size()
                                  << " beginning \"" << actual.substr(0, 40) << "\"";
}

std::string Numbered(int count) {
  std::string text;
  for (int i = count; i > 0; --i) text += "line " + std::to_string(i) + "\n";
  return text;
}

void ExpectChangedError(const std::function<void()>& run, const std::string& path) {
  try {
    run();
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), FileError::ChangedByAnotherProgram(path).what());
    EXPECT_EQ(error.Path(), path);
  }
}

class WriteBackSafetyTest : public ::testing::Test {
 protected:
  WriteBackSafetyTest() { ::setenv("XDG_STATE_HOME", state_.Path().c_str(), 1); }
  ~WriteBackSafetyTest() override { ::unsetenv("XDG_STATE_HOME"); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  test::TempDir dir_;
  test::TempDir runs_;
  test::TempDir state_;  // recovery files of a rewrite in place
  LineList work_list_;
  LineList count_list_;
  LineWriter match_file_;
  LineWriter no_match_file_;
};

// Remove duplicates, in each way of writing back, with the change at the moment each check
// guards: before the write-back begins, and while the new content is written (the exchange then
// meets the other program's file and swaps it back).
TEST_F(WriteBackSafetyTest, RemoveDuplicatesLeavesAnotherProgramsChangeAsItIs) {
  enum class Moment { kCountsHandedOver, kWriting };
  struct Case {
    const char* name;
    uint64_t budget;  // 0: in memory; small: in runs
    bool hard_link;   // rewritten in place
    Moment moment;
  };
  const Case cases[] = {
      {"in memory, before the write-back", 0, false, Moment::kCountsHandedOver},
      {"in memory, while writing", 0, false, Moment::kWriting},
      // The counts of runs are known only once the merge has written the new content.
      {"in runs, before the exchange", 300, false, Moment::kCountsHandedOver},
      {"in place, before the first write", 0, true, Moment::kCountsHandedOver},
  };
  const std::string old = Numbered(2000);
  const std::string path = Path("list.txt");
  for (const Case& c : cases) {
    for (const Change change : {Change::kEditorSave, Change::kAppend}) {
      SCOPED_TRACE(std::string(c.name) + (change == Change::kAppend ? ", append" : ", save"));
      WriteFile(path, old);
      if (c.hard_link) {
        ASSERT_EQ(::link(path.c_str(), Path("second.txt").c_str()), 0);
      }
      bool changed = false;
      const auto change_once = [&] {
        if (!changed) MakeChange(change, path);
        changed = true;
      };
      const Progress progress = [&](uint64_t done, uint64_t total) {
        // The last third of the work is the write-back.
        if (c.moment == Moment::kWriting && 3 * done > 2 * total && done < total) change_once();
        return true;
      };
      ExpectChangedError(
          [&] {
            RemoveDuplicates(
                work_list_, count_list_, path,
                [&](const DuplicateCounts&) {
                  if (c.moment == Moment::kCountsHandedOver) change_once();
                },
                progress, DuplicateRemovalOptions{c.budget, runs_.Path()});
          },
          path);
      EXPECT_TRUE(changed);
      ExpectSameBytes(ReadFile(path), AfterChange(change, old));
      if (c.hard_link) {
        // The other name keeps the file that was read, appended to or not.
        ExpectSameBytes(ReadFile(Path("second.txt")),
                        change == Change::kAppend ? old + kAppended : old);
        ASSERT_EQ(::unlink(Path("second.txt").c_str()), 0);
      }
      EXPECT_EQ(ListFolder(dir_.Path()), "list.txt");
      if (test::FileExists(state_ / "tovrin/recovery")) {
        EXPECT_EQ(ListFolder(state_ / "tovrin/recovery"), "");
      }
    }
  }
}

// Extract and separate whose result file is the input: a stop request, a file another program
// changed, and a refusal all leave the input as it was; the other result file of separate holds
// whole lines.
TEST_F(WriteBackSafetyTest, AResultFileThatIsTheInputKeepsItsOldContent) {
  std::string old;
  for (int i = 0; i < 200000; ++i)
    old += (i % 3 == 0 ? "match " : "other ") + std::to_string(i) + "\n";
  const MatchCondition condition(mmLeftEnd, "match");
  // The conditions of the command line (letter case ignored here) take the same write-back.
  const std::unique_ptr<BlockMatcher> matcher = FoldedTextMatcher(mmLeftEnd, "MATCH", "UTF-8");
  const std::string in = Path("in.txt");
  const std::string other = Path("other.txt");
  enum class Op { kExtract, kSeparateMatchIsInput, kSeparateOthersAreInput };
  bool with_matcher = false;
  const auto run = [&](Op op, const Progress& progress) {
    const std::string& match = op == Op::kSeparateOthersAreInput ? other : in;
    const std::string& no_match = op == Op::kSeparateOthersAreInput ? in : other;
    if (op == Op::kExtract) {
      with_matcher ? ExtractMatching(work_list_, match_file_, in, in, *matcher, progress)
                   : ExtractMatching(work_list_, match_file_, in, in, condition, progress);
    } else if (with_matcher) {
      SeparateByCondition(work_list_, match_file_, no_match_file_, in, match, no_match, *matcher,
                          progress);
    } else {
      SeparateByCondition(work_list_, match_file_, no_match_file_, in, match, no_match, condition,
                          progress);
    }
  };
  for (const auto& [op, matcher_used] :
       {std::pair{Op::kExtract, false}, std::pair{Op::kSeparateMatchIsInput, false},
        std::pair{Op::kSeparateOthersAreInput, false}, std::pair{Op::kExtract, true},
        std::pair{Op::kSeparateMatchIsInput, true}, std::pair{Op::kSeparateOthersAreInput, true}}) {
    with_matcher = matcher_used;
    SCOPED_TRACE(static_cast<int>(op) + (with_matcher ? 10 : 0));
    // A stop part-way, once lines went out.
    WriteFile(in, old);
    int calls = 0;
    EXPECT_THROW(run(op, [&](uint64_t, uint64_t) { return ++calls < 3; }), OperationStopped);
    ExpectSameBytes(ReadFile(in), old);
    EXPECT_FALSE(match_file_.IsOpen());
    EXPECT_FALSE(no_match_file_.IsOpen());
    if (op != Op::kExtract) {
      const std::string written = ReadFile(other);
      EXPECT_FALSE(written.empty());
      EXPECT_TRUE(written.ends_with("\r\n"));
    }

    // Another program appends a line while the result is made.
    ExpectChangedError(
        [&] {
          bool changed = false;
          run(op, [&](uint64_t, uint64_t) {
            if (!changed) MakeChange(Change::kAppend, in);
            changed = true;
            return true;
          });
        },
        in);
    ExpectSameBytes(ReadFile(in), old + kAppended);

    // A file nobody may write is refused with the result writer's message.
    WriteFile(in, "match 1\nother 2\n");
    ASSERT_EQ(::chmod(in.c_str(), 0444), 0);
    test::ExpectInOutError([&] { run(op, {}); }, kFileAccessDenied, "File access denied");
    EXPECT_EQ(ReadFile(in), "match 1\nother 2\n");
    ASSERT_EQ(::chmod(in.c_str(), 0644), 0);
    EXPECT_FALSE(match_file_.IsOpen());
    EXPECT_FALSE(no_match_file_.IsOpen());
  }
  EXPECT_EQ(ListFolder(dir_.Path()), "in.txt other.txt");
}

}  // namespace
}  // namespace tovrin
