// memchr for the zero byte over a file mapped read-only: the least work a
// count over the same file can do, since it too must find the text's end.
// Prints the zero byte's offset, or -1 when the file holds none.
//
//   time memchr_floor FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "%s: not a regular file\n", argv[1]);
    close(fd);
    return 1;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {  // mmap refuses a length of 0, and there is nothing to scan
    close(fd);
    std::puts("-1");
    return 0;
  }
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);  // the mapping keeps the file
  if (view == MAP_FAILED) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const void* zero = std::memchr(view, 0, size);
  const long long offset = zero ? static_cast<const char*>(zero) - static_cast<const char*>(view) : -1;
  munmap(view, size);
  std::printf("%lld\n", offset);
  return 0;
}
