// The output steps on POSIX. Every step after the output is opened works
// relative to one descriptor of its folder, opened once, and checks the name
// in that folder against the file opened before it copies the file's
// identity or renames anything over it: a folder swapped meanwhile (by a
// symbolic link, say) is never followed.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/path.h"
#include "platform/output_steps.h"
#include "platform/posix_internal.h"

namespace quillbrook::os {

using posix::Descriptor;

struct OutputPlaceState {
  Descriptor file;        // the existing output, open for writing and locked
  struct stat st {};      // of the existing output
  Descriptor folder;      // O_PATH: where the output is, or is to be
  Descriptor folderRead;  // the same folder opened for reading, where it can be
  std::string name;
  bool existing = false;
  bool createdEmpty = false;  // created through a dangling link: ours to remove
  bool replaceableByRename = false;
  bool kept = false;
};

struct TemporaryState {
  Descriptor file;
  Descriptor ownFolder;  // where the scratch file lies, when not the output's folder
  int folder = -1;
  std::string name;  // empty for a file without a name
  posix::PendingTemporary* pending = nullptr;
  bool published = false;
  bool inSystemFolder = false;
};

namespace {

std::string FolderOf(const std::string& path) { return base::SplitPath(path).folder; }
std::string NameOf(const std::string& path) { return base::SplitPath(path).name; }

// A temporary file's name: "." + the output's name + "." + six random
// characters. An output name near NAME_MAX would make that too long to
// create, so the name part is clipped, at a character boundary so that the
// name stays readable UTF-8.
std::string TemporaryName(const std::string& outputName) {
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  std::string name = outputName;
  if (name.size() > NAME_MAX - kAdded) {
    std::size_t cut = NAME_MAX - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static std::atomic<unsigned> counter{0};
    const unsigned value = static_cast<unsigned>(getpid()) * 2654435761u + counter.fetch_add(1) * 40503u;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(value >> (i * 5));
  }
  std::string suffix;
  for (unsigned char r : random) suffix += kLetters[r % (sizeof kLetters - 1)];
  return "." + name + "." + suffix;
}

// Creates a file with a fresh temporary name in `folder` and registers it,
// with the ending signals held back meanwhile so that none can end the
// process between the two.
bool CreateNamed(int folder, const std::string& baseName, int flags, mode_t mode, TemporaryState& temp) {
  posix::EndingSignalsBlocked blocked;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(baseName);
    temp.file.Reset(openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (temp.file) {
      temp.folder = folder;
      temp.name = std::move(name);
      temp.pending = posix::RegisterTemporary(folder, temp.name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A file without a name in `folder` (O_TMPFILE), else a named one.
bool CreateScratchIn(int folder, TemporaryState& temp) {
  temp.file.Reset(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (temp.file) {
    temp.folder = folder;
    return true;
  }
  return CreateNamed(folder, "quillbrook", O_RDWR, 0600, temp);
}

// Names of a file's extended attributes (none where the file system has
// none); false when they cannot be listed.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: list again
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.push_back(name);
  }
  return true;
}

bool CopyAttribute(int from, int to, const std::string& name) {
  std::vector<char> value;
  for (;;) {
    const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;
  }
  return fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
}

// File capabilities belong to the bytes they were granted for: the kernel
// drops them when a file is written, and a copy must not carry them over.
bool IsCapability(const std::string& name) { return name == "security.capability"; }

// The inode flags a copy takes over (chattr's +S +d +A +c +m +C). The
// immutable and append-only flags refuse the write itself.
constexpr int kCopiedFlags =
    FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;
constexpr int kRefusingFlags = FS_APPEND_FL | FS_IMMUTABLE_FL;

// The inode flags, 0 where the file system keeps none.
bool FlagsOf(int fd, int& flags) {
  flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return true;
  flags = 0;
  return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
}

bool CopyFlags(int from, int to) {
  int wanted = 0;
  int present = 0;
  if (!FlagsOf(from, wanted) || !FlagsOf(to, present)) return false;
  if ((wanted & kCopiedFlags) == (present & kCopiedFlags)) return true;
  int flags = (present & ~kCopiedFlags) | (wanted & kCopiedFlags);
  if (ioctl(to, FS_IOC_SETFLAGS, &flags) != 0 || !FlagsOf(to, present)) return false;
  if ((present & kCopiedFlags) == (wanted & kCopiedFlags)) return true;
  errno = EPERM;  // the file system kept other flags
  return false;
}

// A new file put in the output's place keeps all the caller can see of it:
// one name, an owner this process may give a file, a folder that lets a file
// be replaced and be flushed, and attributes it can list. Attributes hidden
// from the caller (trusted.* without CAP_SYS_ADMIN) are no reason to stay in
// place: nothing this process runs could keep what it cannot read, and the
// rename is the only crash-atomic commit.
bool RenameReproduces(const OutputPlaceState& place) {
  const struct stat& st = place.st;
  if (st.st_nlink != 1 || !place.folderRead) return false;
  if (geteuid() != 0 && st.st_uid != geteuid()) return false;
  int folderFlags = 0;
  if (!FlagsOf(place.folderRead.get(), folderFlags) || (folderFlags & kRefusingFlags)) return false;
  std::vector<std::string> names;
  return ListAttributes(place.file.get(), names);
}

// Where the kernel finds an open file, by its descriptor.
bool PathOfDescriptor(int fd, const struct stat& st, std::string& path) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target.front() != '/') return false;
  target.resize(static_cast<std::size_t>(n));
  struct stat there {};
  if (lstat(target.c_str(), &there) != 0 || !S_ISREG(there.st_mode) || !posix::SameFile(there, st)) return false;
  path = target;
  return true;
}

bool OpenFolder(OutputPlaceState& place, const std::string& folderPath) {
  // O_NOFOLLOW: a folder swapped for a link since the path was resolved is refused.
  place.folder.Reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!place.folder) return false;
  place.folderRead.Reset(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return true;
}

bool NameIsTheOpenedFile(const OutputPlaceState& place) {
  struct stat now {};
  return fstatat(place.folder.get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         posix::SameFile(now, place.st);
}

// The output opened (and locked) in `place`: its folder opened once and its
// name there checked to be that very file.
Found HoldInFolder(OutputPlaceState& place, const std::string& path, Error& error) {
  std::string real;
  if (!PathOfDescriptor(place.file.get(), place.st, real)) {
    // No /proc: the path itself, where it is no link.
    struct stat there {};
    if (lstat(path.c_str(), &there) != 0) return CannotWrite(error);
    if (!S_ISREG(there.st_mode) || !posix::SameFile(there, place.st)) {
      error = Refused(Error::Kind::kNotRegularFile);  // another file under the name meanwhile
      return Found::kCannotWrite;
    }
    real = path;
  }
  place.name = NameOf(real);
  // The folder opened once, and the name in it checked to be the file opened.
  if (!OpenFolder(place, FolderOf(real))) return CannotWrite(error, true);
  if (!NameIsTheOpenedFile(place)) return CannotWrite(error);
  place.existing = true;
  place.replaceableByRename = RenameReproduces(place);
  return Found::kOutput;
}

// The same for a file a walk listed: its folder is the one held since the
// listing, never one looked up again by a path.
Found HoldInListedFolder(OutputPlaceState& place, const HeldFolder& folder, const std::string& name, Error& error) {
  place.name = name;
  const int fd = static_cast<int>(folder.handle());
  place.folder.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!place.folder) return CannotWrite(error, true);
  place.folderRead.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!NameIsTheOpenedFile(place)) return CannotWrite(error);
  place.existing = true;
  place.replaceableByRename = RenameReproduces(place);
  return Found::kOutput;
}

// Zeros written over the holes of [0, end) and from the file's size up to
// `size`: the space to write `size` bytes is then the file's own. The
// content does not change; the size may grow.
bool ReserveByWriting(int fd, std::uint64_t oldSize, std::uint64_t size) {
  static const char kZeros[65536] = {};
  auto zeros = [&](std::uint64_t from, std::uint64_t to) {
    while (from < to) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof kZeros));
      const ssize_t n = pwrite(fd, kZeros, chunk, static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;  // a write that moves nothing
      if (n <= 0) return false;
      from += static_cast<std::uint64_t>(n);
    }
    return true;
  };
  const std::uint64_t kept = std::min(oldSize, size);
  for (std::uint64_t at = 0; at < kept;) {
    const off_t hole = lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
    if (hole < 0 || static_cast<std::uint64_t>(hole) >= kept) break;
    off_t data = lseek(fd, hole, SEEK_DATA);
    const std::uint64_t end = data < 0 ? kept : std::min<std::uint64_t>(static_cast<std::uint64_t>(data), kept);
    if (!zeros(static_cast<std::uint64_t>(hole), end)) return false;
    at = end;
  }
  if (size > oldSize && !zeros(oldSize, size)) {
    const int reason = errno;
    (void)!ftruncate(fd, static_cast<off_t>(oldSize));
    errno = reason;
    return false;
  }
  return true;
}

}  // namespace

