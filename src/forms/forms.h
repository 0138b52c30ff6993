// The thin forms run time the window is written against: a form with its
// controls placed in twips, fonts, the tab order, message boxes, the
// application object, the screen, the wait cursor and the file chooser.
// Toolkit-neutral: texts are UTF-8, sizes are twips. One implementation per
// toolkit (forms_qt.cpp, forms_win32.cpp), chosen by the build.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillbrook::forms {

// Twips: 1/1440 inch, a physical unit: 15 twips are one pixel at 96 dpi, 10
// at 144 dpi, 7.5 at 192 dpi. A toolkit that scales with the screen converts
// at the window's dpi; the others at 96.
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kStandardDpi = 96;
int TwipsToPixels(double twips, int dpi = kStandardDpi);
double PixelsToTwips(int pixels, int dpi = kStandardDpi);
// A font's character height in pixels for its size in points (1/72 inch).
int PointsToPixels(double points, int dpi = kStandardDpi);

// Character sets by their Windows numbers.
inline constexpr int kShiftJisCharset = 128;

// A font by face, point size, weight and character set. The size becomes
// pixels at the dpi the layout is at (96 where the toolkit does not scale),
// so the text keeps its place in the layout.
struct Font {
  std::string Name;
  double Size = 0;  // points
  bool Bold = false;
  int Charset = kShiftJisCharset;
};

// The toolkit's window behind a form or a control; private to the toolkit's
// implementation and its tests.
struct NativeWindow;

class Form;

// A control on a form. Controls belong to their form and live as long as it.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return m_name; }
  // Places the control inside the form's client area.
  void Move(int leftTwips, int topTwips, int widthTwips, int heightTwips);
  void SetFont(const Font& font);
  void SetFocus();
  // What assistive technology reads for the control.
  void SetAccessibleName(const std::string& name);
  NativeWindow& Native() const { return *m_native; }

 protected:
  enum class Kind { kLabel, kTextBox, kCommandButton, kLine };
  Control(Form& form, Kind kind, std::string name, const std::string& text);

 private:
  std::string m_name;
  std::unique_ptr<NativeWindow> m_native;
};

// A label, always sized to its caption.
class Label : public Control {
 public:
  Label(Form& form, std::string name, const std::string& caption);
  // The text box that the label names (its shortcut target).
  void SetBuddy(Control& control);
};

// A single-line text box.
class TextBox : public Control {
 public:
  TextBox(Form& form, std::string name, const std::string& text);
  std::string Text() const;
  void SetText(const std::string& text);
  // With file drops accepted, one file dropped on the box sets its text to
  // the file's path; any other drop is ignored.
  void AcceptFileDrops();
};

// A command button: Space, Enter and Return press it when it has the focus;
// it is never a default button.
class CommandButton : public Control {
 public:
  CommandButton(Form& form, std::string name, const std::string& caption);
  std::function<void()> Click;
};

// A horizontal separator line.
class Line : public Control {
 public:
  Line(Form& form, std::string name);
};

// A top-level window of a fixed client size, without a maximize button.
class Form {
 public:
  Form(std::string name, const std::string& caption, int clientWidthTwips, int clientHeightTwips);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return m_name; }
  // The outer size, frame included, known before the form is first shown.
  double Width() const;
  double Height() const;
  // Moves the outer top-left corner, in twips of the screen.
  void Move(double leftTwips, double topTwips);
  // Tab and Shift+Tab follow this order; the first control has the focus
  // when the form is first shown.
  void SetTabOrder(const std::vector<Control*>& order);
  void Show();
  const std::vector<Control*>& Controls() const { return m_controls; }
  NativeWindow& Native() const { return *m_native; }

 private:
  friend class Control;
  std::string m_name;
  std::unique_ptr<NativeWindow> m_native;
  std::vector<Control*> m_controls;
};

// The toolkit itself: made once in main() before any form, and the place
// where its event loop runs.
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  // Runs until the last form closes; the exit code.
  int Run();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Handles the events waiting now, then returns.
void DoEvents();

// Message box styles: the icon of the box. Every box has one OK button and
// the application title as its caption.
enum MsgBoxStyle { kExclamation = 48, kInformation = 64 };
// Shows `prompt` modally over `owner` (none: over no form).
void MsgBox(const Form* owner, const std::string& prompt, MsgBoxStyle style);

namespace App {
inline constexpr const char* kTitle = "Quillbrook";
std::string Title();
// The folder of the running executable, without a trailing separator.
std::string Path();
// True when another instance of the application runs. The first call takes a
// per-user lock that this process holds for its whole life, so an instance
// that crashed never blocks the next one.
bool PrevInstance();
}  // namespace App

// The primary screen's size in twips.
double ScreenWidthTwips();
double ScreenHeightTwips();

// Shows the wait cursor while it lives: a long engine call, on every path.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// One entry of a file chooser's filter list.
struct FileFilter {
  std::string description;
  std::string patterns;  // separated by ';', "*.*" means every file
};

// A modal chooser for one existing file over `owner`. Returns its full path,
// or "" when the user cancelled.
std::string ChooseExistingFile(const Form* owner, const std::string& title, const std::string& initialDir,
                               const std::vector<FileFilter>& filters, int selectedFilter);

}  // namespace quillbrook::forms
