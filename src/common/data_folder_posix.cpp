// POSIX half of the data-folder rule: the XDG base directories.
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/descriptor_posix.h"
#include "common/data_folder.h"

namespace quillbrook::data_folder {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string PerUserFolder() {
  // The XDG rule: an unset, empty or relative XDG_DATA_HOME means the default.
  const std::string dataHome = Environment("XDG_DATA_HOME");
  if (!dataHome.empty() && dataHome.front() == '/') return dataHome + "/quillbrook";
  const std::string home = Environment("HOME");
  if (home.empty() || home.front() != '/') return {};
  return home + "/.local/share/quillbrook";
}

bool IsInstalledFolder(const std::string& appFolder) {
  std::string folder = appFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
#ifdef QUILLBROOK_INSTALL_BINDIR
  if (folder == QUILLBROOK_INSTALL_BINDIR) return true;
#endif
  // The layout an install lays down at any prefix, a staged (DESTDIR) one
  // too: the programs' folder beside share/doc/quillbrook.
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return false;
  struct stat status {};
  return ::stat((folder.substr(0, slash) + "/share/doc/quillbrook").c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode);
}

bool OwnsFolder(const std::string& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

bool IsPrivateFolder(const std::string& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool OthersMayWrite(const std::string& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

EntryKind KindOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return EntryKind::kMissing;
  if (S_ISLNK(status.st_mode)) return EntryKind::kLink;
  return S_ISREG(status.st_mode) ? EntryKind::kRegularFile : EntryKind::kOther;
}

bool CanWriteFolder(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  // Root passes every permission check; the bits still say the folder is
  // not meant to be written (an installed program's folder made read-only).
  if (base::HasNoWriteBit(status)) return false;
  // AT_EACCESS: the effective user is the one who would write the files.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::error_code CreateFolders(const std::string& folder) {
  // Every missing component, parents first; 0700 as the XDG rule asks of the
  // base folders it makes, and the application's data is the user's alone.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace quillbrook::data_folder
