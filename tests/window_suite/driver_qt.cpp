// The window driver on Qt: widgets found by their object names, keys through
// the window system, modal boxes read by a watcher in the nested event loop.
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

#include "forms/forms_qt.h"
#include "support/qt_support.h"
#include "window_suite/driver.h"

namespace quillbrook::testing {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }
// Takes width() and height() directly, because QRect::right() is left + width - 1 and a width
// derived from it would come out one short.
Rect R(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }

// Qt's Question and Critical icons both become kOther, so the suite can only tell warning and
// information boxes apart.
BoxIcon IconOf(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::NoIcon: return BoxIcon::kNone;
    case QMessageBox::Warning: return BoxIcon::kWarning;
    case QMessageBox::Information: return BoxIcon::kInformation;
    default: return BoxIcon::kOther;
  }
}

}  // namespace

// Holds the form's top-level widget, which the constructor sets once; every query reaches controls
// through it.
struct WindowDriver::State {
  QWidget* window = nullptr;
  // Without a window manager nothing reactivates the window after a modal
  // box: do what one does.
  void Reactivate() const {
    // When the window is already active this returns at once, so no wait is spent after a click
    // that opened nothing.
    if (QApplication::activeWindow() == window) return;
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  // findChild searches all descendants by object name and returns the first match; a missing name
  // throws, so a misspelled control fails the test instead of crashing on null.
  QWidget* Find(const std::string& name) const {
    auto* w = window->findChild<QWidget*>(Q(name));
    if (!w) throw std::runtime_error("no control " + name);
    return w;
  }
};

const char* WindowDriver::Toolkit() { return "Qt"; }

// Nothing else activates the shown window here, so the constructor sets it active itself and
// waits; a failed wait is recorded without stopping the test.
WindowDriver::WindowDriver(forms::Form& form) : m_form(form), m_state(std::make_unique<State>()) {
  m_state->window = forms::Widget(form);
  m_form.Show();
  QApplication::setActiveWindow(m_state->window);
  EXPECT_TRUE(QTest::qWaitForWindowActive(m_state->window));
}

WindowDriver::~WindowDriver() = default;

std::string WindowDriver::Title() const { return S(m_state->window->windowTitle()); }
// Widget width and height exclude the frame, so left and top are always 0.
Rect WindowDriver::ClientSize() const { return {0, 0, m_state->window->width(), m_state->window->height()}; }
Rect WindowDriver::Frame() const { return R(m_state->window->frameGeometry()); }
Rect WindowDriver::Screen() const { return R(QGuiApplication::primaryScreen()->geometry()); }
// Qt places the layout in pixels of 96 dpi and scales them itself.
int WindowDriver::Dpi() const { return forms::kStandardDpi; }
bool WindowDriver::HasMaximizeButton() const { return m_state->window->windowFlags() & Qt::WindowMaximizeButtonHint; }
bool WindowDriver::HasMinimizeButton() const { return m_state->window->windowFlags() & Qt::WindowMinimizeButtonHint; }
// A fixed size sets minimum and maximum alike: setFixedSize(400, 300) gives 400x300 for both, so
// this returns false.
bool WindowDriver::IsResizable() const { return m_state->window->minimumSize() != m_state->window->maximumSize(); }

Rect WindowDriver::Geometry(const std::string& control) const { return R(m_state->Find(control)->geometry()); }

std::string WindowDriver::Text(const std::string& control) const {
  QWidget* w = m_state->Find(control);
  // Buttons, line edits and labels are tried in that order; any other widget kind reads as "".
  if (auto* b = qobject_cast<QPushButton*>(w)) return S(b->text());
  if (auto* t = qobject_cast<QLineEdit*>(w)) return S(t->text());
  if (auto* l = qobject_cast<QLabel*>(w)) return S(l->text());
  return {};
}

SeenFont WindowDriver::Font(const std::string& control) const {
  const QFont font = m_state->Find(control)->font();
  // pixelSize() is -1 for a font given in points, so pixels is -1 then.
  return {S(font.family()), font.pixelSize(), font.bold()};
}

bool WindowDriver::HasDefaultFont(const std::string& control) const {
  // QFont equality compares every attribute, so a control given an equal font of its own also
  // counts as default.
  return m_state->Find(control)->font() == m_state->window->font();
}

// The widget's sizeHint stands for the caption's extent, with left and top 0.
Rect WindowDriver::CaptionExtent(const std::string& control) const {
  const QSize hint = m_state->Find(control)->sizeHint();
  return {0, 0, hint.width(), hint.height()};
}

bool WindowDriver::IsDefaultButton(const std::string& control) const {
  auto* b = qobject_cast<QPushButton*>(m_state->Find(control));
  // autoDefault counts too: such a button becomes the default while it has the focus in a dialog.
  return b && (b->isDefault() || b->autoDefault());
}

bool WindowDriver::IsHorizontalLine(const std::string& control) const {
  auto* f = qobject_cast<QFrame*>(m_state->Find(control));
  return f && f->frameShape() == QFrame::HLine;
}

bool WindowDriver::TakesFocus(const std::string& control) const {
  // Any policy but NoFocus counts, including click-only focus that Tab never reaches.
  return m_state->Find(control)->focusPolicy() != Qt::NoFocus;
}

std::string WindowDriver::AccessibleName(const std::string& control) const {
  // With no accessible interface for the widget the name reads as "".
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m_state->Find(control));
  return a ? S(a->text(QAccessible::Name)) : std::string();
}

