// POSIX implementation of the engine's operating-system layer.
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/falloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/os_file.h"
#include "engine/piece_writer.h"

namespace quillbrook::os {
namespace {

// A descriptor can be 0, and 0 means "no file": the handle is descriptor + 1.
FileHandle ToHandle(int fd) { return static_cast<FileHandle>(fd) + 1; }
int ToDescriptor(FileHandle file) { return static_cast<int>(file - 1); }
bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// ---- The SIGBUS guard ---------------------------------------------------
// Touching a page of a mapping beyond the end of a file that another program
// shortened raises SIGBUS (BUS_ADRERR). While a guarded body runs, such a
// fault inside its view jumps back to RunGuarded; every other SIGBUS goes to
// the disposition the process had before. The handler stays installed for the
// life of the process: nothing that arrives from outside takes it down.

struct GuardState {
  sigjmp_buf* jump = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};
thread_local GuardState t_guard;
struct sigaction g_previousBusHandler;

// Ends the process with `signal` at its default action, from inside its
// handler: the raised signal is delivered as the handler returns.
void EndAsSignalWould(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* ucontext) {
  const char* addr = static_cast<const char*>(info->si_addr);
  GuardState& guard = t_guard;
  if (info->si_code == BUS_ADRERR && guard.jump && addr >= guard.begin && addr < guard.end) {
    siglongjmp(*guard.jump, 1);
  }
  const struct sigaction& previous = g_previousBusHandler;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, ucontext);
  } else if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
    // Sent by a process and ignored before: ignored still.
  } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
  } else {
    // A fault the kernel would not let be ignored, or the default action.
    EndAsSignalWould(signal);
  }
}

// Installs the handler, or installs it again where someone replaced it.
void InstallBusHandler() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_previousBusHandler = current;
  sigaction(SIGBUS, &action, nullptr);
}

// ---- Signals that end the process during a replace ------------------------
// A temporary output file is registered while it exists; SIGINT, SIGTERM and
// SIGHUP at their default action remove it before they end the process. The
// name is prepared beforehand, so the handler does no more than unlinkat.

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction g_previousEnding[kEndingCount];

struct PendingTemporary {
  std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 armed
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
PendingTemporary g_pending[16];

void OnEndingSignal(int signal, siginfo_t* info, void* ucontext) {
  const int savedErrno = errno;
  std::size_t index = 0;
  while (index < kEndingCount && kEndingSignals[index] != signal) ++index;
  if (index == kEndingCount) return;
  const struct sigaction& previous = g_previousEnding[index];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, ucontext);  // the process goes on: the replace cleans up itself
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    for (PendingTemporary& pending : g_pending) {
      if (pending.state.load(std::memory_order_acquire) == 2) unlinkat(pending.folder, pending.name, 0);
    }
    EndAsSignalWould(signal);
  }
  errno = savedErrno;
}

// SIGXFSZ ignored and the ending signals' handler in place, unless the
// process ignores them (then they end nothing) or handles them itself after
// we did. Checked before each commit: a child may have reset them.
void EnsureSignalHandling() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    if (sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
    const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnEndingSignal;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (ours || ignored) continue;
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    g_previousEnding[i] = current;
    sigaction(kEndingSignals[i], &action, nullptr);
  }
}

// The ending signals held back while a temporary file is created and
// registered, so that none can end the process in between.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &m_saved);
  }
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t m_saved;
};

// Returns the slot, or nullptr when all are taken (the file is then not
// removed by a signal, only by the replace itself).
PendingTemporary* RegisterTemporary(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  for (PendingTemporary& pending : g_pending) {
    int expected = 0;
    if (pending.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      pending.folder = folder;
      std::memcpy(pending.name, name.c_str(), name.size() + 1);
      pending.state.store(2, std::memory_order_release);
      return &pending;
    }
  }
  return nullptr;
}

void Unregister(PendingTemporary* pending) {
  if (pending) pending->state.store(0, std::memory_order_release);
}

// ---- The umask ------------------------------------------------------------
// Read without changing it where the kernel reports it; otherwise by setting
// and restoring it, which is safe only while the process has one thread: at
// start-up, during static initialisation.

