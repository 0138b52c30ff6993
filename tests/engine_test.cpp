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
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/os_file.h"
#include "engine/result_codes.h"
#include "test_support.h"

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

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

using qbt::PageSize;

// The test text with every "ab" of its alphabet lines and of its last line
// written as `ab`, as a replace of "ab" must leave it.
std::string TestTextWith(std::string_view ab) {
  const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8";  // あいうえお
  std::string text = Repeat(kana, 4);
  for (int i = 0; i < 9; ++i) text += "\r\n"s + std::string(ab) + "cdefghijklmnopqrstuvwxyz";
  text += "\r\n" + Repeat(ab, 12) + "a";
  return text;
}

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
// Files that cannot be opened or mapped: -1 from every method, nothing changed

enum class Blocker { Missing, Folder, Empty, HeldByOther, Fifo, ReadOnly };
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
      {Blocker::Missing, "Missing"},         {Blocker::Folder, "Folder"}, {Blocker::Empty, "Empty"},
      {Blocker::HeldByOther, "HeldByOther"}, {Blocker::Fifo, "Fifo"},     {Blocker::ReadOnly, "ReadOnly"}};
  std::vector<UnopenableCase> cases;
  for (const auto& [method, methodName] : methods) {
    for (const auto& [blocker, blockerName] : blockers) {
      // Reading needs no write permission: only the practice refuses it.
      if (blocker == Blocker::ReadOnly && method != Method::Practice) continue;
      cases.push_back({std::string(methodName) + "_" + blockerName, method, blocker});
    }
  }
  return cases;
}

class UnopenableTest : public EngineTest, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableTest, ReturnsCannotOpenAndChangesNothing) {
  const UnopenableCase& c = GetParam();
  const std::string path = dir / "target.txt";
  const std::string output = dir / "output.txt";
  std::unique_ptr<qbt::LockHolder> holder;
  switch (c.blocker) {
    case Blocker::Missing:
      break;
    case Blocker::Folder:
      ASSERT_TRUE(qbt::MakeFolder(path));
      break;
    case Blocker::Empty:
      qbt::WriteBytes(path, "");
      break;
    case Blocker::HeldByOther:
      qbt::WriteBytes(path, std::string(kAlphabet) + " ab ab");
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
  }
  if (qbt::Exists(path)) qbt::SetOldTimes(path);
  const qbt::FileState before = qbt::Capture(path);
  // Held only now: on Windows a held file cannot be read, not even to capture it.
  if (c.blocker == Blocker::HeldByOther) {
    holder = std::make_unique<qbt::LockHolder>(path);
    ASSERT_TRUE(holder->holding());
  }

  std::int64_t result = 0;
  switch (c.method) {
    case Method::GetHitCount:
      result = engine.GetHitCount(path, "ab");
      break;
    case Method::ReplaceTextInFile:
      result = engine.ReplaceTextInFile(path, output, "ab", "XYZ");
      break;
    case Method::Practice:
      result = engine.Practice(path, "012");
      break;
  }
  holder.reset();

