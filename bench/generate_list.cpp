// tovrin-bench-gen: writes one benchmark list to a file.
//
//   tovrin-bench-gen ascii|chinese COUNT lf|crlf OUTPUT [SEED]
//
// COUNT takes k and M suffixes ("10M"). The same arguments give the same bytes. A summary of what
// was written goes to standard output.
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/list_generator.h"

namespace {

int Usage() {
  std::fputs("usage: tovrin-bench-gen ascii|chinese COUNT lf|crlf OUTPUT [SEED]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  using tovrin::bench::ListKind;
  if (argc != 5 && argc != 6) return Usage();
  const std::string_view kind_name = argv[1];
  const std::string_view eol = argv[3];
  if (kind_name != "ascii" && kind_name != "chinese") return Usage();
  if (eol != "lf" && eol != "crlf") return Usage();
  const uint64_t count = tovrin::bench::ParseCount(argv[2]);
  const uint64_t seed = argc == 6 ? tovrin::bench::ParseCount(argv[5]) : 1;
  if (count == 0) return Usage();

  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  tovrin::bench::ListGenerator generator(
      kind_name == "ascii" ? ListKind::kAscii : ListKind::kChinese, seed);
  std::string chunk;
  chunk.reserve(1 << 21);
  uint64_t bytes = 0;
  bool ok = true;
  for (uint64_t i = 0; i < count && ok; ++i) {
    generator.AppendLine(chunk);
    if (eol == "crlf") chunk += '\r';
    chunk += '\n';
    if (chunk.size() >= (1 << 20) || i + 1 == count) {
      ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
      bytes += chunk.size();
      chunk.clear();
    }
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[4]);
    return 1;
  }
  const tovrin::bench::ListStats& stats = generator.Stats();
  std::printf(
      "%s: %llu lines, %llu bytes, %llu new items, %llu exact repeats, %llu case variants\n",
      argv[4], static_cast<unsigned long long>(stats.lines), static_cast<unsigned long long>(bytes),
      static_cast<unsigned long long>(stats.new_items),
      static_cast<unsigned long long>(stats.exact_repeats),
      static_cast<unsigned long long>(stats.case_variants));
  return 0;
}
