#include "cli/messages.h"

#include <errno.h>
#include <string.h>

namespace tovrin::cli {
namespace {

// The reason a result writer's error adds to its message.
std::string WriterReason(const InOutError& error) {
  switch (error.Code()) {
    case kInvalidFilename:
      // Only creating the file gives ENOENT: a folder on its way is missing.
      if (error.SystemError() == ENOENT) return "no such folder";
      break;
    case kNotATextFile:
      return "not a regular file, pipe or character device";
    default:
      break;
  }
  return SystemReason(error.SystemError());
}

}  // namespace

std::string SystemReason(int system_error) {
  switch (system_error) {
    case 0:
      return {};
    case EAGAIN:  // a lock: "Resource temporarily unavailable" says nothing here
      return "locked by another program";
    default:
      return ::strerror(system_error);
  }
}

std::string DescribeError(const Error& error) {
  const std::string message = error.what();
  const std::string& path = error.Path();
  std::string reason;
  if (const auto* writer_error = dynamic_cast<const InOutError*>(&error)) {
    if (writer_error->Code() == kSharingViolation && error.SystemError() == 0) {
      return path + " is named for both matching and non-matching lines";
    }
    reason = WriterReason(*writer_error);
  } else {
    reason = SystemReason(error.SystemError());
  }

  if (path.empty() || error.MessageNamesPath()) {
    return reason.empty() ? message : message + ": " + reason;
  }
  return path + ": " + message + (reason.empty() ? "" : " (" + reason + ")");
}

}  // namespace tovrin::cli