mode_t ReadUmaskNow() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

std::atomic<mode_t> g_umask{ReadUmaskNow()};

// ---- Output files ---------------------------------------------------------

GatherWriteFunction g_gather = GatherWrite;

bool SyncView(void* view, std::uint64_t size) { return msync(view, static_cast<std::size_t>(size), MS_SYNC) == 0; }
bool SyncFile(FileHandle file) { return fsync(ToDescriptor(file)) == 0; }
FlushViewFunction g_flushView = SyncView;
FlushFileFunction g_flushFile = SyncFile;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

// A descriptor closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes and reports whether the close succeeded.
  bool Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd = -1;
};

// A temporary file in the output's folder, removed unless it was renamed.
class Temporary {
 public:
  // Creates it readable and writable by its owner only; check valid().
  Temporary(int folder, const std::string& outputName) : m_folder(folder) {
    EndingSignalsBlocked blocked;
    for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
      m_name = TemporaryName(outputName);
      m_file.Reset(openat(folder, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
      if (!m_file && errno != EEXIST) break;
    }
    if (m_file) m_pending = RegisterTemporary(folder, m_name);
  }
  ~Temporary() { Discard(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool valid() const { return static_cast<bool>(m_file); }
  int fd() const { return m_file.get(); }
  bool Close() { return m_file.Close(); }

  // Renames it over `outputName` in the same folder.
  bool RenameOver(const std::string& outputName) {
    if (renameat(m_folder, m_name.c_str(), m_folder, outputName.c_str()) != 0) return false;
    m_renamed = true;
    Unregister(std::exchange(m_pending, nullptr));
    return true;
  }

  void Discard() {
    m_file.Reset();
    if (!m_name.empty() && !m_renamed) unlinkat(m_folder, m_name.c_str(), 0);
    Unregister(std::exchange(m_pending, nullptr));
    m_name.clear();
  }

 private:
  int m_folder;
  std::string m_name;
  Descriptor m_file;
  PendingTemporary* m_pending = nullptr;
  bool m_renamed = false;
};

// Names of a file's extended attributes; false when they cannot be listed.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // no attributes on this file system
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

// Gives the temporary file the output's owner, group and extended attributes
// (ACLs among them). False when any of it cannot be done: a rename would then
// not reproduce the output.
bool TakeOwnerAndAttributes(int output, const struct stat& outputSt, int temporary) {
  struct stat tempSt {};
  if (fstat(temporary, &tempSt) != 0) return false;
  if ((tempSt.st_uid != outputSt.st_uid || tempSt.st_gid != outputSt.st_gid) &&
      fchown(temporary, outputSt.st_uid, outputSt.st_gid) != 0) {
    return false;
  }
  std::vector<std::string> wanted;
  std::vector<std::string> present;
  if (!ListAttributes(output, wanted) || !ListAttributes(temporary, present)) return false;
  for (const std::string& name : present) {  // inherited from the folder, say
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && fremovexattr(temporary, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : wanted) {
    if (!IsCapability(name) && !CopyAttribute(output, temporary, name)) return false;
  }
  return true;
}

// Gives the written temporary file its final mode. After the owner (a change
// of owner clears the set-ID bits) and after the bytes, so that no set-ID file
// ever holds a part of them. False when the mode does not hold as asked (a
// set-group-ID bit for a group the user is not in).
bool TakeMode(int temporary, mode_t mode, const struct stat* outputSt) {
  struct stat tempSt {};
  if (fchmod(temporary, mode) != 0 || fstat(temporary, &tempSt) != 0) return false;
  if ((tempSt.st_mode & 07777) != mode) return false;
  return !outputSt || (tempSt.st_uid == outputSt->st_uid && tempSt.st_gid == outputSt->st_gid);
}

// Where the kernel finds an open file, by its descriptor.
bool PathOfDescriptor(int fd, const struct stat& st, std::string& path) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target.front() != '/') return false;
  target.resize(static_cast<std::size_t>(n));
  struct stat there {};
  if (lstat(target.c_str(), &there) != 0 || !S_ISREG(there.st_mode) || !SameFile(there, st)) return false;
  path = target;
  return true;
}

}  // namespace

FileHandle OpenExclusive(const std::string& path, bool readOnly) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int flags = (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return kInvalidFile;
  struct stat st {};
  const bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (readOnly || !HasNoWriteBit(st)) &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!usable) {
    ::close(fd);
    return kInvalidFile;
  }
  return ToHandle(fd);
}

