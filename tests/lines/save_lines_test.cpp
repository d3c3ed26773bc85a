// Writing a list back over a file: exact bytes, and the file's identity and safety kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "lines/atomic_replace.h"
#include "lines/collation.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/line_writer.h"
#include "lines/posix_file.h"
#include "test_files.h"

namespace tovrin {
namespace {

// Each test starts with a list holding the lines "a" and "b", and with an empty temporary folder
// to save into.
class SaveLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* line : {"a", "b"}) list_.AddLine(line);
  }

  // Saving must fail with `message`, leave the file's bytes alone and leave no temporary file.
  void ExpectRefused(const std::string& path, const std::string& message) {
    std::string before_folder = test::ListFolder(dir_.Path());
    struct stat st;
    // Bytes are compared only for a regular file; a missing path, a folder or a looping link has
    // nothing to read back.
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
    // The listing before and after must match, so a temporary file left beside the target fails
    // the test.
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
  // Only out.txt is left, so the save left no temporary file in the folder.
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
  // Changing the owner needs root, so the owner is checked only when running as root.
  bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  // Where the filesystem refuses user extended attributes, setxattr fails and the attribute check
  // is skipped.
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
  // lstat looks at the link itself, so this checks that the link was kept as a link while its
  // target got the new bytes.
  ASSERT_EQ(::lstat((dir_ / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile(dir_ / "real/target.txt"), "a\r\nb\r\n");
  EXPECT_EQ(test::ListFolder(dir_ / "real"), "target.txt");
}

// Sets an environment variable for the life of the object, or unsets it for a null value.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer that getenv returns may not
    // stay valid once the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the value seen at construction, or unsets the variable if it was unset then.
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the caller's name string must outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

// A file with a second hard link is rewritten in place, with a recovery copy of its old bytes in
// the user's state folder while that runs.
class InPlaceTest : public SaveLinesTest {
 protected:
  void SetUp() override {
    SaveLinesTest::SetUp();
    test::WriteFile(path_, kOld);
    // second.txt names the same inode as first.txt, so reading it shows whether the new bytes went
    // into that inode or into a new file.
    ASSERT_EQ(::link(path_.c_str(), (dir_ / "second.txt").c_str()), 0);
  }

  static constexpr const char* kOld = "old line one\r\nold line two\r\n";
  test::TempDir state_;
  // Members are built in declaration order, so state_ exists before its path is taken. Every test
  // of this fixture therefore sees XDG_STATE_HOME inside it.
  ScopedEnvironment state_home_{"XDG_STATE_HOME", (state_ / "state").c_str()};
  std::string path_ = dir_ / "first.txt";
};

TEST_F(InPlaceTest, EveryNameOfTheFileGetsTheNewBytesAndTheRecoveryFileGoes) {
  struct stat before;
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  list_.SaveLines(path_);
  EXPECT_EQ(test::ReadFile(path_), "a\r\nb\r\n");
  EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), "a\r\nb\r\n");
  struct stat after;
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  // The inode number is unchanged, so the file was rewritten where it was rather than replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::ListFolder(dir_.Path()), "first.txt second.txt");
  EXPECT_EQ(test::ListFolder(state_ / "state/tovrin/recovery"), "");

  std::string longer(300000, 'x');  // a file that grows, then shrinks again
  auto replace_with = [&](std::string_view bytes) {
    // ReplaceFileContents calls the producer with a sink, and the producer writes all the new
    // bytes through it.
    ReplaceFileContents(path_, [bytes](const ContentSink& write) { write(bytes); });
  };
  // Growing to 300000 bytes and then shrinking to 5 checks that the file is cut to its new length,
  // as seen through the other name.
  replace_with(longer);
  EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), longer);
  replace_with("short");
  EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), "short");
}

