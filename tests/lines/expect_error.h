// Checks that a call fails with a writer's I/O error: its code and its exact message.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lines/errors.h"

namespace tovrin::test {

// Gives the error for further checks, or nothing when the call did not fail so.
template <typename Call>
std::optional<InOutError> ExpectInOutError(Call&& call, int code, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected the error \"" << message << "\"";
  } catch (const InOutError& error) {
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(std::string(error.what()), message);
    return error;
  }
  return std::nullopt;
}

}  // namespace tovrin::test
