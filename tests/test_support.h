// Shared test helpers: temporary folders, whole files as bytes, and another
// process that holds a file the way the engine does.
#pragma once

#include <string>
#include <sys/types.h>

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

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // "" for a missing file
bool Exists(const std::string& path);

// What a path holds, for "left as it was" checks: the link itself when it is
// one, and the file it leads to. A FIFO or device is never read.
struct FileState {
  bool exists = false;
  bool isLink = false;
  std::string linkTarget;
  std::string bytes;  // of the regular file the path leads to
  long long size = -1;
  long long mtimeNs = 0;
  mode_t mode = 0;  // type and permissions of what the path leads to
  ino_t inode = 0;
};
FileState Capture(const std::string& path);
// Fails the current test where the path no longer holds what it did.
void ExpectUnchanged(const FileState& before, const std::string& path);
// Sets fixed, long past times, so that any rewrite shows in the mtime.
void SetOldTimes(const std::string& path);

// A child process that opens `path` and takes the same exclusive lock the
// engine takes, holding it until Release() or destruction.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return m_holding; }
  void Release();

 private:
  pid_t m_child = -1;
  int m_release = -1;  // closing this pipe end tells the child to exit
  bool m_holding = false;
};

// Bytes of the test text as the application writes it: eleven lines in
// code page 932 joined by CR LF.
std::string TestTextBytes();

}  // namespace quillbrook::testing
