// The sample-file folder rule on every platform: beside the executable when
// that folder can be written, else the per-user data folder, made on first use.
#include <gtest/gtest.h>

#include <string>

#include "common/data_folder.h"
#include "data_folder_test.h"
#include "support/test_support.h"

namespace quillbrook {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The executable's folder is either made writable, left absent, or made by MakeUnwritableFolder.
enum class AppFolderKind { kWritable, kMissing, kUnwritable };
// kMissing leaves the home and its parents absent. kHoldsOurFolder makes our folder with a
// Test.txt in it. kFileInTheWay puts a file where the home's parent folder would be.
enum class DataHomeKind { kMissing, kHoldsOurFolder, kFileInTheWay };

struct SampleFolderCase {
  const char* name;
  AppFolderKind app;
  DataHomeKind home;
  bool expectPerUser;  // else the application's folder stays
};

class SampleFolderTest : public ::testing::TestWithParam<SampleFolderCase> {};

TEST_P(SampleFolderTest, ChoosesTheFolderAndCreatesItOnFirstUse) {
  const SampleFolderCase& c = GetParam();
  TempDir dir;
  const std::string app = dir / "app";
  if (c.app == AppFolderKind::kWritable) {
    ASSERT_TRUE(testing::MakeFolder(app));
  }
  // Rows that need an unwritable folder are skipped where the platform cannot make one.
  if (c.app == AppFolderKind::kUnwritable && !testing::MakeUnwritableFolder(app)) {
    GTEST_SKIP() << "this platform cannot deny a folder to its owner in a test";
  }

  // The home's own parents are missing too unless a row makes them.
  const std::string home = dir / "data" + "/home";
  const std::string ours = testing::InDataHome(home);
  if (c.home == DataHomeKind::kHoldsOurFolder) {
    ASSERT_TRUE(testing::MakeFolder(dir / "data") && testing::MakeFolder(home) && testing::MakeFolder(ours));
    WriteBytes(ours + "/Test.txt", "kept");
  }
  // Since "data" is a file, neither the home nor our folder can be made beneath it.
  if (c.home == DataHomeKind::kFileInTheWay) WriteBytes(dir / "data", "a file where a folder should be");
  testing::PointDataHomeAt(home);

  const std::string chosen = data_folder::SampleFolder(app);

  EXPECT_EQ(chosen, c.expectPerUser ? ours : app);
  // CanWriteFolder on our folder shows that the folder was made exactly when it was chosen, and
  // never made for the application-folder rows.
  EXPECT_EQ(data_folder::CanWriteFolder(ours), c.expectPerUser);
  if (c.home == DataHomeKind::kHoldsOurFolder) {
    EXPECT_EQ(ReadBytes(ours + "/Test.txt"), "kept");
  }
  if (c.app == AppFolderKind::kWritable) {
    EXPECT_FALSE(Exists(dir / "data")) << "nothing made for a writable folder";
  }
  if (c.home == DataHomeKind::kFileInTheWay) {
    EXPECT_EQ(ReadBytes(dir / "data"), "a file where a folder should be");
  }
}

// The last row shows that when the per-user folder cannot be made, the application's folder is
// returned even though it does not exist.
const SampleFolderCase kSampleFolderCases[] = {
    {"writable_app_folder_stays", AppFolderKind::kWritable, DataHomeKind::kMissing, false},
    {"missing_app_folder_uses_new_data_folder", AppFolderKind::kMissing, DataHomeKind::kMissing, true},
    {"unwritable_app_folder_uses_new_data_folder", AppFolderKind::kUnwritable, DataHomeKind::kMissing, true},
    {"unwritable_app_folder_keeps_existing_data_folder", AppFolderKind::kUnwritable, DataHomeKind::kHoldsOurFolder,
     true},
    {"data_folder_that_cannot_be_made_leaves_app_folder", AppFolderKind::kMissing, DataHomeKind::kFileInTheWay, false},
};

// Each test is named by its row's name, which holds only letters and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Rows, SampleFolderTest, ::testing::ValuesIn(kSampleFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Where each sample file goes: an installed program's files in the data
// folder whatever its folder allows, a Test.txt beside the executable used
// from there, its output beside it where that folder can be written.

enum class AppKind { kPortable, kInstalled, kUnwritable };

struct PlacesCase {
  const char* name;
  AppKind app;
  bool testBeside;          // a Test.txt beside the executable
  bool expectDataFolder;    // the window's own files go to the data folder
  bool expectOutputBeside;  // Test.out.txt beside the executable
};

class SamplePlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(SamplePlacesTest, PutsEachFileWhereTheRuleSays) {
  const PlacesCase& c = GetParam();
  TempDir dir;
  // Stays the path for the portable rows; the other kinds replace it below.
  std::string app = dir / "portable";
  if (c.app == AppKind::kPortable) {
    ASSERT_TRUE(testing::MakeFolder(app));
  }
  if (c.app == AppKind::kInstalled) {
    app = testing::InstalledAppFolder(dir / "prefix");
    testing::MakeInstalledLayout(app);
  }
  if (c.app == AppKind::kUnwritable) {
    app = dir / "readonly";
    if (!testing::MakeUnwritableFolder(app)) GTEST_SKIP() << "this platform cannot deny a folder to its owner";
    if (c.testBeside) {
      // Writes are allowed only long enough to place Test.txt, so the folder is unwritable again
      // during FindSamplePlaces.
      testing::AllowWrites(app, true);
      WriteBytes(app + "/Test.txt", "ab ab ab");
      testing::AllowWrites(app, false);
    }
  } else if (c.testBeside) {
    WriteBytes(app + "/Test.txt", "ab ab ab");
  }
  const std::string home = dir / "home";
  testing::PointDataHomeAt(home);
  const std::string ours = testing::InDataHome(home);

  const data_folder::SamplePlaces places = data_folder::FindSamplePlaces(app);

  EXPECT_EQ(places.refused, "");
  EXPECT_EQ(places.folder, c.expectDataFolder ? ours : app);
  // testFolder is the executable's folder only when a Test.txt lies there; otherwise it falls back
  // to places.folder, as outputFolder does when no output may go beside the executable.
  EXPECT_EQ(places.testFolder, c.testBeside ? app : places.folder);
  EXPECT_EQ(places.outputFolder, c.expectOutputBeside ? app : places.folder);
  if (c.testBeside) {
    EXPECT_EQ(ReadBytes(app + "/Test.txt"), "ab ab ab");
  }
  // The write bit is restored so that TempDir can remove the folder.
  testing::AllowWrites(app, true);  // so that the folder can be removed
}

// The output goes beside the executable only in the portable row with a Test.txt, or in the
// installed row with one. A read-only folder with a Test.txt is read from but sends its output to
// the data folder.
const PlacesCase kPlacesCases[] = {
    {"portable_copy_beside_itself", AppKind::kPortable, false, false, false},
    {"portable_copy_with_its_test_file", AppKind::kPortable, true, false, true},
    {"installed_copy_uses_the_data_folder_though_it_may_write", AppKind::kInstalled, false, true, false},
    {"installed_copy_keeps_a_test_file_beside_it", AppKind::kInstalled, true, true, true},
    {"read_only_folder_uses_the_data_folder", AppKind::kUnwritable, false, true, false},
    {"read_only_folder_keeps_its_test_file_and_writes_the_output_elsewhere", AppKind::kUnwritable, true, true,
     false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SamplePlacesTest, ::testing::ValuesIn(kPlacesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbrook
