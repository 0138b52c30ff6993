// POSIX implementation of mdlCommon's whole-file I/O.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/mdlCommon.h"
#include "common/mdlCommon_file.h"

namespace quillbrook::mdlCommon {
namespace {

// Holds a descriptor for one call and closes it on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now, so that a failing close is reported too.
  int Close() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
  }

 private:
  int m_fd;
};

int DefaultOpen(const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); }

OpenFunction g_open = DefaultOpen;

std::error_code Error(int error) { return {error, std::generic_category()}; }

}  // namespace

void SetOpenFunctionForTesting(OpenFunction open) { g_open = open ? open : DefaultOpen; }

namespace file {

const std::string_view kSeparators = "/";

std::string Describe(std::error_code error) { return std::strerror(error.value()); }

bool ExistsAsNonFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::error_code WriteWhole(const std::string& path, std::string_view bytes) {
  // A file without any write permission bit is read-only for every user,
  // root included, as it is for the engine: it is neither emptied nor written.
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return Error(EACCES);
  }
  // O_NONBLOCK: a FIFO of that name must not block the window.
  Descriptor file(g_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (file.get() < 0) return Error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (file.Close() != 0) return Error(errno);
  return {};
}

std::error_code ReadWhole(const std::string& path, std::string& bytes) {
  Descriptor file(g_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
  if (file.get() < 0) return Error(errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return Error(errno);
  if (S_ISDIR(st.st_mode)) return Error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(EINVAL);
  std::string content(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(file.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno);
    if (n == 0) break;  // the file shrank while we read: take what is there
    done += static_cast<std::size_t>(n);
  }
  content.resize(done);
  bytes = std::move(content);
  return {};
}

}  // namespace file
}  // namespace quillbrook::mdlCommon
