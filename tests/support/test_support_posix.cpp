// The POSIX half of the test helpers: folders by mkdtemp, states by lstat,
// lock holders as children of support/child.h, programs as forked children.
#include "support/test_support.h"

#include "support/child.h"
#include "support/files_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillbrook::testing {

void ScopedVariable::Set(const char* name, const std::optional<std::string>& value) {
  // Overwrite 1 replaces a value already set.
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

TempDir::TempDir() {
  // mkdtemp fills in the X's in place, so this buffer becomes the path of the new folder.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/quillbrook-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first, so folders a test made read-only go too.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because chmod follows them and would change the target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  // The root folder itself is not visited by the iterator, so it is set here.
  chmod(m_path.c_str(), 0700);
  std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(name); }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }
bool MakeHardLink(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The layout is a guard page, the data pages, then a guard page: for 2 data pages of 4096 bytes
// that is 16384 bytes, with guards at 0 and 12288.
GuardedPages::GuardedPages(std::size_t dataPages) : m_page(PageSize()), m_size((dataPages + 2) * m_page) {
  // Anonymous, so the memory starts zeroed.
  void* base = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) std::abort();
  m_base = static_cast<char*>(base);
  if (mprotect(m_base, m_page, PROT_NONE) != 0 || mprotect(m_base + (dataPages + 1) * m_page, m_page, PROT_NONE) != 0) {
    std::abort();
  }
}

GuardedPages::~GuardedPages() { munmap(m_base, m_size); }

FileState Capture(const std::string& path) {
  FileState state;
  struct stat st {};
  // A missing path keeps exists false and size -1.
  if (lstat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.isLink = S_ISLNK(st.st_mode);
  if (state.isLink) {
    std::error_code ec;
    state.linkTarget = std::filesystem::read_symlink(path, ec).string();
    // stat follows the link for the target's fields; a dangling link returns with only the link's
    // own fields set.
    if (stat(path.c_str(), &st) != 0) return state;
  }
  state.isRegular = S_ISREG(st.st_mode);
  state.size = st.st_size;
  // Nanoseconds are kept so a rewrite within the same second still shows.
  state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  state.mode = st.st_mode;
  state.inode = st.st_ino;
  // Only regular files are read, so a FIFO or device never blocks.
  if (S_ISREG(st.st_mode)) state.bytes = ReadBytes(path);
  return state;
}

void SetOldTimes(const std::string& path) {
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};
  // AT_SYMLINK_NOFOLLOW sets a link's own times; when the path leads to a target, the second call
  // below sets the target's times.
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
}

LockHolder::LockHolder(const std::string& path) {
  StartedChild child = StartChild(
      [](const void* context, int reportFd, int releaseFd) {
        // Only async-signal-safe calls here: the parent may have threads.
        const int fd = open(static_cast<const char*>(context), O_RDONLY | O_NONBLOCK);
        // O_NONBLOCK keeps a FIFO from hanging the open; LOCK_NB makes the child report '0' at
        // once instead of waiting for a lock that is already held.
        const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!write(reportFd, &ok, 1);
        close(reportFd);
        char c;
        // The child holds the lock while it waits here, until the parent closes its end and read
        // returns 0.
        while (read(releaseFd, &c, 1) > 0) {
        }
      },
      path.c_str());
  if (child.pid <= 0) return;
  // Holding only when the child reported '1'.
  m_holding = ReadReport(child) == "1";
  m_child = child.pid;
  m_release = child.release;
}

void LockHolder::Release() {
  StartedChild child{static_cast<pid_t>(m_child), -1, static_cast<int>(m_release)};
  FinishChild(child);
  m_child = -1;
  m_release = -1;
  m_holding = false;
}

LockHolder::~LockHolder() { Release(); }

// The temporary holder is released at the end of this expression.
bool FreeToHold(const std::string& path) { return LockHolder(path).holding(); }

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath, RunLimits* limits) {
  RunLimits unused;
  // Without caller limits, the results go to a local that is thrown away.
  RunLimits& run = limits ? *limits : unused;
  const pid_t child = fork();
  // In the child, exits 125 and 126 mark failures before the program ran; the parent reads them
  // back below.
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A pending alarm survives execv, so SIGALRM ending the program marks a time-out.
    alarm(run.timeoutSeconds);  // survives the exec
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 also gives the resource usage of this child alone.
  if (child <= 0 || wait4(child, &status, 0, &usage) != child) {
    run.notRun = std::string(child <= 0 ? "cannot fork: " : "cannot wait: ") + std::strerror(errno);
    return -1;
  }
  run.peakMemoryKb = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    run.timedOut = WTERMSIG(status) == SIGALRM;
    if (!run.timedOut) run.killedBy = WTERMSIG(status);
    return -1;
  }
  // A program that itself exits with 125 or 126 is also reported as not run.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 125 || WEXITSTATUS(status) == 126)) {
    run.notRun = WEXITSTATUS(status) == 125 ? "cannot open its output files" : "cannot execute " + program;
  }
  // The exit status is returned even when notRun is set.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps only the permission and special bits, so 0100644 becomes 0644.
  return st.st_mode & 07777;
}

}  // namespace quillbrook::testing
