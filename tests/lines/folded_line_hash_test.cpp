// FoldedLineHash against the folder it stands for: lines that fold to one text get one hash and
// compare the same, whichever path (bytes alone or folding) each line takes, and the verdict on
// bytes alone is never wrong.
#include "lines/folded_line_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lines/text_folder.h"

namespace tovrin {
namespace {

TEST(FoldedLineHashTest, AgreesWithFoldingOnRandomLines) {
  struct CodeSet {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::vector<CodeSet> code_sets = {
      {"UTF-8",
       {"a", "A", "k", "K", "\xE2\x84\xAA" /* Kelvin sign */, "s", "S", "\xC5\xBF" /* long s */,
        "\xC3\x9F" /* sharp s */, "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xFF", "\xE2\x84", "z", "0",
        " ", "Abcdefgh", "ABCDEFGH"}},
      {"GB18030",
       {"a", "A", "\xA3\xC1" /* full-width A */, "\xA3\xE1" /* full-width a */, "\x81\x40",
        "\x81\x30", "@", "\xA6\xB2" /* Sigma */, "\xA6\xD2" /* sigma */, "Q", "q", "Abcdefgh"}},
  };
  std::mt19937 random(5);
  for (const CodeSet& code_set : code_sets) {
    SCOPED_TRACE(code_set.name);
    // Few pieces and short lines, so that many pairs fold alike.
    std::vector<std::string> lines = {""};
    for (int i = 0; i < 400; ++i) {
      std::string line;
      const size_t length = random() % 4;
      for (size_t k = 0; k <= length; ++k) line += code_set.pieces[random() % 5 + (k % 3) * 2];
      if (i % 3 == 0) line = code_set.pieces[random() % code_set.pieces.size()] + line;
      lines.push_back(line);
    }
    TextFolder folder(code_set.name);
    FoldedLineHash hash(code_set.name);
    std::vector<std::string> folded(lines.size());
    std::vector<uint64_t> hashes(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      folder.FoldLine(lines[i], folded[i]);
      hashes[i] = hash.Hash(lines[i]);
    }
    size_t equal_pairs = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      for (size_t j = 0; j < lines.size(); ++j) {
        const bool equal = folded[i] == folded[j];
        equal_pairs += equal && i != j;
        ASSERT_EQ(hash.Same(lines[i], lines[j]), equal) << lines[i] << " / " << lines[j];
        if (equal) {
          ASSERT_EQ(hashes[i], hashes[j]) << lines[i] << " / " << lines[j];
        }
        // On bytes alone, of one length: a line that begins with the first is never the second.
        const std::string& a = lines[i];
        const std::string& b = lines[j];
        if (a.size() > b.size()) continue;
        const auto verdict = hash.SameAscii(a, b.substr(0, a.size()));
        if (verdict == FoldedLineHash::kSame) {
          ASSERT_EQ(equal, a.size() == b.size()) << a << " / " << b;
        } else if (verdict == FoldedLineHash::kDifferent) {
          ASSERT_FALSE(equal) << a << " / " << b;
        }
      }
    }
    EXPECT_GT(equal_pairs, lines.size());  // the table holds groups worth telling apart
  }
}

TEST(FoldedLineHashTest, HashesSpreadLinesThatDifferInOneByte) {
  // Lines of every length around the eight-byte steps, differing in one place: no two of the
  // texts folded apart share a hash.
  FoldedLineHash hash("UTF-8");
  std::vector<uint64_t> seen;
  for (size_t length = 1; length <= 20; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'a', 'b', '\x01'}) {
        std::string line(length, 'x');
        line[at] = c;
        seen.push_back(hash.Hash(line));
      }
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
}  // namespace tovrin
