// The main window, loaded and shown through the toolkit's driver, with its
// sample files removed before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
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

// The layout is drawn at 96 dpi; a toolkit that scales with the screen shows
// it at its own dpi (Windows: 144 dpi is one and a half times as many
// pixels). At 96 dpi a figure is exact; elsewhere within one pixel of the
// scaled figure, as each place and size is rounded on its own.
inline ::testing::AssertionResult NearScaled(int actual, double pixelsAt96, int dpi) {
  const double scaled = pixelsAt96 * dpi / 96;
  if (dpi == 96 ? actual == pixelsAt96 : std::abs(actual - scaled) <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << pixelsAt96 << " px at 96 dpi shown at " << dpi
                                       << " dpi (" << scaled << ")";
}
inline void ExpectScaled(const Rect& actual, const Rect& at96, int dpi) {
  if (dpi == 96) {
    EXPECT_EQ(actual, at96);
    return;
  }
  EXPECT_TRUE(NearScaled(actual.left, at96.left, dpi)) << "left";
  EXPECT_TRUE(NearScaled(actual.top, at96.top, dpi)) << "top";
  EXPECT_TRUE(NearScaled(actual.width, at96.width, dpi)) << "width";
  EXPECT_TRUE(NearScaled(actual.height, at96.height, dpi)) << "height";
}
// A font's character height: the height at 96 dpi scaled, rounded either way.
inline ::testing::AssertionResult FontPixelsScaled(int actual, int pixelsAt96, int dpi) {
  const double scaled = static_cast<double>(pixelsAt96) * dpi / 96;
  if (std::abs(actual - scaled) <= 0.5) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a font of " << actual << " px, not " << pixelsAt96 << " px at 96 dpi shown at "
                                       << dpi << " dpi (" << scaled << ")";
}

// The controls that take the focus, with their places at 96 dpi.
struct ControlCase {
  const char* name;
  const char* caption;
  Rect pixels;
  int fontPixels;  // 0: the form's default font
  bool bold;
};
inline const ControlCase kFocusableControls[] = {
    {"txtSearch", "ab", {96, 8, 73, 25}, 19, false},
    {"txtReplace", "XYZ", {272, 8, 73, 25}, 19, false},
    {"cmdGetCount", "文字列検出数確認", {8, 48, 337, 41}, 19, true},
    {"cmsReplace", "文字列置換＆出力", {8, 96, 337, 41}, 21, true},
    {"cmdPractice", "練  習", {8, 160, 337, 41}, 21, true},
    {"txtTargetFile", "", {8, 224, 313, 18}, 0, false},
    {"cmdGetFile", "...", {326, 224, 18, 18}, 0, false},
    {"cmdExecute", "実戦、 …もとい実践", {8, 256, 337, 41}, 21, true},
};

// Each control of the table at its place and in its font at `dpi`.
inline void ExpectControlsAt(const WindowDriver& driver, int dpi) {
  for (const ControlCase& c : kFocusableControls) {
    SCOPED_TRACE(c.name);
    ExpectScaled(driver.Geometry(c.name), c.pixels, dpi);
    if (c.fontPixels != 0) {
      const SeenFont font = driver.Font(c.name);
      EXPECT_EQ(font.face, "ＭＳ Ｐゴシック");
      EXPECT_TRUE(FontPixelsScaled(font.pixels, c.fontPixels, dpi));
      EXPECT_EQ(font.bold, c.bold);
    } else {
      EXPECT_TRUE(driver.HasDefaultFont(c.name));
    }
  }
}

inline std::string TestPath() { return AppFile("Test.txt"); }
inline std::string PracticePath() { return AppFile("Practice.txt"); }

}  // namespace quillbrook::testing
