// Shared test helpers: temporary folders, whole files as bytes, file states,
// another process that holds a file the way the engine does, and running a
// program. The platform parts live in test_support_posix.cpp and
// test_support_win32.cpp; file names are UTF-8 on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Sets (a value) or unsets (none) one environment variable for a scope, for
// this process and the programs it starts, and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  static void Set(const char* name, const std::optional<std::string>& value);  // per platform
  const char* m_name;
  std::optional<std::string> m_old;
};

// The file system's path for a file name as the engine takes it: the bytes
// as they are on POSIX, UTF-8 converted to UTF-16 on Windows.
std::filesystem::path PathOf(const std::string& name);
// The name back, in the engine's form.
std::string NameOf(const std::filesystem::path& path);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // "" for a missing file
bool Exists(const std::string& path);
bool MakeFolder(const std::string& path);
// Takes away write permission: mode 0444 on POSIX, the read-only attribute
// on Windows.
bool MakeReadOnly(const std::string& path);
bool MakeHardLink(const std::string& existing, const std::string& link);

// The size of a memory page, the unit a mapping works in.
std::size_t PageSize();

// Whole pages of zeroed, writable memory with an inaccessible page on each
// side, so that a read one byte before or behind them faults.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t dataPages);  // aborts when memory is short
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  char* data() const { return m_base + m_page; }

 private:
  std::size_t m_page = 0;
  std::size_t m_size = 0;
  char* m_base = nullptr;
};

// What a path holds, for "left as it was" checks: the link itself when it is
// one, and the file it leads to. A FIFO or device is never read.
struct FileState {
  bool exists = false;
  bool isLink = false;
  bool isRegular = false;
  std::string linkTarget;
  std::string bytes;  // of the regular file the path leads to
  long long size = -1;
  long long mtimeNs = 0;
  std::uint32_t mode = 0;    // POSIX: type and permissions; Windows: the attributes
  std::uint64_t inode = 0;   // POSIX: the inode; Windows: volume serial and file index mixed
};
FileState Capture(const std::string& path);
// Fails the current test where the path no longer holds what it did.
void ExpectUnchanged(const FileState& before, const std::string& path);
// Sets fixed, long past times, so that any rewrite shows in the mtime.
void SetOldTimes(const std::string& path);

// Another process that opens `path` and holds it the way the engine does
// (POSIX: a child with the same flock; Windows: a second process with share
// mode 0), until Release() or destruction.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return m_holding; }
  void Release();

 private:
  std::intptr_t m_child = -1;    // pid, or the process handle
  std::intptr_t m_release = -1;  // closing this pipe end tells the child to exit
  bool m_holding = false;
};

// True when the file can be held exclusively the way the engine holds it,
// that is, when nothing holds it now. POSIX: by another process (a lock
// holder); Windows: by an open with share mode 0 in this process, which
// conflicts with every other open handle of the file, in any process.
bool FreeToHold(const std::string& path);

// Bounds on one run of a program, and what became of it.
struct RunLimits {
  unsigned timeoutSeconds = 60;  // generous: it catches a hang, not slowness
  bool timedOut = false;         // ended by the time-out
  int killedBy = 0;              // POSIX: the signal that ended it, other than the time-out's
  long peakMemoryKb = -1;        // POSIX: maximum resident size; Windows: peak working set
  std::string notRun;            // why the program could not be started or waited for; "" when it ran
};

// Runs `program` with `args` (UTF-8), its standard output and error into the
// files `outPath` and `errPath`. A program without a folder is looked for
// beside the running test on Windows. The exit status, or -1 when it did not
// run or did not exit normally.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath, RunLimits* limits = nullptr);

// The test text with each of its 21 occurrences of "ab" written as `ab`:
// eleven lines in code page 932 joined by CR LF. TestTextWith("ab") is the
// text the application writes; with another `ab` it is what a replace of
// "ab" makes of it.
std::string TestTextWith(std::string_view ab);
// Bytes of the test text as the application writes it.
inline std::string TestTextBytes() { return TestTextWith("ab"); }

}  // namespace quillbrook::testing
