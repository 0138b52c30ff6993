#include <unistd.h>

#include <cerrno>

#include "app/standard_streams.h"
#include "base/descriptor_posix.h"

namespace quillbrook::cli::streams {
namespace {

int DescriptorOf(StandardStream stream) { return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

int WriteAll(StandardStream stream, std::string_view bytes) { return base::WriteWhole(DescriptorOf(stream), bytes); }

int Close(StandardStream stream) {
  // EINTR leaves the descriptor closed on Linux; EBADF: it was never open.
  if (close(DescriptorOf(stream)) == 0 || errno == EINTR || errno == EBADF) return 0;
  return errno;
}

}  // namespace quillbrook::cli::streams
