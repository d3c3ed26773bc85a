// SourceCheck: a last look at bytes copied from an input, made just before they are written out.
//
// A reader whose bytes may change after it handed them over (a mapped file that another program
// cuts shorter: its lost bytes then read as zeros, with or without a fault) gives the writers of
// the results a SourceCheck. A writer asks it about its buffer before each write, writes the whole
// lines before the first byte it refuses, and then raises its error: no byte the input did not
// hold is ever written.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovrin {

class SourceCheck {
 public:
  // How many bytes at the front of `copied` the input really held: all of them, or those before
  // the first that it cannot have held.
  virtual size_t SoundPrefix(std::string_view copied) const noexcept = 0;
  // Raises the error that says why bytes were refused.
  [[noreturn]] virtual void Refuse() const = 0;

 protected:
  ~SourceCheck() = default;
};

}  // namespace tovrin
