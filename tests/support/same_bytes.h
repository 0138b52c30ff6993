// Byte-exact comparison of large texts that says where they part, instead
// of printing both.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace quillbrook::testing {

inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

}  // namespace quillbrook::testing