TEST_F(InPlaceTest, RecoveryFileIsInAPrivateFolderBeforeTheFileChanges) {
  const std::string uid = std::to_string(::geteuid());
  ASSERT_EQ(::mkdir((state_ / "home").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((state_ / "tmp").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((state_ / "squatted").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((state_ / "elsewhere").c_str(), 0700), 0);
  // At the per-user name that the TMPDIR fallback uses, squatted holds a link to another folder.
  // The expected result is a folder with a random suffix instead.
  ASSERT_EQ(::symlink((state_ / "elsewhere").c_str(),
                      (state_ / ("squatted/tovrin-recovery-" + uid)).c_str()),
            0);
  struct Case {
    const char* name;
    std::string state_home;  // an empty value leaves the variable unset
    std::string home;
    std::string tmpdir;
    std::string folder;  // where the recovery file must be; a trailing * stands for 6 characters
  };
  // Each case unsets what comes before it in the search order: XDG_STATE_HOME first, then HOME's
  // .local/state, then a per-user folder under TMPDIR.
  const Case cases[] = {
      {"state home", state_ / "state", "", "", state_ / "state/tovrin/recovery"},
      {"home", "", state_ / "home", "", state_ / "home/.local/state/tovrin/recovery"},
      {"no home", "", "", state_ / "tmp", state_ / ("tmp/tovrin-recovery-" + uid)},
      {"a link placed there", "", "", state_ / "squatted",
       state_ / ("squatted/tovrin-recovery-" + uid + "-*")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty string becomes a null value, which ScopedEnvironment turns into unsetenv.
    const auto value = [](const std::string& v) { return v.empty() ? nullptr : v.c_str(); };
    ScopedEnvironment state("XDG_STATE_HOME", value(c.state_home));
    ScopedEnvironment home("HOME", value(c.home));
    ScopedEnvironment tmpdir("TMPDIR", value(c.tmpdir));
    std::string seen_folder;
    ReplaceFileContents(path_, [&](const ContentSink& write) {
      // The recovery copy is complete before the first new byte goes out.
      std::string folder = c.folder;
      // The random suffix is not known in advance, so the folder is found by listing TMPDIR and
      // taking the entry with the fixed prefix, up to the next space.
      if (folder.ends_with('*')) {
        std::string parent = test::ListFolder(c.tmpdir);
        size_t at = parent.find("tovrin-recovery-" + uid + "-");
        ASSERT_NE(at, std::string::npos) << parent;
        folder = c.tmpdir + "/" + parent.substr(at, parent.find(' ', at) - at);
      }
      seen_folder = folder;
      struct stat st;
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The folder is 0700 and the file inside it 0600, so only the owner can read the copy of the
      // old bytes.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      std::string names = test::ListFolder(folder);
      // Exactly one entry: the file's name followed by a suffix.
      ASSERT_TRUE(names.starts_with("first.txt.") && names.find(' ') == std::string::npos) << names;
      ASSERT_EQ(::stat((folder + "/" + names).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(test::ReadFile(folder + "/" + names), kOld);
      write("new\r\n");
    });
    EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), "new\r\n");
    // No recovery file is left; a folder made with a random name goes with it.
    if (c.folder.ends_with('*')) {
      EXPECT_FALSE(test::FileExists(seen_folder));
    } else {
      EXPECT_EQ(test::ListFolder(c.folder), "");
    }
    // Puts back the old bytes so that the next case saves over the same content.
    test::WriteFile(path_, kOld);
  }
  // The target of the planted link stays empty, so nothing was written through it.
  EXPECT_EQ(test::ListFolder(state_ / "elsewhere"), "");
}

TEST_F(InPlaceTest, AFailureWhileWritingPutsTheOldBytesBack) {
  // Failing before any byte is written, after a few bytes, and after many.
  for (size_t written : {size_t{0}, size_t{5}, size_t{100000}}) {
    SCOPED_TRACE(written);
    try {
      ReplaceFileContents(path_, [&](const ContentSink& write) {
        write(std::string(written, 'n'));
        throw std::runtime_error("the producer failed");
      });
      ADD_FAILURE() << "the producer's error was swallowed";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the producer failed");
    }
    // Through the other name the old bytes are back, and the recovery copy is gone.
    EXPECT_EQ(test::ReadFile(dir_ / "second.txt"), kOld);
    EXPECT_EQ(test::ListFolder(state_ / "state/tovrin/recovery"), "");
  }
}

TEST_F(SaveLinesTest, RemovesTemporaryFilesThatAKilledRunLeft) {
  std::string path = dir_ / "list.txt";
  test::WriteFile(path, "old\r\n");
  // Two names follow the pattern with twelve characters between prefix and suffix, and one does
  // not. Only the unlocked matching one is expected to go.
  const std::string abandoned = ".tovrin-0123456789ab.tmp";
  const std::string in_use = ".tovrin-zyxwvutsrqpo.tmp";
  const std::string look_alike = ".tovrin-notours.tmp";
  for (const auto& name : {abandoned, in_use, look_alike}) test::WriteFile(dir_ / name, "x");
  // A live run holds its temporary file locked.
  FileDescriptor holder(::open((dir_ / in_use).c_str(), O_WRONLY | O_CLOEXEC));
  // holder keeps the lock until the test ends, across the save.
  ASSERT_EQ(TryLockWholeFile(holder.Get(), F_WRLCK), 0);

  list_.SaveLines(path);

  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
  // The abandoned file is removed, while the look-alike and the locked file stay.
  EXPECT_EQ(test::ListFolder(dir_.Path()), look_alike + " " + in_use + " list.txt");
}

TEST_F(SaveLinesTest, RefusesWithTheFileUnchanged) {
  std::string read_only = dir_ / "read-only.txt";
  test::WriteFile(read_only, "old\r\n");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);  // refused for root as well
  ExpectRefused(read_only, "Cannot create file " + read_only);
  ASSERT_EQ(::link(read_only.c_str(), (dir_ / "read-only-too.txt").c_str()), 0);
  ExpectRefused(read_only, "Cannot create file " + read_only);  // not rewritten in place either

  std::string missing_folder = dir_ / "no-such-folder/out.txt";
  ExpectRefused(missing_folder, "Cannot create file " + missing_folder);

  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0755), 0);
  ExpectRefused(dir_ / "folder", "Cannot create file " + (dir_ / "folder"));

  // A link that points to itself cannot be resolved.
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  ExpectRefused(dir_ / "loop", "Cannot create file " + (dir_ / "loop"));

  std::string held = dir_ / "held.txt";
  test::WriteFile(held, "old\r\n");
  LineWriter writer;
  // While this writer holds held.txt open for writing, saving the same path is refused.
  writer.OpenNew(held);
  writer.WriteLine("being written");
  ExpectRefused(held, "Cannot create file " + held);
  // Ends the writer's unfinished output once the refusal has been checked.
  writer.Abandon();
}

}  // namespace
}  // namespace tovrin