bool WindowDriver::ReadsSetAccessibleNames() { return true; }

std::string WindowDriver::Focused() const {
  // The application-wide focus widget is named by its objectName, which is "" when unset.
  QWidget* w = QApplication::focusWidget();
  return w ? S(w->objectName()) : std::string();
}

void WindowDriver::Focus(const std::string& control) { m_state->Find(control)->setFocus(); }

std::vector<ShownBox> WindowDriver::Press(Key key) {
  // Built before the key so that boxes opened inside the key's handling, in their nested loops,
  // are caught.
  ModalWatcher watcher;
  // Keys go to the QWindow so they pass through Qt's window-system key path, where Tab moves
  // focus.
  QWindow* window = m_state->window->windowHandle();
  switch (key) {
    case Key::kTab: QTest::keyClick(window, Qt::Key_Tab); break;
    case Key::kShiftTab: QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier); break;
    case Key::kReturn: QTest::keyClick(window, Qt::Key_Return); break;
    case Key::kSpace: QTest::keyClick(window, Qt::Key_Space); break;
  }
  // Enter animates the press: the click comes when the button goes up.
  if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
    // Polls in 10 ms slices for at most 5000 ms while the focused button stays down.
    QDeadlineTimer deadline(5000);
    while (button->isDown() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(button->isDown()) << "the button stayed down";
  }
  std::vector<ShownBox> boxes;
  for (const auto& b : watcher.boxes()) boxes.push_back({S(b.text), S(b.title), IconOf(b.icon)});
  // Reactivating after the boxes close lets the next key or click reach the form.
  m_state->Reactivate();
  return boxes;
}

void WindowDriver::SetText(const std::string& control, const std::string& text) {
  // The control must be a QLineEdit; any other kind makes the cast null.
  qobject_cast<QLineEdit*>(m_state->Find(control))->setText(Q(text));
}

void WindowDriver::DropFiles(const std::string& control, const std::vector<std::string>& paths) {
  QWidget* target = m_state->Find(control);
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(Q(p));
  mime.setUrls(urls);
  // The drop point is the target's centre in its own coordinates.
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return;  // refused at the door, as a window system would
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

std::vector<ShownBox> WindowDriver::Click(const std::string& control, const ChooserAnswer& chooser) {
  std::function<void(QFileDialog*)> onChooser;
  if (chooser) {
    // The count goes up before anything is read, so a chooser that later fails an assertion is
    // still counted.
    onChooser = [this, &chooser](QFileDialog* dialog) {
      ++m_choosers;
      SeenChooser seen{S(dialog->windowTitle()), {}, -1};
      const QStringList filters = dialog->nameFilters();
      for (const QString& f : filters) seen.filters.push_back(S(f));
      // indexOf gives -1 when the selected filter is not among the listed ones.
      seen.selectedFilter = static_cast<int>(filters.indexOf(dialog->selectedNameFilter()));
      const std::string answer = chooser(seen);
      if (answer.empty()) {
        dialog->reject();
        return;
      }
      // The path is typed into the dialog's file-name line edit found by its object name;
      // ASSERT_NE leaves only the lambda when it is missing.
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      edit->setText(Q(answer));
      static_cast<QDialog*>(dialog)->accept();
    };
  }
  // With no chooser given, onChooser stays empty and the watcher has no chooser handler.
  ModalWatcher watcher(onChooser);
  // click() emits synchronously, so any modal box runs its nested loop inside this call, where the
  // watcher reads and closes it.
  qobject_cast<QPushButton*>(m_state->Find(control))->click();
  std::vector<ShownBox> boxes;
  for (const auto& b : watcher.boxes()) boxes.push_back({S(b.text), S(b.title), IconOf(b.icon)});
  m_state->Reactivate();
  return boxes;
}

}  // namespace quillbrook::testing

// Startup is left to RunOffscreenTests, which receives the command line unchanged.
int main(int argc, char* argv[]) { return quillbrook::testing::RunOffscreenTests(argc, argv); }
