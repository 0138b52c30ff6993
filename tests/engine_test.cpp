// The mapped-file engine through its public methods, on real files in a
// temporary folder: what a count, a replace and the practice edits do to the
// bytes, how the output of a replace is written, and what every call leaves
// behind (nothing open, the file free for other programs). The same suite
// runs on POSIX and on Windows; what exists on one platform only is marked
// where it stands: rows skip with the reason, whole tests are compiled for
// their platform with a comment.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/output.h"
#include "engine/output_commit.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "engine/result_codes.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/scripted_write.h"
#include "support/text.h"
#include "support/test_support.h"
#ifndef _WIN32
#include "support/child.h"
#include "support/mapping_guard.h"
#endif

#ifndef _WIN32
// Every umask call of this program is counted: the engine must make none.
std::atomic<int> g_umaskCalls{0};

extern "C" mode_t umask(mode_t mask) noexcept {
  ++g_umaskCalls;
  static const auto next = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
  return next(mask);
}
#endif

namespace {

using namespace std::string_literals;
using quillbrook::ClsMemFile;
namespace qbt = quillbrook::testing;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

using qbt::Repeat;
using qbt::PageSize;

// The test text with every "ab" of its alphabet lines and of its last line
// written as `ab`, as a replace of "ab" must leave it.
using qbt::TestTextWith;

// Files a committed write may have left behind: its temporaries start with ".".
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(qbt::PathOf(folder), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (qbt::NameOf(it->path().filename()).starts_with(".")) found.push_back(qbt::NameOf(it->path()));
  }
  return found;
}

#ifdef _WIN32
// Windows has no FIFO in the file system (its named pipes live under
// \\.\pipe\) and symbolic links need a privilege: rows built on them are POSIX's.
constexpr const char* kNoFifo = "POSIX only: Windows has no FIFO in the file system";
constexpr const char* kNoSymlink = "POSIX only: symbolic links need a privilege on Windows";
#else
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

// A replace scans before it writes (small sources), or scans on a second
// thread with the write behind the scan (large ones); tests run both on small
// files by moving the size where the second begins.
enum class ScanMode { kInTurn, kScanAhead };

const char* ModeSuffix(ScanMode mode) { return mode == ScanMode::kScanAhead ? "ScanAhead" : ""; }
const char* ModeName(ScanMode mode) { return mode == ScanMode::kScanAhead ? "scan ahead" : "scan in turn"; }

class ScanModeScope {
 public:
  explicit ScanModeScope(ScanMode mode)
      : m_saved(ClsMemFile::SetOverlapFromForTesting(mode == ScanMode::kScanAhead ? 0 : UINT64_MAX)) {}
  ~ScanModeScope() { ClsMemFile::SetOverlapFromForTesting(m_saved); }
  ScanModeScope(const ScanModeScope&) = delete;
  ScanModeScope& operator=(const ScanModeScope&) = delete;

 private:
  std::uint64_t m_saved;
};

constexpr ScanMode kScanModes[] = {ScanMode::kInTurn, ScanMode::kScanAhead};

class EngineTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    qbt::WriteBytes(path, bytes);
    return path;
  }

  // Nothing stays open in the engine, and another open can take the file
  // exclusively again.
  void ExpectReleased(const std::string& path) {
    SCOPED_TRACE("released: " + path);
    EXPECT_TRUE(engine.IsClosed());
    EXPECT_TRUE(qbt::FreeToHold(path)) << "the file cannot be held again: " << path;
  }

  void ExpectNoLeftovers() {
    const std::vector<std::string> left = Leftovers(dir.path());
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
  }

  qbt::TempDir dir;
  ClsMemFile engine;
};

// ---------------------------------------------------------------------------
// Count

struct CountCase {
  std::string name;
  std::string bytes;
  std::string text;
  std::int64_t expected;
};

std::vector<CountCase> CountCases() {
  const std::size_t page = PageSize();
  std::string twoPages(2 * page, 'x');
  twoPages.replace(page - 1, 2, "ab");  // across the page boundary
  twoPages.replace(2 * page - 2, 2, "ab");
  return {
      {"TwoAInFourA", "aaaa", "aa", 2},
      {"TwoAInThreeA", "aaa", "aa", 1},
      {"CaseSensitive", "AB ab Ab aB ab", "ab", 2},
      {"ZeroByteEndsText", "ab\0ab"s, "ab", 1},
      {"OccurrenceAtVeryEnd", "xyzab", "ab", 1},
      {"FirstByteZero", "\0abab"s, "ab", 0},
      {"PatternLongerThanText", "ab", "abc", 0},
      {"EmptySearchText", "abc", "", 0},
      {"ExactlyOnePageNoZeroByte", std::string(page - 2, 'x') + "ab", "ab", 1},
      {"TwoPagesNoZeroByte", twoPages, "ab", 2},
      {"JapaneseSearchText", qbt::TestTextBytes(), "あい", 4},
      {"TestTextAb", qbt::TestTextBytes(), "ab", 21},
      {"TestTextBa", qbt::TestTextBytes(), "ba", 12},
      {"TestTextZa", qbt::TestTextBytes(), "za", 0},
  };
}

class CountTest : public EngineTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, CountsOccurrencesInTheFileText) {
  const CountCase& c = GetParam();
  const std::string path = Write("count.txt", c.bytes);
  qbt::SetOldTimes(path);
  const qbt::FileState before = qbt::Capture(path);

  EXPECT_EQ(engine.GetHitCount(path, c.text), c.expected);

  qbt::ExpectUnchanged(before, path);
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, CountTest, ::testing::ValuesIn(CountCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A call that might hang (a FIFO open waiting for its other end) runs guarded:
// on POSIX in a child under an alarm, which reports the result, the file
// mappings it made and whether the engine let everything go; on Windows,
// which has no FIFO in the file system, in this process.

struct GuardedCall {
  bool returned = false;
  std::int64_t result = 0;
  std::uint64_t mappings = 0;  // POSIX only; 0 on Windows
  bool closed = false;
};

GuardedCall CallGuarded(const ClsMemFile& engine, const std::function<std::int64_t()>& call) {
  GuardedCall guarded;
#ifdef _WIN32
  guarded.returned = true;
  guarded.result = call();
  guarded.closed = engine.IsClosed();
#else
  const qbt::ChildOutcome child = qbt::RunInChild(
      [&] {
        const std::uint64_t mappings = qbt::FileMappingsMade();
        const std::int64_t result = call();
        return std::to_string(result) + " " + std::to_string(qbt::FileMappingsMade() - mappings) + " " +
               (engine.IsClosed() ? "1" : "0");
      },
      10);
  std::istringstream report(child.report);
  int closed = 0;
  guarded.returned = child.exited && static_cast<bool>(report >> guarded.result >> guarded.mappings >> closed);
  guarded.closed = closed == 1;
#endif
  return guarded;
}

// ---------------------------------------------------------------------------
// Files that cannot be opened or mapped: -1 from every method, nothing changed

enum class Blocker {
  Missing,
  Folder,
  Empty,
  Fifo,
  ReadOnly,
  // Paths that are no regular file, or lead nowhere, as the former
  // reliability table made them; named Blocker_Method.
  SubFolder,
  FifoWithoutWriter,
  Socket,
  DevZero,
  ProcSelfStatus,
  DanglingSymlink,
  MissingPath,
};
enum class Method { GetHitCount, ReplaceTextInFile, Practice };

struct UnopenableCase {
  std::string name;
  Method method;
  Blocker blocker;
};

std::vector<UnopenableCase> UnopenableCases() {
  const std::pair<Method, const char*> methods[] = {
      {Method::GetHitCount, "Count"}, {Method::ReplaceTextInFile, "Replace"}, {Method::Practice, "Practice"}};
  const std::pair<Blocker, const char*> blockers[] = {
      {Blocker::Missing, "Missing"}, {Blocker::Folder, "Folder"},     {Blocker::Empty, "Empty"},
      {Blocker::Fifo, "Fifo"},       {Blocker::ReadOnly, "ReadOnly"}};
  std::vector<UnopenableCase> cases;
  for (const auto& [method, methodName] : methods) {
    for (const auto& [blocker, blockerName] : blockers) {
      // Reading needs no write permission: only the practice refuses it.
      if (blocker == Blocker::ReadOnly && method != Method::Practice) continue;
      cases.push_back({std::string(methodName) + "_" + blockerName, method, blocker});
    }
  }
  const std::pair<Blocker, const char*> paths[] = {
      {Blocker::SubFolder, "Folder"},     {Blocker::FifoWithoutWriter, "FifoWithoutWriter"},
      {Blocker::Socket, "Socket"},        {Blocker::DevZero, "DevZero"},
      {Blocker::ProcSelfStatus, "ProcSelfStatus"}, {Blocker::DanglingSymlink, "DanglingSymlink"},
      {Blocker::MissingPath, "MissingPath"}};
  for (const auto& [blocker, blockerName] : paths) {
    for (const auto& [method, methodName] : methods) {
      cases.push_back({std::string(blockerName) + "_" + methodName, method, blocker});
    }
  }
  return cases;
}

#ifndef _WIN32
// A socket file at `path`; the socket itself is closed, its file stays.
bool MakeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}
#endif

class UnopenableTest : public EngineTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableTest, ReturnsCannotOpenAndChangesNothing) {
  const UnopenableCase& c = GetParam();
  std::string path = dir / "target.txt";
  const std::string output = dir / "output.txt";
  switch (c.blocker) {
    case Blocker::Missing:
      break;
    case Blocker::Folder:
      ASSERT_TRUE(qbt::MakeFolder(path));
      break;
    case Blocker::Empty:
      qbt::WriteBytes(path, "");
      break;
    case Blocker::Fifo:
#ifdef _WIN32
      GTEST_SKIP() << kNoFifo;
#else
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
#endif
      break;
    case Blocker::ReadOnly:
      qbt::WriteBytes(path, std::string(kAlphabet));
      ASSERT_TRUE(qbt::MakeReadOnly(path));
      break;
    case Blocker::SubFolder:
      path = dir / "sub";
      ASSERT_TRUE(qbt::MakeFolder(path));
      break;
    case Blocker::MissingPath:
      path = dir / "missing.txt";
      break;
#ifdef _WIN32
    case Blocker::FifoWithoutWriter:
      GTEST_SKIP() << kNoFifo;
    case Blocker::DanglingSymlink:
      GTEST_SKIP() << kNoSymlink;
    case Blocker::Socket:
    case Blocker::DevZero:
    case Blocker::ProcSelfStatus:
      GTEST_SKIP() << "POSIX only: socket files, /dev/zero and /proc";
#else
    case Blocker::FifoWithoutWriter:
      path = dir / "fifo";
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Blocker::Socket:
      path = dir / "socket";
      ASSERT_TRUE(MakeSocketFile(path));
      break;
    case Blocker::DevZero:
      path = "/dev/zero";
      break;
    case Blocker::ProcSelfStatus:
      path = "/proc/self/status";
      break;
    case Blocker::DanglingSymlink:
      path = dir / "dangling";
      ASSERT_EQ(symlink("nowhere.txt", path.c_str()), 0);
      break;
#endif
  }
  const bool ownFile = path.starts_with(dir.path());  // not /dev or /proc
  if (ownFile && qbt::Exists(path)) qbt::SetOldTimes(path);
  const qbt::FileState before = qbt::Capture(path);
  const std::vector<std::string> listed = qbt::Listing(dir.path());