  EXPECT_EQ(result, quillbrook::kCannotOpen);
  qbt::ExpectUnchanged(before, path);
  EXPECT_FALSE(qbt::Exists(output));
  EXPECT_TRUE(engine.IsClosed());
  if (before.isRegular) ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, UnopenableTest, ::testing::ValuesIn(UnopenableCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Replace

TEST(ReplaceExpectations, DescribeTheTestText) {
  // The expected outputs below are built by TestTextWith; it must model the
  // very text the application writes.
  const std::string text = qbt::TestTextBytes();
  EXPECT_EQ(TestTextWith("ab"), text);
  EXPECT_EQ(TestTextWith("XYZ").size(), text.size() + 21);
  EXPECT_EQ(TestTextWith("").size(), text.size() - 42);
}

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

class ReplaceTest : public EngineTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, WritesTheReplacedText) {
  const ReplaceCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Table, ReplaceTest, ::testing::ValuesIn(ReplaceCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(EngineTest, ReplaceTakesExactlyElevenThousandSixHundredOccurrences) {
  const std::string source = Write("source.txt", Repeat("ab", 11600));
  const std::string output = dir / "output.txt";

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "c"), 11600);
  EXPECT_EQ(qbt::ReadBytes(output), std::string(11600, 'c'));
  ExpectReleased(source);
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
  for (const auto& c : cases) {
    const std::string source = Write("source.txt", c.source);
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing output" : ", no output"));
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
  ExpectNoLeftovers();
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
  HeldByOther,
  SamePathAsSource,
  SourceByAnotherSpelling,
  HardLinkToSource,
  SymlinkToSource,
  RelativeSymlinkToSource,
  SymlinkChainToSource,
};

struct TrapCase {
  std::string name;
  Trap trap;
};

class OutputTrapTest : public EngineTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(OutputTrapTest, RefusesWithCannotWriteAndTouchesNothing) {
  const std::string source = Write("source.txt", qbt::TestTextBytes());
  std::string output = dir / "output.txt";
  std::unique_ptr<qbt::LockHolder> holder;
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
    case Trap::HeldByOther:
      qbt::WriteBytes(output, "previous output");
      break;
    case Trap::SamePathAsSource:
      output = source;
      break;
    case Trap::SourceByAnotherSpelling:
      output = dir / "./source.txt";
      break;
    case Trap::HardLinkToSource:
      ASSERT_TRUE(qbt::MakeHardLink(source, output));
      break;
#ifdef _WIN32
    case Trap::SymlinkToSource:
    case Trap::RelativeSymlinkToSource:
    case Trap::SymlinkChainToSource:
      GTEST_SKIP() << kNoSymlink;
#else
    case Trap::SymlinkToSource:
      ASSERT_EQ(symlink(source.c_str(), output.c_str()), 0);
      break;
    case Trap::RelativeSymlinkToSource:
      ASSERT_EQ(symlink("source.txt", output.c_str()), 0);
      break;
    case Trap::SymlinkChainToSource:
      ASSERT_EQ(symlink("source.txt", (dir / "middle.txt").c_str()), 0);
      ASSERT_EQ(symlink("middle.txt", output.c_str()), 0);
      break;
#endif
  }
  qbt::SetOldTimes(source);
  if (qbt::Exists(output)) qbt::SetOldTimes(output);
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);
  // Held only now: on Windows a held file cannot be read, not even to capture it.
  if (GetParam().trap == Trap::HeldByOther) {
    holder = std::make_unique<qbt::LockHolder>(output);
    ASSERT_TRUE(holder->holding());
  }

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "XYZ"), quillbrook::kCannotWrite);
  holder.reset();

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
                                           TrapCase{"HeldByOther", Trap::HeldByOther},
                                           TrapCase{"SamePathAsSource", Trap::SamePathAsSource},
                                           TrapCase{"SourceByAnotherSpelling", Trap::SourceByAnotherSpelling},
                                           TrapCase{"HardLinkToSource", Trap::HardLinkToSource},
                                           TrapCase{"SymlinkToSource", Trap::SymlinkToSource},
                                           TrapCase{"RelativeSymlinkToSource", Trap::RelativeSymlinkToSource},
                                           TrapCase{"SymlinkChainToSource", Trap::SymlinkChainToSource}),
                         [](const auto& info) { return info.param.name; });

// An output path that is a symbolic link keeps the link; the file it points
// to receives the bytes, created when missing.
struct LinkCase {
  std::string name;
  std::string linkText;   // what the link holds, relative to the folder or absolute
  std::string target;     // the file it names, relative to the folder
  bool targetExists;
};