// ---- OutputPlace and TemporaryFile ----------------------------------------

OutputPlace::OutputPlace() : m_state(std::make_unique<OutputPlaceState>()) {}

OutputPlace::~OutputPlace() {
  OutputPlaceState& place = *m_state;
  if (place.createdEmpty && !place.kept && place.folder && NameIsTheOpenedFile(place)) {
    unlinkat(place.folder.get(), place.name.c_str(), 0);
  }
}

bool OutputPlace::existing() const { return m_state->existing; }
FileHandle OutputPlace::file() const { return m_state->file ? posix::ToHandle(m_state->file.get()) : kNoFile; }
bool OutputPlace::replaceableByRename() const { return m_state->replaceableByRename; }
void OutputPlace::Keep() { m_state->kept = true; }

TemporaryFile::TemporaryFile() : m_state(std::make_unique<TemporaryState>()) {}
TemporaryFile::~TemporaryFile() {
  Error ignored;
  Discard(ignored);
}
FileHandle TemporaryFile::file() const { return m_state->file ? posix::ToHandle(m_state->file.get()) : kNoFile; }
bool TemporaryFile::inSystemTemporaryFolder() const { return m_state->inSystemFolder; }

bool TemporaryFile::Discard(Error& error) {
  TemporaryState& temp = *m_state;
  temp.file.Reset();
  bool removed = true;
  if (!temp.name.empty() && !temp.published) {
    removed = unlinkat(temp.folder, temp.name.c_str(), 0) == 0 || errno == ENOENT;
    if (!removed) error = LastSystemError(true);
  }
  posix::Unregister(std::exchange(temp.pending, nullptr));
  temp.name.clear();
  temp.ownFolder.Reset();
  return removed;
}

