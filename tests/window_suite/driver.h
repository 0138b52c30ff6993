// Drives the main window through the toolkit it runs on, and reads back what
// that toolkit shows: geometry in pixels, captions, fonts, focus, and the
// modal boxes a click opens, which it reads and closes with OK from inside
// the test. One implementation per toolkit (driver_qt.cpp, driver_win32.cpp);
// the window suite is written once against this.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "forms/forms.h"

namespace quillbrook::testing {

// Pixels. Controls: inside the client area; the form's frame: on the screen.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
void PrintTo(const Rect& r, std::ostream* out);

enum class BoxIcon { kNone, kWarning, kInformation, kOther };
void PrintTo(BoxIcon icon, std::ostream* out);

struct ShownBox {
  std::string text;
  std::string title;
  BoxIcon icon = BoxIcon::kNone;
};

struct SeenFont {
  std::string face;   // the face the control asks for
  int pixels = 0;     // character height
  bool bold = false;
};

// The file chooser as the test sees it; the test answers with the path to
// choose, or "" to cancel.
struct SeenChooser {
  std::string title;
  std::vector<std::string> filters;  // descriptions, in order
  int selectedFilter = -1;
};
using ChooserAnswer = std::function<std::string(const SeenChooser&)>;

class WindowDriver {
 public:
  // Shows the form and waits until it is the active window.
  explicit WindowDriver(forms::Form& form);
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // The toolkit's name, for rows that only one toolkit can check.
  static const char* Toolkit();

  std::string Title() const;
  Rect ClientSize() const;  // width and height only
  Rect Frame() const;       // the outer rectangle on the screen
  Rect Screen() const;      // the primary screen
  // The dpi the window is shown at; 96 where the toolkit does not scale.
  int Dpi() const;
  bool HasMaximizeButton() const;
  bool HasMinimizeButton() const;
  bool IsResizable() const;

  Rect Geometry(const std::string& control) const;
  std::string Text(const std::string& control) const;
  SeenFont Font(const std::string& control) const;
  // True when the control draws with the form's own default font.
  bool HasDefaultFont(const std::string& control) const;
  // The size the toolkit gives the control's caption in its font.
  Rect CaptionExtent(const std::string& control) const;
  bool IsDefaultButton(const std::string& control) const;
  bool IsHorizontalLine(const std::string& control) const;
  bool TakesFocus(const std::string& control) const;
  // What assistive technology reads as the control's name.
  std::string AccessibleName(const std::string& control) const;
  // False where the accessibility layer ignores names a program sets (Wine's
  // does: it only derives them from captions and labels).
  static bool ReadsSetAccessibleNames();

  // The name of the control with the focus, or "".
  std::string Focused() const;
  void Focus(const std::string& control);
  // A key on the focused control, through the toolkit's own key handling.
  enum class Key { kTab, kShiftTab, kReturn, kSpace };
  std::vector<ShownBox> Press(Key key);

  void SetText(const std::string& control, const std::string& text);
  // Drops files (full paths) on a control, as a file manager does.
  void DropFiles(const std::string& control, const std::vector<std::string>& paths);

  // Clicks a button; every message box it shows is read and closed with OK.
  // A file chooser, when `chooser` is given, is read and answered; the number
  // of choosers seen is kept.
  std::vector<ShownBox> Click(const std::string& control, const ChooserAnswer& chooser = {});
  int ChoosersSeen() const { return m_choosers; }

  struct State;

 private:
  forms::Form& m_form;
  std::unique_ptr<State> m_state;
  int m_choosers = 0;
  friend struct State;
};

}  // namespace quillbrook::testing
