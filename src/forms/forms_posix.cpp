// POSIX implementation of the forms run time's platform half.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forms/forms_platform.h"

namespace quillbrook::forms::platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A folder of this user's that no one else may write.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's state folder for the application (XDG_STATE_HOME, by default
// ~/.local/state), made private with its missing parents; "" without one.
std::string StateFolder() {
  std::string base = Environment("XDG_STATE_HOME");
  if (base.empty() || base.front() != '/') {
    const std::string home = Environment("HOME");
    if (home.empty() || home.front() != '/') return {};
    base = home + "/.local/state";
  }
  const std::string folder = base + "/quillbrook";
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    ::mkdir(folder.substr(0, end).c_str(), 0700);  // one that exists is checked below
    if (end == std::string::npos) break;
  }
  return IsPrivateFolder(folder) ? folder : std::string();
}

std::string LockFolder() {
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime.front() == '/' && IsPrivateFolder(runtime)) return runtime;
  return StateFolder();
}

}  // namespace

bool AnotherInstanceHoldsLock() {
  const std::string folder = LockFolder();
  if (folder.empty()) return false;  // nowhere private for a lock: let this instance run
  // The lock lives as long as the process: the descriptor is never closed,
  // and the kernel drops the lock when the process ends, however it ends.
  const std::string path = folder + "/quillbrook-" + std::to_string(::geteuid()) + ".lock";
  // O_NOFOLLOW and O_NONBLOCK: a planted link or FIFO must not redirect or block the start.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;  // no lock to be had: let this instance run
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return false;  // not the user's own lock file: not honoured
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
  ::close(fd);
  return true;
}

void EnsureUtf8CharacterType() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace quillbrook::forms::platform
