// What every fuzz target uses to state a promise about the code under test.
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise: says which one, then aborts so that libFuzzer keeps the input.
#define REQUIRE(condition)                                                                     \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)
