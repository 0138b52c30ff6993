// Child processes for the POSIX tests, all started one way: a forked child
// with a pipe to report on and a pipe that tells it when to go. RunInChild
// runs a piece of a test there under an alarm and waits for its report;
// StartChild leaves the child running (a lock holder) until FinishChild.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace quillbrook::testing {

// A started child: its pid, the read end of its report pipe and the write
// end of its release pipe (closing it lets the child go), -1 once closed.
struct StartedChild {
  pid_t pid = -1;
  int report = -1;
  int release = -1;
};

// Forks a child that runs body(context, reportFd, releaseFd) and then exits;
// the body reads releaseFd to end-of-file to wait for FinishChild. The child
// may call only async-signal-safe functions when the parent has threads.
StartedChild StartChild(void (*body)(const void* context, int reportFd, int releaseFd), const void* context);

// Reads the child's report until it ends it or exits.
std::string ReadReport(StartedChild& child);

// Lets the child go, closes the pipes and waits for it: its wait status, or
// -1 when there was no child to wait for.
int FinishChild(StartedChild& child);

struct ChildOutcome {
  bool exited = false;  // false: killed by a signal (SIGALRM: it hung)
  int signal = 0;
  std::string report;
};

// A child that holds `path` open for writing until FinishChild, as another
// program editing the file does; its report is "1" once the file is open.
StartedChild StartWriterHolding(const std::string& path);

// Runs `body` in a forked child under an alarm and brings back what it
// reports. Only the child's own objects are touched after the fork.
ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned alarmSeconds = 30);

// In a child only: a mount namespace of its own with its mounts private, so
// that nothing mounted there outlives the child. "" or why it cannot be had.
std::string UsePrivateMounts();
// In a child only: a tmpfs of `bytes` mounted at `folder`, in private mounts.
// "" or why it cannot be had.
std::string MountTmpfs(const std::string& folder, std::size_t bytes, const std::string& moreOptions = "");

// The unprivileged user the rows that need one run as.
inline constexpr uid_t kNobody = 65534;

// In a child only: run as the unprivileged user from here on; false when the
// process could not drop root's rights.
bool DropPrivileges();

}  // namespace quillbrook::testing
