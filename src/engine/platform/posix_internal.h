// What the POSIX platform files share: the handle's encoding, the owning
// descriptor and the read-only rule (from base/), and the registry of temporary files that a signal ending the
// process removes first.
#pragma once

#include <string>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/descriptor_posix.h"
#include "platform/file.h"

namespace quillbrook::os::posix {

// A descriptor can be 0, and 0 means "no file": the handle is descriptor + 1.
inline FileHandle ToHandle(int fd) { return static_cast<FileHandle>(fd) + 1; }
inline int ToDescriptor(FileHandle file) { return static_cast<int>(file - 1); }
inline bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

// What `file` names now: a listed file's name in its held folder, never
// through a link; else its path as the system resolves it.
inline int StatAt(const FileAt& file, struct stat& st) {
  if (file.folder) return fstatat(static_cast<int>(file.folder->handle()), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  return stat(file.path.c_str(), &st);
}

using base::HasNoWriteBit;
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using base::Descriptor;

// A temporary file's slot in the registry: while armed, a signal that ends
// the process removes `name` in `folder` first.
struct PendingTemporary;
// Returns the slot, or nullptr when all are taken (the file is then removed
// only by the replace itself). Call with the ending signals blocked.
PendingTemporary* RegisterTemporary(int folder, const std::string& name);
void Unregister(PendingTemporary* pending);

// Blocks the signals that end the process on this thread while it lives.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t m_saved;
};

// Ends the process with `signal` at its default action, from inside its
// handler: the raised signal is delivered as the handler returns. Safe in a
// signal handler (async-signal-safe calls only).
void EndAsSignalWould(int signal);

// The ending signals' handler on SIGIO where it is missing, as
// EnsureEndingCleanup installs it for every ending signal: a read lease's
// break notice then never ends the process.
void EnsureLeaseNoticeHandled();
// A break notice of the lease this thread holds has come (set by the
// handler); ForgetLeaseBreak clears it as a lease is taken or given up.
bool LeaseBreakNoticed();
void ForgetLeaseBreak();

// The flush used for files (FlushFile, with the tests' seam).
bool FlushDescriptor(int fd);

}  // namespace quillbrook::os::posix
