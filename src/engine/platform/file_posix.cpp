// Files and whole-file mappings on POSIX: exclusive opens by flock, mmap
// views, msync and fsync, and file stamps from fstat.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/seams.h"
#include "platform/file.h"
#include "platform/posix_internal.h"

namespace quillbrook::os {
namespace {

using posix::IsOpen;
using posix::ToDescriptor;
using posix::ToHandle;

bool SyncView(void* view, std::uint64_t size) { return msync(view, static_cast<std::size_t>(size), MS_SYNC) == 0; }
bool SyncFile(FileHandle file) { return fsync(ToDescriptor(file)) == 0; }
// The flushes, or the tests' replacements from the seams' table.
bool FlushViewStep(void* view, std::uint64_t size) {
  const auto replaced = seams::Current().flushView;
  return replaced ? replaced(view, size) : SyncView(view, size);
}
bool FlushFileStep(FileHandle file) {
  const auto replaced = seams::Current().flushFile;
  return replaced ? replaced(file) : SyncFile(file);
}

std::int64_t Nanoseconds(const struct timespec& at) {
  return static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

void StampOf(const struct stat& st, FileStamp& stamp) {
  stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.index = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = Nanoseconds(st.st_mtim);
  stamp.changed = Nanoseconds(st.st_ctim);
}

}  // namespace

bool posix::FlushDescriptor(int fd) { return FlushFileStep(ToHandle(fd)); }

Error LastSystemError(bool atFolder) { return {Error::Kind::kSystem, errno, atFolder}; }

namespace {

// Why an open of `file` failed, as the open's own error says: a special
// file that is no FIFO (a socket) gives ENXIO; a file refused for writing
// that has no write bit at all is read-only by this layer's rule; a listed
// name that is a link now (ELOOP under O_NOFOLLOW) changed during the walk.
Error OpenFailure(const FileAt& file, bool forWriting) {
  const Error error = LastSystemError();
  if (error.system == ENXIO) return Refused(Error::Kind::kNotRegularFile);
  if (file.folder && error.system == ELOOP) return Refused(Error::Kind::kChangedInWalk);
  struct stat st {};
  if (forWriting && (error.system == EACCES || error.system == EPERM) && posix::StatAt(file, st) == 0 &&
      S_ISREG(st.st_mode) && posix::HasNoWriteBit(st)) {
    return Refused(Error::Kind::kReadOnly);
  }
  return error;
}

// Opens what `file` names: a listed file by its name in its held folder,
// never through a link.
int OpenAt(const FileAt& file, int flags) {
  if (file.folder) return openat(static_cast<int>(file.folder->handle()), file.name.c_str(), flags | O_NOFOLLOW);
  return ::open(file.path.c_str(), flags);
}

// A listed file opened is the one the folder listed: the same file number,
// where the listing's numbers are the files' own (the same device as the
// folder: a mount point lists the number underneath it).
bool IsTheListedFile(const FileAt& file, const struct stat& st) {
  if (!file.folder || file.listedIndex == 0) return true;
  if (static_cast<std::uint64_t>(st.st_dev) != file.folder->volume()) return true;
  return static_cast<std::uint64_t>(st.st_ino) == file.listedIndex;
}

}  // namespace

std::string SystemTemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

HeldFolder::~HeldFolder() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

FileHandle OpenExclusive(const FileAt& file, bool readOnly, Error& error, FileStamp* stamp) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int flags = (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  posix::Descriptor fd(OpenAt(file, flags));
  if (!fd) {
    error = OpenFailure(file, !readOnly);
    return kInvalidFile;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    error = LastSystemError();
  } else if (!IsTheListedFile(file, st)) {
    error = Refused(Error::Kind::kChangedInWalk);
  } else if (S_ISDIR(st.st_mode)) {
    error = Refused(Error::Kind::kIsFolder);
  } else if (!S_ISREG(st.st_mode)) {
    error = Refused(Error::Kind::kNotRegularFile);
  } else if (!readOnly && posix::HasNoWriteBit(st)) {
    error = Refused(Error::Kind::kReadOnly);
  } else if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? Refused(Error::Kind::kHeldElsewhere) : LastSystemError();
  } else {
    if (stamp) StampOf(st, *stamp);
    return ToHandle(fd.Release());
  }
  return kInvalidFile;  // the descriptor closes
}

void CloseFile(FileHandle file) {
  if (IsOpen(file)) ::close(ToDescriptor(file));  // closing drops the lock
}

MappingHandle CreateMapping(FileHandle file, bool readOnly, Error& error) {
  struct stat st {};
  if (!IsOpen(file)) {
    error = {Error::Kind::kSystem, EBADF};
  } else if (fstat(ToDescriptor(file), &st) != 0) {
    error = LastSystemError();
  } else if (st.st_size <= 0) {
    error = Refused(Error::Kind::kEmpty);
  } else if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) {
    error = {Error::Kind::kSystem, EFBIG};
  } else {
    return {static_cast<std::uint64_t>(st.st_size), !readOnly};
  }
  return {};
}

