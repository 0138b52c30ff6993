/*
 * Provides the POSIX half of the test helpers: a folder from mkdtemp that its destructor empties
 * and removes, whole files read and written as bytes, snapshots of a path taken with lstat and
 * then stat, and a forked child that holds an flock on a file. Capture and ExpectUnchanged work as
 * a pair: a FileState is taken before the code under test runs, and every field is compared after
 * it. LockHolder's constructor returns only after the child has reported whether it holds the
 * lock, and Release or the destructor ends that child.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillbrook::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/quillbrook-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in the buffer itself, which is why the string's data is passed and
  // the string is then kept.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first, so folders a test made read-only go too.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped so that chmod, which follows them, changes nothing outside the folder; the
    // root is given the same permissions below.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(m_path.c_str(), 0700);
  std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so a failure to open and a failure to write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed and the range empty, which gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat is used, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

FileState Capture(const std::string& path) {
  FileState state;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.isLink = S_ISLNK(st.st_mode);
  if (state.isLink) {
    std::error_code ec;
    state.linkTarget = std::filesystem::read_symlink(path, ec).string();
    // When the link leads nowhere, only exists, isLink and linkTarget are filled, and size stays
    // -1.
    if (stat(path.c_str(), &st) != 0) return state;
  }
  state.size = st.st_size;
  // Seconds and nanoseconds are joined, so 2 s and 5 ns give 2000000005.
  state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  state.mode = st.st_mode;
  state.inode = st.st_ino;
  if (S_ISREG(st.st_mode)) state.bytes = ReadBytes(path);
  return state;
}

void ExpectUnchanged(const FileState& before, const std::string& path) {
  SCOPED_TRACE("unchanged: " + path);
  const FileState after = Capture(path);
  EXPECT_EQ(after.exists, before.exists);
  EXPECT_EQ(after.isLink, before.isLink);
  EXPECT_EQ(after.linkTarget, before.linkTarget);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.mtimeNs, before.mtimeNs);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.inode, before.inode);
  // Large files: report sizes and the first difference, not the bytes.
  if (after.bytes != before.bytes) {
    std::size_t at = 0;
    while (at < after.bytes.size() && at < before.bytes.size() && after.bytes[at] == before.bytes[at]) ++at;
    ADD_FAILURE() << "bytes differ: sizes " << before.bytes.size() << " and " << after.bytes.size()
                  << ", first difference at byte " << at;
  }
}

void SetOldTimes(const std::string& path) {
  const timespec times[2] = {{978307200, 0}, {978307200, 0}};
  // The first call sets the times of the path itself, without following a link. The second, made
  // only when the path leads somewhere, sets the times of the file behind it.
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
}

LockHolder::LockHolder(const std::string& path) {
  int ready[2];
  int release[2];
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  m_child = fork();
  if (m_child == 0) {
    // Only async-signal-safe calls here: the parent may have threads.
    close(ready[0]);
    close(release[1]);
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and LOCK_NB makes a
    // lock held elsewhere report '0' at once instead of waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    char c;
    // Reads until the parent closes its end, which makes read return 0, or until an error.
    while (read(release[0], &c, 1) > 0) {
    }
    // _exit skips the exit handlers and destructors that the forked copy of the test process would
    // otherwise run; the lock goes away with the descriptor.
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  m_release = release[1];
  char ok = '0';
  // When fork failed, m_child is -1 and no read is tried, so holding stays false.
  if (m_child > 0 && read(ready[0], &ok, 1) == 1) m_holding = ok == '1';
  close(ready[0]);
}

void LockHolder::Release() {
  if (m_release >= 0) {
    close(m_release);
    m_release = -1;
  }
  if (m_child > 0) {
    int status = 0;
    // Reaps the child after its pipe was closed above, since that closing is what makes it exit.
    waitpid(m_child, &status, 0);
    m_child = -1;
  }
  m_holding = false;
}

LockHolder::~LockHolder() { Release(); }

std::string TestTextBytes() {
  // あいうえお in code page 932, four times.
  const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8";
  std::string text = kana + kana + kana + kana;
  // Each of the nine alphabet lines holds one "ab" and the last line holds twelve, so the Latin
  // lines give 21.
  for (int i = 0; i < 9; ++i) text += "\r\nabcdefghijklmnopqrstuvwxyz";
  text += "\r\nababababababababababababa";
  return text;
}

}  // namespace quillbrook::testing
