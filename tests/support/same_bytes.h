// Byte-exact comparison of large texts that says where they part, instead
// of printing both.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/text.h"

namespace quillbrook::testing {

inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t at = FirstDifference(actual, expected);
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

}  // namespace quillbrook::testing
