// The POSIX half of the data-folder suite: the XDG environment, modes, and
// a folder that another user cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/data_folder.h"
#include "data_folder_test.h"
#include "support/files_posix.h"
#include "support/test_support.h"

namespace quillbrook {
namespace testing {

void PointDataHomeAt(const std::string& folder) { ::setenv("XDG_DATA_HOME", folder.c_str(), 1); }
std::string InDataHome(const std::string& folder) { return folder + "/quillbrook"; }
bool MakeUnwritableFolder(const std::string& path) { return ::mkdir(path.c_str(), 0555) == 0; }
void AllowWrites(const std::string& folder, bool allow) { ::chmod(folder.c_str(), allow ? 0755 : 0555); }
std::string InstalledAppFolder(const std::string& prefix) { return prefix + "/bin"; }
void MakeInstalledLayout(const std::string& app) {
  const std::string prefix = app.substr(0, app.rfind('/'));
  for (const std::string& folder : {prefix, app, prefix + "/share", prefix + "/share/doc", prefix + "/share/doc/quillbrook"}) {
    ::mkdir(folder.c_str(), 0755);
  }
}

}  // namespace testing

namespace {

using testing::ModeOf;

using testing::ScopedVariable;

struct EnvironmentCase {
  const char* name;
  std::optional<std::string> dataHome;
  std::optional<std::string> home;
  std::string expected;
};

class PerUserFolderTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(PerUserFolderTest, FollowsTheXdgRule) {
  const EnvironmentCase& c = GetParam();
  ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
  ScopedVariable home("HOME", c.home);
  EXPECT_EQ(data_folder::PerUserFolder(), c.expected);
}

const EnvironmentCase kEnvironmentCases[] = {
    {"data_home_set", "/srv/data", "/home/u", "/srv/data/quillbrook"},
    {"data_home_unset", std::nullopt, "/home/u", "/home/u/.local/share/quillbrook"},
    {"data_home_empty", "", "/home/u", "/home/u/.local/share/quillbrook"},
    {"data_home_relative", "data", "/home/u", "/home/u/.local/share/quillbrook"},
    {"data_home_with_spaces", "/tmp/デー タ", std::nullopt, "/tmp/デー タ/quillbrook"},
    {"no_home_at_all", std::nullopt, std::nullopt, ""},
    {"relative_home", std::nullopt, "home/u", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, PerUserFolderTest, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders made for the user's data are the user's alone, parents included;
// a parent that exists keeps its mode.
TEST(CreateFolders, NewFoldersArePrivateAndExistingOnesKeepTheirMode) {
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0751), 0);
  EXPECT_FALSE(data_folder::CreateFolders(dir / "a/b/quillbrook"));
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir / "a/b/quillbrook"), 0700u);
  EXPECT_EQ(ModeOf(dir.path()), 0751u);
  EXPECT_FALSE(data_folder::CreateFolders(dir / "a/b/quillbrook")) << "an existing folder is success";
}

TEST(CreateFolders, FileInThePlaceOfTheFolderFails) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "quillbrook", "x");
  EXPECT_EQ(data_folder::CreateFolders(dir / "quillbrook"), std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(testing::ReadBytes(dir / "quillbrook"), "x");
}

struct ModeCase {
  const char* name;
  mode_t mode;
  bool writable;
};

class CanWriteFolderTest : public ::testing::TestWithParam<ModeCase> {};

// For the owner, root included: no write bit at all means read-only.
TEST_P(CanWriteFolderTest, ForTheOwner) {
  testing::TempDir dir;
  const std::string folder = dir / "f";
  ASSERT_EQ(::mkdir(folder.c_str(), GetParam().mode), 0);
  ASSERT_EQ(::chmod(folder.c_str(), GetParam().mode), 0);  // past the umask
  EXPECT_EQ(data_folder::CanWriteFolder(folder), GetParam().writable);
  ::chmod(folder.c_str(), 0700);
}

const ModeCase kModeCases[] = {
    {"owner_rwx", 0700, true},
    {"read_only_for_all", 0555, false},
    {"no_bits", 0000, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, CanWriteFolderTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanWriteFolder, AFileIsNotAFolder) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "f", "x");
  EXPECT_FALSE(data_folder::CanWriteFolder(dir / "f"));
  EXPECT_FALSE(data_folder::CanWriteFolder(dir / "missing"));
}

