// Fuzz target: extract and separate streamed through the block reader and the block search give
// the counts, bytes and errors of the whole-file path (the file loaded whole, each line tested).
//
// Input: one byte picks the mode, one the text's length, one the block size (1 to 64) and whether
// the file is mapped a page at a time (then it is the rest of the input repeated over at least two
// pages), then the text, then the file. The files live in memory (memfd), named through
// /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "lines/block_reader.h"
#include "lines/errors.h"
#include "lines/line_list.h"
#include "lines/mapped_window.h"
#include "lines/streaming_filter.h"
#include "startup/bus_error_guard.h"

namespace {

// A file in memory, closed with the object.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes = {}) : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    REQUIRE(fd_ >= 0);
    REQUIRE(::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::string Bytes() const {
    std::string bytes(static_cast<size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    REQUIRE(::pread(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

 private:
  int fd_;
};

struct Outcome {
  std::string error;  // empty on success
  int32_t matching = 0;
  int32_t others = 0;
  std::string matched;
  std::string other;
};

// The whole-file path: every line loaded, then tested one by one.
Outcome WholeFile(const std::string& path, const tovrin::MatchCondition& condition) {
  static tovrin::LineList list;
  Outcome outcome;
  try {
    list.LoadLines(path);
  } catch (const tovrin::Error& error) {
    outcome.error = error.what();
    return outcome;
  }
  for (int32_t i = 0; i < list.LineCount(); ++i) {
    const std::string_view line = list.LineAt(i);
    const bool hit = condition.Matches(line);
    (hit ? outcome.matched : outcome.other).append(line).append("\r\n");
    ++(hit ? outcome.matching : outcome.others);
  }
  return outcome;
}

}  // namespace

// Mapped as the programs map: under the bus-error guard.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  REQUIRE(tovrin::InstallBusErrorGuard() == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const tovrin::MatchMode modes[] = {tovrin::mmLeftEnd, tovrin::mmRightEnd, tovrin::mmAnywhere};
  const tovrin::MatchMode mode = modes[data[0] % 3];
  const size_t text_length = std::min<size_t>(data[1] % 16, size - 3);
  const size_t block_size = 1 + data[2] % 64;
  const char* bytes = reinterpret_cast<const char*>(data);
  const tovrin::MatchCondition condition(mode, std::string(bytes + 3, text_length));
  std::string file(bytes + 3 + text_length, size - 3 - text_length);
  const bool mapped = (data[2] & 0x40) != 0;
  const size_t window_size = mapped ? tovrin::MappedWindow::PageSize() : 0;
  if (mapped && !file.empty()) {
    const std::string once = file;
    while (file.size() < 2 * window_size) file += once;
  }

  MemoryFile input(file);
  const Outcome whole = WholeFile(input.Path(), condition);

  MemoryFile extracted, matched, other;
  tovrin::LineWriter match_file, no_match_file;
  try {
    tovrin::BlockReader reader(input.Path(), block_size, window_size);
    REQUIRE(reader.Mapped() == (mapped && !file.empty()));
    const int32_t count =
        tovrin::ExtractFromReader(reader, match_file, extracted.Path(), condition);
    REQUIRE(whole.error.empty());
    REQUIRE(count == whole.matching);
    REQUIRE(extracted.Bytes() == whole.matched);
  } catch (const tovrin::Error& error) {
    REQUIRE(error.what() == whole.error);
  }
  try {
    tovrin::BlockReader reader(input.Path(), block_size, window_size);
    const tovrin::SeparateCounts counts = tovrin::SeparateFromReader(
        reader, match_file, no_match_file, matched.Path(), other.Path(), condition);
    REQUIRE(whole.error.empty());
    REQUIRE(counts.Matching == whole.matching && counts.NonMatching == whole.others);
    REQUIRE(matched.Bytes() == whole.matched);
    REQUIRE(other.Bytes() == whole.other);
  } catch (const tovrin::Error& error) {
    REQUIRE(error.what() == whole.error);
  }
  return 0;
}
