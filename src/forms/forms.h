// The thin forms run time the window is written against: message boxes,
// the application object, twips, the screen, fonts and the file chooser.
// Everything Qt-specific that the window needs beyond its widgets lives here.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QList>
#include <QString>

class QApplication;
class QWidget;

namespace quillbrook::forms {

// Message box styles: the icon of the box. Every box has one OK button and
// the application title as its caption.
enum MsgBoxStyle { vbExclamation = 48, vbInformation = 64 };
void MsgBox(QWidget* owner, const QString& text, MsgBoxStyle style);

namespace App {
inline constexpr const char* kTitle = "Quillbrook";
QString Title();
// The folder of the running executable, without a trailing separator.
QString Path();
// True when another instance of the application runs. The first call takes a
// per-user lock that this process holds for its whole life, so an instance
// that crashed never blocks the next one.
bool PrevInstance();
}  // namespace App

// Twips: 1/1440 inch; 15 twips are one pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;
int TwipsToPixels(double twips);
double PixelsToTwips(int pixels);

// The primary screen's size in twips.
double ScreenWidthTwips();
double ScreenHeightTwips();

// A font by family, point size and weight, with the size fixed in pixels at
// 96 dpi so that the layout does not move with a desktop's dpi setting.
QFont MakeFont(const QString& family, double pointSize, bool bold);

// Prepares the application for the Japanese interface, once, before any
// window is built: the Gothic family the window names is mapped onto the
// Japanese Gothic face the set-up installs, which also draws every text
// without a font of its own; Qt's own Japanese translations word the dialogs'
// buttons; dialog buttons show no icons; and window titles reach the window
// system intact even when no locale is set.
void InitializeUi(QApplication& app);

// One entry of a file chooser's filter list.
struct FileFilter {
  QString description;
  QString patterns;  // separated by ';', "*.*" means every file
};

// A modal chooser for one existing file. Returns its full path, or an empty
// text when the user cancelled.
QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& initialDir,
                           const QList<FileFilter>& filters, int selectedFilter);

}  // namespace quillbrook::forms


namespace quillbrook::forms {

// A command button that Enter and Return press as well as Space, so the
// window works from the keyboard alone; it is never a default button.
class CommandButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A single-line text box. With file drops accepted, a file dragged onto it
// from a file manager sets its text to the file's local path, and any other
// drop is ignored.
class TextBox : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  void setAcceptFileDrops(bool accept) { m_fileDrops = accept; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool m_fileDrops = false;
};

// Shows the wait cursor while it lives: a long engine call, on every path.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quillbrook::forms
