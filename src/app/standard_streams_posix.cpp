#include <unistd.h>

#include <cerrno>

#include "app/standard_streams.h"
#include "base/descriptor_posix.h"
#include "platform/file.h"

namespace quillbrook::cli::streams {
namespace {

int DescriptorOf(StandardStream stream) { return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

int WriteAll(StandardStream stream, std::string_view bytes) {
  // The lease of the source this thread writes from was broken (the notice
  // interrupted a blocked write, or came between two): the replace ends now
  // rather than keep the other program waiting.
  return base::WriteWhole(DescriptorOf(stream), bytes, os::LeaseBreakNoticed);
}

int Close(StandardStream stream) {
  // EINTR leaves the descriptor closed on Linux; EBADF: it was never open.
  if (close(DescriptorOf(stream)) == 0 || errno == EINTR || errno == EBADF) return 0;
  return errno;
}

}  // namespace quillbrook::cli::streams