  const GuardedCall call = CallGuarded(engine, [&]() -> std::int64_t {
    switch (c.method) {
      case Method::GetHitCount:
        return engine.GetHitCount(path, "ab");
      case Method::ReplaceTextInFile:
        return engine.ReplaceTextInFile(path, output, "ab", "XYZ");
      case Method::Practice:
        return engine.Practice(path, "012");
    }
    return 0;
  });

  ASSERT_TRUE(call.returned) << "the call did not return";
  EXPECT_EQ(call.result, quillbrook::kCannotOpen);
  EXPECT_EQ(call.mappings, 0u);
  EXPECT_TRUE(call.closed);
  if (ownFile) qbt::ExpectUnchanged(before, path);
  EXPECT_FALSE(qbt::Exists(output));
  EXPECT_EQ(qbt::Listing(dir.path()), listed);
  EXPECT_TRUE(engine.IsClosed());
  if (before.isRegular && ownFile) ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, UnopenableTest, ::testing::ValuesIn(UnopenableCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Replace

struct ReplaceCase {
  std::string name;
  std::string source;
  std::string from;
  std::string to;
  std::string output;
  quillbrook::ResultCode result;
};

std::vector<ReplaceCase> ReplaceCases() {
  const std::size_t page = PageSize();
  return {
      {"TestTextAbToXyz", TestTextWith("ab"), "ab", "XYZ", TestTextWith("XYZ"), 21},
      {"TestTextAbToEmpty", TestTextWith("ab"), "ab", "", TestTextWith(""), 21},
      {"TestTextEqualLength", TestTextWith("ab"), "ab", "YZ", TestTextWith("YZ"), 21},
      {"OccurrencesOnlyToEmpty", "ababab", "ab", "", "", 3},
      {"TwoAToBInFourA", "aaaa", "aa", "b", "bb", 2},
      {"TwoAToBInThreeA", "aaa", "aa", "b", "ba", 1},
      {"ReplacementHoldsSearchText", "ab-ab", "ab", "abab", "abab-abab", 2},
      {"ZeroByteEndsText", "ab\0ab"s, "ab", "X", "X\0\0\0"s, 1},
      {"BytesBehindZeroBecomeZeros", "xab\0cdab"s, "ab", "X", "xX\0\0\0\0\0"s, 1},
      {"AtVeryStartAndEnd", "ab--ab", "ab", "<>", "<>--<>", 2},
      {"JapaneseReplacement", "ab-ab", "ab", "①", "\x87\x40-\x87\x40", 2},
      {"JapaneseSearchText", "\x82\xa0\x82\xa2\x82\xa4", "あい", "AI", "AI\x82\xa4", 1},
      {"ExactlyOnePageNoZeroByte", std::string(page - 2, 'x') + "ab", "ab", "Q", std::string(page - 2, 'x') + "Q",
       1},
  };
}

class ReplaceTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<ReplaceCase, ScanMode>> {};

TEST_P(ReplaceTest, WritesTheReplacedText) {
  const ReplaceCase& c = std::get<0>(GetParam());
  const ScanModeScope mode(std::get<1>(GetParam()));
  const std::string source = Write("source.txt", c.source);
  const std::string output = dir / "output.txt";
  qbt::SetOldTimes(source);
  const qbt::FileState before = qbt::Capture(source);

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, c.to), c.result);

  ASSERT_TRUE(qbt::Exists(output));
  EXPECT_EQ(qbt::ReadBytes(output), c.output);
  qbt::ExpectUnchanged(before, source);
  ExpectReleased(source);
  ExpectReleased(output);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceTest,
                         ::testing::Combine(::testing::ValuesIn(ReplaceCases()), ::testing::ValuesIn(kScanModes)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + ModeSuffix(std::get<1>(info.param));
                         });

TEST_F(EngineTest, ReplaceTakesExactlyElevenThousandSixHundredOccurrences) {
  const std::string source = Write("source.txt", Repeat("ab", 11600));
  const std::string output = dir / "output.txt";
  for (const ScanMode mode : kScanModes) {
    SCOPED_TRACE(ModeName(mode));
    const ScanModeScope scope(mode);
    EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "c"), 11600);
    EXPECT_EQ(qbt::ReadBytes(output), std::string(11600, 'c'));
    ExpectReleased(source);
  }
}

// A replace that writes nothing leaves a missing output missing and an
// existing one as it was: one occurrence more than the limit, and none.
TEST_F(EngineTest, ReplaceThatWritesNothingTouchesNoOutput) {
  const struct {
    const char* name;
    std::string source;
    const char* from;
    quillbrook::ResultCode expected;
  } cases[] = {
      {"one more than 11600", Repeat("ab", 11601), "ab", quillbrook::kTooManyHits},
      {"not found", qbt::TestTextBytes(), "za", quillbrook::kNotFound},
  };
  for (const ScanMode mode : kScanModes) {
    const ScanModeScope scope(mode);
    for (const auto& c : cases) {
      const std::string source = Write("source.txt", c.source);
      for (const bool existing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (existing ? ", existing output, " : ", no output, ") + ModeName(mode));
        const std::string output = dir / (existing ? "existing.txt" : "none.txt");
        if (existing) {
          qbt::WriteBytes(output, "previous output");
          qbt::SetOldTimes(output);
        }
        const qbt::FileState before = qbt::Capture(output);

        EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, "c"), c.expected);

        qbt::ExpectUnchanged(before, output);
        ExpectReleased(source);
      }
    }
  }
  ExpectNoLeftovers();
}

// What the scan finds is the result before any fault of the output: with no
// occurrence, or too many, nothing is written, so an output that cannot be
// written is never tried (as when the scan runs first) and is not reported.
TEST_F(EngineTest, ScanResultComesBeforeTheOutputsFault) {
  const struct {
    const char* name;
    std::string source;
    quillbrook::ResultCode expected;
  } cases[] = {
      {"one more than 11600", Repeat("ab", 11601), quillbrook::kTooManyHits},
      {"not found", Repeat("xy", 5000), quillbrook::kNotFound},
  };
  for (const ScanMode mode : kScanModes) {
    const ScanModeScope scope(mode);
    for (const auto& c : cases) {
      const std::string source = Write("source.txt", c.source);
      // The output is the source itself, and then a folder.
      for (const std::string& output : {source, dir.path()}) {
        SCOPED_TRACE(std::string(c.name) + ", output " + output + ", " + ModeName(mode));
        EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "c"), c.expected);
        EXPECT_EQ(qbt::ReadBytes(source), c.source);
        ExpectReleased(source);
      }
    }
  }
  EXPECT_EQ(qbt::Listing(dir.path()), std::vector<std::string>{"source.txt"});
}

