// Causes on POSIX: stat, open and the same flock the engine takes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cause.h"
#include "base/descriptor_posix.h"
#include "base/path.h"

namespace quillbrook::cli {
namespace {

// What an existing regular file refuses: the open the engine makes, the
// engine's read-only rule, then its lock. Empty when it refuses nothing.
std::string Refusal(const std::string& path, const struct stat& st, bool forWriting) {
  if (forWriting && base::HasNoWriteBit(st)) return std::string(kReadOnly);
  // O_NONBLOCK: a file swapped for a FIFO meanwhile must not block.
  const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DescribeSystemError(errno);
  std::string reason;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    reason = errno == EWOULDBLOCK ? std::string(kHeldElsewhere) : DescribeSystemError(errno);
  }
  ::close(fd);  // drops the lock
  return reason;
}

}  // namespace

void ClearSystemError() { errno = 0; }
int TakeSystemError() { return errno; }

std::string DescribeSystemError(int error) {
  switch (error) {
    case 0:
      return std::string(kNoReasonGiven);
    case ENOENT:
      return std::string(kNoSuchFile);
    case EISDIR:
      return std::string(kIsFolder);
    case EACCES:
    case EPERM:
      return std::string(kPermissionDenied);
    case ENOSPC:
      return std::string(kDiskFull);
    default:
      return std::strerror(error);
  }
}

Cause SourceCause(const std::string& path, bool forWriting, int error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {path, DescribeSystemError(errno)};
  if (S_ISDIR(st.st_mode)) return {path, std::string(kIsFolder)};
  if (!S_ISREG(st.st_mode)) return {path, std::string(kNotRegularFile)};
  if (std::string reason = Refusal(path, st, forWriting); !reason.empty()) return {path, reason};
  if (st.st_size == 0) return {path, std::string(kEmptyFile)};
  return {path, DescribeSystemError(error)};
}

Cause OutputCause(const std::string& output, const std::string& source, int error) {
  struct stat st {};
  if (stat(output.c_str(), &st) == 0) {
    struct stat src {};
    if (stat(source.c_str(), &src) == 0 && src.st_dev == st.st_dev && src.st_ino == st.st_ino) {
      return {output, std::string(kIsSource)};
    }
    if (S_ISDIR(st.st_mode)) return {output, std::string(kIsFolder)};
    if (!S_ISREG(st.st_mode)) return {output, std::string(kNotRegularFile)};
    if (std::string reason = Refusal(output, st, true); !reason.empty()) return {output, reason};
  } else if (errno == ENOENT) {
    // A new output: its folder must be there and take a new file.
    const std::string folder = base::SplitPath(output).folder;
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0) {
      return {folder, errno == ENOENT ? std::string(kNoSuchFolder) : DescribeSystemError(errno)};
    }
    if (!S_ISDIR(dir.st_mode)) return {folder, DescribeSystemError(ENOTDIR)};
    if (access(folder.c_str(), W_OK | X_OK) != 0) return {folder, DescribeSystemError(errno)};
  } else {
    return {output, DescribeSystemError(errno)};
  }
  return {output, DescribeSystemError(error)};
}

}  // namespace quillbrook::cli