void CloseFile(FileHandle file) {
  if (IsOpen(file)) ::close(ToDescriptor(file));  // closing drops the lock
}

MappingHandle CreateMapping(FileHandle file, bool readOnly) {
  if (!IsOpen(file)) return {};
  struct stat st {};
  if (fstat(ToDescriptor(file), &st) != 0 || st.st_size <= 0) return {};
  if (static_cast<std::uint64_t>(st.st_size) > SIZE_MAX) return {};
  return {static_cast<std::uint64_t>(st.st_size), !readOnly};
}

void CloseMapping(MappingHandle& mapping) { mapping = {}; }  // a mapping is only its view here

void* MapView(FileHandle file, const MappingHandle& mapping) {
  if (!IsOpen(file) || !mapping) return nullptr;
  const int prot = mapping.writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, static_cast<std::size_t>(mapping.size), prot, MAP_SHARED, ToDescriptor(file), 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapView(void* view, const MappingHandle& mapping) {
  if (view && mapping) munmap(view, static_cast<std::size_t>(mapping.size));
}

bool FlushView(void* view, const MappingHandle& mapping) {
  if (!view || !mapping) return true;
  return g_flushView(view, mapping.size);
}

bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context) {
  InstallBusHandler();
  sigjmp_buf jump;
  GuardState saved = t_guard;
  // Save the signal mask (second argument 1): the jump leaves the handler,
  // and SIGBUS must not stay blocked for the next fault.
  // The mask saved here also has SIGBUS blocked again after a jump, where the
  // process had it blocked.
  if (sigsetjmp(jump, 1) != 0) {
    t_guard = saved;
    return false;
  }
  // A blocked SIGBUS would not reach the handler: the kernel would end the
  // process instead. A blocked mask is inherited across exec.
  sigset_t bus;
  sigset_t previousMask;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, &previousMask);
  const char* begin = static_cast<const char*>(view);
  t_guard = {&jump, begin, begin + size};
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler must see the guard armed
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = saved;
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return true;
}

std::int64_t GatherWrite(FileHandle file, std::span<const OutputPiece> pieces) {
  if (!IsOpen(file)) {
    errno = EBADF;
    return -1;
  }
  const char* block = nullptr;
  const std::int64_t used = writer::FillBlock(pieces, block);
  if (used <= 0) return used;
  return ::write(ToDescriptor(file), block, static_cast<std::size_t>(used));
}

