/*
 * Tests LineList's loading, line splitting, sorted and unsorted modes, refused files and saving,
 * and checks the block-wise splitter in line_splitter.h against a byte-by-byte rule. Each
 * LineListTest gets its own en_US collation over UTF-8 and a temporary folder. A list takes its
 * collation at construction, and the tests then drive it through LoadLines, AddLine,
 * SwitchToSorted or SwitchToUnsorted, and SaveLines, reading the result back with LinesOf.
 */
#include "lines/line_list.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/line_splitter.h"
#include "lines/line_writer.h"
#include "test_files.h"

namespace tovrin {
namespace {

// Reads the lines by index from 0 up to LineCount, so a whole list can be compared with EXPECT_EQ.
std::vector<std::string> LinesOf(const LineList& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.LineCount(); ++i) lines.emplace_back(list.LineAt(i));
  return lines;
}

// Fails if the call returns normally, and compares the text of a thrown Error with the message;
// exceptions of other types are not caught here.
template <typename Call>
void ExpectError(Call&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected the error \"" << message << "\"";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

class LineListTest : public ::testing::Test {
 protected:
  Collation english_{"en_US", "UTF-8"};
  test::TempDir dir_;
};

TEST_F(LineListTest, SplitsAtCrLfAndCrLf) {
  using Lines = std::vector<std::string>;
  // CR, LF and CR LF each end one line, but LF CR is two breaks, so "x\n\ry" holds an empty line.
  // A final break adds no empty line after it.
  const std::pair<std::string, Lines> table[] = {
      {"", {}},
      {"x\r\ny\r\n", {"x", "y"}},
      {"x\r\ny", {"x", "y"}},
      {"x\ny\n", {"x", "y"}},
      {"x\ry\r", {"x", "y"}},
      {"x\n\ry", {"x", "", "y"}},
      {"x\r\r\ny", {"x", "", "y"}},
      {"x\r\n\r\ny", {"x", "", "y"}},
      {"\r\n", {""}},
      {"\r\n\r\n\r\n", {"", "", ""}},
      {"\n\n", {"", ""}},
      {"\r\r", {"", ""}},
      {"\xEF\xBB\xBFx\r\n", {"\xEF\xBB\xBFx"}},  // a byte-order mark is kept as it is
      {"  spaced \t\r\n", {"  spaced \t"}},
  };
  // The same list is loaded again for each row, so each LoadLines must replace the lines held
  // before, or every row after the first would fail.
  LineList list(english_);
  for (const auto& [content, expected] : table) {
    SCOPED_TRACE(testing::PrintToString(content));
    test::WriteFile(dir_ / "in.txt", content);
    list.LoadLines(dir_ / "in.txt");
    EXPECT_EQ(LinesOf(list), expected);
  }
}

// The splitting rule stepped byte by byte, as plainly as it can be said.
std::vector<std::string_view> ReferenceSplit(std::string_view text) {
  std::vector<std::string_view> lines;
  // Traced on "x\r\r\ny": "x" ends at the first CR, which is skipped. The next CR is not followed
  // by LF. The next pass starts at that CR, pushes "" and then skips the CR LF pair, leaving "y".
  size_t p = 0;
  while (p < text.size()) {
    size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    lines.push_back(text.substr(start, p - start));
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  return lines;
}

// The block-wise scan must agree with the rule wherever breaks fall across its 16-byte blocks.
TEST(LineSplitterTest, AgreesWithTheRuleOnRandomText) {
  std::mt19937 random(11);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  // Texts of 0 to 79 bytes drawn from a, b, CR and LF put breaks and CR LF pairs at every offset
  // within and across 16-byte blocks.
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 80, ' ');
    for (char& c : text) c = alphabet[random() % 4];
    SCOPED_TRACE(testing::PrintToString(text));
    std::vector<std::string_view> lines;
    SplitLines(text, lines);
    ASSERT_EQ(lines, ReferenceSplit(text));
    ASSERT_EQ(CountLines(text), lines.size());
  }
}

// The count and the zero-byte check share one block-wise pass; a zero anywhere must be seen.
TEST(LineSplitterTest, FindsAZeroByteAnywhere) {
  for (size_t length : {1u, 15u, 16u, 17u, 40u, 5000u}) {
    // Short texts get a zero at every position. The 5000-byte text steps by 97, which keeps the
    // run short while still covering many offsets.
    for (size_t at = 0; at < length; at += (length > 100 ? 97 : 1)) {
      std::string text(length, 'a');
      text[at] = '\0';
      bool has_zero = false;
      CountLinesAndFindZero(text, has_zero);
      ASSERT_TRUE(has_zero) << "length " << length << ", zero at " << at;
    }
    // The flag starts true, so the expectation shows that the call writes false and does not
    // simply leave the flag alone.
    bool has_zero = true;
    CountLinesAndFindZero(std::string(length, '\n'), has_zero);
    EXPECT_FALSE(has_zero);
  }
}

TEST_F(LineListTest, SortedModeKeepsTheFirstOfEachGroup) {
  test::WriteFile(dir_ / "in.txt", "b\r\na\r\nB\r\nc\r\nA\r\n");
  LineList list(english_);
  list.LoadLines(dir_ / "in.txt");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"b", "a", "B", "c", "A"}));

  // Under the collation, b and B, and a and A, are equal. Only the first of each group in file
  // order stays, so "b" is kept over "B" and "a" over "A".
  list.SwitchToSorted();
  list.LoadLines(dir_ / "in.txt");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b", "c"}));

  // Several empty lines become one, before every line with a letter or digit.
  test::WriteFile(dir_ / "empty.txt", "b\r\n\r\n1\r\n\r\n\r\n");
  list.LoadLines(dir_ / "empty.txt");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"", "1", "b"}));
}

