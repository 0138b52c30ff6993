// The window's rows whose files only Windows sets up this way: a file held
// by another process with no sharing, the read-only attribute, and a folder
// where the practice file should be. Each shows the system's own text for
// the error, once, with the information icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "forms/forms_win32.h"
#include "support/test_support.h"
#include "window_suite/driver.h"
#include "window_suite/fixture.h"

namespace quillbrook::testing {

// The installer leaves its uninstaller beside the program.
void MarkAsInstalled(bool installed) {
  const std::string uninstaller = forms::App::Path() + "\\Uninstall.exe";
  if (installed) {
    WriteBytes(uninstaller, "the installer's uninstaller");
  } else {
    std::error_code ec;
    std::filesystem::remove(PathOf(uninstaller), ec);
  }
}

std::string PointDataHomeAt(const std::string& home) {
  ::_putenv_s("LOCALAPPDATA", home.c_str());
  return home + "\\Quillbrook";
}

namespace {

// The system's text for an error, as FormatMessageW gives it, without the
// line end it closes with.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide(text, n);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  return forms::Utf8(wide);
}

TEST_F(WindowTest, APracticeFileHeldByAnotherProcessIsNotRewrittenAndTheSystemSaysWhy) {
  WriteBytes(PracticePath(), "x");
  LockHolder holder(PracticePath());
  ASSERT_TRUE(holder.holding());
  ExpectOneBox(Click("cmdPractice"), SystemText(ERROR_SHARING_VIOLATION), BoxIcon::kInformation);
  holder.Release();
  EXPECT_EQ(ReadBytes(PracticePath()), "x");
}

TEST_F(WindowTest, AReadOnlyPracticeFileShowsOnlyTheSystemsDescriptionAndStaysAsItWas) {
  WriteBytes(PracticePath(), "read-only bytes");
  ASSERT_TRUE(MakeReadOnly(PracticePath()));
  ExpectOneBox(Click("cmdPractice"), SystemText(ERROR_ACCESS_DENIED), BoxIcon::kInformation);
  EXPECT_EQ(ReadBytes(PracticePath()), "read-only bytes");
  EXPECT_TRUE(GetFileAttributesW(PathOf(PracticePath()).c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WindowTest, AFolderWhereThePracticeFileGoesShowsOnlyTheSystemsDescription) {
  ASSERT_TRUE(MakeFolder(PracticePath()));
  ExpectOneBox(Click("cmdPractice"), SystemText(ERROR_ACCESS_DENIED), BoxIcon::kInformation);
}

}  // namespace
}  // namespace quillbrook::testing
