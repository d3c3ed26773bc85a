// Writing a list back over a file: exact bytes, and the file's identity and safety kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_writer.h"
#include "lines/posix_file.h"
#include "test_files.h"

namespace tovrin {
namespace {

class SaveLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* line : {"a", "b"}) list_.AddLine(line);
  }

  // Saving must fail with `message`, leave the file's bytes alone and leave no temporary file.
  void ExpectRefused(const std::string& path, const std::string& message) {
    std::string before_folder = test::ListFolder(dir_.Path());
    struct stat st;
    bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string before = regular ? test::ReadFile(path) : "";
    try {
      list_.SaveLines(path);
      ADD_FAILURE() << "expected the error \"" << message << "\"";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
    if (regular) {
      EXPECT_EQ(test::ReadFile(path), before);
    }
    EXPECT_EQ(test::ListFolder(dir_.Path()), before_folder);
  }

  Collation english_{"en_US", "UTF-8"};
  LineList list_{english_};
  test::TempDir dir_;
};

TEST_F(SaveLinesTest, WritesEachLineWithCrLf) {
  std::string path = dir_ / "out.txt";
  test::WriteFile(path, "old content that is longer\r\n");
  list_.SaveLines(path);
  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
  EXPECT_EQ(test::ListFolder(dir_.Path()), "out.txt");

  LineList empty(english_);
  empty.SaveLines(path);
  EXPECT_EQ(test::ReadFile(path), "");

  list_.SaveLines(dir_ / "new.txt");  // a file that did not exist is created
  EXPECT_EQ(test::ReadFile(dir_ / "new.txt"), "a\r\nb\r\n");
}

TEST_F(SaveLinesTest, KeepsPermissionsOwnerAndExtendedAttributes) {
  std::string path = dir_ / "kept.txt";
  test::WriteFile(path, "x\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  bool has_xattr = ::setxattr(path.c_str(), "user.origin", "list", 4, 0) == 0;

  list_.SaveLines(path);

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (as_root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  if (has_xattr) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof(value)), 4);
    EXPECT_STREQ(value, "list");
  }
  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
}

TEST_F(SaveLinesTest, FollowsASymbolicLinkAndKeepsIt) {
  ASSERT_EQ(::mkdir((dir_ / "real").c_str(), 0755), 0);
  test::WriteFile(dir_ / "real/target.txt", "old\r\n");
  ASSERT_EQ(::symlink("real/target.txt", (dir_ / "link.txt").c_str()), 0);
  list_.SaveLines(dir_ / "link.txt");
  struct stat st;
  ASSERT_EQ(::lstat((dir_ / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(dir_ / "real/target.txt"), "a\r\nb\r\n");
  EXPECT_EQ(test::ListFolder(dir_ / "real"), "target.txt");
}

TEST_F(SaveLinesTest, AHardLinkedNameGetsItsOwnNewFile) {
  test::WriteFile(dir_ / "first.txt", "old\r\n");
  ASSERT_EQ(::link((dir_ / "first.txt").c_str(), (dir_ / "second.txt").c_str()), 0);
  list_.SaveLines(dir_ / "first.txt");
  EXPECT_EQ(test::ReadFile(dir_ / "first.txt"), "a\r\nb\r\n");
  EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), "old\r\n");
}

TEST_F(SaveLinesTest, RemovesTemporaryFilesThatAKilledRunLeft) {
  std::string path = dir_ / "list.txt";
  test::WriteFile(path, "old\r\n");
  const std::string abandoned = ".tovrin-0123456789ab.tmp";
  const std::string in_use = ".tovrin-zyxwvutsrqpo.tmp";
  const std::string look_alike = ".tovrin-notours.tmp";
  for (const auto& name : {abandoned, in_use, look_alike}) test::WriteFile(dir_ / name, "x");
  // A live run holds its temporary file locked.
  FileDescriptor holder(::open((dir_ / in_use).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(TryLockWholeFile(holder.Get(), F_WRLCK), 0);

  list_.SaveLines(path);

  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
  EXPECT_EQ(test::ListFolder(dir_.Path()), look_alike + " " + in_use + " list.txt");
}

TEST_F(SaveLinesTest, RefusesWithTheFileUnchanged) {
  std::string read_only = dir_ / "read-only.txt";
  test::WriteFile(read_only, "old\r\n");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);  // refused for root as well
  ExpectRefused(read_only, "Cannot create file " + read_only);

  std::string missing_folder = dir_ / "no-such-folder/out.txt";
  ExpectRefused(missing_folder, "Cannot create file " + missing_folder);

  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
  ExpectRefused(dir_ / "folder", "Cannot create file " + (dir_ / "folder"));

  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  ExpectRefused(dir_ / "loop", "Cannot create file " + (dir_ / "loop"));

  std::string held = dir_ / "held.txt";
  test::WriteFile(held, "old\r\n");
  LineWriter writer;
  writer.OpenNew(held);
  writer.WriteLine("being written");
  ExpectRefused(held, "Cannot create file " + held);
  writer.Abandon();
}

}  // namespace
}  // namespace tovrin
