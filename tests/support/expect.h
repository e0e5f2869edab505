// GoogleTest assertions over the host's types.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/host.h"

namespace test_support {

// Bit-exact comparison of two directions, printing both when they differ.
inline ::testing::AssertionResult same_bits(const miVector &expected, const miVector &actual) {
  if (identical(expected, actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << show(expected) << ", got " << show(actual);
}

}  // namespace test_support
