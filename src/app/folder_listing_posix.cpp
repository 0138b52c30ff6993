#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/folder_listing.h"
#include "base/descriptor_posix.h"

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

bool ListFolder(const os::HeldFolder* parent, const std::string& path, const std::string& name,
                std::shared_ptr<const os::HeldFolder>& held, std::vector<FolderEntry>& entries, os::Error& error) {
  // O_NOFOLLOW: a folder swapped for a link since it was listed is not
  // entered; one inside the walk is opened relative to its parent, so no
  // folder on the way can be swapped either.
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  base::Descriptor fd(parent ? openat(static_cast<int>(parent->handle()), name.c_str(), kFlags)
                             : ::open(path.c_str(), kFlags));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) {
    // A folder its parent listed that is a link (or no folder) now was
    // swapped meanwhile.
    error = parent && (errno == ELOOP || errno == ENOTDIR) ? os::Refused(os::Error::Kind::kChangedInWalk) : os::LastSystemError();
    return false;
  }
  held = std::make_shared<const os::HeldFolder>(fd.get(), static_cast<std::uint64_t>(st.st_dev));
  fd.Release();
  // The stream reads through a copy of the descriptor, which it closes.
  base::Descriptor listing(fcntl(static_cast<int>(held->handle()), F_DUPFD_CLOEXEC, 0));
  FolderStream stream{listing ? fdopendir(listing.get()) : nullptr};
  if (!stream.dir) return os::Failed(error);
  listing.Release();
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream.dir);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry found{entry->d_name, EntryKind::kOther, static_cast<std::uint64_t>(entry->d_ino)};
    switch (entry->d_type) {
      case DT_REG:
        found.kind = EntryKind::kFile;
        break;
      case DT_DIR:
        found.kind = EntryKind::kFolder;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say: ask, without following a link.
        struct stat entrySt {};
        if (fstatat(dirfd(stream.dir), entry->d_name, &entrySt, AT_SYMLINK_NOFOLLOW) == 0) {
          found.kind = KindOfMode(entrySt.st_mode);
          found.index = static_cast<std::uint64_t>(entrySt.st_ino);
        }
        break;
      }
      default:
        break;
    }
    entries.push_back(std::move(found));
  }
  return errno == 0 || os::Failed(error);
}

}  // namespace quillbrook::cli