// ---- The steps --------------------------------------------------------------

Found FindOutput(const std::string& path, FileHandle source, OutputPlace& output, Error& error) {
  OutputPlaceState& place = output.state();
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    struct stat sourceSt {};
    if (posix::IsOpen(source) && fstat(posix::ToDescriptor(source), &sourceSt) == 0 &&
        posix::SameFile(sourceSt, st)) {
      error = Refused(Error::Kind::kIsSource);
      return Found::kIsSource;
    }
    // Nothing is opened for writing that is no regular file (a device) or
    // has no write bit; nothing is truncated (the output may be the source).
    if (!S_ISREG(st.st_mode)) {
      error = Refused(S_ISDIR(st.st_mode) ? Error::Kind::kIsFolder : Error::Kind::kNotRegularFile);
      return Found::kCannotWrite;
    }
    if (posix::HasNoWriteBit(st)) {
      error = Refused(Error::Kind::kReadOnly);
      return Found::kCannotWrite;
    }
    place.file.Reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } else if (errno == ENOENT) {
    struct stat linkSt {};
    if (lstat(path.c_str(), &linkSt) != 0 || !S_ISLNK(linkSt.st_mode)) {
      place.name = NameOf(path);
      place.replaceableByRename = true;  // a new output: nothing to keep
      if (!OpenFolder(place, FolderOf(path))) return CannotWrite(error, true);
      return Found::kOutput;
    }
    // A link to nothing: the kernel creates its target, as a create-always
    // open through the link would.
    place.file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    place.createdEmpty = static_cast<bool>(place.file);
  } else {
    return CannotWrite(error);
  }
  if (!place.file || fstat(place.file.get(), &place.st) != 0) return CannotWrite(error);
  if (!S_ISREG(place.st.st_mode) || (!place.createdEmpty && !posix::SameFile(place.st, st))) {
    error = Refused(Error::Kind::kNotRegularFile);  // or changed meanwhile
    return Found::kCannotWrite;
  }
  if (flock(place.file.get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? Refused(Error::Kind::kHeldElsewhere) : LastSystemError();
    return Found::kCannotWrite;
  }
  return HoldInFolder(place, path, error);
}