class OutputLinkTest : public EngineTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(OutputLinkTest, KeepsTheLinkAndWritesItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << kNoSymlink;
#else
  const LinkCase& c = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::string target = dir / c.target;
  if (c.targetExists) qbt::WriteBytes(target, "previous output, longer than the new one");
  const std::string linkText = c.linkText.empty() ? target : c.linkText;
  const std::string link = dir / "link.txt";
  ASSERT_EQ(symlink(linkText.c_str(), link.c_str()), 0);

  EXPECT_EQ(engine.ReplaceTextInFile(source, link, "ab", "X"), 2);

  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), linkText);
  EXPECT_EQ(qbt::ReadBytes(target), "X X");
  ExpectNoLeftovers();
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, OutputLinkTest,
                         ::testing::Values(LinkCase{"AbsoluteToExisting", "", "target.txt", true},
                                           LinkCase{"RelativeIntoSubfolder", "sub/target.txt", "sub/target.txt", true},
                                           LinkCase{"Dangling", "sub/new.txt", "sub/new.txt", false}),
                         [](const auto& info) { return info.param.name; });

#ifndef _WIN32
// An existing output keeps its mode; a new one gets what a plain create
// under the process's umask gives.
struct ModeCase {
  std::string name;
  mode_t existingMode;  // 0: no output before the replace
  mode_t umask;
  mode_t expected;
};

// The engine reads the umask once at start-up: after changing it, a test
// has it read again.
class OutputModeTest : public EngineTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void TearDown() override {
    ::umask(m_savedUmask);
    quillbrook::os::ReadUmaskForTesting();
  }
  mode_t m_savedUmask = ::umask(022);
};

TEST_P(OutputModeTest, GivesTheOutputItsMode) {
  const ModeCase& c = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = dir / "output.txt";
  if (c.existingMode != 0) {
    qbt::WriteBytes(output, "previous output");
    ASSERT_EQ(chmod(output.c_str(), c.existingMode), 0);
  }
  ::umask(c.umask);
  quillbrook::os::ReadUmaskForTesting();

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);

  EXPECT_EQ(qbt::ReadBytes(output), "X X");
  EXPECT_EQ(ModeOf(output), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputModeTest,
                         ::testing::Values(ModeCase{"Existing0600", 0600, 022, 0600},
                                           ModeCase{"Existing0664UnderUmask077", 0664, 077, 0664},
                                           ModeCase{"NewUnderUmask022", 0, 022, 0644},
                                           ModeCase{"NewUnderUmask077", 0, 077, 0600}),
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

TEST(PosixOnly, OutputModeTest) {
  GTEST_SKIP() << "POSIX only: modes and the umask; Windows keeps attributes (ReplaceKeepsTheOutputsAttributes)";
}
TEST(PosixOnly, ReplaceNeverChangesTheUmask) { GTEST_SKIP() << "POSIX only: Windows has no umask"; }
#endif

// ---------------------------------------------------------------------------
// Flushes that fail, through the engine's msync and fsync seams.

bool FailingSync(void*, std::uint64_t) {
  errno = EIO;
  return false;
}

bool FailingFsync(quillbrook::os::FileHandle) {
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

TEST_F(FlushFailureTest, ReplaceWhoseFileFlushFailsKeepsTheOldOutputWhenItRenames) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  qbt::SetOldTimes(output);
  const qbt::FileState before = qbt::Capture(output);
  quillbrook::os::SetFlushFileForTesting(FailingFsync);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), quillbrook::kCannotWrite);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  qbt::ExpectUnchanged(before, output);
  ExpectNoLeftovers();
  ExpectReleased(source);
}

TEST_F(FlushFailureTest, ReplaceWhoseFileFlushFailsInPlaceSaysTheOutputMayBeIncomplete) {
  // A second name makes the engine rewrite the output in place.
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  ASSERT_TRUE(qbt::MakeHardLink(output, dir / "second.txt"));
  quillbrook::os::SetFlushFileForTesting(FailingFsync);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), quillbrook::kCannotWrite);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kOutputIncomplete);
  ExpectNoLeftovers();
  ExpectReleased(source);

  quillbrook::os::SetFlushFileForTesting(nullptr);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  EXPECT_EQ(qbt::ReadBytes(dir / "second.txt"), "X X");
}