TEST_F(EngineTest, ReplaceOverwritesALongerOutputCompletely) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", std::string(3 * PageSize(), 'Z'));

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
}

TEST_F(EngineTest, ReplaceReadsAReadOnlySource) {
  const std::string source = Write("source.txt", "ab ab");
  ASSERT_TRUE(qbt::MakeReadOnly(source));
  const std::string output = dir / "output.txt";

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
}

TEST_F(EngineTest, OneObjectServesManyCalls) {
  const std::string path = Write("file.txt", std::string(kAlphabet) + " ab");
  const std::string output = dir / "output.txt";

  EXPECT_EQ(engine.GetHitCount(dir / "missing.txt", "ab"), quillbrook::kCannotOpen);
  EXPECT_EQ(engine.GetHitCount(path, "ab"), 1);
  EXPECT_EQ(engine.ReplaceTextInFile(path, output, "ab", "cd"), 1);
  EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kPracticeDone);
  EXPECT_EQ(qbt::ReadBytes(path), "012\0EfghijkLMN@@@@\0TUVWXYZ ab"s);
  EXPECT_EQ(engine.GetHitCount(path, "012"), 1);
  EXPECT_EQ(qbt::ReadBytes(output), std::string(kAlphabet) + " cd");
  ExpectReleased(path);
}

// File names are UTF-8 on every platform: names with characters that code
// page 932 lacks (accents, Hangul, an emoji beyond the BMP) work for every
// method, for the source and for the output.
TEST_F(EngineTest, NamesOutsideTheCodePageWork) {
  const std::string source = Write("source-caf\xc3\xa9-\xed\x95\x9c-\xf0\x9f\x98\x80.txt", std::string(kAlphabet) + " ab");
  const std::string output = dir / "output-\xc3\xbc-\xe6\xbc\xa2.txt";

  EXPECT_EQ(engine.GetHitCount(source, "ab"), 1);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "cd"), 1);
  EXPECT_EQ(qbt::ReadBytes(output), std::string(kAlphabet) + " cd");
  EXPECT_EQ(engine.Practice(source, "012"), quillbrook::kPracticeDone);
  EXPECT_EQ(qbt::ReadBytes(source), "012\0EfghijkLMN@@@@\0TUVWXYZ ab"s);
  ExpectReleased(source);
  ExpectReleased(output);
  ExpectNoLeftovers();
}

// ---------------------------------------------------------------------------
// Replace: outputs that must not be written. Each is refused with -3 before
// anything is touched: the source and whatever the output path holds stay as
// they were, and no temporary file is left.

enum class Trap {
  ReadOnlyFile,
  MissingFolder,
  Folder,
  Fifo,
  // As the former reliability table made them: a folder, a FIFO with no
  // reader and a socket file.
  SubFolder,
  FifoWithoutWriter,
  Socket,
};

struct TrapCase {
  std::string name;
  Trap trap;
};

class OutputTrapTest : public EngineTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(OutputTrapTest, RefusesWithCannotWriteAndTouchesNothing) {
  const std::string source = Write("source.txt", qbt::TestTextBytes());
  std::string output = dir / "output.txt";
  switch (GetParam().trap) {
    case Trap::ReadOnlyFile:
      qbt::WriteBytes(output, "previous output");
      ASSERT_TRUE(qbt::MakeReadOnly(output));
      break;
    case Trap::MissingFolder:
      output = dir / "missing/output.txt";
      break;
    case Trap::Folder:
      ASSERT_TRUE(qbt::MakeFolder(output));
      break;
    case Trap::Fifo:
#ifdef _WIN32
      GTEST_SKIP() << kNoFifo;
#else
      ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
#endif
      break;
    case Trap::SubFolder:
      output = dir / "sub";
      ASSERT_TRUE(qbt::MakeFolder(output));
      break;
#ifdef _WIN32
    case Trap::FifoWithoutWriter:
      GTEST_SKIP() << kNoFifo;
    case Trap::Socket:
      GTEST_SKIP() << "POSIX only: socket files";
#else
    case Trap::FifoWithoutWriter:
      output = dir / "fifo";
      ASSERT_EQ(mkfifo(output.c_str(), 0666), 0);
      break;
    case Trap::Socket:
      output = dir / "socket";
      ASSERT_TRUE(MakeSocketFile(output));
      break;
#endif
  }
  qbt::SetOldTimes(source);
  if (qbt::Exists(output)) qbt::SetOldTimes(output);
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);
  const std::vector<std::string> listed = qbt::Listing(dir.path());

  // Guarded: an output FIFO with no reader must not hold the call up.
  const GuardedCall call =
      CallGuarded(engine, [&]() -> std::int64_t { return engine.ReplaceTextInFile(source, output, "ab", "XYZ"); });

  ASSERT_TRUE(call.returned) << "the call did not return";
  EXPECT_EQ(call.result, quillbrook::kCannotWrite);
  EXPECT_TRUE(call.closed);
  EXPECT_EQ(qbt::Listing(dir.path()), listed);
  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  EXPECT_FALSE(qbt::Exists(dir / "missing"));
  ExpectNoLeftovers();
  ExpectReleased(source);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTrapTest,
                         ::testing::Values(TrapCase{"ReadOnlyFile", Trap::ReadOnlyFile},
                                           TrapCase{"MissingFolder", Trap::MissingFolder},
                                           TrapCase{"Folder", Trap::Folder}, TrapCase{"Fifo", Trap::Fifo},
                                           TrapCase{"SubFolder", Trap::SubFolder},
                                           TrapCase{"FifoWithoutWriter", Trap::FifoWithoutWriter},
                                           TrapCase{"Socket", Trap::Socket}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Replace: an output that is the source under another name. The folder
// "work" holds src.txt, a hard link to it and, on POSIX, symbolic links that
// lead to it; each row names the source and the output from inside that
// folder or by absolute path. The replace is refused with -3 before a single
// byte is written, every name stays as it was, and the write layer itself
// says why: the output is the source, not merely a file the lock refuses.

// Makes `folder` the working folder until the object goes.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder) {
    std::error_code ec;
    m_previous = std::filesystem::current_path(ec);
    if (!ec) std::filesystem::current_path(qbt::PathOf(folder), ec);
    m_ok = !ec;
  }
  ~ScopedWorkingFolder() {
    std::error_code ec;
    if (!m_previous.empty()) std::filesystem::current_path(m_previous, ec);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  bool ok() const { return m_ok; }

 private:
  std::filesystem::path m_previous;
  bool m_ok = false;
};

struct SourceAliasCase {
  std::string name;
  std::string source;  // relative to "work"; "@/..." for work's absolute path
  std::string output;
  bool throughSymlink;
};

class OutputIsSourceTest : public EngineTest, public ::testing::WithParamInterface<SourceAliasCase> {};

TEST_P(OutputIsSourceTest, RefusedBeforeAnyWrite) {
  const SourceAliasCase& c = GetParam();
#ifdef _WIN32
  if (c.throughSymlink) GTEST_SKIP() << kNoSymlink;
#endif
  const std::string folder = dir / "work";
  ASSERT_TRUE(qbt::MakeFolder(folder));
  const std::string file = folder + "/src.txt";
  qbt::WriteBytes(file, qbt::TestTextBytes());
  ASSERT_TRUE(qbt::MakeHardLink(file, folder + "/hard.txt"));
#ifndef _WIN32
  ASSERT_EQ(symlink("src.txt", (folder + "/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("link.txt", (folder + "/link2.txt").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), (folder + "/abslink.txt").c_str()), 0);
#endif
  const auto spelled = [&](const std::string& name) {
    return name.starts_with("@/") ? folder + name.substr(1) : name;
  };
  const std::string source = spelled(c.source);
  const std::string output = spelled(c.output);
  ScopedWorkingFolder inFolder(folder);
  ASSERT_TRUE(inFolder.ok());
  qbt::SetOldTimes(file);
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);
  const std::vector<std::string> listed = qbt::Listing(folder);

  const qbt::WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
  qbt::ScriptedWrites writes(everyByte);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "XYZ"), quillbrook::kCannotWrite);
  EXPECT_TRUE(engine.IsClosed());
  // The lock alone would refuse here as well: the identity check must say why.
  const quillbrook::os::FileHandle held = quillbrook::os::OpenExclusive(source, true);
  ASSERT_NE(held, quillbrook::os::kInvalidFile);
  const std::string_view bytes = "new bytes";
  const quillbrook::output::Piece piece{bytes.data(), bytes.size()};
  quillbrook::os::FileStamp stamp;
  ASSERT_TRUE(quillbrook::os::TakeStamp(held, stamp));
  EXPECT_EQ(quillbrook::output::Commit(output, {&piece, 1}, bytes.size(), {held, source, stamp}),
            quillbrook::output::WriteStatus::kIsSource);
  quillbrook::os::CloseFile(held);
  EXPECT_EQ(writes.calls(), 0u);

  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  EXPECT_EQ(qbt::Listing(folder), listed);
  EXPECT_EQ(qbt::Listing(dir.path()), std::vector<std::string>{"work"});
  ExpectNoLeftovers();
  ExpectReleased(file);
}

