// The POSIX rows of count and replace: files past 4 GiB, the memory a
// replace needs beyond its mapped source, a replace where no thread can
// start, and the guard page behind every view that the page-edge rows rely on.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/engine_fixture_posix.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing {
namespace {

namespace os = quillbrook::os;
using quillbrook::ClsMemFile;

constexpr std::size_t kPage = 4096;
const std::string& kFrom = kNeedleTexts.from;
const std::string& kTo = kNeedleTexts.to;

// The fixture above is only as good as the guard page behind each view: show
// that a one-byte read past a page-sized view does crash.
TEST(MappingGuardDeathTest, ReadingOneBytePastAPageSizedViewCrashes) {
  TempDir dir;
  const std::string path = dir / "page.txt";
  WriteBytes(path, Digits(kPage));
  os::Error error;
  const os::FileHandle file = os::OpenExclusive(path, true, error);
  ASSERT_NE(file, os::kInvalidFile);
  const os::MappingHandle mapping = os::CreateMapping(file, true, error);
  const volatile char* view = static_cast<const volatile char*>(os::MapView(file, mapping, error));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[kPage - 1], '0' + (kPage - 1) % 10);
  EXPECT_DEATH((void)view[kPage], "");
  os::UnmapView(const_cast<char*>(view), mapping);
  os::CloseFile(file);
}

// ---------------------------------------------------------------------------
// A text file just over 4 GiB.

// The bytes of `path` at [offset, offset + length), or fewer at its end.
std::string ReadAt(const std::string& path, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd < 0 ? -1 : pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  if (fd >= 0) close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

TEST(BeyondFourGiB, CountsAndReplacesEveryHit) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  TempDir dir;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (available < 10 * kGiB) GTEST_SKIP() << "needs 10 GiB free in " << dir.path() << ", has " << available;

  const std::string path = dir / "huge.txt";
  const std::uint64_t size = 4 * kGiB + kPage + 123;
  // Hits before, across and past the 2 GiB and 4 GiB marks, and at the end.
  const std::vector<std::uint64_t> hits = {100,           2 * kGiB - 3, 2 * kGiB + 4096, 4 * kGiB - 2,
                                           4 * kGiB + 7, size - kFrom.size()};
  {
    const std::string block = Filler(64u << 20);  // whole lines, no zero byte
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (std::uint64_t done = 0; done < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
      const ssize_t written = write(fd, block.data(), n);
      ASSERT_GT(written, 0) << std::strerror(errno);
      done += static_cast<std::uint64_t>(written);
    }
    for (const std::uint64_t at : hits) {
      ASSERT_EQ(pwrite(fd, kFrom.data(), kFrom.size(), static_cast<off_t>(at)), static_cast<ssize_t>(kFrom.size()));
    }
    close(fd);
  }
  ASSERT_EQ(SizeOf(path), static_cast<long long>(size));

  ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(path, kFrom), static_cast<std::int64_t>(hits.size()));
  const std::string output = dir / "out.txt";
  ASSERT_EQ(engine.ReplaceTextInFile(path, output, kFrom, kTo), static_cast<std::int64_t>(hits.size()));
  const std::uint64_t growth = kTo.size() - kFrom.size();
  EXPECT_EQ(SizeOf(output), static_cast<long long>(size + hits.size() * growth));
  // Around each hit: the source's bytes with the hits in them replaced,
  // shifted by the growth of the hits before them. No window cuts a hit.
  constexpr std::uint64_t kAround = 100;
  for (const std::uint64_t at : hits) {
    SCOPED_TRACE("hit at " + std::to_string(at));
    const std::uint64_t from = at - kAround;
    const std::uint64_t before = static_cast<std::uint64_t>(std::count_if(
        hits.begin(), hits.end(), [&](std::uint64_t other) { return other < from; }));
    const std::string window = ReadAt(path, from, kAround + kFrom.size() + kAround);
    const model::ReplaceOutcome expected = model::Replace(window, kFrom, kTo);
    ASSERT_GT(expected.result, 0);
    EXPECT_EQ(ReadAt(output, from + before * growth, expected.output.size()), expected.output);
  }
  EXPECT_EQ(Joined(Listing(dir.path())), "huge.txt,out.txt");
  EXPECT_EQ(unlink(output.c_str()), 0);
  EXPECT_EQ(unlink(path.c_str()), 0);
}

