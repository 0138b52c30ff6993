/*
 * Starts test children on POSIX: StartChild makes a report pipe and a release pipe and forks. The
 * child runs the body on its ends and then calls _exit, while the parent keeps the report's read
 * end and the release's write end. ReadReport drains the report to end-of-file, and FinishChild
 * closes the release end, which the child reads as end-of-file, then reaps it. RunInChild and
 * StartWriterHolding are bodies on that path; the mount and privilege helpers are for use inside a
 * child.
 */
#include "support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillbrook::testing {
namespace {

// Leaves fd at -1, so ReadReport and then FinishChild on the same child never close a descriptor
// twice.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

StartedChild StartChild(void (*body)(const void* context, int reportFd, int releaseFd), const void* context) {
  StartedChild child;
  int report[2];
  int release[2];
  if (pipe(report) != 0) return child;
  if (pipe(release) != 0) {
    close(report[0]);
    close(report[1]);
    return child;
  }
  child.pid = fork();
  if (child.pid == 0) {
    close(report[0]);
    close(release[1]);
    body(context, report[1], release[0]);
    // The child calls _exit, not exit, so that it runs none of the parent's atexit handlers and
    // flushes none of the stdio buffers it inherited.
    _exit(0);
  }
  // The parent closes the child's write end of the report; otherwise reading the report would
  // never reach end-of-file.
  close(report[1]);
  close(release[0]);
  child.report = report[0];
  child.release = release[1];
  // When fork failed, pid is -1: FinishChild closes the parent's ends and skips waitpid, so the
  // caller gets every field at -1.
  if (child.pid < 0) FinishChild(child);
  return child;
}

std::string ReadReport(StartedChild& child) {
  std::string report;
  char buffer[4096];
  ssize_t n;
  while (child.report >= 0 && (n = read(child.report, buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  CloseIfOpen(child.report);
  return report;
}

int FinishChild(StartedChild& child) {
  // The release end is closed first, so a body blocked reading it returns and exits before waitpid
  // waits on it.
  CloseIfOpen(child.release);
  CloseIfOpen(child.report);
  int status = -1;
  if (child.pid > 0 && waitpid(child.pid, &status, 0) != child.pid) status = -1;
  child.pid = -1;
  return status;
}

StartedChild StartWriterHolding(const std::string& path) {
  return StartChild(
      [](const void* context, int reportFd, int releaseFd) {
        // Only async-signal-safe calls here: the parent may have threads.
        const int fd = open(static_cast<const char*>(context), O_WRONLY | O_NONBLOCK);
        const char report = fd >= 0 ? '1' : '0';
        (void)!write(reportFd, &report, 1);
        // Closing the report ends the parent's ReadReport at once, while the child goes on holding
        // the file.
        close(reportFd);
        char c;
        while (read(releaseFd, &c, 1) > 0) {
        }
        if (fd >= 0) close(fd);
      },
      path.c_str());
}

ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned alarmSeconds) {
  // Run lives on the parent's stack, and the forked child has its own copy of that memory, so the
  // pointer passed to the body stays valid there.
  struct Run {
    const std::function<std::string()>* body;
    unsigned alarmSeconds;
  } run{&body, alarmSeconds};
  StartedChild child = StartChild(
      [](const void* context, int reportFd, int) {
        const Run& run = *static_cast<const Run*>(context);
        // The default action of SIGALRM kills the child, which shows up as signal SIGALRM in the
        // outcome.
        alarm(run.alarmSeconds);
        const std::string report = (*run.body)();
        std::size_t done = 0;
        while (done < report.size()) {
          const ssize_t n = write(reportFd, report.data() + done, report.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      },
      &run);
  ChildOutcome outcome;
  if (child.pid <= 0) return outcome;
  outcome.report = ReadReport(child);
  const int status = FinishChild(child);
  if (status != -1) {
    outcome.exited = WIFEXITED(status);
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

std::string UsePrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  return {};
}

std::string MountTmpfs(const std::string& folder, std::size_t bytes, const std::string& moreOptions) {
  if (std::string why = UsePrivateMounts(); !why.empty()) return why;
  const std::string options = "size=" + std::to_string(bytes) + (moreOptions.empty() ? "" : "," + moreOptions);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return {};
}

bool DropPrivileges() {
  // Groups go first and the gid before the uid, because after setuid the process could no longer
  // change them. geteuid confirms the drop held.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

}  // namespace quillbrook::testing