// Every alias by a name relative to the working folder and by an absolute one.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputIsSourceTest,
    ::testing::Values(SourceAliasCase{"SamePathRelative", "src.txt", "src.txt", false},
                      SourceAliasCase{"SamePathAbsolute", "@/src.txt", "@/src.txt", false},
                      SourceAliasCase{"DotSpellingRelative", "src.txt", "./src.txt", false},
                      SourceAliasCase{"DotSpellingAbsolute", "@/src.txt", "@/./src.txt", false},
                      SourceAliasCase{"DotDotSpellingRelative", "src.txt", "../work/src.txt", false},
                      SourceAliasCase{"HardLinkRelative", "src.txt", "hard.txt", false},
                      SourceAliasCase{"HardLinkAbsolute", "@/src.txt", "@/hard.txt", false},
                      SourceAliasCase{"SymlinkRelative", "src.txt", "link.txt", true},
                      SourceAliasCase{"SymlinkAbsolute", "@/src.txt", "@/link.txt", true},
                      SourceAliasCase{"SymlinkChainRelative", "src.txt", "link2.txt", true},
                      SourceAliasCase{"SymlinkChainAbsolute", "@/src.txt", "@/link2.txt", true},
                      SourceAliasCase{"LinkToAbsoluteTargetRelative", "src.txt", "abslink.txt", true},
                      SourceAliasCase{"LinkToAbsoluteTargetAbsolute", "@/src.txt", "@/abslink.txt", true},
                      SourceAliasCase{"SourceThroughSymlinkChainRelative", "link2.txt", "./src.txt", true}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A file held elsewhere: another process holds the source or the output the
// way the engine holds a file, or this process holds the source through the
// engine's own open and the engine reaches it again, by the same name or
// another. Each call is refused (-1 for the source, -3 for the output), a
// held source without a mapping or a write; nothing changes and the holder
// keeps the file, a view of it still readable. Once it lets go, the same
// calls succeed.

enum class Holder { OtherProcess, ThisProcess };
enum class Held { Source, Output };

struct HeldCase {
  std::string name;
  Holder holder;
  Held held;
  std::vector<Method> methods;  // tried while the file is held, then once it is free
  std::string path;             // the engine's name for the held file, as in SourceAliasCase
  bool throughSymlink = false;
};

const std::vector<Method> kEveryMethod = {Method::GetHitCount, Method::ReplaceTextInFile, Method::Practice};

// The handle this process holds a file by, closed when the object goes.
class OwnHold {
 public:
  explicit OwnHold(const std::string& path) : m_file(quillbrook::os::OpenExclusive(path, true)) {}
  ~OwnHold() {
    if (m_file != quillbrook::os::kInvalidFile) quillbrook::os::CloseFile(m_file);
  }
  OwnHold(const OwnHold&) = delete;
  OwnHold& operator=(const OwnHold&) = delete;
  quillbrook::os::FileHandle file() const { return m_file; }

 private:
  quillbrook::os::FileHandle m_file;
};

class HeldFileTest : public EngineTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFileTest, RefusedWhileHeldAndServedOnceFree) {
  const HeldCase& c = GetParam();
#ifdef _WIN32
  if (c.throughSymlink) GTEST_SKIP() << kNoSymlink;
#endif
  const std::string folder = dir / "work";
  ASSERT_TRUE(qbt::MakeFolder(folder));
  const std::string text = std::string(kAlphabet) + " ab ab";
  const std::string sourceFile = folder + "/src.txt";
  const std::string outputFile = folder + "/out.txt";
  qbt::WriteBytes(sourceFile, text);
  if (c.held == Held::Output) qbt::WriteBytes(outputFile, "previous output");
  ASSERT_TRUE(qbt::MakeHardLink(sourceFile, folder + "/hard.txt"));
#ifndef _WIN32
  ASSERT_EQ(symlink("src.txt", (folder + "/link.txt").c_str()), 0);
#endif
  ScopedWorkingFolder inFolder(folder);
  ASSERT_TRUE(inFolder.ok());
  const std::string named = c.path.starts_with("@/") ? folder + c.path.substr(1) : c.path;
  const std::string source = c.held == Held::Source ? named : sourceFile;
  const std::string output = c.held == Held::Output ? named : outputFile;
  const std::string heldFile = c.held == Held::Source ? sourceFile : outputFile;
  qbt::SetOldTimes(sourceFile);
  if (qbt::Exists(outputFile)) qbt::SetOldTimes(outputFile);
  const qbt::FileState sourceBefore = qbt::Capture(sourceFile);
  const qbt::FileState outputBefore = qbt::Capture(outputFile);
  const std::vector<std::string> listed = qbt::Listing(folder);

  const auto call = [&](Method method) -> std::int64_t {
    switch (method) {
      case Method::GetHitCount:
        return engine.GetHitCount(source, "ab");
      case Method::ReplaceTextInFile:
        return engine.ReplaceTextInFile(source, output, "ab", "XYZ");
      case Method::Practice:
        return engine.Practice(source, "012");
    }
    return 0;
  };

  {
    // Held only now: on Windows a held file cannot be read, not even to capture it.
    std::unique_ptr<qbt::LockHolder> other;
    std::unique_ptr<OwnHold> own;
    if (c.holder == Holder::OtherProcess) {
      other = std::make_unique<qbt::LockHolder>(heldFile);
      ASSERT_TRUE(other->holding());
    } else {
      own = std::make_unique<OwnHold>(heldFile);
      ASSERT_NE(own->file(), quillbrook::os::kInvalidFile);
    }
    const qbt::WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
    qbt::ScriptedWrites writes(everyByte);
#ifndef _WIN32
    const std::uint64_t mappings = qbt::FileMappingsMade();
#endif
    for (const Method method : c.methods) {
      SCOPED_TRACE("method " + std::to_string(static_cast<int>(method)));
      EXPECT_EQ(call(method), c.held == Held::Source ? quillbrook::kCannotOpen : quillbrook::kCannotWrite);
      EXPECT_TRUE(engine.IsClosed());
    }
    if (c.held == Held::Source) {
#ifndef _WIN32
      EXPECT_EQ(qbt::FileMappingsMade() - mappings, 0u);
#endif
      EXPECT_EQ(writes.calls(), 0u);
    }
    EXPECT_FALSE(qbt::FreeToHold(heldFile)) << "the holder lost the file";
    if (own) {
      quillbrook::os::MappingHandle mapping = quillbrook::os::CreateMapping(own->file(), true);
      ASSERT_TRUE(mapping);
      void* view = quillbrook::os::MapView(own->file(), mapping);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(view), mapping.size), text);
      quillbrook::os::UnmapView(view, mapping);
      quillbrook::os::CloseMapping(mapping);
    }
  }
  qbt::ExpectUnchanged(sourceBefore, sourceFile);
  qbt::ExpectUnchanged(outputBefore, outputFile);
  EXPECT_EQ(qbt::Listing(folder), listed);
  ExpectNoLeftovers();

  // Free again: every call does its work.
  std::string file = text;
  for (const Method method : c.methods) {
    SCOPED_TRACE("once free, method " + std::to_string(static_cast<int>(method)));
    switch (method) {
      case Method::GetHitCount:
        EXPECT_EQ(call(method), quillbrook::model::Count(file, "ab"));
        break;
      case Method::ReplaceTextInFile: {
        const quillbrook::model::ReplaceOutcome expected = quillbrook::model::Replace(file, "ab", "XYZ");
        EXPECT_EQ(call(method), expected.result);
        EXPECT_EQ(qbt::ReadBytes(outputFile), expected.output);
        break;
      }
      case Method::Practice: {
        const quillbrook::model::PracticeOutcome expected = quillbrook::model::Practice(file, "012");
        EXPECT_EQ(call(method), expected.result);
        file = expected.file;
        break;
      }
    }
  }
  EXPECT_EQ(qbt::ReadBytes(sourceFile), file);
  ExpectReleased(sourceFile);
  if (qbt::Exists(outputFile)) ExpectReleased(outputFile);
  ExpectNoLeftovers();
}

