// POSIX files as every room uses them: a descriptor closed with its owner,
// whole reads and writes that continue after short counts and EINTR, and the
// read-only rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace quillbrook::base {

// A descriptor closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Hands the descriptor over: this owner no longer closes it.
  int Release() { return std::exchange(m_fd, -1); }
  // Closes now and reports whether the close succeeded, so that a failing
  // close is seen too.
  bool Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd = -1;
};

// A file with no write permission bit at all is read-only for every user,
// root included: the engine does not open it for writing, the window does
// not write it, the command line names it read-only.
inline bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Reads from `fd`'s position until its end or `limit` bytes, whichever comes
// first, into `bytes`. A file that ends early (it shrank meanwhile) gives
// what is there. 0, or the errno of the failed read.
int ReadUpTo(int fd, std::uint64_t limit, std::string& bytes);

// Writes all of `bytes` at `fd`'s position. 0, or the errno of the failed
// write (ENOSPC for a write that moved nothing). `stop`, where given, is
// asked before each write: true ends it with EINTR (a write it interrupted
// is not retried then).
int WriteWhole(int fd, std::string_view bytes, bool (*stop)() = nullptr);

}  // namespace quillbrook::base
