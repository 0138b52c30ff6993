// The engine suites' fixture on POSIX: mappings are counted by the mapping
// guard linked into the suite, and a guarded call runs in a child.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/engine_fixture_posix.h"
#include "support/mapping_guard.h"

namespace quillbrook::testing {

std::optional<std::uint64_t> FileMappingsCounted() { return FileMappingsMade(); }

GuardedCall CallGuarded(const ClsMemFile& engine, const std::function<std::int64_t()>& call) {
  // Runs the call in a child under a 10-second alarm, so a call blocked on a FIFO open is killed
  // and comes back with exited false.
  const ChildOutcome child = RunInChild(
      [&] {
        // Mappings are counted before and after the call, so only the call's own are reported. The
        // report is three space-separated fields, for example "12 1 1".
        const std::uint64_t mappings = FileMappingsMade();
        const std::int64_t result = call();
        return std::to_string(result) + " " + std::to_string(FileMappingsMade() - mappings) + " " +
               (engine.IsClosed() ? "1" : "0");
      },
      10);
  GuardedCall guarded;
  std::istringstream report(child.report);
  std::uint64_t mappings = 0;
  int closed = 0;
  // returned needs both a normal exit and all three fields parsed. A short or empty report leaves
  // it false even when the child exited.
  guarded.returned = child.exited && static_cast<bool>(report >> guarded.result >> mappings >> closed);
  guarded.mappings = mappings;
  guarded.closed = closed == 1;
  return guarded;
}

bool MakeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path longer than sun_path is cut to fit, and the zeroed last byte stays as its terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    // The buffer is sized from fstat and filled by repeated reads. A short read or an error trims
    // the result to what arrived.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace quillbrook::testing