// Another process holds the file, named by an absolute or a relative path;
// this process holds the source, reached by the same name or another.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldFileTest,
    ::testing::Values(
        HeldCase{"OtherProcessSourceCountAbsolute", Holder::OtherProcess, Held::Source, {Method::GetHitCount},
                 "@/src.txt"},
        HeldCase{"OtherProcessSourceReplaceAbsolute", Holder::OtherProcess, Held::Source,
                 {Method::ReplaceTextInFile}, "@/src.txt"},
        HeldCase{"OtherProcessSourcePracticeAbsolute", Holder::OtherProcess, Held::Source, {Method::Practice},
                 "@/src.txt"},
        HeldCase{"OtherProcessSourceCountRelative", Holder::OtherProcess, Held::Source, {Method::GetHitCount},
                 "src.txt"},
        HeldCase{"OtherProcessSourceReplaceRelative", Holder::OtherProcess, Held::Source,
                 {Method::ReplaceTextInFile}, "src.txt"},
        HeldCase{"OtherProcessSourcePracticeRelative", Holder::OtherProcess, Held::Source, {Method::Practice},
                 "src.txt"},
        HeldCase{"OtherProcessOutputAbsolute", Holder::OtherProcess, Held::Output, {Method::ReplaceTextInFile},
                 "@/out.txt"},
        HeldCase{"OtherProcessOutputRelative", Holder::OtherProcess, Held::Output, {Method::ReplaceTextInFile},
                 "out.txt"},
        HeldCase{"ThisProcessSamePath", Holder::ThisProcess, Held::Source, kEveryMethod, "@/src.txt"},
        HeldCase{"ThisProcessDotRelative", Holder::ThisProcess, Held::Source, kEveryMethod, "./src.txt"},
        HeldCase{"ThisProcessDotDotRelative", Holder::ThisProcess, Held::Source, kEveryMethod, "../work/src.txt"},
        HeldCase{"ThisProcessHardLink", Holder::ThisProcess, Held::Source, kEveryMethod, "hard.txt"},
        HeldCase{"ThisProcessSymlink", Holder::ThisProcess, Held::Source, kEveryMethod, "link.txt", true}),
    [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// An existing output keeps its mode; a new one gets what a plain create
// under the process's umask gives. An output path that is a symbolic link
// keeps the link, and the file it leads to receives the bytes, created when
// missing. Names as long as the file system allows still leave room for the
// temporary file beside them.
struct KeptCase {
  std::string name;
  mode_t mode;         // of the file that receives the bytes; 0: created new
  mode_t umask;        // the process's, during the replace
  std::string target;  // that file, relative to the folder
  std::string link;    // the link handed over as the output; "" for none
  std::string linkTo;  // what the link says; "" for the target's absolute path, "chain" for a link to a link
};

const std::string kLongName(255, 'L');
const std::string kLongJapaneseName = Repeat("\u3042", 85);  // three bytes each in UTF-8

// The engine reads the umask once at start-up: after changing it, a test
// has it read again.
class OutputKeptTest : public EngineTest, public ::testing::WithParamInterface<KeptCase> {
 protected:
  void TearDown() override {
    ::umask(m_savedUmask);
    quillbrook::os::ReadUmaskForTesting();
  }
  mode_t m_savedUmask = ::umask(022);
};

TEST_P(OutputKeptTest, KeepsModeAndLinkAndWritesTheTarget) {
  const KeptCase& c = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::string target = dir / c.target;
  if (c.mode != 0) {
    qbt::WriteBytes(target, "previous output, longer than the new one");
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
  }
  std::string output = target;
  std::string linkTo;
  if (!c.link.empty()) {
    output = dir / c.link;
    linkTo = c.linkTo.empty() ? target : c.linkTo;
    if (c.linkTo == "chain") {
      ASSERT_EQ(symlink(c.target.c_str(), (dir / "middle").c_str()), 0);
      linkTo = "middle";
    }
    ASSERT_EQ(symlink(linkTo.c_str(), output.c_str()), 0);
  }
  ::umask(c.umask);
  quillbrook::os::ReadUmaskForTesting();
  std::vector<std::string> expectedListing = qbt::Listing(dir.path());
  if (c.mode == 0 && c.target.find('/') == std::string::npos) expectedListing.push_back(c.target);
  std::sort(expectedListing.begin(), expectedListing.end());

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);

  EXPECT_EQ(qbt::ReadBytes(target), "X X");
  EXPECT_EQ(ModeOf(target), c.mode != 0 ? c.mode : (0666 & ~c.umask));
  EXPECT_FALSE(qbt::Capture(target).isLink);
  if (!c.link.empty()) {
    const qbt::FileState link = qbt::Capture(output);
    EXPECT_TRUE(link.isLink);
    EXPECT_EQ(link.linkTarget, linkTo);
  }
  EXPECT_EQ(qbt::Listing(dir.path()), expectedListing);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputKeptTest,
    ::testing::Values(KeptCase{"Existing0600", 0600, 022, "output.txt", "", ""},
                      KeptCase{"Existing0664UnderUmask077", 0664, 077, "output.txt", "", ""},
                      KeptCase{"NewUnderUmask022", 0, 022, "output.txt", "", ""},
                      KeptCase{"NewUnderUmask077", 0, 077, "output.txt", "", ""},
                      KeptCase{"LinkRelativeIntoSubfolder", 0644, 022, "sub/target.txt", "link.txt", "sub/target.txt"},
                      KeptCase{"LinkDangling", 0, 022, "sub/new.txt", "link.txt", "sub/new.txt"},
                      KeptCase{"Mode0640", 0640, 022, "out.txt", "", ""},
                      KeptCase{"Mode0604", 0604, 022, "out.txt", "", ""},
                      KeptCase{"RelativeSymlink", 0600, 022, "target.txt", "out.txt", "target.txt"},
                      KeptCase{"AbsoluteSymlink", 0640, 022, "target.txt", "out.txt", ""},
                      KeptCase{"SymlinkChain", 0600, 022, "target.txt", "out.txt", "chain"},
                      KeptCase{"DanglingSymlink", 0, 022, "target.txt", "out.txt", "target.txt"},
                      KeptCase{"NewLongestName", 0, 022, kLongName, "", ""},
                      KeptCase{"ExistingLongestName", 0600, 022, kLongName, "", ""},
                      KeptCase{"NewLongestJapaneseName", 0, 022, kLongJapaneseName, "", ""}),
    [](const auto& info) { return info.param.name; });

// The umask is process-wide: the engine must not set it, even for a moment,
// or a file another thread creates then gets the wrong mode.
TEST_F(EngineTest, ReplaceNeverChangesTheUmask) {
  const std::string source = Write("source.txt", "ab ab");
  qbt::WriteBytes(dir / "existing.txt", "previous output");
  const int before = g_umaskCalls.load();
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "new.txt", "ab", "X"), 2);
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "existing.txt", "ab", "X"), 2);
  EXPECT_EQ(g_umaskCalls.load() - before, 0);
  EXPECT_EQ(qbt::ReadBytes(dir / "new.txt"), "X X");
  EXPECT_EQ(qbt::ReadBytes(dir / "existing.txt"), "X X");
}

#else
// The counterpart of the modes on Windows: the output keeps its attributes.
TEST_F(EngineTest, ReplaceKeepsTheOutputsAttributes) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_NE(SetFileAttributesW(qbt::PathOf(output).c_str(), kept), 0);

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);

  EXPECT_EQ(qbt::ReadBytes(output), "X X");
  EXPECT_EQ(GetFileAttributesW(qbt::PathOf(output).c_str()) & (kept | FILE_ATTRIBUTE_READONLY), kept);
  ExpectNoLeftovers();
}

TEST(PosixOnly, OutputKeptTest) {
  GTEST_SKIP() << "POSIX only: modes, the umask and symbolic links; Windows keeps attributes "
                  "(ReplaceKeepsTheOutputsAttributes)";
}
TEST(PosixOnly, ReplaceNeverChangesTheUmask) { GTEST_SKIP() << "POSIX only: Windows has no umask"; }
#endif

// ---------------------------------------------------------------------------
// Flushes that fail, through the engine's msync and fsync seams.

bool FailingSync(void*, std::uint64_t) {
  errno = EIO;
  return false;
}

class FlushFailureTest : public EngineTest {
 protected:
  void TearDown() override {
    quillbrook::os::SetFlushViewForTesting(nullptr);
    quillbrook::os::SetFlushFileForTesting(nullptr);
  }
};

TEST_F(FlushFailureTest, PracticeWhoseFlushFailsIsAFailure) {
  const std::string path = Write("practice.txt", std::string(kAlphabet));
  quillbrook::os::SetFlushViewForTesting(FailingSync);
  EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kCannotOpen);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNotSaved);
  ExpectReleased(path);

  quillbrook::os::SetFlushViewForTesting(nullptr);
  EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kPracticeDone);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  EXPECT_EQ(qbt::ReadBytes(path), "012\0EfghijkLMN@@@@\0TUVWXYZ"s);
}

