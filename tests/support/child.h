// Running a piece of a test in a child process (POSIX): under an alarm, as
// an unprivileged user if it asks, with a text report back to the parent.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace quillbrook::testing {

struct ChildOutcome {
  bool exited = false;  // false: killed by a signal (SIGALRM: it hung)
  int signal = 0;
  std::string report;
};

// Runs `body` in a forked child under an alarm and brings back what it
// reports. Only the child's own objects are touched after the fork.
ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned alarmSeconds = 30);

// The unprivileged user the rows that need one run as.
inline constexpr uid_t kNobody = 65534;

// In a child only: run as the unprivileged user from here on; false when the
// process could not drop root's rights.
bool DropPrivileges();

}  // namespace quillbrook::testing
