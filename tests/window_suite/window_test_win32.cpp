// The window's rows only Windows has: a move to a screen of another dpi; and
// the files only Windows sets up this way: a file held by another process
// with no sharing, the read-only attribute, and a folder where the practice
// file should be. Each of those shows the system's own text for the error,
// once, with the information icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The message boxes' font at a dpi, as the system gives it: the font of the
// controls that have none of their own.
int MessageFontPixels(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) {
    return 0;
  }
  return static_cast<int>(std::abs(metrics.lfMessageFont.lfHeight));
}

// What Windows does when the window moves to a screen of another dpi: it
// asks the window its outer size there (WM_GETDPISCALEDSIZE), then sends
// WM_DPICHANGED with the new dpi and a rectangle of that size. The window
// takes the rectangle, and every control and font the new dpi's places and
// sizes; back at the first dpi, every control is where it was, to the pixel.
TEST_F(WindowTest, OnAScreenOfAnotherDpiTheWindowIsLaidOutAgainAtTheSuggestedRectangle) {
  HWND window = forms::Handle(*form);
  const int first = driver->Dpi();
  const Rect firstFrame = driver->Frame();
  std::vector<Rect> firstPlaces;
  for (const forms::Control* c : form->Controls()) firstPlaces.push_back(driver->Geometry(c->Name()));

  int step = 0;
  for (const int dpi : {144, 192, 120, first}) {
    SCOPED_TRACE(::testing::Message() << "at " << dpi << " dpi");
    SIZE outer{};
    ASSERT_TRUE(SendMessageW(window, WM_GETDPISCALEDSIZE, static_cast<WPARAM>(dpi), reinterpret_cast<LPARAM>(&outer)));
    // A place of its own at each step, so that the move is seen too.
    ++step;
    const bool back = dpi == first;
    RECT suggested{firstFrame.left + (back ? 0 : 10 * step), firstFrame.top + (back ? 0 : 5 * step), 0, 0};
    suggested.right = suggested.left + outer.cx;
    suggested.bottom = suggested.top + outer.cy;
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    forms::DoEvents();

    EXPECT_EQ(driver->Frame(), (Rect{suggested.left, suggested.top, outer.cx, outer.cy}));
    // The frame is drawn at the dpi of the screen the window is really on,
    // which a message sent from here does not change: the client size comes
    // out right only there (at other dpi the runs at 144 and 192 dpi check it).
    if (dpi == first) ExpectScaled(driver->ClientSize(), Rect{0, 0, 352, 305}, dpi);
    ExpectControlsAt(*driver, dpi);
    EXPECT_EQ(driver->Font("txtTargetFile").pixels, MessageFontPixels(dpi));
    for (const char* label : {"lblSearch", "lblReplace"}) {
      SCOPED_TRACE(label);
      EXPECT_TRUE(FontPixelsScaled(driver->Font(label).pixels, 15, dpi));
      const Rect place = driver->Geometry(label);
      const Rect extent = driver->CaptionExtent(label);
      EXPECT_EQ(place.width, extent.width);
      EXPECT_EQ(place.height, extent.height);
    }
  }
  EXPECT_EQ(driver->Frame(), firstFrame);
  std::size_t i = 0;
  for (const forms::Control* c : form->Controls()) {
    SCOPED_TRACE(c->Name());
    EXPECT_EQ(driver->Geometry(c->Name()), firstPlaces[i++]);
  }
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