// A replace whose n-th flush fails. The rename path flushes the temporary
// file, then (POSIX) the folder; the in-place path flushes its stable copy,
// then the output. Until the output changes, a failure leaves it as it was.
struct FlushFailure {
  const char* name;
  bool secondName;  // a hard link makes the engine rewrite the output in place
  int failingFlush;
  quillbrook::FailureReason reason;
  bool outputChanged;
};

std::atomic<int> g_flushCalls{0};
std::atomic<int> g_failingFlush{0};

// Fails the chosen flush; the others succeed without waiting for the disk.
bool FailingNthFsync(quillbrook::os::FileHandle) {
  if (++g_flushCalls == g_failingFlush.load()) {
    errno = EIO;
    return false;
  }
  return true;
}

class ReplaceFlushFailureTest : public FlushFailureTest, public ::testing::WithParamInterface<FlushFailure> {};

TEST_P(ReplaceFlushFailureTest, KeepsTheOldOutputUntilItChangesAndSaysWhatFailed) {
  const FlushFailure& row = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  if (row.secondName) {
    ASSERT_TRUE(qbt::MakeHardLink(output, dir / "second.txt"));
  }
  qbt::SetOldTimes(output);
  const qbt::FileState before = qbt::Capture(output);
  g_flushCalls = 0;
  g_failingFlush = row.failingFlush;
  quillbrook::os::SetFlushFileForTesting(FailingNthFsync);

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), quillbrook::kCannotWrite);
  quillbrook::os::SetFlushFileForTesting(nullptr);
  EXPECT_EQ(engine.LastFailure(), row.reason);
  if (row.outputChanged) {
    EXPECT_EQ(qbt::ReadBytes(output), "X X");
  } else {
    qbt::ExpectUnchanged(before, output);
  }
  if (row.secondName) {
    EXPECT_EQ(qbt::ReadBytes(dir / "second.txt"), qbt::ReadBytes(output));
  }
  ExpectNoLeftovers();
  ExpectReleased(source);

  // Nothing stays broken: the same replace succeeds once flushes do.
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
}

std::vector<FlushFailure> FlushFailures() {
  std::vector<FlushFailure> rows = {
      {"RenameTemporary", false, 1, quillbrook::FailureReason::kNone, false},
      {"InPlaceStableCopy", true, 1, quillbrook::FailureReason::kNone, false},
      {"InPlaceOutput", true, 2, quillbrook::FailureReason::kOutputIncomplete, true},
  };
#ifndef _WIN32
  // Only POSIX flushes the folder after the rename.
  rows.push_back({"RenameFolder", false, 2, quillbrook::FailureReason::kNotDurable, true});
#endif
  return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceFlushFailureTest, ::testing::ValuesIn(FlushFailures()),
    [](const ::testing::TestParamInfo<FlushFailure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Replace: the output write itself, through the engine's write seam, by the
// scripted write fake. A row writes the replaced test text, or 64 KiB of
// filler with a hit every 3000 bytes, onto no output and onto an existing
// one: the output is complete, or the old one stays.

using qbt::PieceCut;
using qbt::WriteScript;

struct WriteText {
  std::string name;
  std::string bytes;
  std::string from;
  std::string to;
  std::int64_t result;
  std::string output;
};

WriteText TestTextWrite() { return {"test text", TestTextWith("ab"), "ab", "XYZ", 21, TestTextWith("XYZ")}; }

WriteText FillerWrite() {
  std::string filler = qbt::Filler(64u << 10);
  for (std::size_t at = 100; at < filler.size(); at += 3000) qbt::PlaceAt(filler, at, "needle");
  const quillbrook::model::ReplaceOutcome model = quillbrook::model::Replace(filler, "needle", "NEEDLE!");
  return {"filler", filler, "needle", "NEEDLE!", model.result, model.output};
}

struct WriteRow {
  WriteScript script;
  WriteText (*text)();
};

void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.script.name; }

class OutputWriteTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<WriteRow, ScanMode>> {};

TEST_P(OutputWriteTest, CommitsACompleteWriteOnly) {
  const WriteScript& script = std::get<0>(GetParam()).script;
  const WriteText text = std::get<0>(GetParam()).text();
  const ScanModeScope mode(std::get<1>(GetParam()));
  SCOPED_TRACE(text.name);
  qbt::TempDir folder;
  const std::string source = folder / "source.txt";
  qbt::WriteBytes(source, text.bytes);
  qbt::ScriptedWrites writes(script);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "no output");
    const std::string output = folder / (existing ? "existing.txt" : "none.txt");
    if (existing) {
      qbt::WriteBytes(output, "old output\r\n");
      qbt::SetOldTimes(output);
    }
    const qbt::FileState before = qbt::Capture(output);
    writes.Restart();

    const quillbrook::ResultCode result = engine.ReplaceTextInFile(source, output, text.from, text.to);

    if (script.completes) {
      EXPECT_EQ(result, text.result);
      EXPECT_TRUE(qbt::SameBytes(qbt::ReadBytes(output), text.output));
    } else {
      EXPECT_EQ(result, quillbrook::kCannotWrite);
      qbt::ExpectUnchanged(before, output);
    }
    EXPECT_TRUE(Leftovers(folder.path()).empty());
    ExpectReleased(source);
  }
  std::vector<std::string> expected = {"existing.txt", "source.txt"};
  if (script.completes) expected.insert(expected.begin() + 1, "none.txt");
  EXPECT_EQ(qbt::Listing(folder.path()), expected);
  EXPECT_EQ(qbt::ReadBytes(source), text.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputWriteTest,
    ::testing::Combine(::testing::Values(
        WriteRow{{"ShortAndInterrupted", 0, 2, UINT64_MAX, 0, true, PieceCut::kAnywhere, 3}, TestTextWrite},
        WriteRow{{"DiskFull", 0, 0, 4, ENOSPC, false}, TestTextWrite},
        WriteRow{{"Stalled", 0, 0, 0, 0, false}, TestTextWrite},
        WriteRow{{"ShortCountsOf1To7Bytes", 7, 0, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"InterruptedEveryOtherCall", 0, 2, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"ShortCountsAndInterruptions", 4093, 3, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"NothingWrittenAfter1000Bytes", 0, 0, 1000, 0, false}, FillerWrite},
        WriteRow{{"NoSpaceAfter1000Bytes", 333, 0, 1000, ENOSPC, false}, FillerWrite},
        WriteRow{{"IoErrorAtOnce", 0, 0, 0, EIO, false}, FillerWrite},
        WriteRow{{"InterruptedThenNoSpace", 0, 2, 5000, ENOSPC, false}, FillerWrite},
        WriteRow{{"EndingAtPieceEnds", 0, 0, UINT64_MAX, 0, true, PieceCut::kFirstPieceEnd}, FillerWrite},
        WriteRow{{"EndingAtPieceEndsInterrupted", 0, 2, UINT64_MAX, 0, true, PieceCut::kFirstPieceEnd}, FillerWrite},
        WriteRow{{"EndingInsidePieces", 0, 0, UINT64_MAX, 0, true, PieceCut::kInsideSecondPiece}, FillerWrite},
        WriteRow{{"EndingInsidePiecesInterrupted", 0, 3, UINT64_MAX, 0, true, PieceCut::kInsideSecondPiece},
                 FillerWrite}),
                       ::testing::ValuesIn(kScanModes)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).script.name) + ModeSuffix(std::get<1>(info.param));
    });

