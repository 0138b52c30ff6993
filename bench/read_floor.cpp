// Reads every regular file under the folders given, the least a count over
// the same tree must do: the walk, then for each file open, fstat, read
// whole into a buffer reused from file to file, memchr for a zero byte in
// each block read (the text's end, and the test of text against binary the
// other tools make), close. -j N reads N files at once (default: one per
// core), each thread with its own buffer; the walk is one thread's.
// Prints the files read, the bytes read and the files holding a zero byte.
//
//   time read_floor [-j N] FOLDER...
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = 256 * 1024;

// Regular files under `folder`, depth first; links are not followed.
bool Walk(const std::string& folder, std::vector<std::string>& files) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    std::fprintf(stderr, "%s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    std::string path = folder + "/" + name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {  // the file system does not say: ask
      struct stat info {};
      if (lstat(path.c_str(), &info) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      ok = Walk(path, files) && ok;
    } else if (type == DT_REG) {
      files.push_back(std::move(path));
    }
  }
  closedir(dir);
  return ok;
}

struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t withZero = 0;
  bool failed = false;
};

// Reads one file whole into `buffer`, a block at a time.
void ReadOne(const std::string& path, char* buffer, Tally& tally) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    tally.failed = true;
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  bool zero = false;
  for (;;) {
    const ssize_t got = read(fd, buffer, kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
      tally.failed = true;
      break;
    }
    if (got == 0) break;
    tally.bytes += static_cast<std::uint64_t>(got);
    if (std::memchr(buffer, 0, static_cast<std::size_t>(got))) zero = true;
  }
  close(fd);
  ++tally.files;
  if (zero) ++tally.withZero;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::thread::hardware_concurrency();
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "-j") == 0) {
    jobs = static_cast<unsigned>(std::strtoul(argv[at + 1], nullptr, 10));
    at += 2;
  }
  if (at >= argc || jobs == 0) {
    std::fprintf(stderr, "usage: %s [-j N] FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files;
  bool ok = true;
  for (; at < argc; ++at) ok = Walk(argv[at], files) && ok;

  std::atomic<std::size_t> next{0};
  std::vector<Tally> tallies(jobs);
  const auto work = [&](Tally& tally) {
    const auto buffer = std::make_unique<char[]>(kBlock);
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      ReadOne(files[i], buffer.get(), tally);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work, std::ref(tallies[t]));
  work(tallies[0]);
  for (std::thread& thread : threads) thread.join();

  Tally total;
  for (const Tally& tally : tallies) {
    total.files += tally.files;
    total.bytes += tally.bytes;
    total.withZero += tally.withZero;
    total.failed = total.failed || tally.failed;
  }
  std::printf("files %llu bytes %llu with-zero %llu\n", static_cast<unsigned long long>(total.files),
              static_cast<unsigned long long>(total.bytes), static_cast<unsigned long long>(total.withZero));
  return ok && !total.failed ? 0 : 1;
}
