// POSIX implementation of mdlCommon's whole-file I/O.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/descriptor_posix.h"
#include "base/seams.h"
#include "common/mdlCommon.h"
#include "common/mdlCommon_file.h"

namespace quillbrook::mdlCommon {
namespace {

// ::open, or the tests' replacement from the seams' table.
int Open(const char* path, int flags, unsigned mode) {
  const auto replaced = seams::Current().open;
  return replaced ? replaced(path, flags, mode) : ::open(path, flags, static_cast<mode_t>(mode));
}

std::error_code Error(int error) { return {error, std::generic_category()}; }

}  // namespace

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
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && base::HasNoWriteBit(existing)) {
    return Error(EACCES);
  }
  // O_NONBLOCK: a FIFO of that name must not block the window.
  base::Descriptor file(Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!file) return Error(errno);
  if (const int error = base::WriteWhole(file.get(), bytes); error != 0) return Error(error);
  if (!file.Close()) return Error(errno);
  return {};
}

std::error_code ReadWhole(const std::string& path, std::string& bytes) {
  base::Descriptor file(Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
  if (!file) return Error(errno);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return Error(errno);
  if (S_ISDIR(st.st_mode)) return Error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(EINVAL);
  // A file that shrank while it was read gives what is there.
  if (const int error = base::ReadUpTo(file.get(), static_cast<std::uint64_t>(st.st_size), bytes); error != 0) {
    return Error(error);
  }
  return {};
}

}  // namespace file
}  // namespace quillbrook::mdlCommon