// More pieces than one gather call takes: a run and a replacement for each of
// 3000 occurrences, the last run, and the zero tail behind a zero byte.
TEST_F(EngineTest, ReplaceWritesMorePiecesThanOneCallTakes) {
  constexpr int kHits = 3000;
  const std::string tail = "\0behind the text, written as zeros"s;
  const std::string source = Write("source.txt", Repeat("ab-123;", kHits) + "end" + tail);
  const std::string output = dir / "output.txt";
  for (const ScanMode mode : kScanModes) {
    SCOPED_TRACE(ModeName(mode));
    const ScanModeScope scope(mode);
    std::uint64_t writeCalls = 0;
    quillbrook::ResultCode result;
    {
      const WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
      qbt::ScriptedWrites writes(everyByte);
      result = engine.ReplaceTextInFile(source, output, "ab", "XYZ");
      writeCalls = writes.calls();
    }
    EXPECT_EQ(result, kHits);
    EXPECT_EQ(qbt::ReadBytes(output), Repeat("XYZ-123;", kHits) + "end" + std::string(tail.size(), '\0'));
    EXPECT_GE(writeCalls, (2 * kHits + 2 + 1023) / 1024u);
    ExpectNoLeftovers();
  }
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Replace and practice by an unprivileged user: what root may write, nobody
// may not, and a writable folder must not let a rename replace a file that
// may not be written.

// One row: the command, the folder's mode, the output there before (mode 0:
// none) and its owner, and whether the child stays root, whom permissions
// do not stop, so that only the engine refuses.
struct UnprivilegedCase {
  std::string name;
  bool practice;  // else a replace
  mode_t folderMode;
  mode_t outputMode;
  bool outputOwnedByRoot;  // as root; otherwise owned by the unprivileged user
  bool asRoot;
};

class UnprivilegedTest : public EngineTest, public ::testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(UnprivilegedTest, IsRefusedAndChangesNothing) {
  const UnprivilegedCase& c = GetParam();
  const bool root = geteuid() == 0;
  if ((c.practice || c.outputOwnedByRoot) && !root) GTEST_SKIP() << "needs a file owned by another user; run as root";
  if (c.asRoot && !root) GTEST_SKIP() << "needs root, whom file permissions do not stop";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user must reach the files
  const std::string source = Write("source.txt", std::string(kAlphabet) + " ab ab");
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string folder = dir / "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string output = folder + "/output.txt";
  if (c.outputMode != 0) {
    qbt::WriteBytes(output, "previous output");
    ASSERT_EQ(chmod(output.c_str(), c.outputMode), 0);
    if (root && !c.outputOwnedByRoot) {
      ASSERT_EQ(chown(output.c_str(), qbt::kNobody, qbt::kNobody), 0);
    }
    qbt::SetOldTimes(output);
  }
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  qbt::SetOldTimes(source);
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);

  // In a child, without root's rights unless the row keeps them; it reports
  // the result code.
  const qbt::ChildOutcome child = qbt::RunInChild([&]() -> std::string {
    if (root && !c.asRoot) {
      if (!qbt::DropPrivileges()) return "cannot drop privileges";
      // A private TMPDIR may be out of the unprivileged user's reach.
      if (access(source.c_str(), R_OK) != 0) return "skip: the unprivileged user cannot read " + source;
    }
    if (c.practice) return std::to_string(engine.Practice(source, "012"));
    return std::to_string(engine.ReplaceTextInFile(source, output, "ab", "XYZ"));
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child ended by signal " << child.signal;

  EXPECT_EQ(child.report, std::to_string(c.practice ? quillbrook::kCannotOpen : quillbrook::kCannotWrite));
  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  ExpectNoLeftovers();
  EXPECT_EQ(qbt::Listing(folder), c.outputMode != 0 ? std::vector<std::string>{"output.txt"}
                                                      : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnprivilegedTest,
    ::testing::Values(UnprivilegedCase{"OutputInReadOnlyFolder", false, 0555, 0, false, false},
                      UnprivilegedCase{"OutputNotWritableInOpenFolder", false, 0777, 0644, true, false},
                      UnprivilegedCase{"PracticeOnFileNotWritable", true, 0777, 0, false, false},
                      UnprivilegedCase{"ReadOnlyFolderNoOutput", false, 0555, 0, false, false},
                      UnprivilegedCase{"OutputWithoutWriteBit", false, 0777, 0444, false, false},
                      UnprivilegedCase{"OutputWithoutWriteBitAsRoot", false, 0777, 0444, true, true},
                      UnprivilegedCase{"OutputOfAnotherOwner", false, 0777, 0644, true, false}),
    [](const auto& info) { return info.param.name; });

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

  const qbt::ChildOutcome child = qbt::RunInChild([&]() -> std::string {
    // Root is not held to the process limit.
    if (root && !qbt::DropPrivileges()) return "cannot drop privileges";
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
  EXPECT_EQ(qbt::ReadBytes(output), Repeat("XYZ-", 100));
  ExpectNoLeftovers();
}
#else
TEST(PosixOnly, UnprivilegedTest) {
  GTEST_SKIP() << "POSIX only: the rows run a child as an unprivileged user (fork, setuid)";
}
TEST(PosixOnly, ReplaceWithoutASecondThreadScansFirst) {
  GTEST_SKIP() << "POSIX only: the child lowers its process limit (RLIMIT_NPROC) so that no thread starts";
}
#endif

// ---------------------------------------------------------------------------
// Practice

struct PracticeCase {
  std::string name;
  std::string before;
  std::string head;
  std::string after;
};

std::vector<PracticeCase> PracticeCases() {
  const std::string alphabet(kAlphabet);
  const std::string dots15(15, '.');
  return {
      {"Alphabet", alphabet, "012", "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"SecondRun", "012\0EfghijkLMN@@@@\0TUVWXYZ"s, "012", "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"EmptyHead", alphabet, "", "\0BCDEfghijkLMN@@@@\0TUVWXYZ"s},
      {"EmptyHeadPatternAtOffsetOne", "AFGHIJKLMNOPQRSTUVW", "", "\0fghijkLMNOPQR@@@@\0"s},
      {"SevenCharacterHead", alphabet, "0123456", "0123456\0IJKLMN@@@@\0TUVWXYZ"s},
      {"JapaneseHead", alphabet, "あい", "\x82\xa0\x82\xa2\0fghijkLMN@@@@\0TUVWXYZ"s},
      {"PatternRightBehindHead", "ABCDFGHIJKLMNOPQRSTU", "012", "012\0fghijkLMNO@@@@\0U"s},
      {"PatternCutByHead", "ABFGHIJKLMNOPQRSTUVW", "012", "012\0HIJKLMNOPQ@@@@\0W"s},
      {"LoneFAndFirstFiveBeforePattern", "ABCDF.FGHIJ........FGHIJKZ", "012", "012\0F.FGHIJ...@@@@\0fghijkZ"s},
      {"FirstFiveRunningIntoPattern", "ABCD" + dots15 + "FGHIJFGHIJKZ", "012",
       "012\0"s + std::string(10, '.') + "@@@@\0FGHIJfghijkZ"s},
      {"PatternCutByFileEnd", "ABCD" + dots15 + "FGHIJ", "012", "012\0"s + std::string(10, '.') + "@@@@\0FGHIJ"s},
      {"LowerCaseOnly", "abcdefghijklmnopqrstuvwxyz", "012", "012\0efghijklmn@@@@\0tuvwxyz"s},
      {"ZeroBetweenHeadAndPattern", "ABCDE\0GHIJKLMNOPQRSFGHIJKZ"s, "012", "012\0E\0GHIJKLMN@@@@\0FGHIJKZ"s},
      {"PatternAtOffsetTen", "ABCD......FGHIJKQRSTUVWXYZ", "012", "012\0......fghi@@@@\0TUVWXYZ"s},
      {"OneByteFile", "A", "012", "0"},
      {"FiveByteFile", "ABCDE", "012", "012\0E"s},
      {"SixteenByteFile", "ABCDEFGHIJKLMNOP", "012", "012\0EfghijkLMN@@"s},
      {"EighteenByteFile", "ABCDEFGHIJKLMNOPQR", "012", "012\0EfghijkLMN@@@@"s},
      {"HeadLongerThanFile", "ABC", "0123456", "012"},
  };
}

class PracticeTest : public EngineTest, public ::testing::WithParamInterface<PracticeCase> {};

TEST_P(PracticeTest, EditsTheFileInPlace) {
  const PracticeCase& c = GetParam();
  ASSERT_EQ(c.before.size(), c.after.size()) << "a practice never changes the file's size";
  const std::string path = Write("practice.txt", c.before);

  EXPECT_EQ(engine.Practice(path, c.head), quillbrook::kPracticeDone);

  EXPECT_EQ(qbt::ReadBytes(path), c.after);
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, PracticeTest, ::testing::ValuesIn(PracticeCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// ---------------------------------------------------------------------------
// Code page 932 character boundaries: count, replace and practice try
// occurrences only where a character begins (a lead byte 81-9F or E0-FC and
// the byte after it are one character), exact bytes in and out.

namespace {

enum class CharacterOp { Count, Replace, Practice };

struct CharacterCase {
  std::string name;
  CharacterOp op;
  std::string bytes;  // the file
  std::string text;   // search text (count, replace) or head (practice)
  std::string to;     // replacement text
  std::int64_t result;
  std::string after;  // replace: the output; count and practice: the file afterwards
};

std::vector<CharacterCase> CharacterCases() {
  using Op = CharacterOp;
  const std::string katakanaKanji = "\x83\x41\x83\x5c\x95\x5c";  // アソ表: 83 41 | 83 5C | 95 5C
  const std::string path = "C:\\\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67";  // C:\表示\ソフト
  const std::string oddRun = "x\x81\x81\x81" "AyA";  // x | 81 81 | 81 41 | y | A
  const std::string practiceBehindLead = "ABCD\x83" "FGHIJK" + std::string(10, '.') + "FGHIJKZZ";
  return {
      {"CountLetterIsSecondByteOfKatakana", Op::Count, katakanaKanji, "A", "", 0, katakanaKanji},
      {"CountBackslashAfterKanji", Op::Count, path, "\\", "", 2, path},
      {"CountPatternStraddlingTwoCharacters", Op::Count, "\x95\x5c" "a", "\\a", "", 0, "\x95\x5c" "a"},
      {"CountAfterOddRunOfLeadBytes", Op::Count, oddRun, "A", "", 1, oddRun},
      {"CountAfterEvenRunOfLeadBytes", Op::Count, "x\x81\x81" "AyA", "A", "", 2, "x\x81\x81" "AyA"},
      {"CountAtVeryStartAndEnd", Op::Count, "\x95\x5c" "x\x95\x5c", "表", "", 2, "\x95\x5c" "x\x95\x5c"},
      {"CountLeadByteIsLastByte", Op::Count, "ab\x82", "b", "", 1, "ab\x82"},
      {"CountTestTextAbStays", Op::Count, qbt::TestTextBytes(), "ab", "", 21, qbt::TestTextBytes()},
      {"ReplaceLetterIsSecondByteOfKatakana", Op::Replace, katakanaKanji + "A", "A", "B", 1,
       katakanaKanji + "B"},
      {"ReplaceOnlyRealBackslashes", Op::Replace, path, "\\", "/", 2,
       "C:/\x95\x5c\x8e\xa6/\x83\x5c\x83\x74\x83\x67"},
      {"ReplaceAfterOddRunOfLeadBytes", Op::Replace, oddRun, "A", "B", 1, "x\x81\x81\x81" "AyB"},
      {"ReplaceAtVeryStartAndEnd", Op::Replace, "\x95\x5c" "x\x95\x5c", "表", "_", 2, "_x_"},
      {"ReplaceBesideLeadByteThatIsLastByte", Op::Replace, "ab\x82", "b", "c", 1, "ac\x82"},
      {"PracticeSkipsPatternInsideCharacter", Op::Practice, practiceBehindLead, "012", "", quillbrook::kPracticeDone,
       "012\0\x83" "FGHIJK...@@@@\0..fghijkZZ"s},
      {"PracticeAfterKana", Op::Practice, "ABCD\x82\xa0" "FGHIJKLMNOPQRSTU", "012", "", quillbrook::kPracticeDone,
       "012\0\x82\xa0" "fghijkLM@@@@\0STU"s},
      {"PracticeByteBehindHeadStartsCharacter", Op::Practice, "ABC\x83" "FGHIJKLMNOPQRSTU", "012", "",
       quillbrook::kPracticeDone, "012\0fghijkLMNO@@@@\0U"s},
  };
}

class CharacterBoundaryTest : public EngineTest, public ::testing::WithParamInterface<CharacterCase> {};

TEST_P(CharacterBoundaryTest, OccurrencesBeginOnlyAtCharacters) {
  const CharacterCase& c = GetParam();
  const std::string path = Write("source.txt", c.bytes);
  switch (c.op) {
    case CharacterOp::Count:
      EXPECT_EQ(engine.GetHitCount(path, c.text), c.result);
      EXPECT_EQ(qbt::ReadBytes(path), c.after);
      break;
    case CharacterOp::Replace: {
      const std::string output = dir / "output.txt";
      EXPECT_EQ(engine.ReplaceTextInFile(path, output, c.text, c.to), c.result);
      EXPECT_EQ(qbt::ReadBytes(output), c.after);
      EXPECT_EQ(qbt::ReadBytes(path), c.bytes);
      ExpectReleased(output);
      break;
    }
    case CharacterOp::Practice:
      ASSERT_EQ(c.bytes.size(), c.after.size()) << "a practice never changes the file's size";
      EXPECT_EQ(engine.Practice(path, c.text), c.result);
      EXPECT_EQ(qbt::ReadBytes(path), c.after);
      break;
  }
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, CharacterBoundaryTest, ::testing::ValuesIn(CharacterCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// A text with a character that code page 932 cannot hold is refused before
// any file is opened: it is never searched for or written as "?". The source
// holds question marks (where the fault showed: every "?" counted) and is
// there, missing, or held by another program; the answer is the refusal each
// time, so no open was tried. No file is created, changed or left open.

struct RefusedCall {
  std::string name;
  // Calls the engine with the source, the output (replace) and the texts.
  std::function<std::int64_t(ClsMemFile&, const std::string& source, const std::string& output)> call;
};

enum class SourceState { kPresent, kMissing, kHeld };

struct SourceRow {
  std::string name;
  SourceState state;
};

void PrintTo(const RefusedCall& c, std::ostream* os) { *os << c.name; }
void PrintTo(const SourceRow& r, std::ostream* os) { *os << r.name; }

std::vector<RefusedCall> RefusedCalls() {
  auto count = [](std::string text) {
    return [text](ClsMemFile& engine, const std::string& source, const std::string&) {
      return engine.GetHitCount(source, text);
    };
  };
  auto replace = [](std::string from, std::string to) {
    return [from, to](ClsMemFile& engine, const std::string& source, const std::string& output) {
      return std::int64_t{engine.ReplaceTextInFile(source, output, from, to)};
    };
  };
  auto practice = [](std::string head) {
    return [head](ClsMemFile& engine, const std::string& source, const std::string&) {
      return std::int64_t{engine.Practice(source, head)};
    };
  };
  return {
      {"CountEmoji", count("\U0001F600")},
      {"CountEmojiBetweenLetters", count("a\U0001F600b")},
      {"CountEmojiBetweenKana", count("\u3042\U0001F600\u3042")},
      {"CountTwoEmoji", count("\U0001F600\U0001F389")},
      {"CountEuroAfterKana", count("\u3042\u20AC")},
      {"CountAccentedLetter", count("\u00E9")},
      {"ReplaceSearchEuro", replace("\u20AC", "EUR")},
      {"ReplaceSearchHangul", replace("\uD55C", "k")},
      {"ReplacementEmoji", replace("?", "\U0001F600")},
      {"ReplacementEmojiThenKana", replace("b", "\U0001F600\u3042")},
      {"ReplacementLoneSurrogate", replace("?", "\xed\xa0\x80")},
      {"PracticeHeadEmoji", practice("\U0001F600")},
      {"PracticeHeadKanjiBeyondTheBmp", practice("0\U00020BB7")},
  };
}

class RefusedTextTest : public ::testing::TestWithParam<std::tuple<RefusedCall, SourceRow>> {
 protected:
  qbt::TempDir dir;
};

TEST_P(RefusedTextTest, IsRefusedBeforeAnyFileIsOpened) {
  const auto& [call, row] = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::string questionMarks = "what? why? ABCDEFGHIJKLMNOPQRSTUVWXYZ?";
  if (row.state != SourceState::kMissing) qbt::WriteBytes(source, questionMarks);
  qbt::WriteBytes(output, "previous output");
  qbt::SetOldTimes(output);
  if (row.state != SourceState::kMissing) qbt::SetOldTimes(source);
  std::unique_ptr<qbt::LockHolder> holder;
  if (row.state == SourceState::kHeld) {
    holder = std::make_unique<qbt::LockHolder>(source);
    ASSERT_TRUE(holder->holding());
  }
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);
  const std::vector<std::string> listing = qbt::Listing(dir.path());

  ClsMemFile engine;
  EXPECT_EQ(call.call(engine, source, output), quillbrook::kTextOutsideCodePage);

  EXPECT_TRUE(engine.IsClosed());
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  EXPECT_EQ(qbt::Listing(dir.path()), listing) << "nothing created or removed";
  holder.reset();
  if (row.state != SourceState::kMissing) {
    EXPECT_TRUE(qbt::FreeToHold(source));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTextTest,
                         ::testing::Combine(::testing::ValuesIn(RefusedCalls()),
                                            ::testing::Values(SourceRow{"Present", SourceState::kPresent},
                                                              SourceRow{"Missing", SourceState::kMissing},
                                                              SourceRow{"Held", SourceState::kHeld})),
                         [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

// The deliberate mappings are no loss: what an input method on Linux types
// finds, and writes, what Windows wrote for the full-width form.
TEST(HeldText, JisFormsFindAndWriteTheWindowsCodes) {
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  // FULLWIDTH TILDE and FULLWIDTH HYPHEN-MINUS as Windows writes them.
  qbt::WriteBytes(source, "1\x81\x60" "2 \x81\x7C" "3");
  ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(source, "\u301C"), 1);  // WAVE DASH
  EXPECT_EQ(engine.GetHitCount(source, "\u2212"), 1);  // MINUS SIGN
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "\u2212", "\u301C"), 1);
  EXPECT_EQ(qbt::ReadBytes(output), "1\x81\x60" "2 \x81\x60" "3");
}

}  // namespace