TEST_F(LineListTest, SwitchingAndAddingByMode) {
  LineList list(english_);
  for (const char* line : {"a", "c", "a"}) list.AddLine(line);
  // A second switch to sorted mode changes nothing, as the count of three shows.
  list.SwitchToSorted();  // lines already held keep their duplicates
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "a", "c"}));
  list.SwitchToSorted();
  EXPECT_EQ(list.LineCount(), 3);

  list.AddLine("B");
  list.AddLine("C");  // equal to "c": dropped, "c" keeps its bytes
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "a", "B", "c"}));

  list.SwitchToUnsorted();
  list.AddLine("a");
  EXPECT_EQ(list.LineCount(), 5);
  list.ClearLines();
  EXPECT_EQ(list.LineCount(), 0);
  EXPECT_FALSE(list.IsSorted());
}

TEST_F(LineListTest, RefusedFilesLeaveTheListAsItWas) {
  test::WriteFile(dir_ / "good.txt", "kept\r\n");
  test::WriteFile(dir_ / "zero.txt", std::string("x\0y\r\nz\r\n", 7));
  test::WriteFile(dir_ / "utf16.txt", std::string("\xFF\xFEx\0\r\0\n\0", 8));
  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("missing", (dir_ / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = dir_ / "socket";
  // The socket is bound only if its path fits in sun_path. Otherwise nothing exists at that path,
  // and the same open error is still expected.
  if (socket_path.size() < sizeof(address.sun_path)) {
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }

  LineList list(english_);
  list.LoadLines(dir_ / "good.txt");
  for (const char* name : {"missing", "folder", "fifo", "dangling", "loop", "socket"}) {
    std::string path = dir_ / name;
    ExpectError([&] { list.LoadLines(path); }, "Cannot open file " + path);
  }
  for (const char* name : {"zero.txt", "utf16.txt"}) {
    std::string path = dir_ / name;
    ExpectError([&] { list.LoadLines(path); },
                "Cannot load file " + path + ": it contains a zero byte (UTF-16 or binary data)");
  }
  // Each refused load, whether for opening or for a zero byte, leaves the lines of good.txt in
  // place.
  EXPECT_EQ(LinesOf(list), std::vector<std::string>{"kept"});
  ::close(sock);
}

TEST_F(LineListTest, AFileHeldByAWriterCannotBeLoaded) {
  std::string path = dir_ / "held.txt";
  LineWriter writer;
  // While the writer holds the new file, loading it is refused. After Finish the file is empty and
  // loads as no lines.
  writer.OpenNew(path);
  LineList list(english_);
  ExpectError([&] { list.LoadLines(path); }, "Cannot open file " + path);
  writer.Finish();
  list.LoadLines(path);
  EXPECT_EQ(list.LineCount(), 0);
}

TEST_F(LineListTest, LoadAndSaveRoundTrip) {
  LineList list(english_);
  // A file with CR LF pairs only, ending in CR LF, comes back byte for byte.
  const std::string exact = "one\r\n\r\n\xE4\xB8\xAD\xE6\x96\x87\r\n \t\r\n";
  test::WriteFile(dir_ / "exact.txt", exact);
  list.LoadLines(dir_ / "exact.txt");
  list.SaveLines(dir_ / "exact.txt");
  EXPECT_EQ(test::ReadFile(dir_ / "exact.txt"), exact);

  // Other line ends and a missing final break come back as CR LF.
  test::WriteFile(dir_ / "mixed.txt", "a\nb\rc");
  list.LoadLines(dir_ / "mixed.txt");
  list.SaveLines(dir_ / "mixed.txt");
  EXPECT_EQ(test::ReadFile(dir_ / "mixed.txt"), "a\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace tovrin