namespace {

// Writes the feed's pieces, from the output's first byte on, to `fd`.
WriteStatus WriteFeed(int fd, PieceFeed& feed) { return writer::WriteFeed(ToHandle(fd), feed, g_gather); }

// A write of `size` bytes would fail with EFBIG.
bool BeyondFileSizeLimit(std::uint64_t size) {
  rlimit limit {};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur;
}

// The output as the kernel finds it.
struct Output {
  Descriptor file;        // open for writing and locked; none for a new output
  struct stat st {};      // of the existing file
  std::string folder;     // where it is, or is to be
  std::string name;
  bool createdEmpty = false;  // created through a dangling link: new, but there
};

// The source path still names the mapped file, and the output is not it.
bool SourceUnchanged(FileHandle source, const std::string& sourcePath, const std::string& outputPath) {
  if (!IsOpen(source)) return true;
  struct stat mapped {};
  struct stat named {};
  if (fstat(ToDescriptor(source), &mapped) != 0) return false;
  if (stat(sourcePath.c_str(), &named) != 0 || !SameFile(named, mapped)) return false;
  struct stat output {};
  return stat(outputPath.c_str(), &output) != 0 || !SameFile(output, mapped);
}

// Opens the output where the kernel resolves its path: it follows symbolic
// links where it would (fs.protected_symlinks) and refuses otherwise.
WriteStatus FindOutput(const std::string& path, FileHandle source, Output& output) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    struct stat srcSt {};
    if (IsOpen(source) && fstat(ToDescriptor(source), &srcSt) == 0 && SameFile(srcSt, st)) {
      return WriteStatus::kIsSource;
    }
    // Nothing is opened for writing that is no regular file (a device) or
    // has no write bit; nothing is truncated (the output may be the source).
    if (!S_ISREG(st.st_mode) || HasNoWriteBit(st)) return WriteStatus::kCannotWrite;
    output.file.Reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  } else if (errno == ENOENT) {
    struct stat linkSt {};
    if (lstat(path.c_str(), &linkSt) != 0 || !S_ISLNK(linkSt.st_mode)) {
      output.folder = FolderOf(path);
      output.name = NameOf(path);
      return WriteStatus::kWritten;  // a new output
    }
    // A link to nothing: the kernel creates its target, as a create-always
    // open through the link would.
    output.file.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    output.createdEmpty = output.file.get() >= 0;
  } else {
    return WriteStatus::kCannotWrite;
  }
  if (!output.file || fstat(output.file.get(), &output.st) != 0 || !S_ISREG(output.st.st_mode)) {
    return WriteStatus::kCannotWrite;
  }
  if (!output.createdEmpty && !SameFile(output.st, st)) return WriteStatus::kCannotWrite;  // changed meanwhile
  if (flock(output.file.get(), LOCK_EX | LOCK_NB) != 0) return WriteStatus::kCannotWrite;
  std::string real;
  if (!PathOfDescriptor(output.file.get(), output.st, real)) {
    // No /proc: the path itself, where it is no link.
    struct stat there {};
    if (lstat(path.c_str(), &there) != 0 || !S_ISREG(there.st_mode) || !SameFile(there, output.st)) {
      return WriteStatus::kCannotWrite;
    }
    real = path;
  }
  output.folder = FolderOf(real);
  output.name = NameOf(real);
  return WriteStatus::kWritten;
}

// Rewrites the output in place: the full size reserved first, so that a full
// disk or a quota fails before a byte changes, then written from offset 0,
// cut to its size and flushed. SIGINT, SIGTERM and SIGHUP are held back
// meanwhile: they end the process once the output is whole.
WriteStatus RewriteInPlace(Output& output, std::uint64_t size, PieceFeed& feed, FileHandle source,
                           const std::string& sourcePath, const std::string& outputPath) {
  const int fd = output.file.get();
  if (!SourceUnchanged(source, sourcePath, outputPath)) return WriteStatus::kSourceChanged;
  // A signal that ends the process waits until the output is whole again.
  EndingSignalsBlocked blocked;
  const off_t oldSize = output.st.st_size;
  bool grown = false;
  if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) return WriteStatus::kCannotWrite;
    // No reservation without a size change here: reserve by growing.
    if (static_cast<std::uint64_t>(oldSize) < size) {
      grown = true;
      if (posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        (void)!ftruncate(fd, oldSize);
        return WriteStatus::kCannotWrite;
      }
    }
  }
  if (lseek(fd, 0, SEEK_SET) != 0) return WriteStatus::kCannotWrite;
  const WriteStatus written = WriteFeed(fd, feed);
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (written != WriteStatus::kWritten) {
    if (end > 0) return WriteStatus::kIncomplete;
    if (grown) (void)!ftruncate(fd, oldSize);
    return written;
  }
  if (end < 0 || static_cast<std::uint64_t>(end) != size) return WriteStatus::kIncomplete;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !g_flushFile(ToHandle(fd))) return WriteStatus::kIncomplete;
  return WriteStatus::kWritten;
}

