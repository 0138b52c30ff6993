// The POSIX rows of the output: FIFOs and a socket where the output should
// be, outputs that are the source through symbolic links, a failed flush of
// the folder after the rename, and a full folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/output_test.h"
#include "engine/result_codes.h"
#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/engine_fixture_posix.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing::output_rows {
namespace {

using quillbrook::kCannotWrite;
const std::string& kFrom = kNeedleTexts.from;

// A FIFO in the output's place (an open would wait for a reader); then, as
// the output's name, a FIFO with no reader and a socket file.
INSTANTIATE_TEST_SUITE_P(
    Posix, OutputTrapTest,
    ::testing::Values(TrapCase{"Fifo",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/output.txt";
                                 EXPECT_EQ(mkfifo(output.c_str(), 0644), 0);
                                 return output;
                               }},
                      TrapCase{"FifoWithoutWriter",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/fifo";
                                 EXPECT_EQ(mkfifo(output.c_str(), 0666), 0);
                                 return output;
                               }},
                      TrapCase{"Socket",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/socket";
                                 EXPECT_TRUE(MakeSocketFile(output));
                                 return output;
                               }}),
    [](const auto& info) { return info.param.name; });

// The output, or the source, through a symbolic link or a chain of them.
INSTANTIATE_TEST_SUITE_P(
    Posix, OutputIsSourceTest,
    ::testing::Values(SourceAliasCase{"SymlinkRelative", "src.txt", "link.txt", true},
                      SourceAliasCase{"SymlinkAbsolute", "@/src.txt", "@/link.txt", true},
                      SourceAliasCase{"SymlinkChainRelative", "src.txt", "link2.txt", true},
                      SourceAliasCase{"SymlinkChainAbsolute", "@/src.txt", "@/link2.txt", true},
                      SourceAliasCase{"LinkToAbsoluteTargetRelative", "src.txt", "abslink.txt", true},
                      SourceAliasCase{"LinkToAbsoluteTargetAbsolute", "@/src.txt", "@/abslink.txt", true},
                      SourceAliasCase{"SourceThroughSymlinkChainRelative", "link2.txt", "./src.txt", true}),
    [](const auto& info) { return info.param.name; });

// Only POSIX flushes the folder after the rename. When that flush fails
// (EIO, or EINVAL from a file system that cannot flush folders), the new
// output is in place: the replace succeeded, and says it may not be durable.
struct FolderFlushRow {
  const char* name;
  int error;
};
void PrintTo(const FolderFlushRow& row, std::ostream* out) { *out << row.name; }

int g_folderFlushError = 0;
int g_fileFlushes = 0;
// The first flush (the temporary file's) succeeds; the second, the folder's, fails.
bool FailingFolderFlush(os::FileHandle) {
  if (++g_fileFlushes < 2) return true;
  errno = g_folderFlushError;
  return false;
}

class FolderFlushFailure : public EngineTest, public ::testing::WithParamInterface<FolderFlushRow> {};

TEST_P(FolderFlushFailure, IsASuccessWithTheNewOutputInPlace) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  g_fileFlushes = 0;
  g_folderFlushError = GetParam().error;
  std::int64_t result = 0;
  {
    seams::ScopedSeam failing(&seams::Table::flushFile, FailingFolderFlush);
    result = engine.ReplaceTextInFile(source, output, "ab", "X");
  }
  EXPECT_EQ(g_fileFlushes, 2);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNotDurable);
  EXPECT_EQ(ReadBytes(output), "X X");
  ExpectNoLeftovers();
  ExpectReleased(source);
}

