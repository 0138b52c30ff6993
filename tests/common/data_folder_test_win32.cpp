// The Windows half of the data-folder suite: LOCALAPPDATA and its fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/data_folder.h"
#include "data_folder_test.h"
#include "support/test_support.h"

namespace quillbrook {
namespace testing {

void PointDataHomeAt(const std::string& folder) { ::_putenv_s("LOCALAPPDATA", folder.c_str()); }
std::string InDataHome(const std::string& folder) { return folder + "\\Quillbrook"; }
// Wine does not enforce a folder's access list, and the read-only attribute
// does not stop anyone creating files in a folder.
bool MakeUnwritableFolder(const std::string&) { return false; }
void AllowWrites(const std::string&, bool) {}
std::string InstalledAppFolder(const std::string& prefix) { return prefix + "\\Quillbrook"; }
void MakeInstalledLayout(const std::string& app) {
  MakeFolder(app.substr(0, app.find_last_of("\\/")));
  MakeFolder(app);
  WriteBytes(app + "\\Uninstall.exe", "the installer's uninstaller");
}

}  // namespace testing

namespace {

struct EnvironmentCase {
  const char* name;
  const char* localAppData;
  std::string expected;  // empty: the known folder's, whatever it is
};

class PerUserFolderTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(PerUserFolderTest, ComesFromLocalAppData) {
  const EnvironmentCase& c = GetParam();
  std::string old;
  if (const char* value = std::getenv("LOCALAPPDATA")) old = value;
  ::_putenv_s("LOCALAPPDATA", c.localAppData);
  const std::string folder = data_folder::PerUserFolder();
  ::_putenv_s("LOCALAPPDATA", old.c_str());
  if (!c.expected.empty()) {
    EXPECT_EQ(folder, c.expected);
  } else {
    // The shell's own answer: an absolute path ending in the application's name.
    ASSERT_GT(folder.size(), 13u);
    EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
    EXPECT_EQ(folder.substr(folder.size() - 11), "\\Quillbrook") << folder;
  }
}

const EnvironmentCase kEnvironmentCases[] = {
    {"set", "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\Quillbrook"},
    {"trailing_separator", "D:\\Local\\", "D:\\Local\\Quillbrook"},
    {"share", "\\\\server\\profiles\\u", "\\\\server\\profiles\\u\\Quillbrook"},
    {"relative_falls_back", "Local", ""},
    {"empty_falls_back", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, PerUserFolderTest, ::testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanWriteFolder, LeavesNoProbeBehind) {
  testing::TempDir dir;
  EXPECT_TRUE(data_folder::CanWriteFolder(dir.path()));
  EXPECT_FALSE(testing::Exists(dir / ".quillbrook-write-probe"));
  EXPECT_FALSE(data_folder::CanWriteFolder(dir / "missing"));
}

}  // namespace
}  // namespace quillbrook
