// The text tovrin-lines gives for a failed operation: the window's message, with what the window
// cannot show added in the manner of GNU tools, the file concerned and the system's reason:
//
//   Cannot open file missing.txt: No such file or directory      (the message names the file)
//   nodir/out.txt: Invalid filename (no such folder)             (the message does not)
//   same.txt is named for both matching and non-matching lines
//
// The reason is the C library's text for the error number, or a phrase of our own in lower case
// where that text would mislead ("locked by another program" for EAGAIN). An error that knows no
// file and no reason gives its message alone.
#pragma once

#include <string>

#include "lines/errors.h"

namespace tovrin::cli {

std::string DescribeError(const Error& error);

// The reason for a system error number; empty for 0.
std::string SystemReason(int system_error);

}  // namespace tovrin::cli
