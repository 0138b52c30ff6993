// POSIX facts about a test's files (test_support_posix.cpp).
#pragma once

#include <string>

#include <sys/types.h>

namespace quillbrook::testing {

// The permission bits of what `path` names (following a link); a failure of
// the test, and 0, when it cannot be looked at.
mode_t ModeOf(const std::string& path);

}  // namespace quillbrook::testing
