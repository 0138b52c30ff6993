// The window's rows whose files only POSIX can set up: symbolic links, mode
// bits, advisory locks, the open seam of the common file routines, and files
// renamed over a mapped source.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/seams.h"
#include "common/mdlCommon.h"
#include "engine/output/output.h"
#include "forms/forms.h"
#include "platform/file.h"
#include "support/source_swap_posix.h"
#include "support/test_support.h"
#include "window_suite/driver.h"
#include "window_suite/fixture.h"
#include "window/messages.h"

namespace quillbrook::testing {

// share/doc/quillbrook beside the test binary's folder is the layout of an
// install; taken back folder by folder, so that nothing else there goes.
void MarkAsInstalled(bool installed) {
  const std::filesystem::path share = std::filesystem::path(forms::App::Path()).parent_path() / "share";
  std::error_code ec;
  if (installed) {
    std::filesystem::create_directories(share / "doc/quillbrook", ec);
  } else {
    for (const auto& folder : {share / "doc/quillbrook", share / "doc", share}) std::filesystem::remove(folder, ec);
  }
}

std::string PointDataHomeAt(const std::string& home) {
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  return home + "/quillbrook";
}

namespace {

class PosixWindowTest : public WindowTest {};

TEST_F(PosixWindowTest, AnUnwritableTestFileShowsOnlyTheSystemsDescription) {
  // A dangling link whose target folder is missing: neither kept nor writable.
  ASSERT_EQ(symlink("missing-folder/Test.txt", AppFile("Test.txt").c_str()), 0);
  ExpectOneBox(Click("cmdGetCount"), std::strerror(ENOENT), BoxIcon::kInformation);
}

TEST_F(PosixWindowTest, AnOutputThatIsTheSourceThroughALinkIsReportedAsNotWritten) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab");
  ASSERT_EQ(symlink(target.c_str(), (target + ".out").c_str()), 0);
  SetText("txtTargetFile", target);
  ExpectOneBox(Click("cmdExecute"), messages::CannotWrite(target + ".out"), BoxIcon::kWarning);
  EXPECT_EQ(ReadBytes(target), "ab");
  EXPECT_EQ(ReadBytes(target + ".out"), "ab") << "the link still leads to the untouched source";
}

TEST_F(PosixWindowTest, APracticeFileThatCannotBeWrittenShowsOnlyTheSystemsDescription) {
  std::filesystem::create_directory(PracticePath());
  ExpectOneBox(Click("cmdPractice"), std::strerror(EISDIR), BoxIcon::kInformation);
}

// As root too: a read-only practice file is not emptied or rewritten, and
// only the writer's message is shown, not the engine's.
TEST_F(PosixWindowTest, AReadOnlyPracticeFileShowsOnlyTheWritersMessageAndStaysAsItWas) {
  WriteBytes(PracticePath(), "read-only bytes");
  ASSERT_EQ(chmod(PracticePath().c_str(), 0444), 0);
  ExpectOneBox(Click("cmdPractice"), std::strerror(EACCES), BoxIcon::kInformation);
  EXPECT_EQ(ReadBytes(PracticePath()), "read-only bytes");
  struct stat st {};
  ASSERT_EQ(stat(PracticePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// The lock is advisory: the sample text is written, and the engine's open
// is what fails.
TEST_F(PosixWindowTest, APracticeFileHeldByAnotherProcessShowsOnlyTheOpenFailure) {
  WriteBytes(PracticePath(), "x");
  LockHolder holder(PracticePath());
  ASSERT_TRUE(holder.holding());
  ExpectOneBox(Click("cmdPractice"), messages::OpenFailure(PracticePath()), BoxIcon::kWarning);
}

int g_readOpens = 0;
int FailReads(const char* path, int flags, unsigned mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) {
    ++g_readOpens;
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, static_cast<mode_t>(mode));
}

TEST_F(PosixWindowTest, AFailedReadBackShowsTheSystemsDescriptionThenItsOwnMessage) {
  seams::ScopedSeam failing(&seams::Table::open, FailReads);
  g_readOpens = 0;
  const auto boxes = Click("cmdPractice");
  EXPECT_EQ(g_readOpens, 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, std::strerror(EACCES));
  EXPECT_EQ(boxes[0].icon, BoxIcon::kInformation);
  EXPECT_EQ(boxes[1].text, messages::ReadBackFailure(PracticePath()));
  EXPECT_EQ(boxes[1].icon, BoxIcon::kWarning);
  EXPECT_EQ(boxes[1].title, "Quillbrook");
}

// ---- Failures the engine explains beyond the result code -----------------------

// Fails the second file flush: an in-place rewrite's flush of the output
// itself, after the copy over it.
int g_flushCalls = 0;
bool FailingTheOutputsFlush(os::FileHandle) { return ++g_flushCalls != 2; }

TEST_F(PosixWindowTest, ASourceReplacedDuringTheReplaceIsReportedAsChanged) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab ab");
  g_swapSource = target;
  seams::ScopedSeam swapping(&seams::Table::gatherWrite, SwappingGather);
  SetText("txtTargetFile", target);
  ExpectOneBox(Click("cmdExecute"), messages::SourceChanged(target), BoxIcon::kWarning);
  EXPECT_EQ(ReadBytes(target), "saved by an editor");
  EXPECT_FALSE(Exists(target + ".out"));
}

TEST_F(PosixWindowTest, AnInPlaceRewriteThatFailsMidwaySaysTheOutputMayBeIncomplete) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab ab");
  WriteBytes(target + ".out", "old output");
  ASSERT_EQ(link((target + ".out").c_str(), (dir / "second name").c_str()), 0);  // keeps it in place
  g_flushCalls = 0;
  seams::ScopedSeam failing(&seams::Table::flushFile, FailingTheOutputsFlush);
  SetText("txtTargetFile", target);
  ExpectOneBox(Click("cmdExecute"), messages::OutputIncomplete(target + ".out"), BoxIcon::kWarning);
  EXPECT_EQ(g_flushCalls, 2);
}

}  // namespace
}  // namespace quillbrook::testing
