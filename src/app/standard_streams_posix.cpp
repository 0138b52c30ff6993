#include <unistd.h>

#include <cerrno>

#include "app/standard_streams.h"
#include "platform/file.h"

namespace quillbrook::cli::streams {
namespace {

int DescriptorOf(StandardStream stream) { return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

int WriteAll(StandardStream stream, std::string_view bytes) {
  const int fd = DescriptorOf(stream);
  for (std::size_t done = 0; done < bytes.size();) {
    // The lease of the source this thread writes from was broken (the notice
    // interrupted a blocked write, or came between two): the replace ends now
    // rather than keep the other program waiting.
    if (os::LeaseBreakNoticed()) return EINTR;
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int Close(StandardStream stream) {
  // EINTR leaves the descriptor closed on Linux; EBADF: it was never open.
  if (close(DescriptorOf(stream)) == 0 || errno == EINTR || errno == EBADF) return 0;
  return errno;
}

}  // namespace quillbrook::cli::streams