WriteStatus Commit(const std::string& path, PieceFeed& feed, FileHandle source, const std::string& sourcePath) {
  if (path.empty()) return WriteStatus::kCannotWrite;
  EnsureSignalHandling();
  if (std::uint64_t ahead = 0; feed.SizeAhead(ahead) && BeyondFileSizeLimit(ahead)) return WriteStatus::kCannotWrite;
  Output output;
  if (const WriteStatus found = FindOutput(path, source, output); found != WriteStatus::kWritten) {
    return found;
  }
  const bool existing = output.file && !output.createdEmpty;
  Descriptor folder(::open(output.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // What is left to remove when a target created through a link is not used.
  auto abandon = [&](WriteStatus status) {
    if (output.createdEmpty && folder) unlinkat(folder.get(), output.name.c_str(), 0);
    return status;
  };
  if (!folder) return abandon(WriteStatus::kCannotWrite);

  // A rename reproduces a file with one name whose identity the new file
  // takes; otherwise the output is rewritten in place.
  if (!existing || output.st.st_nlink == 1) {
    Temporary temporary(folder.get(), output.name);
    bool reproduced = temporary.valid() && (!existing || TakeOwnerAndAttributes(output.file.get(), output.st,
                                                                                 temporary.fd()));
    std::uint64_t size = 0;
    if (reproduced) {
      const WriteStatus written = WriteFeed(temporary.fd(), feed);
      if (written != WriteStatus::kWritten) return abandon(written);
      if (!feed.Finish(size)) return abandon(WriteStatus::kCannotWrite);
      reproduced = existing ? TakeMode(temporary.fd(), output.st.st_mode & 07777, &output.st)
                            : TakeMode(temporary.fd(), 0666 & ~g_umask.load(), nullptr);
    }
    if (reproduced) {
      // The file must hold exactly `size` bytes before it may replace the output.
      struct stat tempSt {};
      if (fstat(temporary.fd(), &tempSt) != 0 || static_cast<std::uint64_t>(tempSt.st_size) != size) {
        return abandon(WriteStatus::kCannotWrite);
      }
      const bool flushed = g_flushFile(ToHandle(temporary.fd()));
      if (!temporary.Close() || !flushed) return abandon(WriteStatus::kCannotWrite);
      if (!SourceUnchanged(source, sourcePath, path)) return abandon(WriteStatus::kSourceChanged);
      if (temporary.RenameOver(output.name)) {
        // Without this the rename may not survive a power loss (the old
        // output comes back, never a partial one).
        g_flushFile(ToHandle(folder.get()));
        return WriteStatus::kWritten;
      }
    }
    temporary.Discard();
    if (!existing) return abandon(WriteStatus::kCannotWrite);
  }
  // The size must be known, and allowed, before the first byte changes.
  std::uint64_t size = 0;
  if (!feed.Finish(size) || BeyondFileSizeLimit(size)) return WriteStatus::kCannotWrite;
  return RewriteInPlace(output, size, feed, source, sourcePath, path);
}

}  // namespace

WriteStatus WriteFileCommitted(const std::string& path, PieceFeed& feed, FileHandle source,
                               const std::string& sourcePath) {
  return Commit(path, feed, source, sourcePath);
}

std::thread StartWorker(std::function<void()> work) {
  // The new thread starts with the mask of the thread that makes it.
  EndingSignalsBlocked blocked;
  return std::thread(std::move(work));
}

void PrepareProcess() {
  g_umask.store(ReadUmaskNow());
  EnsureSignalHandling();
  InstallBusHandler();
}

std::uint32_t ProcessUmask() { return g_umask.load(); }

void ReadUmaskForTesting() { g_umask.store(ReadUmaskNow()); }

void SetFlushViewForTesting(FlushViewFunction flush) { g_flushView = flush ? flush : SyncView; }

void SetFlushFileForTesting(FlushFileFunction flush) { g_flushFile = flush ? flush : SyncFile; }

void SetGatherWriteForTesting(GatherWriteFunction write) { g_gather = write ? write : GatherWrite; }

}  // namespace quillbrook::os

#include <cerrno>

namespace quillbrook::os {

bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize) {
  bytes.clear();
  fileSize = 0;
  // O_NONBLOCK: a FIFO must not wait for a writer; a device or a socket is
  // refused by the type check before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // A file that claims no size (as /proc files do) may still hold bytes:
  // read up to the limit and no further.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size == 0 ? limit : size)), '\0');
  std::size_t done = 0;
  bool ok = true;
  while (done < head.size()) {
    const ssize_t n = ::read(fd, head.data() + done, head.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;  // the file shrank: take what is there
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return false;
  head.resize(done);
  bytes = std::move(head);
  fileSize = std::max<std::uint64_t>(size, done);
  return true;
}

}  // namespace quillbrook::os
