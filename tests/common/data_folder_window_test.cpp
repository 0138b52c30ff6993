// The window run from a folder it cannot write, as an installed program is:
// its sample files go to the user's data folder, and its messages name them
// there. This binary has a folder of its own, which it makes read-only.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "forms/forms_qt.h"
#include "support/qt_support.h"
#include "support/test_support.h"
#include "window/frmMain.h"
#include "window/messages.h"

namespace quillbrook {
namespace {

using testing::ModalWatcher;
using testing::ReadBytes;

std::string AppFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

// Takes every write permission bit from the binary's folder for a scope.
class ReadOnlyAppFolder {
 public:
  ReadOnlyAppFolder() { m_ok = ::chmod(AppFolder().c_str(), 0555) == 0; }
  ~ReadOnlyAppFolder() { ::chmod(AppFolder().c_str(), 0755); }
  ReadOnlyAppFolder(const ReadOnlyAppFolder&) = delete;
  ReadOnlyAppFolder& operator=(const ReadOnlyAppFolder&) = delete;
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const std::string kPracticed("012\0EfghijkLMN@@@@\0TUVWXYZ", 26);

struct CommandCase {
  const char* name;
  const char* button;
  const char* written;  // the sample file the command leaves in the data folder
  std::string (*bytes)();
  std::string (*message)(const std::string& folder);
  QMessageBox::Icon icon;
};

class DataFolderWindowTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DataFolderWindowTest, SampleFilesGoToTheDataFolderAndTheMessageNamesThem) {
  const CommandCase& c = GetParam();
  testing::TempDir home;
  const std::string dataHome = home / "data";  // missing: made on first use
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
  const std::string folder = dataHome + "/quillbrook";
  ReadOnlyAppFolder readOnly;
  ASSERT_TRUE(readOnly.ok());

  auto form = std::make_unique<frmMain>();
  ASSERT_TRUE(form->Form_Load());
  form->Show();
  QApplication::setActiveWindow(forms::Widget(*form));
  ASSERT_TRUE(QTest::qWaitForWindowActive(forms::Widget(*form)));
  ModalWatcher watcher;
  forms::Widget(*form)->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();

  ASSERT_EQ(watcher.boxes().size(), 1u);
  EXPECT_EQ(watcher.boxes()[0].text.toStdString(), c.message(folder));
  EXPECT_EQ(watcher.boxes()[0].icon, c.icon);
  EXPECT_EQ(watcher.boxes()[0].title, QStringLiteral("Quillbrook"));
  EXPECT_EQ(ReadBytes(folder + "/" + c.written), c.bytes());
  for (const char* name : {"Test.txt", "Test.out.txt", "Practice.txt"})
    EXPECT_FALSE(testing::Exists(AppFolder() + "/" + name)) << name << " written beside the executable";
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

const CommandCase kCommandCases[] = {
    {"count", "cmdGetCount", "Test.txt", testing::TestTextBytes,
     [](const std::string& folder) { return messages::Found(folder + "/Test.txt", "ab", 21); },
     QMessageBox::Warning},
    {"replace", "cmsReplace", "Test.out.txt",
     [] { return Replaced(testing::TestTextBytes(), "ab", "XYZ"); },
     [](const std::string& folder) {
       return messages::ReplaceSuccess(folder + "/Test.txt", "ab", "XYZ", 21, folder + "/Test.out.txt");
     },
     QMessageBox::Information},
    {"practice", "cmdPractice", "Practice.txt", [] { return kPracticed; },
     [](const std::string& folder) {
       return messages::PracticeReport(folder + "/Practice.txt", messages::kPracticeText, kPracticed);
     },
     QMessageBox::Warning},
};

INSTANTIATE_TEST_SUITE_P(Rows, DataFolderWindowTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Clicks `button` on a fresh window and returns the one message box's text.
std::string ClickAndReadTheBox(const char* button) {
  auto form = std::make_unique<frmMain>();
  if (!form->Form_Load()) return "the window did not load";
  form->Show();
  QApplication::setActiveWindow(forms::Widget(*form));
  if (!QTest::qWaitForWindowActive(forms::Widget(*form))) return "the window never became active";
  ModalWatcher watcher;
  forms::Widget(*form)->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  if (watcher.boxes().size() != 1) return std::to_string(watcher.boxes().size()) + " message boxes";
  return watcher.boxes()[0].text.toStdString();
}

// A Test.txt of the user's own beside a read-only executable is counted and
// replaced from there, its bytes unchanged; the output goes to the data folder.
TEST(DataFolderWindow, ATestFileBesideAReadOnlyExecutableIsUsedFromThere) {
  testing::TempDir home;
  const std::string dataHome = home / "data";
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
  const std::string folder = dataHome + "/quillbrook";
  const std::string beside = AppFolder() + "/Test.txt";
  testing::WriteBytes(beside, "ab ab ab");
  {
    ReadOnlyAppFolder readOnly;
    ASSERT_TRUE(readOnly.ok());
    EXPECT_EQ(ClickAndReadTheBox("cmdGetCount"), messages::Found(beside, "ab", 3));
    EXPECT_EQ(ClickAndReadTheBox("cmsReplace"),
              messages::ReplaceSuccess(beside, "ab", "XYZ", 3, folder + "/Test.out.txt"));
  }
  EXPECT_EQ(ReadBytes(beside), "ab ab ab");
  EXPECT_EQ(ReadBytes(folder + "/Test.out.txt"), "XYZ XYZ XYZ");
  EXPECT_FALSE(testing::Exists(folder + "/Test.txt"));
  ::unlink(beside.c_str());
}

// Another user's data folder that anyone may write, with a link planted as
// Practice.txt: refused by name, and the link's target is untouched.
TEST(DataFolderWindow, AnotherUsersDataFolderIsRefusedAndNothingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  testing::TempDir home;
  const std::string dataHome = home / "shared";
  ASSERT_EQ(::mkdir(dataHome.c_str(), 0777), 0);
  const std::string folder = dataHome + "/quillbrook";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), 1, 1), 0);  // daemon's
  const std::string victim = home / "notes.txt";
  testing::WriteBytes(victim, "the victim's notes");
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/Practice.txt").c_str()), 0);
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
  ReadOnlyAppFolder readOnly;
  ASSERT_TRUE(readOnly.ok());
  EXPECT_EQ(ClickAndReadTheBox("cmdPractice"), messages::ForeignSampleFolder(folder));
  EXPECT_EQ(ClickAndReadTheBox("cmdGetCount"), messages::ForeignSampleFolder(folder));
  EXPECT_EQ(ReadBytes(victim), "the victim's notes");
  EXPECT_FALSE(testing::Exists(folder + "/Test.txt"));
}

}  // namespace
}  // namespace quillbrook

int main(int argc, char* argv[]) { return quillbrook::testing::RunOffscreenTests(argc, argv); }