void CloseMapping(MappingHandle& mapping) { mapping = {}; }  // a mapping is only its view here

void* MapView(FileHandle file, const MappingHandle& mapping, Error& error) {
  if (!IsOpen(file) || !mapping) {
    error = {Error::Kind::kSystem, EBADF};
    return nullptr;
  }
  const int prot = mapping.writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, static_cast<std::size_t>(mapping.size), prot, MAP_SHARED, ToDescriptor(file), 0);
  if (view != MAP_FAILED) return view;
  error = LastSystemError();
  return nullptr;
}

void UnmapView(void* view, const MappingHandle& mapping) {
  if (view && mapping) munmap(view, static_cast<std::size_t>(mapping.size));
}

bool FlushView(void* view, const MappingHandle& mapping, Error& error) {
  if (!view || !mapping || FlushViewStep(view, mapping.size)) return true;
  return Failed(error);
}

bool FlushFile(FileHandle file, Error& error) {
  if (!IsOpen(file)) {
    error = {Error::Kind::kSystem, EBADF};
    return false;
  }
  if (FlushFileStep(file)) return true;
  return Failed(error);
}

bool ReadFromStart(FileHandle file, char* data, std::uint64_t capacity, std::uint64_t& got, Error& error) {
  got = 0;
  while (got < capacity) {
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - got, std::uint64_t{1} << 30));
    const ssize_t n = pread(ToDescriptor(file), data + got, ask, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(error);
    got += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < ask) break;  // the end of the file
  }
  return true;
}

bool TakeStamp(FileHandle file, FileStamp& stamp) {
  struct stat st {};
  if (!IsOpen(file) || fstat(ToDescriptor(file), &st) != 0) return false;
  StampOf(st, stamp);
  return true;
}

bool TakeStampOfPath(const FileAt& file, FileStamp& stamp) {
  struct stat st {};
  if (posix::StatAt(file, st) != 0) return false;
  StampOf(st, stamp);
  return true;
}

namespace {

Lease TakeLease(FileHandle file) {
  if (!IsOpen(file)) return Lease::kNone;
  const int fd = ToDescriptor(file);
  // The break notice comes as SIGIO with the code POLL_MSG, which the ending
  // signals' handler lets pass; without F_SETSIG it would be a plain SIGIO,
  // whose default action ends the process.
  posix::EnsureLeaseNoticeHandled();
  if (fcntl(fd, F_SETSIG, SIGIO) != 0) return Lease::kNone;
  // The notice goes to this thread, the one that reads the view and hands
  // it on: a write it is blocked in is interrupted, wherever it writes.
  thread_local const pid_t t_thread = gettid();
  const f_owner_ex self{F_OWNER_TID, t_thread};
  if (fcntl(fd, F_SETOWN_EX, &self) != 0) return Lease::kNone;
  posix::ForgetLeaseBreak();
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::kHeld;
  // EAGAIN: open for writing somewhere. EACCES: not ours to lease. EINVAL:
  // no leases on this file system (or leases switched off).
  return errno == EAGAIN ? Lease::kInUse : Lease::kNone;
}

}  // namespace

Lease TakeReadLease(FileHandle file) {
  const auto replaced = seams::Current().takeReadLease;
  return replaced ? replaced(file) : TakeLease(file);
}

// While a break is pending the kernel reports the lease the holder must go
// down to (none); after the break time it has removed the lease.
bool LeaseBroken(FileHandle file) { return IsOpen(file) && fcntl(ToDescriptor(file), F_GETLEASE) != F_RDLCK; }

bool LeaseBreakNoticed() { return posix::LeaseBreakNoticed(); }

void ReleaseReadLease(FileHandle file) {
  if (IsOpen(file)) fcntl(ToDescriptor(file), F_SETLEASE, F_UNLCK);
  posix::ForgetLeaseBreak();
}

bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize,
                  Error& error) {
  bytes.clear();
  fileSize = 0;
  // O_NONBLOCK: a FIFO must not wait for a writer; a device or a socket is
  // refused by the type check before a byte is read.
  posix::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    error = OpenFailure(FileAt(path), false);
    return false;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Failed(error);
  if (!S_ISREG(st.st_mode)) {
    error = Refused(S_ISDIR(st.st_mode) ? Error::Kind::kIsFolder : Error::Kind::kNotRegularFile);
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // A file that claims no size (as /proc files do) may still hold bytes:
  // read up to the limit and no further.
  if (const int failed = base::ReadUpTo(fd.get(), std::min<std::uint64_t>(limit, size == 0 ? limit : size), bytes);
      failed != 0) {
    bytes.clear();
    error = {Error::Kind::kSystem, failed};
    return false;
  }
  fileSize = std::max<std::uint64_t>(size, bytes.size());
  return true;
}

}  // namespace quillbrook::os