// ---------------------------------------------------------------------------
// Replace: the output write itself, through the engine's write seam.

int g_writeCalls = 0;

// The real gather call on at most `limit` bytes of `pieces`.
std::int64_t GatherAtMost(quillbrook::os::FileHandle file, std::span<const quillbrook::os::OutputPiece> pieces,
                          std::uint64_t limit) {
  std::vector<quillbrook::os::OutputPiece> head;
  for (const quillbrook::os::OutputPiece& piece : pieces) {
    if (limit == 0) break;
    head.push_back({piece.data, std::min(piece.size, limit)});
    limit -= head.back().size;
  }
  return quillbrook::os::GatherWrite(file, head);
}

// Every other call is interrupted; the rest move at most three bytes.
std::int64_t ShortAndInterruptedWrite(quillbrook::os::FileHandle file,
                                      std::span<const quillbrook::os::OutputPiece> pieces) {
  if (++g_writeCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return GatherAtMost(file, pieces, 3);
}

// Writes a few bytes, then the disk is full.
std::int64_t DiskFullWrite(quillbrook::os::FileHandle file, std::span<const quillbrook::os::OutputPiece> pieces) {
  if (++g_writeCalls == 1) return GatherAtMost(file, pieces, 4);
  errno = ENOSPC;
  return -1;
}

// Moves nothing and reports no error.
std::int64_t StalledWrite(quillbrook::os::FileHandle, std::span<const quillbrook::os::OutputPiece>) { return 0; }

struct WriteCase {
  std::string name;
  quillbrook::os::GatherWriteFunction write;
  bool succeeds;
};

class OutputWriteTest : public EngineTest, public ::testing::WithParamInterface<WriteCase> {
 protected:
  void SetUp() override { g_writeCalls = 0; }
  void TearDown() override { quillbrook::os::SetGatherWriteForTesting(nullptr); }
};

TEST_P(OutputWriteTest, CommitsACompleteWriteOnly) {
  const WriteCase& c = GetParam();
  const std::string text = TestTextWith("ab");
  const std::string source = Write("source.txt", text);
  quillbrook::os::SetGatherWriteForTesting(c.write);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "no output");
    const std::string output = dir / (existing ? "existing.txt" : "none.txt");
    if (existing) {
      qbt::WriteBytes(output, "previous output");
      qbt::SetOldTimes(output);
    }
    const qbt::FileState before = qbt::Capture(output);
    g_writeCalls = 0;

    const quillbrook::ResultCode result = engine.ReplaceTextInFile(source, output, "ab", "XYZ");

    if (c.succeeds) {
      EXPECT_EQ(result, 21);
      EXPECT_EQ(qbt::ReadBytes(output), TestTextWith("XYZ"));
    } else {
      EXPECT_EQ(result, quillbrook::kCannotWrite);
      qbt::ExpectUnchanged(before, output);
    }
    ExpectNoLeftovers();
    ExpectReleased(source);
  }
  EXPECT_EQ(qbt::ReadBytes(source), text);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputWriteTest,
                         ::testing::Values(WriteCase{"ShortAndInterrupted", ShortAndInterruptedWrite, true},
                                           WriteCase{"DiskFull", DiskFullWrite, false},
                                           WriteCase{"Stalled", StalledWrite, false}),
                         [](const auto& info) { return info.param.name; });

std::int64_t CountedGather(quillbrook::os::FileHandle file, std::span<const quillbrook::os::OutputPiece> pieces) {
  ++g_writeCalls;
  return quillbrook::os::GatherWrite(file, pieces);
}

