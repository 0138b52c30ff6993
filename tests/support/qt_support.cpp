/*
 * Drives real modal windows in offscreen Qt tests by polling QApplication::activeModalWidget from
 * a 10 ms QTimer that ModalWatcher owns. The constructor chosen fixes the poll: Poll answers each
 * message box with OK and records it, and hands file dialogs to a callback, while PollOnce waits
 * for one modal of any kind, runs inspect then close, and ends once no modal remains. Both report
 * a test failure and reject dialogs past the deadline. RunOffscreenTests chooses the platform
 * before the application object exists.
 */
#include "support/qt_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <gtest/gtest.h>

#include "forms/forms.h"

namespace quillbrook::testing {

ModalWatcher::ModalWatcher(std::function<void(QFileDialog*)> onFileDialog, int deadlineMs)
    : m_onFileDialog(std::move(onFileDialog)), m_deadlineMs(deadlineMs) {
  // Ticks fire only while an event loop runs, such as a modal's exec or WaitUntilClosed.
  m_timer.setInterval(10);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
  m_timer.start();
}

ModalWatcher::ModalWatcher(Action inspect, Action close, int deadlineMs)
    : m_deadlineMs(deadlineMs), m_inspect(std::move(inspect)), m_close(std::move(close)), m_deadline(deadlineMs) {
  m_timer.setInterval(10);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { PollOnce(); });
  m_timer.start();
}

ModalWatcher::~ModalWatcher() { m_timer.stop(); }

bool ModalWatcher::WaitUntilClosed() {
  while (m_timer.isActive()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return m_closed;
}

void ModalWatcher::PollOnce() {
  QWidget* modal = QApplication::activeModalWidget();
  // The deadline is checked before the modal, and m_seen picks which failure is reported.
  if (m_deadline.hasExpired()) {
    m_timer.stop();
    m_timedOut = true;
    ADD_FAILURE() << (m_seen ? "the modal window did not close" : "no modal window appeared");
    // Every visible top-level dialog is rejected, not only the active modal.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    }
    return;
  }
  // m_seen latches: later modals are not inspected, and inspect always runs before close.
  if (!m_seen && modal) {
    m_seen = true;
    m_inspect(modal);
    m_close(modal);
  } else if (m_seen && !modal) {
    m_closed = true;
    m_timer.stop();
  }
}

void ModalWatcher::Poll() {
  // Time is counted in ticks, not by the clock: with a deadline of 5000, the failure comes at tick
  // 501 (5010 ms), later if the loop is slow.
  m_elapsedMs += m_timer.interval();
  QWidget* modal = QApplication::activeModalWidget();
  if (m_elapsedMs > m_deadlineMs) {
    // The failure is reported once; later ticks only keep rejecting.
    if (!m_timedOut) ADD_FAILURE() << "a modal window stayed open past the deadline";
    m_timedOut = true;
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    return;
  }
  // A modal that is not yet visible is left for a later tick.
  if (!modal || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    // Recorded before OK is pressed, so boxes() keeps the order in which they appeared.
    m_boxes.push_back({box->text(), box->windowTitle(), box->icon()});
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    if (!ok) {
      ADD_FAILURE() << "message box without an OK button";
      box->reject();
      return;
    }
    ok->click();
  } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    // Counted even when no callback exists.
    ++m_fileDialogs;
    if (m_onFileDialog) {
      m_onFileDialog(dialog);
    } else {
      ADD_FAILURE() << "unexpected file dialog";
      dialog->reject();
    }
  }
}

int RunOffscreenTests(int argc, char* argv[]) {
  // Only when unset or empty, so a platform the caller chose is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  forms::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The size is passed explicitly so embedded zero bytes are kept.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace quillbrook::testing