// A text of 1 MiB with hits near its end, then a hole up to past 4 GiB: the
// output is the replaced text and zeros up to the source's size plus the
// growth. On tmpfs, where both files stay in memory and the row stays fast.
TEST(BeyondFourGiB, OutputOfASparseSourceHasItsSizeAndItsHits) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct statvfs fs {};
  if (statvfs("/dev/shm", &fs) != 0 || static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 6 * kGiB) {
    GTEST_SKIP() << "needs a tmpfs at /dev/shm with 6 GiB free";
  }
  std::string folder = "/dev/shm/quillbrook-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  struct Cleanup {
    std::string folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{folder};
  const std::string source = folder + "/sparse.txt";
  const std::string output = folder + "/out.txt";

  std::string text = Filler(1u << 20);
  for (const std::size_t at : {std::size_t{10}, text.size() - 200, text.size() - 20, text.size() - kFrom.size()}) {
    PlaceAt(text, at, kFrom);
  }
  const std::uint64_t size = 4 * kGiB + (4u << 20) + 3;
  WriteBytes(source, text);
  ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(size)), 0);
  const model::ReplaceOutcome replacedText = model::Replace(text, kFrom, kTo);
  ASSERT_EQ(replacedText.result, 4);

  ClsMemFile engine;
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, kFrom, kTo), 4);
  const std::uint64_t outputSize = size + 4 * (kTo.size() - kFrom.size());
  EXPECT_EQ(SizeOf(output), static_cast<long long>(outputSize));
  EXPECT_TRUE(SameBytes(ReadAt(output, 0, replacedText.output.size()), replacedText.output));
  // Zeros behind the text, across 2 GiB and 4 GiB, and at the very end.
  const std::string zeros(8192, '\0');
  for (const std::uint64_t at : {std::uint64_t{replacedText.output.size()}, 2 * kGiB - 4096, 4 * kGiB - 4096,
                                 outputSize - zeros.size()}) {
    EXPECT_EQ(ReadAt(output, at, zeros.size()), zeros) << "at " << at;
  }
  EXPECT_EQ(ReadAt(output, outputSize, 1), "");
}

// ---------------------------------------------------------------------------
// Memory: replace keeps no copy of the file; beyond the mapped source it
// needs room for the occurrences' offsets only.

long long ResidentBytesNow() {
  long long total = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const int read = std::fscanf(statm, "%lld %lld", &total, &resident);
  std::fclose(statm);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

TEST(ReplaceMemory, GrowsByLessThan16MiBBeyondTheMappedSource) {
  constexpr std::size_t kSize = 64u << 20;
  constexpr long long kMiB = 1 << 20;
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "out.txt";
  std::int64_t hits = 0;
  {
    std::string text = Filler(kSize);
    for (std::size_t at = 100; at + kFrom.size() < text.size(); at += 8192) PlaceAt(text, at, kFrom);
    hits = model::Count(text, kFrom);
    WriteBytes(source, text);
  }
  ASSERT_LE(hits, quillbrook::kMaxReplaceHits);

  const ChildOutcome child = RunInChild([&] {
    const long long before = ResidentBytesNow();
    const std::int64_t result = CallOnce(Operation::kReplace, source, output, kNeedleTexts);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long long peak = static_cast<long long>(usage.ru_maxrss) * 1024;
    return "result " + std::to_string(result) + " growth " + std::to_string(before < 0 ? -1 : peak - before);
  });
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  long long result = 0, growth = -1;
  ASSERT_EQ(std::sscanf(child.report.c_str(), "result %lld growth %lld", &result, &growth), 2) << child.report;
  EXPECT_EQ(result, hits);
  EXPECT_EQ(SizeOf(output), static_cast<long long>(kSize + hits * (kTo.size() - kFrom.size())));
  std::printf("replace of %zu MiB: peak resident size grew by %lld KiB\n", kSize >> 20, growth / 1024);
  EXPECT_GE(growth, 0);
  EXPECT_LT(growth, static_cast<long long>(kSize) + 16 * kMiB) << "grew by " << growth / kMiB << " MiB";
}

// Where no thread can be started (the user's process limit is reached), a
// replace that would scan on a second thread scans first and writes after,
// with the same result and bytes.
TEST_F(EngineTest, ReplaceWithoutASecondThreadScansFirst) {
  const bool root = geteuid() == 0;
  const ScanModeScope scope(ScanMode::kScanAhead);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the unprivileged user writes the output here
  const std::string source = Write("source.txt", Repeat("ab-", 100));
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string output = dir / "output.txt";

  const ChildOutcome child = RunInChild([&]() -> std::string {
    // Root is not held to the process limit.
    if (root && !DropPrivileges()) return "cannot drop privileges";
    if (access(source.c_str(), R_OK) != 0) return "skip: the unprivileged user cannot read " + source;
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return "cannot lower the process limit";
    try {
      std::thread([] {}).join();
      return "skip: threads still start under a process limit of 0";
    } catch (const std::system_error&) {
    }
    return std::to_string(engine.ReplaceTextInFile(source, output, "ab", "XYZ"));
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child ended by signal " << child.signal;
  EXPECT_EQ(child.report, "100");
  EXPECT_EQ(ReadBytes(output), Repeat("XYZ-", 100));
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace quillbrook::testing
