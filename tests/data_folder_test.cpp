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

// kMissing never creates the app folder; kUnwritable depends on MakeUnwritableFolder, which the
// Windows half always refuses, so those rows are skipped there.
enum class AppFolderKind { kWritable, kMissing, kUnwritable };
// kFileInTheWay puts a plain file at dir/data, so neither home nor our folder inside it can be
// created.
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
  if (c.app == AppFolderKind::kUnwritable && !testing::MakeUnwritableFolder(app)) {
    GTEST_SKIP() << "this platform cannot deny a folder to its owner in a test";
  }

  // The home's own parents are missing too unless a row makes them.
  const std::string home = dir / "data" + "/home";
  // Each platform builds our folder from the home its own way, e.g. home + "\Quillbrook" on
  // Windows.
  const std::string ours = testing::InDataHome(home);
  if (c.home == DataHomeKind::kHoldsOurFolder) {
    ASSERT_TRUE(testing::MakeFolder(dir / "data") && testing::MakeFolder(home) && testing::MakeFolder(ours));
    WriteBytes(ours + "/Test.txt", "kept");
  }
  if (c.home == DataHomeKind::kFileInTheWay) WriteBytes(dir / "data", "a file where a folder should be");
  // Must run before SampleFolder, which reads the data home from the environment this sets.
  testing::PointDataHomeAt(home);

  const std::string chosen = data_folder::SampleFolder(app);

  EXPECT_EQ(chosen, c.expectPerUser ? ours : app);
  // Our folder is writable exactly when SampleFolder chose it, so this checks it was made on first
  // use and left unmade otherwise.
  EXPECT_EQ(data_folder::CanWriteFolder(ours), c.expectPerUser);
  if (c.home == DataHomeKind::kHoldsOurFolder) {
    EXPECT_EQ(ReadBytes(ours + "/Test.txt"), "kept");
  }
  if (c.app == AppFolderKind::kWritable) {
    // For a writable app folder the data home's parent is still absent, proving SampleFolder
    // created nothing.
    EXPECT_FALSE(Exists(dir / "data")) << "nothing made for a writable folder";
  }
  if (c.home == DataHomeKind::kFileInTheWay) {
    EXPECT_EQ(ReadBytes(dir / "data"), "a file where a folder should be");
  }
}

// In the last row the app folder is missing and the data folder cannot be made, yet the app path
// is still returned rather than an error.
const SampleFolderCase kSampleFolderCases[] = {
    {"writable_app_folder_stays", AppFolderKind::kWritable, DataHomeKind::kMissing, false},
    {"missing_app_folder_uses_new_data_folder", AppFolderKind::kMissing, DataHomeKind::kMissing, true},
    {"unwritable_app_folder_uses_new_data_folder", AppFolderKind::kUnwritable, DataHomeKind::kMissing, true},
    {"unwritable_app_folder_keeps_existing_data_folder", AppFolderKind::kUnwritable, DataHomeKind::kHoldsOurFolder,
     true},
    {"data_folder_that_cannot_be_made_leaves_app_folder", AppFolderKind::kMissing, DataHomeKind::kFileInTheWay, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SampleFolderTest, ::testing::ValuesIn(kSampleFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbrook
