/*
 * Wraps read and write for whole transfers: both restart after EINTR and loop over short counts,
 * returning 0 or the errno instead of a count.
 */
#include "base/descriptor_posix.h"

#include <cerrno>

namespace quillbrook::base {

int ReadUpTo(int fd, std::uint64_t limit, std::string& bytes) {
  // The buffer is allocated at the full limit up front and trimmed to what was read.
  std::string content(static_cast<std::size_t>(limit), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the file ended early: take what is there
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  bytes = std::move(content);
  return 0;
}

int WriteWhole(int fd, std::string_view bytes, bool (*stop)()) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // stop is asked before every write, the first included, so a stop already set writes nothing.
    if (stop && stop()) return EINTR;
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace quillbrook::base
