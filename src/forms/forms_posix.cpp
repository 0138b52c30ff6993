// POSIX implementation of the forms run time's platform half.
#include <clocale>
#include <string>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <unistd.h>

#include "forms/forms_platform.h"

namespace quillbrook::forms::platform {

bool AnotherInstanceHoldsLock(const std::string& folder) {
  // The lock lives as long as the process: the descriptor is never closed,
  // and the kernel drops the lock when the process ends, however it ends.
  const std::string path = folder + "/quillbrook-" + std::to_string(getuid()) + ".lock";
  // O_NOFOLLOW: in a shared /tmp, a planted link must not redirect the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // no lock to be had: let this instance run
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
  ::close(fd);
  return true;
}

void EnsureUtf8CharacterType() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace quillbrook::forms::platform
