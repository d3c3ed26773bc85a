// TextFolder: the text lines are compared by when letter case is ignored in a search. A line's
// text is decoded from the locale's code set losslessly and simply case-folded, exactly as remove
// duplicates decodes and folds it to tell equal lines (folding.h), and written as UTF-8, each
// escape of an undecodable byte as the three bytes of its code point. Every folded text is so the
// sequence of its code points, and comparing folded texts byte for byte compares code points:
// one folded text begins with, ends with or contains another exactly where the decoded, folded
// texts do, never at a byte inside a character.
#pragma once

#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovrin {

class TextFolder {
 public:
  // For texts in `code_set`, an ICU converter name ("UTF-8", "GB18030", "ISO-8859-1" ...).
  explicit TextFolder(const std::string& code_set);
  ~TextFolder();
  TextFolder(const TextFolder&) = delete;
  TextFolder& operator=(const TextFolder&) = delete;

  // The folded text of one line (without its line end), in `out`.
  void FoldLine(std::string_view line, std::string& out);

  // Folds a block of whole lines, line ends included, into `out` where it can do so with every
  // byte in its place: true when `out` then holds the block's lines folded, each at the offset
  // and of the length it has in `block` (the line ends as they are). False when some character
  // folds to another length, or the code set needs a decoder for the block; `out` then means
  // nothing and the lines must be folded one by one.
  bool FoldBlockInPlace(std::string_view block, std::string& out);

 private:
  struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
  };

  bool utf8_ = true;
  bool ascii_compatible_ = true;  // bytes below 0x80 decode to themselves
  std::unique_ptr<UConverter, ConverterCloser> converter_;
  std::u16string decoded_;
};

}  // namespace tovrin
