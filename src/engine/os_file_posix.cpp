// POSIX implementation of the engine's operating-system layer.
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/os_file.h"

namespace quillbrook::os {
namespace {

// A descriptor can be 0, and 0 means "no file": the handle is descriptor + 1.
FileHandle ToHandle(int fd) { return static_cast<FileHandle>(fd) + 1; }
int ToDescriptor(FileHandle file) { return static_cast<int>(file - 1); }
bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

bool HasNoWriteBit(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// ---- The SIGBUS guard ---------------------------------------------------
// Touching a page of a mapping beyond the end of a file that another program
// shortened raises SIGBUS. While a guarded body runs, a fault inside its view
// jumps back to RunGuarded; any other fault goes to the previous handler.

struct GuardState {
  sigjmp_buf* jump = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};
thread_local GuardState t_guard;
struct sigaction g_previousBusHandler;

void OnBusError(int signal, siginfo_t* info, void* ucontext) {
  const char* addr = static_cast<const char*>(info->si_addr);
  GuardState& guard = t_guard;
  if (guard.jump && addr >= guard.begin && addr < guard.end) siglongjmp(*guard.jump, 1);
  if (g_previousBusHandler.sa_flags & SA_SIGINFO) {
    g_previousBusHandler.sa_sigaction(signal, info, ucontext);
  } else if (g_previousBusHandler.sa_handler != SIG_IGN && g_previousBusHandler.sa_handler != SIG_DFL) {
    g_previousBusHandler.sa_handler(signal);
  } else {
    // Default action: return, the access faults again and ends the process.
    sigaction(SIGBUS, &g_previousBusHandler, nullptr);
  }
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previousBusHandler);
  });
}

// ---- Output files ---------------------------------------------------------

WriteFunction g_write = ::write;

// Writes go out in chunks: one write of hundreds of megabytes runs several
// times slower here than the same bytes in chunks that stay in the cache.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

bool WriteAll(int fd, std::span<const char> data) {
  // One write moves at most 0x7ffff000 bytes, and a full disk may give a short
  // count without an error: loop until all is written or an error stops us.
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = g_write(fd, data.data() + done, std::min(data.size() - done, kWriteChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Follows a chain of symbolic links to the path that a create-always open
// would write: the link stays, its final target receives the bytes.
bool ResolveLinks(std::string& path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
    target.resize(static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return false;  // a loop of links
}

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

// The temporary file's name: "." + the output's name + ".XXXXXX". An output
// name near NAME_MAX would make that too long to create, so the name part is
// clipped, at a character boundary so that the name stays readable UTF-8.
std::string TemporaryPattern(const std::string& path) {
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  std::string name = NameOf(path);
  if (name.size() > NAME_MAX - kAdded) {
    std::size_t cut = NAME_MAX - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return FolderOf(path) + "/." + name + ".XXXXXX";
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

void FlushView(void* view, const MappingHandle& mapping) {
  if (view && mapping) msync(view, static_cast<std::size_t>(mapping.size), MS_SYNC);
}

bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context) {
  InstallBusHandler();
  sigjmp_buf jump;
  GuardState saved = t_guard;
  // Save the signal mask (second argument 1): the jump leaves the handler,
  // and SIGBUS must not stay blocked for the next fault.
  if (sigsetjmp(jump, 1) != 0) {
    t_guard = saved;
    return false;
  }
  const char* begin = static_cast<const char*>(view);
  t_guard = {&jump, begin, begin + size};
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler must see the guard armed
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = saved;
  return true;
}

ZeroedBuffer::ZeroedBuffer(std::size_t size) : m_size(size) {
  if (size == 0) return;
  // An anonymous mapping arrives zero-filled from the kernel; huge pages cut
  // the first-touch faults of a large buffer.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) {
    m_size = 0;
    m_data = nullptr;
    m_failed = true;
    return;
  }
  if (size >= (std::size_t{2} << 20)) madvise(data, size, MADV_HUGEPAGE);
  m_data = static_cast<char*>(data);
}

ZeroedBuffer::~ZeroedBuffer() { Release(); }

ZeroedBuffer::ZeroedBuffer(ZeroedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_failed(std::exchange(other.m_failed, false)) {}

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_failed = std::exchange(other.m_failed, false);
  }
  return *this;
}

void ZeroedBuffer::Release() {
  if (m_data) munmap(m_data, m_size);
  m_data = nullptr;
  m_size = 0;
}

WriteStatus WriteFileCommitted(const std::string& requestedPath, std::span<const char> data, FileHandle source) {
  std::string path = requestedPath;
  if (path.empty() || !ResolveLinks(path)) return WriteStatus::kCannotWrite;

  // An existing output: refuse the source itself (a lock cannot stop our own
  // write), a read-only file, and a file another program holds. Nothing is
  // truncated here: the output may be a hard link to the source.
  int existing = -1;
  mode_t mode = 0666;
  struct stat outSt {};
  if (stat(path.c_str(), &outSt) == 0) {
    struct stat srcSt {};
    if (IsOpen(source) && fstat(ToDescriptor(source), &srcSt) == 0 && srcSt.st_dev == outSt.st_dev &&
        srcSt.st_ino == outSt.st_ino) {
      return WriteStatus::kIsSource;
    }
    if (!S_ISREG(outSt.st_mode) || HasNoWriteBit(outSt)) return WriteStatus::kCannotWrite;
    existing = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (existing < 0) return WriteStatus::kCannotWrite;
    if (flock(existing, LOCK_EX | LOCK_NB) != 0) {
      ::close(existing);
      return WriteStatus::kCannotWrite;
    }
    mode = outSt.st_mode & 07777;
  } else if (errno != ENOENT) {
    return WriteStatus::kCannotWrite;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = TemporaryPattern(path);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  bool ok = fd >= 0;
  if (ok) {
    ok = WriteAll(fd, data) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
  }
  if (existing >= 0) ::close(existing);
  return ok ? WriteStatus::kWritten : WriteStatus::kCannotWrite;
}

void SetWriteFunctionForTesting(WriteFunction write) { g_write = write ? write : ::write; }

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
