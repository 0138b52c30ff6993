#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/standard_input.h"

namespace quillbrook::cli {

bool StandardInputFile(std::string& path) {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The kernel's own name for descriptor 0: it opens that very file, even
  // one without a name any more.
  path = "/dev/stdin";
  return true;
}

bool ReadStandardInput(std::string& bytes, int& error) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    const ssize_t n = read(STDIN_FILENO, bytes.data() + had, kBlock);
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    bytes.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) return true;
    if (n < 0) {
      error = errno;
      return false;
    }
  }
}

}  // namespace quillbrook::cli