INSTANTIATE_TEST_SUITE_P(Posix, FolderFlushFailure,
                         ::testing::Values(FolderFlushRow{"Eio", EIO}, FolderFlushRow{"Einval", EINVAL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Another program takes the output's name while the new content is written:
// a new output's name created meanwhile, an existing output's name given to
// another file. Nothing is committed, and the error says which.

struct NameTakenRow {
  const char* name;
  bool outputExists;
  os::Error::Kind kind;
};

std::string g_takenPath;

// The temporary file's flush, the last step before the output's name is
// checked: the other program is quicker.
bool TakeTheNameAtTheFlush(os::FileHandle) {
  const std::string other = g_takenPath + ".other";
  WriteBytes(other, "the other program's");
  return rename(other.c_str(), g_takenPath.c_str()) == 0;
}

class NameTakenTest : public EngineTest, public ::testing::WithParamInterface<NameTakenRow> {};

TEST_P(NameTakenTest, NothingIsCommittedAndTheErrorSaysWhy) {
  const std::string source = Write("source.txt", "ab ab");
  g_takenPath = dir / "output.txt";
  if (GetParam().outputExists) Write("output.txt", "previous output");
  {
    seams::ScopedSeam taking(&seams::Table::flushFile, TakeTheNameAtTheFlush);
    EXPECT_EQ(engine.ReplaceTextInFile(source, g_takenPath, "ab", "X"), kCannotWrite);
  }
  EXPECT_EQ(engine.LastError().at, quillbrook::CallError::At::kOutput);
  EXPECT_EQ(engine.LastError().error.kind, GetParam().kind);
  EXPECT_EQ(ReadBytes(g_takenPath), "the other program's");
  ExpectNoLeftovers();
  ExpectReleased(source);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, NameTakenTest,
    ::testing::Values(NameTakenRow{"NewOutput", false, os::Error::Kind::kOutputAppeared},
                      NameTakenRow{"ExistingOutput", true, os::Error::Kind::kOutputReplaced}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The output's folder is full.

enum class FullKind { kTmpfs, kFileSizeLimit };

struct FullRow {
  const char* name;
  FullKind kind;
};
void PrintTo(const FullRow& row, std::ostream* out) { *out << row.name; }

class FullFolder : public ::testing::TestWithParam<FullRow> {};

constexpr std::size_t kFullOldSize = 64u << 10;
constexpr std::size_t kFullLimit = 256u << 10;

// What the child reports: the result, whether the old output survived byte
// for byte with its size and time, and what the folder holds.
std::string FullReport(std::int64_t result, bool intact, const std::vector<std::string>& listing) {
  return "result " + std::to_string(result) + "; old output " + (intact ? "intact" : "CHANGED") + "; folder [" +
         Joined(listing) + "]";
}

TEST_P(FullFolder, ReplaceFailsAndKeepsTheOldOutput) {
  const FullRow& row = GetParam();
  if (row.kind == FullKind::kTmpfs && geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root; the FileSizeLimit row covers this without it";
  }
  TempDir dir;
  const std::string source = dir / "source.txt";
  std::string text = Filler(1u << 20);
  for (std::size_t at = 5000; at < text.size(); at += 200000) PlaceAt(text, at, kFrom);
  WriteBytes(source, text);
  const std::string full = dir / "full";
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  const std::string output = full + "/out.txt";
  const std::string oldBytes = Filler(kFullOldSize);

  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (row.kind == FullKind::kTmpfs) {
      if (const std::string why = MountTmpfs(full, kFullLimit); !why.empty()) return "skip: " + why;
    }
    WriteBytes(output, oldBytes);
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    utimensat(AT_FDCWD, output.c_str(), times, 0);
    const FileState before = Capture(output);
    if (row.kind == FullKind::kFileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kFullLimit, kFullLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("skip: setrlimit: ") + std::strerror(errno);
    }
    const std::int64_t result = CallOnce(Operation::kReplace, source, output, kNeedleTexts);
    const FileState after = Capture(output);
    const bool intact = after.bytes == before.bytes && after.size == before.size && after.mtimeNs == before.mtimeNs;
    return FullReport(result, intact, Listing(full));
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_EQ(child.report, FullReport(kCannotWrite, true, {"out.txt"}));
  EXPECT_EQ(Joined(Listing(dir.path())), "full,source.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, FullFolder,
                         ::testing::Values(FullRow{"Tmpfs256KiB", FullKind::kTmpfs},
                                           FullRow{"FileSizeLimit256KiB", FullKind::kFileSizeLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

// An in-place replace whose file's folder takes no new file (no inode left)
// writes its scratch copy in TMPDIR; TMPDIR full is that folder's failure,
// and the error says so, rather than blaming the file's own disk.
TEST(FullScratchFolder, IsNamedAsTheScratchCopysFailure) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir dir;
  const std::string home = dir / "home";
  const std::string scratch = dir / "scratch";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(scratch.c_str(), 0755), 0);
  const ChildOutcome child = RunInChild([&]() -> std::string {
    // Room for the folder and the file only; TMPDIR with 64 KiB.
    if (const std::string why = MountTmpfs(home, 1u << 20, "nr_inodes=2"); !why.empty()) return "skip: " + why;
    if (const std::string why = MountTmpfs(scratch, 64u << 10); !why.empty()) return "skip: " + why;
    const std::string file = home + "/file.txt";
    std::string text = Filler(256u << 10);
    PlaceAt(text, 1000, kFrom);
    WriteBytes(file, text);
    if (open((home + "/another").c_str(), O_CREAT | O_WRONLY, 0644) >= 0) return "skip: the inode limit did not hold";
    setenv("TMPDIR", scratch.c_str(), 1);
    ClsMemFile engine;
    engine.SetOutputRules({true, true, false});
    const std::int64_t result = engine.ReplaceTextInPlace(file, kFrom, "x");
    const os::Error error = engine.LastError().error;
    return "result " + std::to_string(result) + "; at scratch " + std::to_string(error.atScratch) + "; " +
           std::strerror(error.system) + "; unchanged " + std::to_string(ReadBytes(file) == text) + "; scratch [" +
           Joined(Listing(scratch)) + "]";
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_EQ(child.report, "result " + std::to_string(kCannotWrite) + "; at scratch 1; " + std::strerror(ENOSPC) +
                              "; unchanged 1; scratch []");
}

}  // namespace
}  // namespace quillbrook::testing::output_rows
