// The main window, loaded and shown through the toolkit's driver, with its
// sample files removed before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/mdlCommon.h"
#include "support/test_support.h"
#include "window_suite/driver.h"
#include "window/frmMain.h"
#include "window/messages.h"

namespace quillbrook::testing {

inline std::string AppFile(const char* name) { return mdlCommon::AppFolder() + name; }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSampleFiles();
    form = std::make_unique<frmMain>();
    ASSERT_TRUE(form->Form_Load());
    driver = std::make_unique<WindowDriver>(*form);
  }
  void TearDown() override {
    driver.reset();
    form.reset();
    RemoveSampleFiles();
  }
  static void RemoveSampleFiles() {
    for (const char* name : {"Test.txt", "Test.out.txt", "Practice.txt"}) {
      const std::filesystem::path path = PathOf(AppFile(name));
      std::error_code ec;
      std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                   ec);
      std::filesystem::remove_all(path, ec);
    }
  }

  std::vector<ShownBox> Click(const std::string& button, const ChooserAnswer& chooser = {}) {
    return driver->Click(button, chooser);
  }
  void SetText(const std::string& box, const std::string& text) { driver->SetText(box, text); }

  std::unique_ptr<frmMain> form;
  std::unique_ptr<WindowDriver> driver;
};

inline void ExpectOneBox(const std::vector<ShownBox>& boxes, const std::string& text, BoxIcon icon) {
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].icon, icon);
  EXPECT_EQ(boxes[0].title, "Quillbrook");
}

// Each platform's half: makes the running test's folder look like an
// installed program's (the layout an install lays down beside it) or takes
// that back, and points the per-user data folder's home at `home`, giving
// the application's data folder in it.
void MarkAsInstalled(bool installed);
std::string PointDataHomeAt(const std::string& home);

inline std::string TestPath() { return AppFile("Test.txt"); }
inline std::string PracticePath() { return AppFile("Practice.txt"); }

}  // namespace quillbrook::testing