// An installed program's folder belongs to root: another user cannot write
// it, and gets the per-user folder. Needs root to become that user.
TEST(CanWriteFolder, AnotherUsersFolderIsNotWritable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  testing::TempDir dir;
  const std::string owned = dir / "installed";
  const std::string open = dir / "open";
  ASSERT_EQ(::mkdir(owned.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int bits = (data_folder::CanWriteFolder(owned) ? 1 : 0) | (data_folder::CanWriteFolder(open) ? 2 : 0);
    ::_exit(bits);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "1: the root-owned folder counted as writable; 0: the open one did not";
}

// ---------------------------------------------------------------------------
// What may not be used: a data folder that is another user's or that others
// may write (a neighbour could plant a link to a victim's file there), a link
// or anything but a file among the sample files there, and a Test.txt beside
// the executable that is a link in a folder others may write. Each is
// refused by name, and nothing is followed.

enum class Plant { kForeignDataFolder, kSharedDataFolder, kLinkInDataFolder, kFifoInDataFolder, kLinkBesideShared };

struct RefusalCase {
  const char* name;
  Plant plant;
  bool needsRoot;
  const char* refused;  // the folder (""), or the file's name in it
};

class RefusedPlaceTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedPlaceTest, IsRefusedByName) {
  const RefusalCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  testing::TempDir dir;
  const std::string victim = dir / "victim.txt";
  testing::WriteBytes(victim, "the victim's notes");
  const std::string home = dir / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const std::string ours = home + "/quillbrook";
  testing::PointDataHomeAt(home);
  std::string app = dir / "app";
  std::string refusedFolder = ours;
  switch (c.plant) {
    case Plant::kForeignDataFolder:
      ASSERT_EQ(::mkdir(ours.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(ours.c_str(), 0777), 0);
      ASSERT_EQ(::chown(ours.c_str(), 1, 1), 0);  // daemon's
      ASSERT_EQ(::symlink(victim.c_str(), (ours + "/Practice.txt").c_str()), 0);
      break;
    case Plant::kSharedDataFolder:
      ASSERT_EQ(::mkdir(ours.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(ours.c_str(), 0777), 0);
      break;
    case Plant::kLinkInDataFolder:
      ASSERT_EQ(::mkdir(ours.c_str(), 0700), 0);
      ASSERT_EQ(::symlink(victim.c_str(), (ours + "/Practice.txt").c_str()), 0);
      break;
    case Plant::kFifoInDataFolder:
      ASSERT_EQ(::mkdir(ours.c_str(), 0700), 0);
      ASSERT_EQ(::mkfifo((ours + "/Test.txt").c_str(), 0600), 0);
      break;
    case Plant::kLinkBesideShared:
      ASSERT_EQ(::mkdir(app.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(app.c_str(), 0777), 0);
      ASSERT_EQ(::symlink(victim.c_str(), (app + "/Test.txt").c_str()), 0);
      refusedFolder = app;
      break;
  }
  if (c.plant != Plant::kLinkBesideShared) app = dir / "missing-app";  // an installed program's: not ours

  const data_folder::SamplePlaces places = data_folder::FindSamplePlaces(app);

  const bool isFolder = std::string(c.refused).empty();
  EXPECT_EQ(places.refused, isFolder ? refusedFolder : refusedFolder + "/" + c.refused);
  EXPECT_EQ(places.refusedIsFolder, isFolder);
  EXPECT_EQ(testing::ReadBytes(victim), "the victim's notes");
}

const RefusalCase kRefusalCases[] = {
    {"another_users_data_folder", Plant::kForeignDataFolder, true, ""},
    {"data_folder_others_may_write", Plant::kSharedDataFolder, false, ""},
    {"link_in_the_data_folder", Plant::kLinkInDataFolder, false, "Practice.txt"},
    {"fifo_in_the_data_folder", Plant::kFifoInDataFolder, false, "Test.txt"},
    {"link_beside_the_executable_in_a_shared_folder", Plant::kLinkBesideShared, false, "Test.txt"},
};

INSTANTIATE_TEST_SUITE_P(Rows, RefusedPlaceTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An executable's folder that others may write (mode 0777, no sticky bit)
// is written nothing: another user's Test.out.txt there, a link to the
// victim's file, is never written through; the data folder takes the
// outputs, and a Test.txt beside the executable is still read from there.
TEST(SamplePlaces, AFolderOthersMayWriteTakesNoOutput) {
  testing::TempDir dir;
  const std::string victim = dir / "victim.txt";
  testing::WriteBytes(victim, "the victim's keys");
  testing::PointDataHomeAt(dir / "home");
  const std::string app = dir / "app";
  ASSERT_EQ(::mkdir(app.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(app.c_str(), 0777), 0);
  for (const bool withTest : {false, true}) {
    SCOPED_TRACE(withTest ? "with a Test.txt beside the executable" : "without");
    if (withTest) testing::WriteBytes(app + "/Test.txt", "planted text");
    ::unlink((app + "/Test.out.txt").c_str());
    ASSERT_EQ(::symlink(victim.c_str(), (app + "/Test.out.txt").c_str()), 0);
    const data_folder::SamplePlaces places = data_folder::FindSamplePlaces(app);
    EXPECT_EQ(places.refused, "");
    EXPECT_EQ(places.folder, dir / "home/quillbrook");
    EXPECT_EQ(places.outputFolder, dir / "home/quillbrook");
    EXPECT_EQ(places.testFolder, withTest ? app : dir / "home/quillbrook");
  }
  EXPECT_EQ(testing::ReadBytes(victim), "the victim's keys");
}

// A new data folder is the user's alone.
TEST(SamplePlaces, ANewDataFolderIsPrivate) {
  testing::TempDir dir;
  testing::PointDataHomeAt(dir / "home");
  const data_folder::SamplePlaces places = data_folder::FindSamplePlaces(dir / "missing-app");
  struct stat status {};
  ASSERT_EQ(::stat(places.folder.c_str(), &status), 0);
  EXPECT_EQ(places.folder, dir / "home" + "/quillbrook");
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(places.refused, "");
}

}  // namespace
}  // namespace quillbrook
