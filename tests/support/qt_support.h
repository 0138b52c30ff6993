// Driving real modal boxes in offscreen Qt tests: a watcher polls for the
// active modal widget, records each message box and presses OK, or hands a
// file dialog to the test; or it hands the next modal window of any kind to
// the test and closes it the test's way (a key, a button). Past its deadline
// it fails and rejects every modal so that a fault fails the test instead of
// hanging it.
#pragma once

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QFileDialog;

namespace quillbrook::testing {

struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon;
};

class ModalWatcher {
 public:
  using Action = std::function<void(QWidget*)>;

  // Starts watching; a file dialog goes to `onFileDialog`, which must accept
  // or reject it.
  explicit ModalWatcher(std::function<void(QFileDialog*)> onFileDialog = {}, int deadlineMs = 5000);
  // Starts watching for the next modal window of any kind: `inspect` reads
  // it, `close` closes it, and the watch ends once it has gone. No window by
  // the deadline, or one that does not close, fails the test.
  ModalWatcher(Action inspect, Action close, int deadlineMs = 5000);
  ~ModalWatcher();
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

  const std::vector<SeenBox>& boxes() const { return m_boxes; }
  int fileDialogs() const { return m_fileDialogs; }
  bool timedOut() const { return m_timedOut; }
  // For a watch of the next modal window: runs the event loop until the
  // watch ends; true when the window came and went.
  bool WaitUntilClosed();

 private:
  void Poll();
  void PollOnce();
  QTimer m_timer;
  std::function<void(QFileDialog*)> m_onFileDialog;
  std::vector<SeenBox> m_boxes;
  int m_fileDialogs = 0;
  int m_elapsedMs = 0;
  int m_deadlineMs;
  bool m_timedOut = false;
  // The watch of the next modal window.
  Action m_inspect;
  Action m_close;
  QDeadlineTimer m_deadline;
  bool m_seen = false;
  bool m_closed = false;
};

// The main() of a Qt test binary: the application prepared as the real one
// is, on the offscreen platform (also while the runner lists the tests).
int RunOffscreenTests(int argc, char* argv[]);

// Bytes <-> QString through UTF-8, for exact comparisons of message texts.
QString Utf8(const std::string& text);
std::string Utf8(const QString& text);

}  // namespace quillbrook::testing