// More pieces than one gather call takes: a run and a replacement for each of
// 3000 occurrences, the last run, and the zero tail behind a zero byte.
TEST_F(EngineTest, ReplaceWritesMorePiecesThanOneCallTakes) {
  constexpr int kHits = 3000;
  const std::string tail = "\0behind the text, written as zeros"s;
  const std::string source = Write("source.txt", Repeat("ab-123;", kHits) + "end" + tail);
  const std::string output = dir / "output.txt";
  g_writeCalls = 0;
  quillbrook::os::SetGatherWriteForTesting(CountedGather);
  const quillbrook::ResultCode result = engine.ReplaceTextInFile(source, output, "ab", "XYZ");
  quillbrook::os::SetGatherWriteForTesting(nullptr);
  EXPECT_EQ(result, kHits);
  EXPECT_EQ(qbt::ReadBytes(output), Repeat("XYZ-123;", kHits) + "end" + std::string(tail.size(), '\0'));
  EXPECT_GE(g_writeCalls, (2 * kHits + 2 + 1023) / 1024);
  ExpectNoLeftovers();
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Replace and practice by an unprivileged user: what root may write, nobody
// may not, and a writable folder must not let a rename replace a file that
// may not be written.

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process without root's rights and returns its
// result; false when the child could not report one.
template <typename Body>
bool RunUnprivileged(Body body, std::int64_t& result) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
    const std::int64_t value = body();
    (void)!write(channel[1], &value, sizeof value);
    _exit(0);
  }
  close(channel[1]);
  std::int64_t value = 0;
  const bool reported = child > 0 && read(channel[0], &value, sizeof value) == sizeof value;
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  result = value;
  return reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Unprivileged { OutputInReadOnlyFolder, OutputNotWritableInOpenFolder, PracticeOnFileNotWritable };

struct UnprivilegedCase {
  std::string name;
  Unprivileged what;
};

class UnprivilegedTest : public EngineTest, public ::testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(UnprivilegedTest, IsRefusedAndChangesNothing) {
  const Unprivileged what = GetParam().what;
  if (what != Unprivileged::OutputInReadOnlyFolder && geteuid() != 0) {
    GTEST_SKIP() << "needs a file owned by another user; run as root";
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string source = Write("source.txt", std::string(kAlphabet) + " ab ab");
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string folder = dir / "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string output = folder + "/output.txt";
  if (what == Unprivileged::OutputNotWritableInOpenFolder) {
    qbt::WriteBytes(output, "previous output");
    ASSERT_EQ(chmod(output.c_str(), 0644), 0);
  }
  ASSERT_EQ(chmod(folder.c_str(), what == Unprivileged::OutputInReadOnlyFolder ? 0555 : 0777), 0);
  qbt::SetOldTimes(source);
  if (qbt::Exists(output)) qbt::SetOldTimes(output);
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);

  std::int64_t result = 0;
  const bool ran = RunUnprivileged(
      [&]() -> std::int64_t {
        if (what == Unprivileged::PracticeOnFileNotWritable) return engine.Practice(source, "012");
        return engine.ReplaceTextInFile(source, output, "ab", "XYZ");
      },
      result);
  ASSERT_TRUE(ran) << "the unprivileged child did not report";

  EXPECT_EQ(result, what == Unprivileged::PracticeOnFileNotWritable ? quillbrook::kCannotOpen
                                                                     : quillbrook::kCannotWrite);
  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnprivilegedTest,
    ::testing::Values(UnprivilegedCase{"OutputInReadOnlyFolder", Unprivileged::OutputInReadOnlyFolder},
                      UnprivilegedCase{"OutputNotWritableInOpenFolder", Unprivileged::OutputNotWritableInOpenFolder},
                      UnprivilegedCase{"PracticeOnFileNotWritable", Unprivileged::PracticeOnFileNotWritable}),
    [](const auto& info) { return info.param.name; });
#else
TEST(PosixOnly, UnprivilegedTest) {
  GTEST_SKIP() << "POSIX only: the rows run a child as an unprivileged user (fork, setuid)";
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
