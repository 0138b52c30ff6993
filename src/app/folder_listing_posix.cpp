#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/folder_listing.h"

namespace quillbrook::cli {

const char kPathSeparator = '/';

namespace {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;  // links, FIFOs, sockets, devices
}

// Closes the folder stream on every path.
struct FolderStream {
  DIR* dir;
  ~FolderStream() {
    if (dir) closedir(dir);
  }
};

}  // namespace

EntryKind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return EntryKind::kOther;
  return KindOfMode(st.st_mode);
}

bool FileIdentity(const std::string& path, std::string& identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& error) {
  // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  FolderStream stream{fdopendir(fd)};
  if (!stream.dir) {
    error = errno;
    close(fd);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.dir);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry found{entry->d_name, EntryKind::kOther};
    switch (entry->d_type) {
      case DT_REG:
        found.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        found.kind = EntryKind::kFolder;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say: ask, without following a link.
        struct stat st {};
        if (fstatat(dirfd(stream.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) found.kind = KindOfMode(st.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(std::move(found));
  }
  if (errno != 0) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace quillbrook::cli
