// The POSIX rows of the files the engine cannot work on: FIFOs, sockets,
// devices, /proc and dangling links for every operation; a source held and
// reached through a symbolic link; and users without the rights.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files_test.h"
#include "engine/result_codes.h"
#include "support/child.h"
#include "support/engine_fixture_posix.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing::files {
namespace {

// A FIFO in place of the file (an open for reading or writing would wait for
// its other end); then, named the other way round, a FIFO nobody writes, a
// socket file, a character device, a /proc file that claims no size and a
// symbolic link to nothing.
INSTANTIATE_TEST_SUITE_P(
    Posix, UnopenableTest,
    ::testing::ValuesIn([] {
      std::vector<UnopenableCase> cases = UnopenableCases(
          {{"Fifo",
            [](const std::string& folder) {
              const std::string path = folder + "/target.txt";
              EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
              return path;
            }}},
          false);
      const std::vector<UnopenableCase> paths = UnopenableCases(
          {
              {"FifoWithoutWriter",
               [](const std::string& folder) {
                 const std::string path = folder + "/fifo";
                 EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
                 return path;
               }},
              {"Socket",
               [](const std::string& folder) {
                 const std::string path = folder + "/socket";
                 EXPECT_TRUE(MakeSocketFile(path));
                 return path;
               }},
              {"DevZero", [](const std::string&) { return std::string("/dev/zero"); }},
              {"ProcSelfStatus", [](const std::string&) { return std::string("/proc/self/status"); }},
              {"DanglingSymlink",
               [](const std::string& folder) {
                 const std::string path = folder + "/dangling";
                 EXPECT_EQ(symlink("nowhere.txt", path.c_str()), 0);
                 return path;
               }},
          },
          true);
      cases.insert(cases.end(), paths.begin(), paths.end());
      return cases;
    }()),
    [](const auto& info) { return info.param.name; });

// This process holds the source and the engine reaches it through a link.
INSTANTIATE_TEST_SUITE_P(Posix, HeldFileTest,
                         ::testing::Values(HeldCase{"ThisProcessSymlink", Holder::ThisProcess, Held::Source,
                                                    kEveryOperation, "link.txt", true}),
                         [](const auto& info) { return info.param.name; });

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
    WriteBytes(output, "previous output");
    ASSERT_EQ(chmod(output.c_str(), c.outputMode), 0);
    if (root && !c.outputOwnedByRoot) {
      ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
    }
    SetOldTimes(output);
  }
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  SetOldTimes(source);
  const FileState sourceBefore = Capture(source);
  const FileState outputBefore = Capture(output);

  // In a child, without root's rights unless the row keeps them; it reports
  // the result code.
  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (root && !c.asRoot) {
      if (!DropPrivileges()) return "cannot drop privileges";
      // A private TMPDIR may be out of the unprivileged user's reach.
      if (access(source.c_str(), R_OK) != 0) return "skip: the unprivileged user cannot read " + source;
    }
    if (c.practice) return std::to_string(engine.Practice(source, "012"));
    return std::to_string(engine.ReplaceTextInFile(source, output, "ab", "XYZ"));
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child ended by signal " << child.signal;

  EXPECT_EQ(child.report, std::to_string(c.practice ? quillbrook::kCannotOpen : quillbrook::kCannotWrite));
  ExpectUnchanged(sourceBefore, source);
  ExpectUnchanged(outputBefore, output);
  ExpectNoLeftovers();
  EXPECT_EQ(Listing(folder), c.outputMode != 0 ? std::vector<std::string>{"output.txt"}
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

}  // namespace
}  // namespace quillbrook::testing::files