Found FindSourceAsOutput(const FileAt& at, FileHandle source, OutputPlace& output, Error& error) {
  OutputPlaceState& place = output.state();
  struct stat st {};
  const Error notWritable{Error::Kind::kSystem, EBADF};
  if (!posix::IsOpen(source)) {
    error = notWritable;
    return Found::kCannotWrite;
  }
  if (posix::StatAt(at, st) != 0) return CannotWrite(error);
  const int fd = posix::ToDescriptor(source);
  // The source's own open file, already locked: a second open would meet its
  // lock. It must have been opened for writing.
  const int access = fcntl(fd, F_GETFL);
  if (access < 0) return CannotWrite(error);
  if ((access & O_ACCMODE) != O_RDWR) {
    error = notWritable;
    return Found::kCannotWrite;
  }
  place.file.Reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!place.file || fstat(place.file.get(), &place.st) != 0) return CannotWrite(error);
  if (!S_ISREG(place.st.st_mode) || !posix::SameFile(place.st, st)) {
    error = Refused(Error::Kind::kNotRegularFile);  // another file under the name meanwhile
    return Found::kCannotWrite;
  }
  if (at.folder) return HoldInListedFolder(place, *at.folder, at.name, error);
  return HoldInFolder(place, at.path, error);
}

bool StillNamed(const OutputPlace& output) {
  const OutputPlaceState& place = output.state();
  if (place.existing) return NameIsTheOpenedFile(place);
  struct stat now {};
  return fstatat(place.folder.get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool CreateTemporaryBeside(const OutputPlace& output, TemporaryFile& temporary, Error& error) {
  const OutputPlaceState& place = output.state();
  TemporaryState& temp = temporary.state();
  if (!place.existing) {
    // A new output is written without a name and linked in once whole: a
    // process that ends meanwhile leaves nothing, and a folder that takes new
    // names but lets none go (append-only) still takes it. It gets what a
    // plain create in its folder gives (the umask, or the folder's default ACL).
    temp.file.Reset(openat(place.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (temp.file) {
      temp.folder = place.folder.get();
      return true;
    }
  }
  // An existing output's mode is set at the end.
  return CreateNamed(place.folder.get(), place.name, O_WRONLY, place.existing ? 0600 : 0666, temp) ||
         Failed(error, true);
}

bool CreateScratchFile(const OutputPlace& output, const FileAt& source, TemporaryFile& scratch, Error& error) {
  TemporaryState& temp = scratch.state();
  if (CreateScratchIn(output.state().folder.get(), temp)) return true;
  error = LastSystemError(true);  // the output's folder's reason: the others are fallbacks
  if (source.folder && CreateScratchIn(static_cast<int>(source.folder->handle()), temp)) return true;
  const std::string folders[] = {FolderOf(source.path), SystemTemporaryFolder()};
  for (const std::string& folder : folders) {
    temp.ownFolder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (temp.ownFolder && CreateScratchIn(temp.ownFolder.get(), temp)) {
      temp.inSystemFolder = &folder == &folders[1];
      return true;
    }
  }
  temp.ownFolder.Reset();
  return false;
}

namespace {

bool TakeIdentityOf(const OutputPlaceState& place, TemporaryState& temporary) {
  const int from = place.file.get();
  const int to = temporary.file.get();
  struct stat tempSt {};
  if (fstat(to, &tempSt) != 0) return false;
  if ((tempSt.st_uid != place.st.st_uid || tempSt.st_gid != place.st.st_gid) &&
      fchown(to, place.st.st_uid, place.st.st_gid) != 0) {
    return false;
  }
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!ListAttributes(from, wanted) || !ListAttributes(to, present)) return false;
  for (const std::string& name : present) {  // inherited from the folder, say
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : wanted) {
    if (!IsCapability(name) && !CopyAttribute(from, to, name)) return false;
  }
  return CopyFlags(from, to);
}

bool TakeModeOf(const OutputPlaceState& place, TemporaryState& temporary) {
  if (!place.existing) return true;
  const int fd = temporary.file.get();
  const mode_t mode = place.st.st_mode & 07777;
  struct stat tempSt {};
  if (fchmod(fd, mode) != 0 || fstat(fd, &tempSt) != 0) return false;
  // A set-group-ID bit for a group the user is not in does not hold.
  if ((tempSt.st_mode & 07777) == mode && tempSt.st_uid == place.st.st_uid && tempSt.st_gid == place.st.st_gid) {
    return true;
  }
  errno = EPERM;
  return false;
}

}  // namespace

bool TakeIdentity(const OutputPlace& output, TemporaryFile& temporary, Error& error) {
  return TakeIdentityOf(output.state(), temporary.state()) || Failed(error);
}

bool TakeMode(const OutputPlace& output, TemporaryFile& temporary, Error& error) {
  return TakeModeOf(output.state(), temporary.state()) || Failed(error);
}

Published Publish(OutputPlace& output, TemporaryFile& temporary, Error& error) {
  OutputPlaceState& place = output.state();
  TemporaryState& temp = temporary.state();
  const int folder = place.folder.get();
  bool renamed = false;
  if (temp.name.empty()) {
    // A file without a name gets its first: never over one that appeared meanwhile.
    if (place.existing || !temp.file) {
      error = Refused(Error::Kind::kOutputAppeared);
      return Published::kRefused;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(temp.file.get());
    renamed = linkat(AT_FDCWD, self.c_str(), folder, place.name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
              (errno == ENOENT && linkat(temp.file.get(), "", folder, place.name.c_str(), AT_EMPTY_PATH) == 0);
    if (!renamed) error = LastSystemError(true);
    if (!temp.file.Close() && renamed) {
      error = LastSystemError();
      unlinkat(folder, place.name.c_str(), 0);
      return Published::kRefused;
    }
  } else if (!temp.file.Close()) {
    error = LastSystemError();
    return Published::kRefused;
  } else if (place.existing) {
    renamed = renameat(folder, temp.name.c_str(), folder, place.name.c_str()) == 0;
  } else {
    // Never over a file that appeared meanwhile: it is not ours to replace.
    renamed = renameat2(folder, temp.name.c_str(), folder, place.name.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && errno == EINVAL &&
        linkat(folder, temp.name.c_str(), folder, place.name.c_str(), 0) == 0) {  // no RENAME_NOREPLACE here
      unlinkat(folder, temp.name.c_str(), 0);
      renamed = true;
    }
  }
  if (!renamed) {
    // EEXIST: a name a new output was to take appeared meanwhile.
    if (!error) error = errno == EEXIST ? Refused(Error::Kind::kOutputAppeared) : LastSystemError(true);
    return Published::kRefused;
  }
  temp.published = true;
  posix::Unregister(std::exchange(temp.pending, nullptr));
  place.kept = true;
  // Without this the rename may not survive a power loss (the old output
  // comes back, never a partial one). A folder that cannot be read has no
  // descriptor to flush: flush everything.
  if (place.folderRead) {
    if (posix::FlushDescriptor(place.folderRead.get())) return Published::kDone;
    error = LastSystemError(true);
    return Published::kNotDurable;
  }
  sync();
  return Published::kDone;
}

bool Reserve(FileHandle file, std::uint64_t size, Error& error) {
  const int fd = posix::ToDescriptor(file);
  struct stat st {};
  if (fstat(fd, &st) != 0) return Failed(error);
  if (size == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return Failed(error);
  return ReserveByWriting(fd, static_cast<std::uint64_t>(st.st_size), size) || Failed(error);
}

namespace {

// Shares the scratch copy's extents with the output where the file system
// can (XFS, btrfs, within one file system): no byte moves, so the window in
// which the output is torn shrinks from a whole copy to a few metadata
// updates. Elsewhere (ext4, tmpfs, another file system) it does nothing.
bool CloneFromStart(int in, int out, std::uint64_t size) {
  if (size == 0) return false;
  file_clone_range range{};
  range.src_fd = in;
  range.src_length = size;
  if (ioctl(out, FICLONERANGE, &range) == 0) return true;
  if (errno != EINVAL) return false;
  // The source's last block is partial, and a partial block is never cloned
  // into the middle of a file: cut a longer output to size (it is cut there
  // in the end anyway) and try once more.
  struct stat st {};
  if (fstat(out, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= size) return false;
  return ftruncate(out, static_cast<off_t>(size)) == 0 && ioctl(out, FICLONERANGE, &range) == 0;
}

}  // namespace

bool CopyFromStart(FileHandle from, FileHandle to, std::uint64_t size, Error& error) {
  const int in = posix::ToDescriptor(from);
  const int out = posix::ToDescriptor(to);
  if (CloneFromStart(in, out, size)) return true;
  loff_t inAt = 0;
  loff_t outAt = 0;
  bool kernelCopy = true;
  char buffer[65536];
  while (static_cast<std::uint64_t>(outAt) < size) {
    const std::uint64_t left = size - static_cast<std::uint64_t>(outAt);
    if (kernelCopy) {
      const ssize_t n = copy_file_range(in, &inAt, out, &outAt, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)), 0);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
        return Failed(error);
      }
      if (n == 0) errno = EIO;  // the scratch copy ended early
      kernelCopy = false;  // not offered here: copy through a buffer
      continue;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer));
    const ssize_t got = pread(in, buffer, chunk, inAt);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = EIO;  // the scratch copy ended early
    if (got <= 0) return Failed(error);
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = pwrite(out, buffer + done, static_cast<std::size_t>(got - done), outAt);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;  // a write that moves nothing
      if (n <= 0) return Failed(error);
      done += n;
      outAt += n;
    }
    inAt += got;
  }
  return true;
}

bool SetSize(FileHandle file, std::uint64_t size, Error& error) {
  return ftruncate(posix::ToDescriptor(file), static_cast<off_t>(size)) == 0 || Failed(error);
}

bool FileSize(FileHandle file, std::uint64_t& size, Error& error) {
  struct stat st {};
  if (fstat(posix::ToDescriptor(file), &st) != 0) return Failed(error);
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool BeyondFileSizeLimit(std::uint64_t size, Error& error) {
  rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur) return false;
  error = {Error::Kind::kSystem, EFBIG};
  return true;
}

std::int64_t WriteBlock(FileHandle file, const char* data, std::size_t size) {
  if (!posix::IsOpen(file)) {
    errno = EBADF;
    return -1;
  }
  return ::write(posix::ToDescriptor(file), data, size);
}

Error WriteFailure() { return LastSystemError(); }

}  // namespace quillbrook::os
